// A memory as a restore or a copy leaves it: an older fc.pas beside a newer
// arx.pas, one exchange stored on top; an index too short to walk; a new
// index that a rebuild left unfinished. Each is told, with what mends it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

using zhuvi::test::CorpusLines;

// The corpus's lines from first on, a pair a line each as import reads them.
std::string CorpusText(size_t first, size_t lines) {
  std::string text;
  for (size_t i = first; i < first + lines; ++i) text += U(CorpusLines()[i]) + "\n";
  return text;
}

// How many phrases check counts missing from the index or leading elsewhere.
int64_t Astray(const std::string& out) {
  int64_t total = 0;
  for (const std::string& line : Lines(out)) {
    long long n = 0;
    if (std::sscanf(line.c_str(), "fc.pas lacks %lld phrase", &n) == 1 ||
        std::sscanf(line.c_str(), "fc.pas leads %lld phrase", &n) == 1) {
      total += n;
    }
  }
  return total;
}

// The files of a stale restore: the index kept from before `later` more
// exchanges were imported, put back beside the archive, then one exchange
// imported on top, which brings the index to the archive's last phrase.
struct Stale {
  static constexpr int kEarlier = 1500, kLater = 1200;
  std::string oldIndex;
};

template <typename RunTool>
Stale MakeStale(RunTool&& run, const std::function<void(const std::string&)>& putIndex,
                const std::function<std::string()>& index) {
  Stale s;
  EXPECT_EQ(run({"import", "-"}, CorpusText(0, 2 * Stale::kEarlier)).code, 0);
  s.oldIndex = index();
  EXPECT_EQ(run({"import", "-"}, CorpusText(2 * Stale::kEarlier, 2 * Stale::kLater)).code, 0);
  putIndex(s.oldIndex);
  EXPECT_EQ(run({"import", "-"}, CorpusText(2 * (Stale::kEarlier + Stale::kLater), 2)).code, 0);
  return s;
}

// check, stats and repair on it: the phrases stored while the old index was
// away are counted, repair rebuilds it, and afterwards all three find it
// whole and ask answers as after a rebuild.
template <typename RunTool>
void ExpectToldAndMended(RunTool&& run, const std::function<std::string()>& index) {
  const auto check = run({"check"}, "");
  EXPECT_EQ(check.code, 1) << check.out;
  // The old index lacked its archive's last phrase and the 2 400 stored after
  // it but one. The corpus repeats a few lines: of phrases with one ending,
  // only the latest is reached through any index, and counted.
  const int64_t astray = Astray(check.out);
  EXPECT_LE(astray, 2 * Stale::kLater) << check.out;
  EXPECT_GE(astray, 2 * Stale::kLater - 10) << check.out;
  EXPECT_NE(check.out.find("rebuild makes it anew"), std::string::npos) << check.out;

  const auto stats = run({"stats"}, "");
  EXPECT_EQ(stats.code, 0);
  EXPECT_NE(stats.out.find("index: incomplete: " + std::to_string(astray) +
                           " phrases of arx.pas are missing from it or lead elsewhere (zhuvi-tool "
                           "check tells more; repair rebuilds it)"),
            std::string::npos)
      << stats.out;

  const std::string staleIndex = index();
  const auto repair = run({"repair"}, "");
  EXPECT_EQ(repair.code, 0) << repair.out;
  EXPECT_EQ(repair.out.rfind("fc.pas had ", 0), 0u) << repair.out;
  EXPECT_NE(repair.out.find("arx.pas and fc.pas are sound now"), std::string::npos);
  EXPECT_GT(index().size(), staleIndex.size());

  const std::string answer = run({"ask", "Как дела?"}, "").out;
  EXPECT_EQ(run({"check"}, "").code, 0);
  EXPECT_NE(run({"stats"}, "").out.find("index: sound and complete"), std::string::npos);
  EXPECT_EQ(run({"repair"}, "").out, "nothing to repair: arx.pas and fc.pas are sound\n");
  EXPECT_EQ(run({"rebuild"}, "").code, 0);
  EXPECT_EQ(run({"ask", "Как дела?"}, "").out, answer);
}

TEST(RestoredMemoryTest, AStaleIndexWithAnExchangeOnTopInMemory) {
  MemoryFileSystem fs;
  auto run = [&](const std::vector<std::string>& args, const std::string& input) {
    return Tool(fs, args, input);
  };
  auto index = [&] { return fs.Contents(kIndexFileName); };
  MakeStale(
      run, [&](const std::string& fc) { fs.SetContents(kIndexFileName, fc); }, index);
  ExpectToldAndMended(run, index);
}

TEST(RestoredMemoryTest, AStaleIndexWithAnExchangeOnTopOnDisk) {
  TempDir dir;
  auto run = [&](std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), {"-C", dir.Path()});
    const Program p = RunProgram(args, input);
    return Result{p.code, p.output, ""};
  };
  auto index = [&] { return dir.File(kIndexFileName); };
  MakeStale(
      run, [&](const std::string& fc) { WriteFile((dir / kIndexFileName).string(), fc); }, index);
  ExpectToldAndMended(run, index);
}

