#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>

#include "engine_state.h"
#include "index_survey.h"
#include "memory_survey.h"
#include "progress_bar.h"
#include "session.h"

namespace zhuvi::tool {
namespace {

void NoArguments(const Context& c) {
  if (!c.options.arguments.empty()) {
    throw ToolError(c.options.command + ": unexpected argument \"" + c.options.arguments[0] +
                    "\" (zhuvi-tool " + c.options.command + " --help)");
  }
}

// The whole of a text file, or of standard input for "-".
std::string ReadTextFile(const std::string& path, std::istream& in) {
  if (path == "-") {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw StreamError("standard input: read: the input could not be read");
    return text;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw StreamError(path + ": open: " + std::strerror(errno));
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) throw StreamError(path + ": read: " + std::strerror(errno));
  return text;
}

struct ImportLine {
  size_t number;
  std::string phrase;  // memo text, Windows-1251
};

// Every non-empty line, decoded and un-escaped; ToolError at the first line
// that is not valid in the encoding, before anything is stored.
std::vector<ImportLine> ImportLines(const std::string& name, std::string text, Encoding encoding) {
  if (encoding == Encoding::Utf8 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<ImportLine> lines;
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::string decoded, error;
    if (!DecodeText(line, encoding, decoded, error)) {
      throw ToolError(name + ": line " + std::to_string(number) + ": " + error +
                      "; nothing was stored");
    }
    lines.push_back({number, UnescapeLine(decoded)});
  }
  return lines;
}

// Where the memory is, for messages.
std::string Where(const Context& c) {
  return c.options.directory.empty() ? "this directory" : c.options.directory;
}

// Whether the name is missing altogether: something that is not a regular
// file (a directory, a device) is left for the open to name.
bool Missing(const Context& c, PhraseMemory& memory, const char* name) {
  if (name == std::string_view(ArchiveFileName) ? memory.ArchiveExists() : memory.IndexExists()) {
    return false;
  }
  if (c.options.directory.empty()) return true;
  std::error_code error;
  const auto status =
      std::filesystem::symlink_status(std::filesystem::path(c.options.directory) / name, error);
  return !std::filesystem::exists(status);
}

// Commands that only read make nothing: without an archive there is no
// memory to read, and a missing index is for a rebuild to make.
void RequireMemory(const Context& c, PhraseMemory& memory, bool index) {
  if (Missing(c, memory, ArchiveFileName)) {
    throw ToolError("there is no memory in " + Where(c) +
                    ": arx.pas is missing (the window or a command that stores makes it)");
  }
  if (index && Missing(c, memory, IndexFileName)) {
    throw ToolError("fc.pas is missing in " + Where(c) +
                    ": zhuvi-tool rebuild makes it anew from arx.pas");
  }
}

}  // namespace

// ---------------------------------------------------------------- import

int ImportCommand(Context& c) {
  if (c.options.arguments.size() != 1) {
    throw ToolError("import: give one FILE to read (zhuvi-tool import --help)");
  }
  const std::string& path = c.options.arguments[0];
  const std::string name = path == "-" ? "standard input" : path;
  const std::vector<ImportLine> lines =
      ImportLines(name, ReadTextFile(path, c.io.in), c.options.encoding);
  const size_t exchanges = lines.size() / 2;

  Session session(c.fs, c.io.err, c.io.errTerminal);
  session.StartUp();
  session.Show();
  size_t stored = 0;
  bool atLimit = false;
  int32_t refusedSize = 0;
  {
    // One lock and one commit for the whole input: each exchange is still
    // all or nothing, and the import syncs once, before it reports; after a
    // failure, what was stored before it is made durable first.
    PhraseMemory& memory = session.Memory();
    const auto lock = memory.LockMemory(LockMode::kExclusive);
    ProgressBar bar(c.io.err, c.io.errTerminal, "import", static_cast<int64_t>(exchanges));
    try {
      for (; stored < exchanges; ++stored) {
        const KeyOutcome key =
            session.Key(VkEscape, lines[2 * stored].phrase, lines[2 * stored + 1].phrase);
        if (key.path == KeyPath::SizeLimit) {
          atLimit = true;
          refusedSize = key.archiveBytes;
          break;
        }
        bar.Update(static_cast<int64_t>(stored + 1));
      }
    } catch (...) {
      memory.Commit();
      throw;
    }
    memory.Commit();
  }
  c.Say("stored " + std::to_string(stored) + (stored == 1 ? " exchange" : " exchanges") + " from " +
        name);
  if (atLimit) {
    c.Say("stopped before line " + std::to_string(lines[2 * stored].number) + ": " +
          SizeLimitMessage(refusedSize) + "; " + std::to_string(exchanges - stored) +
          " exchanges were not stored");
  }
  if (lines.size() % 2 == 1 && !atLimit) {
    c.Say("line " + std::to_string(lines.back().number) +
          " is the last and has no answer after it: not stored");
  }
  return atLimit ? ExitFailure : ExitOk;
}

// ---------------------------------------------------------------- export

int ExportCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Read as one, while no other program writes.
  const auto lock = session.Memory().LockMemory(LockMode::kShared);
  PhraseMemory& memory = session.Memory();
  RequireMemory(c, memory, false);
  FilesScope scope(memory);
  memory.OpenArchive();
  RecordFile& arx = memory.Archive();
  const int64_t size = arx.Size();
  int64_t stray = 0;
  if (size > ArchiveHeaderLength) {
    arx.Seek(ArchiveHeaderLength);
    bool inPhrase = false;
    std::string phrase;
    auto emit = [&] {
      c.io.out << EncodePhraseBytes(EscapePhrase(phrase), c.options.encoding) << '\n';
    };
    for (int64_t at = ArchiveHeaderLength; at < size; ++at) {
      uint8_t byte;
      arx.Read(&byte);
      if (byte == PhraseSeparator) {
        if (inPhrase) emit();
        inPhrase = true;
        phrase.clear();
      } else if (inPhrase) {
        phrase += static_cast<char>(byte);
      } else {
        ++stray;
      }
    }
    if (inPhrase) emit();
  }
  memory.CloseArchive();
  if (stray > 0) {
    c.Warn("export: arx.pas: " + std::to_string(stray) +
           " bytes after the header stand before the first separator and belong to no phrase; "
           "they were not exported");
  }
  return ExitOk;
}

