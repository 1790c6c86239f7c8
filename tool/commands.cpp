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

// The lines of a text file, or of standard input for "-", read as a stream:
// only the line at hand is in memory. A line ends at LF, CR LF or a lone CR.
class LineReader {
 public:
  LineReader(const std::string& path, std::istream& in, std::string name, Encoding encoding)
      : name_(std::move(name)), encoding_(encoding), in_(path == "-" ? &in : nullptr) {
    if (!in_) {
      file_.reset(std::fopen(path.c_str(), "rb"));
      if (!file_) throw StreamError(path + ": open: " + std::strerror(errno));
      std::error_code error;
      if (std::filesystem::is_regular_file(path, error)) {
        total_ = static_cast<int64_t>(std::filesystem::file_size(path, error));
        if (error) total_ = 0;
      }
    }
  }

  struct Line {
    size_t number = 0;
    std::string phrase;  // memo text, Windows-1251
    TextLoss loss;       // what the phrase lost against the line
  };

  // The input's length in bytes when it is a regular file, else 0.
  int64_t Total() const { return total_; }
  // The bytes taken from the input so far.
  int64_t Consumed() const { return read_ - static_cast<int64_t>(got_ - at_); }

  // The next non-empty line, decoded and un-escaped; false at the end.
  // ToolError for a line that is not valid in the encoding.
  bool Next(Line& line) {
    for (;;) {
      std::string raw;
      if (!RawLine(raw)) return false;
      ++number_;
      if (number_ == 1 && encoding_ == Encoding::Utf8 && raw.rfind("\xEF\xBB\xBF", 0) == 0) {
        raw.erase(0, 3);
      }
      if (raw.empty()) continue;
      std::string decoded, error;
      if (!DecodeText(raw, encoding_, decoded, error)) {
        throw ToolError(name_ + ": line " + std::to_string(number_) + ": " + error);
      }
      line.number = number_;
      line.phrase = UnescapeLine(decoded);
      line.loss = LossOf(raw, line.phrase, encoding_);
      return true;
    }
  }

 private:
  int Get() {
    if (at_ == got_) {
      got_ = Fill();
      read_ += static_cast<int64_t>(got_);
      at_ = 0;
      if (got_ == 0) return EOF;
    }
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  size_t Fill() {
    if (file_) {
      const size_t n = std::fread(buffer_, 1, sizeof buffer_, file_.get());
      if (n == 0 && std::ferror(file_.get())) {
        throw StreamError(name_ + ": read: " + std::strerror(errno));
      }
      return n;
    }
    try {
      in_->read(buffer_, sizeof buffer_);
    } catch (const std::ios_base::failure&) {
      throw StreamError(name_ + ": read: " + std::strerror(errno ? errno : EIO));
    }
    if (in_->bad()) throw StreamError(name_ + ": read: " + std::strerror(errno ? errno : EIO));
    return static_cast<size_t>(in_->gcount());
  }
  bool RawLine(std::string& raw) {
    int ch = Get();
    if (ch == EOF) return false;
    while (ch != EOF && ch != '\n' && ch != '\r') {
      // No phrase that long fits the archive's positions; reading on would
      // only fill memory (a file without line ends, a device).
      if (static_cast<int64_t>(raw.size()) >= ArchivePositionLimit) {
        throw ToolError(name_ + ": line " + std::to_string(number_ + 1) +
                        ": longer than the archive can ever hold (2 GiB)");
      }
      raw += static_cast<char>(ch);
      ch = Get();
    }
    if (ch == '\r') {
      const int next = Get();
      if (next != '\n' && next != EOF) --at_;  // a lone CR: the next line starts here
    }
    return true;
  }

  std::string name_;
  Encoding encoding_;
  std::istream* in_;
  std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, std::fclose};
  char buffer_[1 << 16];
  size_t got_ = 0, at_ = 0;
  int64_t read_ = 0, total_ = 0;
  size_t number_ = 0;
};

// The losses of a whole input: how many, and the first one's line.
struct InputLoss {
  TextLoss total;
  size_t replacedLine = 0, separatorLine = 0;

  void Add(const LineReader::Line& line) {
    const TextLoss& l = line.loss;
    if (l.replaced > 0 && total.replaced == 0) {
      replacedLine = line.number;
      total.firstReplaced = l.firstReplaced;
    }
    if (l.separators > 0 && total.separators == 0) {
      separatorLine = line.number;
      total.firstSeparator = l.firstSeparator;
    }
    total.replaced += l.replaced;
    total.separators += l.separators;
  }
  std::string Describe() const {
    std::string text;
    if (total.replaced > 0) {
      TextLoss only = total;
      only.separators = 0;
      text = DescribeLoss(only, "line " + std::to_string(replacedLine) + ", ");
    }
    if (total.separators > 0) {
      TextLoss only = total;
      only.replaced = 0;
      text += (text.empty() ? "" : "; ") +
              DescribeLoss(only, "line " + std::to_string(separatorLine) + ", ");
    }
    return text;
  }
};