// An index of 0 bytes or of one record leads nowhere; every command that
// would walk it says so and names the rebuild, and stores nothing.
TEST(RestoredMemoryTest, AnIndexTooShortToWalkNamesTheRebuild) {
  const std::string tooShort =
      "the file holds {n}, too few for an index: even a new one holds "
      "records 0 and 1";
  for (const auto& [fc, held] : {std::pair<std::string, std::string>{"", "0 records"},
                                 {std::string(20, '\0'), "1 record"},
                                 {std::string(33, '\0'), "1 record"}}) {
    SCOPED_TRACE(fc.size());
    MemoryFileSystem fs;
    WindowSession(fs, {{W("Привет"), W("Здравствуй")}});
    fs.SetContents(kIndexFileName, fc);
    const std::string arx = fs.Contents(kArchiveFileName);
    std::string said = tooShort;
    said.replace(said.find("{n}"), 3, held);
    const std::string mend = "; zhuvi-tool rebuild makes the index anew from the archive\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"ask", "Привет"}, {"import", "-"}}) {
      SCOPED_TRACE(args[0]);
      const Result r = Tool(fs, args, "Как дела?\nХорошо\n");
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.err, "zhuvi-tool: fc.pas: walk: " + said + mend);
    }
    const Result chat = Tool(fs, {"chat"}, "Как дела?\nХорошо\n");
    EXPECT_EQ(chat.code, 2);
    EXPECT_NE(chat.out.find("/rebuild makes it from the archive"), std::string::npos) << chat.out;
    EXPECT_NE(chat.err.find("fc.pas: walk: " + said + "; /rebuild makes the index anew"),
              std::string::npos)
        << chat.err;
    const Result stats = Tool(fs, {"stats"});
    EXPECT_NE(stats.out.find("index: too short to use: it holds " + held +
                             ", and even a new index holds records 0 and 1 (zhuvi-tool rebuild "
                             "makes it anew from arx.pas)"),
              std::string::npos)
        << stats.out;
    EXPECT_EQ(fs.Contents(kArchiveFileName), arx);
    EXPECT_EQ(fs.Contents(kIndexFileName), fc);

    EXPECT_EQ(Tool(fs, {"rebuild"}).code, 0);
    EXPECT_EQ(Tool(fs, {"ask", "Привет"}).out, "Здравствуй\n");
  }
}

// What a rebuild that was killed leaves beside the memory is reported, and
// repair removes it, whatever it holds; the memory itself is left as it was.
TEST(RestoredMemoryTest, ALeftoverNewIndexIsReportedAndRepairRemovesIt) {
  const std::string leftover =
      "fc.pas.new: an index that a rebuild began and never finished (it was killed or failed); "
      "it is never a memory, and zhuvi-tool repair removes it";
  for (const std::string& bytes : {std::string(), std::string(700 * 1024, '\x5A')}) {
    SCOPED_TRACE(bytes.size());
    MemoryFileSystem fs;
    WindowSession(fs, {{W("Привет"), W("Здравствуй")}});
    const std::string arx = fs.Contents(kArchiveFileName), fc = fs.Contents(kIndexFileName);
    fs.SetContents(kNewIndexFileName, bytes);
    // No fault of the memory: told, and the memory found sound.
    Result r = Tool(fs, {"check"});
    EXPECT_EQ(r.code, 0);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], leftover);
    EXPECT_EQ(lines[1].rfind("fc.pas is sound: ", 0), 0u) << r.out;
    EXPECT_TRUE(fs.Exists(kNewIndexFileName));  // check changes nothing

    r = Tool(fs, {"repair"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              "removed fc.pas.new, an index that a rebuild began and never finished\n"
              "arx.pas and fc.pas are sound now\n");
    EXPECT_FALSE(fs.Exists(kNewIndexFileName));
    EXPECT_EQ(fs.Contents(kArchiveFileName), arx);
    EXPECT_EQ(fs.Contents(kIndexFileName), fc);
    EXPECT_EQ(Tool(fs, {"check"}).code, 0);
  }
  // Also where the index is missing: check says both, repair mends both.
  MemoryFileSystem fs;
  WindowSession(fs, {{W("Привет"), W("Здравствуй")}});
  fs.Remove(kIndexFileName);
  fs.SetContents(kNewIndexFileName, "x");
  Result r = Tool(fs, {"check"});
  EXPECT_EQ(r.out, leftover +
                       "\nfc.pas is missing; zhuvi-tool rebuild (or repair) makes it anew from "
                       "arx.pas\n");
  r = Tool(fs, {"repair"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(fs.Exists(kNewIndexFileName));
  EXPECT_EQ(Tool(fs, {"check"}).code, 0);
}

TEST(RestoredMemoryTest, ALeftoverNewIndexOnDisk) {
  TempDir dir;
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}, "Привет\nЗдравствуй\n").code, 0);
  WriteFile((dir / kNewIndexFileName).string(), std::string(1000, '\x07'));
  const Program check = RunProgram({"-C", dir.Path(), "check"});
  EXPECT_EQ(check.code, 0);
  EXPECT_EQ(check.output.rfind("fc.pas.new: ", 0), 0u) << check.output;
  const Program repair = RunProgram({"-C", dir.Path(), "repair"});
  EXPECT_EQ(repair.code, 0) << repair.output;
  EXPECT_FALSE(std::filesystem::exists(dir / kNewIndexFileName));
  EXPECT_EQ(RunProgram({"-C", dir.Path(), "check"}).code, 0);
}

// Without an index the archive's figures are still told, and what makes it.
TEST(RestoredMemoryTest, StatsWithoutAnIndexTellsTheArchive) {
  MemoryFileSystem fs;
  WindowSession(fs, {{W("Привет"), W("Здравствуй")}, {W("Пока"), W("До встречи")}});
  const size_t size = fs.Contents(kArchiveFileName).size();
  fs.Remove(kIndexFileName);
  const Result r = Tool(fs, {"stats"});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "phrases: 4");
  EXPECT_EQ(lines[1], "exchanges: 2");
  EXPECT_EQ(lines[2].rfind("archive: " + std::to_string(size) + " bytes, ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "index: fc.pas is missing (zhuvi-tool rebuild makes it anew from arx.pas)");
  EXPECT_FALSE(fs.Exists(kIndexFileName));
}

}  // namespace
}  // namespace zhuvi::tool::test