// ---------------------------------------------------------------- ask

namespace {

struct Explanation {
  int32_t shift = -1;       // the window that found the match; -1 when none did
  std::string window;       // its KeyChainBytes bytes
  int32_t phraseStart = 0;  // the matched phrase: [phraseStart, replyPos - 1)
  std::string phrase;
  bool header = false;  // the matched ending is the header's, not a phrase's
};

// Watches the probe's answer selection. A later window replaces the best
// match only by going deeper, so the last window that raised it is the one
// that found the answer. The archive still holds the probe here.
void WatchWindows(PhraseMemory& memory, Explanation& e) {
  memory.SetWindowObserver([&memory, &e](int32_t shift, bool raised) {
    const EngineState& state = memory.State();
    RecordFile& arx = memory.Archive();
    if (raised) {
      e.shift = shift;
      e.window.clear();
      arx.Seek(static_cast<int64_t>(state.ArchiveSize) - KeyChainBytes - shift);
      for (int i = 0; i < KeyChainBytes; ++i) {
        char byte;
        arx.Read(&byte);
        e.window += byte;
      }
    }
    if (shift + 1 < AnswerWindows(state.PhraseLength) || e.shift < 0) return;
    // After the last window: the phrase whose ending leads to the reply ends
    // just before the reply's separator; the first phrase's predecessor is
    // the header.
    int32_t p = state.BestReplyPos - 2;
    std::string reversed;
    for (; p >= ArchiveHeaderLength; --p) {
      arx.Seek(p);
      char byte;
      arx.Read(&byte);
      if (static_cast<uint8_t>(byte) == PhraseSeparator) break;
      reversed += byte;
    }
    e.header = p < ArchiveHeaderLength;
    e.phraseStart = p + 1;
    e.phrase.assign(reversed.rbegin(), reversed.rend());
  });
}

}  // namespace

