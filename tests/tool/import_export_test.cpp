#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "testing/fault_injecting_file_system.h"
#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

using zhuvi::test::CorpusPath;

// An archive of the given size: header, one separator, then 'a's.
std::string ArchiveOfSize(int32_t size) {
  return std::string(kArchiveHeaderLength, 'h') + "\x01" +
         std::string(size - kArchiveHeaderLength - 1, 'a');
}

// Empty lines are skipped; a byte-order mark and CR LF line ends are dropped;
// escapes are read; a line of one blank is an empty phrase.
TEST(ImportTest, FilesEqualAWindowSession) {
  TempFile file(
      "\xEF\xBB\xBF"
      "Привет!\n"
      "Здравствуй,   как дела?\r\n"
      "\n"
      "Две строки:\\nвторая\n"
      " \n"
      "путь D:\\TEMP и \\\\ один\n"
      "ЗАГЛАВНЫЕ\n");
  MemoryFileSystem fs;
  const Result r = Tool(fs, {"import", file.Path()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("stored 3 exchanges"), std::string::npos) << r.out;

  MemoryFileSystem expected;
  WindowSession(expected, {{W("Привет!"), W("Здравствуй,   как дела?")},
                           {W("Две строки:\r\nвторая"), " "},
                           {W("путь D:\\TEMP и \\ один"), W("ЗАГЛАВНЫЕ")}});
  EXPECT_EQ(fs.Contents(kArchiveFileName), expected.Contents(kArchiveFileName));
  EXPECT_EQ(fs.Contents(kIndexFileName), expected.Contents(kIndexFileName));
}

// The same index with records 2 and the last one swapped, and every link
// with them: a walk finds what it found, but a record now stands before its
// parent, which the import's index in memory does not take.
std::string Renumbered(const std::string& fc) {
  std::vector<IndexNode> nodes = zhuvi::test::Nodes(fc);
  const auto last = static_cast<int32_t>(nodes.size()) - 1;
  auto swapped = [last](int32_t n) { return n == 2 ? last : n == last ? 2 : n; };
  for (IndexNode& node : nodes) {
    node.Left = swapped(node.Left);
    node.Right = swapped(node.Right);
    node.Down = swapped(node.Down);
  }
  std::swap(nodes[2], nodes[static_cast<size_t>(last)]);
  return zhuvi::test::NodesBytes(nodes);
}

// Imports four exchanges with the n-th file call failing, for every n; each
// time the memory holds a whole number of them, exactly as a window session
// of those exchanges leaves it, and the import says how many it stored and
// where to go on. Returns the numbers of exchanges seen kept.
std::set<size_t> ImportWithEachCallFailing(bool renumbered) {
  const Pairs before = {{"zero", "null"}};
  const Pairs pairs = {{"one", "two"}, {"three", "four"}, {"five", "six"}, {"seven", "eight"}};
  MemoryFileSystem start;
  WindowSession(start, before);
  if (renumbered) start.SetContents(kIndexFileName, Renumbered(start.Contents(kIndexFileName)));
  auto memory = [&] {
    MemoryFileSystem files;
    files.SetContents(kArchiveFileName, start.Contents(kArchiveFileName));
    files.SetContents(kIndexFileName, start.Contents(kIndexFileName));
    return files;
  };
  std::vector<std::pair<std::string, std::string>> sessions;  // after 0, 1, ... exchanges
  for (size_t m = 0; m <= pairs.size(); ++m) {
    MemoryFileSystem expected = memory();
    WindowSession(expected, Pairs(pairs.begin(), pairs.begin() + static_cast<long>(m)));
    sessions.emplace_back(expected.Contents(kArchiveFileName), expected.Contents(kIndexFileName));
  }
  TempFile file("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n");
  int64_t calls = 0;
  {
    MemoryFileSystem files = memory();
    FaultInjectingFileSystem disk(files);
    EXPECT_EQ(Tool(disk, {"import", file.Path()}).code, 0);
    calls = disk.Calls();
    EXPECT_TRUE(std::make_pair(files.Contents(kArchiveFileName), files.Contents(kIndexFileName)) ==
                sessions.back());
  }
  std::set<size_t> seen;
  for (int64_t n = 1; n <= calls; ++n) {
    MemoryFileSystem files = memory();
    FaultInjectingFileSystem disk(files);
    disk.FailAt(n, FaultInjectingFileSystem::Mode::kOnce);
    const Result r = Tool(disk, {"import", file.Path()});
    const std::pair<std::string, std::string> now(files.Contents(kArchiveFileName),
                                                  files.Contents(kIndexFileName));
    const auto found = std::find(sessions.begin(), sessions.end(), now);
    if (found == sessions.end()) {
      ADD_FAILURE() << "call " << n << ": not a whole number of exchanges";
      continue;
    }
    const auto m = static_cast<size_t>(found - sessions.begin());
    if (r.code == 0) {
      EXPECT_EQ(m, pairs.size()) << "call " << n;
    }
    if (r.code != 0 && m > 0) {
      // Said, with the line to go on from: the one after the last stored.
      EXPECT_NE(r.out.find("stored " + std::to_string(m) + " exchange"), std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("--from-line " + std::to_string(2 * m + 1)), std::string::npos) << r.out;
    }
    EXPECT_FALSE(JournaledFileSystem::JournalPending(files)) << "call " << n;
    seen.insert(m);
  }
  return seen;
}

// Each exchange is all or nothing and the import commits once. With its
// index in memory, the import reads the files at its start and writes them
// at its end: a failure keeps none of the exchanges (the commit itself
// failed, or a read before the first) or all of them.
TEST(ImportTest, AFailureAnywhereLeavesWholeExchangesBeforeIt) {
  EXPECT_EQ(ImportWithEachCallFailing(false), (std::set<size_t>{0, 4}));
}

// An index that the import does not hold in memory is taught by one key
// release after another, as the window teaches: failures inside the import
// keep one or more exchanges, but not all.
TEST(ImportTest, AFailureOnAnIndexTaughtKeyByKeyLeavesWholeExchangesBeforeIt) {
  const std::set<size_t> seen = ImportWithEachCallFailing(true);
  EXPECT_TRUE(seen.count(0) && seen.count(4));
  EXPECT_TRUE(seen.count(1) || seen.count(2) || seen.count(3));
}

// --from-line goes on where a failed import stopped: the lines before it are
// not read as phrases, and the two imports together store what one would.
TEST(ImportTest, FromLineGoesOnWhereAnImportStopped) {
  TempFile file("one\ntwo\n\nthree\nfour\nfive\nsix\n");
  MemoryFileSystem whole;
  ASSERT_EQ(Tool(whole, {"import", file.Path()}).code, 0);
  MemoryFileSystem parts;
  TempFile first("one\ntwo\n");
  ASSERT_EQ(Tool(parts, {"import", first.Path()}).code, 0);
  const Result r = Tool(parts, {"import", "--from-line", "4", file.Path()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("stored 2 exchanges"), std::string::npos) << r.out;
  EXPECT_EQ(parts.Contents(kArchiveFileName), whole.Contents(kArchiveFileName));
  EXPECT_EQ(Tool(parts, {"import", "--from-line", "0", file.Path()}).code, 2);
  EXPECT_EQ(Tool(parts, {"import", "--from-line=x", file.Path()}).code, 2);
}

// What Windows-1251 cannot hold becomes "?" and a 0x01 is left out, never in
// silence: the import warns with the count and the first place; --strict
// stores nothing instead.
TEST(ImportTest, LostCharactersAreCountedOrRefused) {
  const std::string input = "café ☕ x\nfine\nok\nsplit\\x01here\n";
  MemoryFileSystem fs;
  Result r = Tool(fs, {"import", "-"}, input);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "zhuvi-tool: import: 2 characters that Windows-1251 cannot hold became ? (the first "
            "at line 1, column 4); 1 byte 0x01 was left out (the first at line 4, column 6)\n");
  EXPECT_NE(fs.Contents(kArchiveFileName).find("caf? ? x"), std::string::npos);

  MemoryFileSystem strict;
  r = Tool(strict, {"--strict", "import", "-"}, input);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "zhuvi-tool: standard input: line 1: 2 characters that Windows-1251 cannot hold "
            "became ? (the first at column 4) (--strict); nothing was stored\n");
  EXPECT_FALSE(strict.Exists(kArchiveFileName));

  MemoryFileSystem clean;
  r = Tool(clean, {"--strict", "import", "-"}, "Привет\nПока\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

// Lines end at LF, CR LF or a lone CR, as text from any system does.
TEST(ImportTest, EveryLineEndConventionIsRead) {
  MemoryFileSystem lf, crlf, cr;
  ASSERT_EQ(Tool(lf, {"import", "-"}, "a\nb\nc\nd\n").code, 0);
  ASSERT_EQ(Tool(crlf, {"import", "-"}, "a\r\nb\r\nc\r\nd\r\n").code, 0);
  const Result r = Tool(cr, {"import", "-"}, "a\rb\rc\rd\r");
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("stored 2 exchanges"), std::string::npos) << r.out;
  EXPECT_EQ(lf.Contents(kArchiveFileName), crlf.Contents(kArchiveFileName));
  EXPECT_EQ(lf.Contents(kArchiveFileName), cr.Contents(kArchiveFileName));
}

TEST(ImportTest, LastUnpairedLineIsReportedAndNotStored) {
  TempFile file("one\ntwo\n\nthree\n\n");
  MemoryFileSystem fs;
  const Result r = Tool(fs, {"import", file.Path()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("stored 1 exchange "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line 4 is the last and has no answer"), std::string::npos) << r.out;
  MemoryFileSystem expected;
  WindowSession(expected, {{"one", "two"}});
  EXPECT_EQ(fs.Contents(kArchiveFileName), expected.Contents(kArchiveFileName));
  EXPECT_EQ(fs.Contents(kIndexFileName), expected.Contents(kIndexFileName));
}

// With 53 index records or more the tool starts as the window's show handler
// does: PhraseLength becomes the length of the archive's last phrase, which
// decides whether the first Esc indexes that phrase with its second chain.
TEST(ImportTest, StartsAsTheShowHandlerDoes) {
  Pairs history;
  for (int i = 0; i < 12; ++i) {
    history.push_back(
        {"program line number " + std::to_string(i), "human answer number " + std::to_string(i)});
  }
  MemoryFileSystem fs;
  WindowSession(fs, history);
  MemoryFileSystem expected;
  WindowSession(expected, history);
  ASSERT_GE(fs.Contents(kIndexFileName).size(), 53u * kIndexNodeSize);
  ASSERT_GT(fs.Contents(kArchiveFileName).size(), 530u);

  TempFile file("next program line\nnext human line\n");
  ASSERT_EQ(Tool(fs, {"import", file.Path()}).code, 0);
  WindowSession(expected, {{"next program line", "next human line"}});
  EXPECT_EQ(fs.Contents(kArchiveFileName), expected.Contents(kArchiveFileName));
  EXPECT_EQ(fs.Contents(kIndexFileName), expected.Contents(kIndexFileName));

  // Without the show handler's start the counter would be 0 and the index
  // different: the comparison above tells the two apart.
  MemoryFileSystem cold;
  WindowSession(cold, history);
  {
    PhraseMemory memory(cold);
    zhuvi::test::TeachCommand(memory, "next program line", "next human line");
  }
  EXPECT_NE(cold.Contents(kIndexFileName), expected.Contents(kIndexFileName));
}

TEST(ImportTest, InvalidLineStoresNothing) {
  TempFile file("good\nalso good\n\xD0\xBF\xD1\n\nlast\n");
  MemoryFileSystem fs;
  const Result r = Tool(fs, {"import", file.Path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("line 3: byte 0xD1 at column 3 is not valid UTF-8"), std::string::npos)
      << r.err;
  // Checked before start-up: not even the files were made.
  EXPECT_FALSE(fs.Exists(kArchiveFileName));
  EXPECT_FALSE(fs.Exists(kIndexFileName));

  // Every byte is Windows-1251 text, the unassigned 0x98 too: it is stored as
  // it stands, as the window stores it.
  TempFile cp1251("\xEF\xF0\xE8\n\x98\n");
  const Result r2 = Tool(fs, {"--encoding", "windows-1251", "import", cp1251.Path()});
  EXPECT_EQ(r2.code, 0) << r2.err;
  EXPECT_TRUE(fs.Contents(kArchiveFileName).ends_with("\x01\xEF\xF0\xE8\x01\x98"));
}

// A file that is not UTF-8 but reads as Windows-1251 is refused with the
// option that reads it named; bytes that read as neither get no such advice.
TEST(ImportTest, AWindows1251FileNamesTheOptionThatReadsIt) {
  struct Case {
    std::string text;
    bool hint;
  } const cases[] = {
      {W("Привет\nКак дела? «Хорошо» — спасибо\n"), true},
      {W("Ґанок і їжак\nЄ\n"), true},
      {"abc\n\x81\x83\n", false},         // Ѓ ѓ: letters of no language of ours
      {"abc\n\x98\n", false},             // unassigned in Windows-1251
      {"\xAB\xBB\n", false},              // marks without a letter
      {"привет\n\xD0\xBF\xD1\n", false},  // UTF-8 cut inside a letter
  };
  for (const Case& c : cases) {
    TempFile file(c.text);
    MemoryFileSystem fs;
    const Result r = Tool(fs, {"import", file.Path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("is not valid UTF-8"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--encoding windows-1251") != std::string::npos, c.hint) << r.err;
    EXPECT_FALSE(fs.Exists(kArchiveFileName));
    if (c.hint) {
      EXPECT_EQ(Tool(fs, {"--encoding", "windows-1251", "import", file.Path()}).code, 0);
    }
  }
}

TEST(ImportTest, UnreadableFileIsAnInputOutputError) {
  MemoryFileSystem fs;
  TempDir dir;
  for (const std::string& path : {dir.Path() + "/missing.txt", dir.Path()}) {
    const Result r = Tool(fs, {"import", path});
    EXPECT_EQ(r.code, 2) << path;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("zhuvi-tool: " + path + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(fs.Exists(kArchiveFileName));
  }
}

TEST(ImportTest, ReadsStandardInputAndWindows1251) {
  MemoryFileSystem utf8;
  ASSERT_EQ(Tool(utf8, {"import", "-"}, "Привет\nПока\n").code, 0);
  MemoryFileSystem cp1251;
  ASSERT_EQ(Tool(cp1251, {"import", "--encoding=windows-1251", "-"}, W("Привет\nПока\n")).code, 0);
  EXPECT_EQ(utf8.Contents(kArchiveFileName), cp1251.Contents(kArchiveFileName));
  EXPECT_NE(utf8.Contents(kArchiveFileName).find(W("\x01Привет\x01Пока")), std::string::npos);
}

// The limit test comes before each exchange: at 1005026 bytes one more
// exchange is stored (and carries the archive past the limit), at 1005027
// none.
TEST(ImportTest, StopsAtTheSizeLimitAsTheDialogueKeysDo) {
  struct Case {
    int32_t size;
    size_t stored;
  };
  for (const Case c : {Case{ArchiveSizeLimit - 1, 1}, Case{ArchiveSizeLimit, 0}}) {
    MemoryFileSystem fs = NewFiles();
    fs.SetContents(kArchiveFileName, ArchiveOfSize(c.size));
    const std::string before = fs.Contents(kArchiveFileName);
    const Result r = Tool(fs, {"import", "-"}, "p1\nh1\np2\nh2\np3\nh3\n");
    EXPECT_EQ(r.code, 1) << c.size;
    EXPECT_NE(r.out.find("stored " + std::to_string(c.stored) + " exchange"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("stopped before line " + std::to_string(2 * c.stored + 1)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("the input from that line on was not stored"), std::string::npos) << r.out;
    const std::string after = fs.Contents(kArchiveFileName);
    if (c.stored == 0) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(after, before + "\x01p1\x01h1");
    }
  }
}

// The size test comes before the lines of the next exchange are read: what
// follows the limit is not read at all, however long, and the exchanges
// before it stay.
TEST(ImportTest, ReadsNothingPastTheSizeLimit) {
  struct Case {
    int32_t size;
    size_t stored;
  };
  for (const Case c : {Case{ArchiveSizeLimit - 1, 1}, Case{ArchiveSizeLimit, 0}}) {
    MemoryFileSystem fs = NewFiles();
    fs.SetContents(kArchiveFileName, ArchiveOfSize(c.size));
    EndlessInput endless("p1\nh1\n\n", 'x');
    std::istream in(&endless);
    const Result r = Tool(fs, {"import", "-"}, in);
    EXPECT_EQ(r.code, 1) << c.size << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("stored " + std::to_string(c.stored) + " exchange"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("stopped before line " + std::to_string(c.stored ? 4 : 1)),
              std::string::npos)
        << r.out;
  }
}

TEST(ImportTest, ProgressBarOnlyOnATerminal) {
  const std::string input = "a1\nb1\na2\nb2\n";
  MemoryFileSystem plain;
  EXPECT_EQ(Tool(plain, {"import", "-"}, input).err, "");
  MemoryFileSystem terminal;
  const Result r = Tool(terminal, {"import", "-"}, input, {.err = true});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("\rimport ["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("100.0%"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\r');  // the bar's line is cleared at the end
  EXPECT_EQ(plain.Contents(kArchiveFileName), terminal.Contents(kArchiveFileName));
}

TEST(ExportTest, WritesEveryPhraseOnItsLine) {
  MemoryFileSystem fs;
  WindowSession(fs, {{W("да,   нет!!!"), W("раз\r\nдва\\три")}, {"   ", "a\rb\nc"}});
  const Result r = Tool(fs, {"export"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "да, нет!\nраз\\nдва\\\\три\n \na\\x0Db\\x0Ac\n");
  const Result cp = Tool(fs, {"export", "--encoding", "windows-1251"});
  EXPECT_EQ(cp.out, W(r.out));
}

TEST(ExportTest, ArchiveWithoutPhrasesExportsNothing) {
  MemoryFileSystem fs = NewFiles();
  const std::string arx = fs.Contents(kArchiveFileName);
  const Result r = Tool(fs, {"export"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fs.Contents(kArchiveFileName), arx);
}

// An archive that an import of its export would not give back byte for byte
// is said to be so, and how: a header not ours, an unfinished exchange,
// phrases that teaching would squeeze.
TEST(ExportTest, WhatAnImportWouldNotGiveBackIsSaid) {
  const std::string ours = PhraseMemory::CreditText().substr(0, kArchiveHeaderLength);
  struct Case {
    const char* name;
    std::string arx;
    const char* warning;  // empty: none
  } cases[] = {
      {"ours", ours + "\x01one\x01two", ""},
      {"foreign header", std::string(101, 'h') + "\x01one\x01two", "header this program writes"},
      {"unfinished exchange", ours + "\x01one\x01two\x01three", "unfinished exchange"},
      {"not squeezed", ours + "\x01one!!!\x01two  two", "2 phrases hold runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    fs.SetContents(kArchiveFileName, c.arx);
    const Result r = Tool(fs, {"export"});
    EXPECT_EQ(r.code, 0);
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
  }
}

TEST(ExportTest, BytesBeforeTheFirstSeparatorAreReported) {
  MemoryFileSystem fs = NewFiles();
  fs.SetContents(kArchiveFileName, std::string(101, 'h') + "xyz\x01one\x01\x01" + "\x98");
  const Result r = Tool(fs, {"export"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "one\n \n\\x98\n");
  EXPECT_NE(r.err.find("3 bytes after the header"), std::string::npos) << r.err;
}

TEST(ExportTest, ImportOfTheExportGivesTheSameArchive) {
  MemoryFileSystem fs;
  TempFile file(
      "line\\x0Dbreaks\\x0A and \\n pairs\n \n\\\\x41\nD:\\TEMP\n\\x98 and ?\nend   \n"
      "odd\n");
  ASSERT_EQ(Tool(fs, {"import", file.Path()}).code, 0);
  for (const char* encoding : {"utf-8", "windows-1251"}) {
    const Result exported = Tool(fs, {"--encoding", encoding, "export"});
    ASSERT_EQ(exported.code, 0);
    MemoryFileSystem copy;
    ASSERT_EQ(Tool(copy, {"--encoding", encoding, "import", "-"}, exported.out).code, 0);
    EXPECT_EQ(copy.Contents(kArchiveFileName), fs.Contents(kArchiveFileName)) << encoding;
    EXPECT_EQ(copy.Contents(kIndexFileName), fs.Contents(kIndexFileName)) << encoding;
  }
}

// The whole corpus: it fills the archive past its limit, so the import stops
// there; its export, imported into new files, gives the same archive.
TEST(ExportTest, CorpusRoundTrip) {
  MemoryFileSystem fs;
  const Result first = Tool(fs, {"import", CorpusPath()});
  ASSERT_EQ(first.code, 1) << first.err;
  EXPECT_NE(first.out.find("stopped before line"), std::string::npos) << first.out;
  const std::string archive = fs.Contents(kArchiveFileName);
  EXPECT_GE(archive.size(), static_cast<size_t>(ArchiveSizeLimit));

  const Result exported = Tool(fs, {"export"});
  ASSERT_EQ(exported.code, 0);
  const auto lines = Lines(exported.out);
  EXPECT_EQ(lines.size() % 2, 0u);
  EXPECT_NE(first.out.find("stored " + std::to_string(lines.size() / 2) + " exchanges"),
            std::string::npos)
      << first.out;

  MemoryFileSystem copy;
  const Result second = Tool(copy, {"import", "-"}, exported.out);
  ASSERT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_TRUE(copy.Contents(kArchiveFileName) == archive);
  EXPECT_TRUE(copy.Contents(kIndexFileName) == fs.Contents(kIndexFileName));
}

}  // namespace
}  // namespace zhuvi::tool::test