std::string Exchanges(size_t n) {
  return std::to_string(n) + (n == 1 ? " exchange" : " exchanges");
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
  LineReader reader(path, c.io.in, name, c.options.encoding);

  Session session(c.fs, c.io.err, c.io.errTerminal);
  PhraseMemory& memory = session.Memory();
  // One lock and one commit for the whole input: each exchange is still all
  // or nothing, the import syncs once, before it reports, and an input that
  // turns out not to be text stores nothing, not even the new files.
  const auto lock = memory.LockMemory(LockMode::kExclusive);
  session.StartUp();
  session.Show();
  size_t stored = 0;
  size_t nextLine = c.options.fromLine;  // where to go on after a failure
  bool atLimit = false;
  int32_t refusedSize = 0;
  LineReader::Line program, human;
  bool unpaired = false;
  InputLoss loss;  // of the exchanges stored
  {
    ProgressBar bar(c.io.err, c.io.errTerminal, "import", reader.Total());
    try {
      for (;;) {
        do {
          if (!reader.Next(program)) program.number = 0;
        } while (program.number != 0 && program.number < c.options.fromLine);
        if (program.number == 0) break;
        if (!reader.Next(human)) {
          unpaired = true;
          break;
        }
        for (const LineReader::Line* line : {&program, &human}) {
          if (c.options.strict && line->loss.Any()) {
            throw ToolError(name + ": line " + std::to_string(line->number) + ": " +
                            DescribeLoss(line->loss, "") + " (--strict)");
          }
        }
        nextLine = program.number;
        const KeyOutcome key = session.Key(VkEscape, program.phrase, human.phrase);
        if (key.path == KeyPath::SizeLimit) {
          atLimit = true;
          refusedSize = key.archiveBytes;
          break;
        }
        ++stored;
        loss.Add(program);
        loss.Add(human);
        nextLine = human.number + 1;
        bar.Update(reader.Consumed());
      }
    } catch (const ToolError& e) {
      throw ToolError(std::string(e.what()) + "; nothing was stored");
    } catch (const std::exception&) {
      if (stored == 0) throw;  // nothing to keep: not even new files are made
      // What was stored before the failure stays, and is said.
      memory.Commit();
      if (loss.total.Any()) c.Warn("import: " + loss.Describe());
      c.Say("stored " + Exchanges(stored) + " from " + name + " before the failure below; go on " +
            "with: zhuvi-tool import --from-line " + std::to_string(nextLine) + " " + path);
      throw;
    }
    memory.Commit();
  }
  c.Say("stored " + Exchanges(stored) + " from " + name);
  if (loss.total.Any()) c.Warn("import: " + loss.Describe());
  if (atLimit) {
    c.Say("stopped before line " + std::to_string(program.number) + ": " +
          SizeLimitMessage(refusedSize) + "; the input from that line on was not stored");
  }
  if (unpaired) {
    c.Say("line " + std::to_string(program.number) +
          " is the last and has no answer after it: not stored");
  }
  return atLimit ? ExitFailure : ExitOk;
}

// ---------------------------------------------------------------- export

namespace {

// Whether teaching the phrase again would store it unchanged: what Esc
// stores is already squeezed, and squeezing it again changes nothing.
bool StoresAsItIs(std::string_view phrase) {
  for (size_t i = 0; i < phrase.size(); ++i) {
    const auto x = static_cast<uint8_t>(phrase[i]);
    const auto y = i + 1 < phrase.size() ? static_cast<uint8_t>(phrase[i + 1]) : uint8_t{' '};
    if (x == y && x <= 0x2F) return false;
  }
  return true;
}

}  // namespace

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
  int64_t phrases = 0;
  int64_t changed = 0;  // phrases an import would store otherwise
  std::string header;
  for (int64_t at = 0; at < std::min<int64_t>(size, ArchiveHeaderLength); ++at) {
    char byte;
    arx.Read(&byte);
    header += byte;
  }
  if (size > ArchiveHeaderLength) {
    bool inPhrase = false;
    std::string phrase;
    auto emit = [&] {
      ++phrases;
      if (!StoresAsItIs(phrase)) ++changed;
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
  // An import of this export gives the same archive, but for what follows.
  if (header != PhraseMemory::CreditText().substr(0, ArchiveHeaderLength)) {
    c.Warn("export: arx.pas: its first " + std::to_string(ArchiveHeaderLength) +
           " bytes are not the header this program writes; an import writes its own");
  }
  if (stray > 0) {
    c.Warn("export: arx.pas: " + std::to_string(stray) +
           " bytes after the header stand before the first separator and belong to no phrase; "
           "they were not exported");
  }
  if (phrases % 2 == 1) {
    c.Warn(
        "export: arx.pas ends in an unfinished exchange (the program's phrase without an "
        "answer); it is the last line, which an import reports and does not store");
  }
  if (changed > 0) {
    c.Warn("export: arx.pas: " + std::to_string(changed) +
           (changed == 1 ? " phrase holds" : " phrases hold") +
           " runs of blanks or marks that teaching squeezes; an import stores them shorter");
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
  const TextLoss loss = LossOf(joined, decoded, c.options.encoding);
  if (loss.Any()) {
    if (c.options.strict) throw ToolError("ask: TEXT: " + DescribeLoss(loss, "") + " (--strict)");
    c.Warn("ask: TEXT: " + DescribeLoss(loss, ""));
  }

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