int AskCommand(Context& c) {
  std::string joined;
  for (const auto& a : c.options.arguments) joined += (joined.empty() ? "" : " ") + a;
  if (joined.empty()) throw ToolError("ask: give the TEXT to answer (zhuvi-tool ask --help)");
  std::string decoded, error;
  if (!DecodeText(joined, c.options.encoding, decoded, error)) {
    throw ToolError("ask: TEXT: " + error);
  }
  const std::string text = ToMemoText(decoded);

  Session session(c.fs, c.io.err, c.io.errTerminal);
  RequireMemory(c, session.Memory(), true);
  session.Show();
  Explanation e;
  if (c.options.explain) WatchWindows(session.Memory(), e);
  const KeyOutcome key = session.Key(VkF1, text);
  session.Memory().SetWindowObserver(nullptr);
  if (key.path == KeyPath::SizeLimit) throw ToolError("ask: " + SizeLimitMessage(key.archiveBytes));
  const EngineState& state = session.State();
  c.Say(PhraseForDisplay(session.Screen().Text(Memo::Memo3)));
  if (!c.options.explain) return ExitOk;

  const int32_t tried = AnswerWindows(state.PhraseLength);
  const std::string windows = std::to_string(tried) + (tried == 1 ? " window" : " windows");
  if (state.BestLevel == 0 || e.shift < 0) {
    c.Say("depth: 0 (no stored ending matches in the " + windows + " tried; the answer is empty)");
    return ExitOk;
  }
  const int depth = state.BestLevel;
  c.Say("depth: " + std::to_string(depth) + " of " + std::to_string(KeysPerChain) +
        " (the window's last " + std::to_string(4 * depth) + " bytes matched)");
  c.Say("window: shift " + std::to_string(e.shift) + " of the " + windows + " tried (it ends " +
        std::to_string(e.shift) + (e.shift == 1 ? " byte" : " bytes") +
        " before the probe's end): " + QuotedPhrase(e.window));
  c.Say("matched ending: " + QuotedPhrase(e.window.substr(KeyChainBytes - 4 * depth)));
  c.Say("reply position: " + std::to_string(state.BestReplyPos));
  if (e.header) {
    c.Say("matched phrase: the end of the archive's header, which leads to the first phrase");
  } else if (e.phrase.empty()) {
    c.Say("matched phrase: the empty phrase after the separator at position " +
          std::to_string(e.phraseStart - 1));
  } else {
    c.Say("matched phrase: " + QuotedPhrase(e.phrase) + " (positions " +
          std::to_string(e.phraseStart) + " to " + std::to_string(state.BestReplyPos - 2) + ")");
  }
  return ExitOk;
}

// ---------------------------------------------------------------- rebuild

RebuildCount RebuildWithProgress(Session& session) {
  RebuildCount done;
  done.phrases = session.Rewrite().phrases;
  done.records = session.IndexRecords();
  return done;
}

int RebuildCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  session.StartUp();
  const RebuildCount done = RebuildWithProgress(session);
  c.Say("rebuilt fc.pas from arx.pas: " + std::to_string(done.phrases) + " phrases indexed, " +
        std::to_string(done.records) + " records");
  return ExitOk;
}

// ---------------------------------------------------------------- check, repair, stats

namespace {

MemorySurvey SurveyFiles(Context& c, PhraseMemory& memory) {
  FilesScope scope(memory);
  memory.OpenArchive();
  memory.OpenIndex();
  MemorySurvey found = SurveyMemory(c.fs, memory);
  memory.CloseArchive();
  memory.CloseIndex();
  return found;
}

std::string Faults(size_t n) {
  return std::to_string(n) + (n == 1 ? " fault" : " faults");
}

std::string Bytes(int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

int CheckCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Read as one, while no other program writes.
  const auto lock = session.Memory().LockMemory(LockMode::kShared);
  RequireMemory(c, session.Memory(), false);
  if (Missing(c, session.Memory(), IndexFileName)) {
    c.Say("fc.pas is missing; zhuvi-tool rebuild (or repair) makes it anew from arx.pas");
    return ExitFailure;
  }
  const MemorySurvey found = SurveyFiles(c, session.Memory());
  const std::vector<std::string> archiveFaults = ArchiveFaults(found.archive);
  for (const auto& fault : archiveFaults) c.Say(fault);
  const IndexSurvey& survey = found.index;
  for (const auto& fault : survey.faults) c.Say(fault);
  if (survey.faults.empty()) {
    c.Say("fc.pas is sound: " + std::to_string(survey.records) + " records in " +
          std::to_string(survey.trees) + " search trees, every reply position within arx.pas");
    return archiveFaults.empty() ? ExitOk : ExitFailure;
  }
  c.Say("fc.pas has " + Faults(survey.faults.size()) +
        "; zhuvi-tool rebuild makes it anew from arx.pas");
  return ExitFailure;
}

int RepairCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  PhraseMemory& memory = session.Memory();
  // Alone on the memory from what it finds to what it mends, so that no other
  // program writes in between. The window's commands it runs take their
  // locks inside this one, and their writes are made durable by its commits.
  const auto lock = memory.LockMemory(LockMode::kExclusive);
  const bool indexMissing = !memory.IndexExists();
  session.StartUp();
  memory.Commit();
  MemorySurvey found = SurveyFiles(c, memory);
  if (!found.archive.damage.empty()) {
    c.Say(found.archive.damage +
          "; repair leaves arx.pas and fc.pas as they are: put back a copy of arx.pas");
    return ExitFailure;
  }
  bool repaired = false;
  if (found.archive.Unfinished()) {
    // The dangling phrase goes with its separator; every whole exchange stays.
    const int32_t cut = found.archive.separators.back();
    {
      FilesScope scope(memory);
      memory.OpenArchive();
      memory.Archive().Seek(cut);
      memory.Archive().Truncate();
      memory.CloseArchive();
    }
    memory.Commit();
    c.Say("cut back the unfinished exchange: removed " + Bytes(found.archive.size - cut) +
          " from position " + std::to_string(cut) + " on, the phrase " +
          found.archive.lastPhraseOpening + " that had no reply");
    repaired = true;
    found = SurveyFiles(c, memory);
  }
  if (indexMissing || !found.index.faults.empty()) {
    const std::vector<std::string>& faults = found.index.faults;
    if (indexMissing) {
      c.Say("fc.pas was missing");
    } else if (faults.size() == 1) {
      c.Say("fc.pas had 1 fault: " + faults[0]);
    } else {
      c.Say("fc.pas had " + Faults(faults.size()) + ", the first: " + faults[0]);
    }
    const RebuildCount done = RebuildWithProgress(session);
    memory.Commit();
    c.Say("rebuilt fc.pas from arx.pas: " + std::to_string(done.phrases) + " phrases indexed, " +
          std::to_string(done.records) + " records");
    repaired = true;
    found = SurveyFiles(c, memory);
  }
  if (!found.index.faults.empty()) {
    for (const auto& fault : found.index.faults) c.Say(fault);
    c.Say("fc.pas still has " + Faults(found.index.faults.size()) +
          " after the rebuild; repair cannot mend them");
    return ExitFailure;
  }
  c.Say(repaired ? "arx.pas and fc.pas are sound now"
                 : "nothing to repair: arx.pas and fc.pas are sound");
  return ExitOk;
}

int StatsCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Read as one, while no other program writes.
  const auto lock = session.Memory().LockMemory(LockMode::kShared);
  RequireMemory(c, session.Memory(), true);
  if (!c.options.directory.empty()) c.Say("memory: " + c.options.directory);
  const MemorySurvey found = SurveyFiles(c, session.Memory());
  const int64_t size = found.archive.size;
  const int64_t phrases = found.archive.Phrases();
  const IndexSurvey& survey = found.index;
  char share[32];
  std::snprintf(share, sizeof share, "%.1f%%",
                100.0 * static_cast<double>(size) / ArchiveSizeLimit);
  c.Say("phrases: " + std::to_string(phrases));
  c.Say("exchanges: " + std::to_string(phrases / 2) +
        (phrases % 2 ? " (and the program's phrase of an unfinished one)" : ""));
  c.Say("archive: " + std::to_string(size) + " bytes, " + share + " of the size limit (" +
        std::to_string(ArchiveSizeLimit) + " bytes)");
  c.Say("index records: " + std::to_string(survey.records));
  c.Say("deepest search tree: " + std::to_string(survey.deepestTree) + " nodes deep (level " +
        std::to_string(survey.deepestTreeLevel) + ")");
  if (survey.faults.empty()) {
    c.Say("index: sound");
  } else {
    c.Say("index: " + Faults(survey.faults.size()) + " (zhuvi-tool check lists them)");
  }
  return ExitOk;
}

}  // namespace zhuvi::tool
