#include "tool/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>

#include "commands/exchange_run.h"
#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "tool/index_survey.h"
#include "tool/line_reader.h"
#include "tool/memory_survey.h"
#include "tool/progress_bar.h"
#include "tool/session.h"

namespace zhuvi::tool {
StreamError InputError(const std::string& stream, const std::string& operation, int err) {
  return StreamError(
      Tr("{file}: {operation}: {reason}",
         {{"file", stream}, {"operation", operation}, {"reason", SystemReason(err)}}));
}

namespace {

void NoArguments(const Context& c) {
  if (!c.options.arguments.empty()) {
    throw ToolError(
        Tr("{command}: unexpected argument \"{argument}\" (zhuvi-tool {command} --help)",
           {{"command", c.options.command}, {"argument", c.options.arguments[0]}}));
  }
}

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
      text = DescribeLoss(only, static_cast<int64_t>(replacedLine));
    }
    if (total.separators > 0) {
      TextLoss only = total;
      only.replaced = 0;
      const std::string separators = DescribeLoss(only, static_cast<int64_t>(separatorLine));
      text = text.empty() ? separators
                          : Tr("{first}; {second}", {{"first", text}, {"second", separators}});
    }
    return text;
  }
};

// Where the memory is, for messages.
std::string Where(const Context& c) {
  return c.options.directory.empty() ? Tr("this directory") : c.options.directory;
}

// Whether the name is missing altogether: something that is not a regular
// file (a directory, a device) is left for the open to name.
bool Missing(const Context& c, PhraseMemory& memory, const char* name) {
  if (name == std::string_view(ArchiveFileName) ? memory.ArchiveExists() : memory.IndexExists()) {
    return false;
  }
  if (c.options.directory.empty()) return true;
  std::error_code error;
  const auto status = std::filesystem::symlink_status(Utf8Path(c.options.directory) / name, error);
  return !std::filesystem::exists(status);
}

// Commands that only read make nothing: without an archive there is no
// memory to read, and a missing index is for a rebuild to make.
void RequireMemory(const Context& c, PhraseMemory& memory, bool index) {
  if (Missing(c, memory, ArchiveFileName)) {
    throw ToolError(
        Tr("there is no memory in {directory}: arx.pas is missing (the window or a "
           "command that stores makes it)",
           {{"directory", Where(c)}}));
  }
  if (index && Missing(c, memory, IndexFileName)) {
    throw ToolError(
        Tr("fc.pas is missing in {directory}: zhuvi-tool rebuild makes it anew from "
           "arx.pas",
           {{"directory", Where(c)}}));
  }
}

}  // namespace

// ---------------------------------------------------------------- import

int ImportCommand(Context& c) {
  if (c.options.arguments.size() != 1) {
    throw ToolError(Tr("import: give one FILE to read (zhuvi-tool import --help)"));
  }
  const std::string& path = c.options.arguments[0];
  const std::string name = path == "-" ? Tr("standard input") : path;
  LineReader reader(path, c.io.in, name, c.options.encoding, c.options.fromLine);

  Session session(c.fs, c.io.err, c.io.errTerminal);
  PhraseMemory& memory = session.Memory();
  // One lock and one commit for the whole input: each exchange is still all
  // or nothing, the import syncs once, before it reports, and an input that
  // turns out not to be text stores nothing, not even the new files. The
  // exchanges are taught as Esc teaches them, with both files open throughout.
  const auto lock = session.Lock(LockMode::kExclusive);
  session.StartUp();
  session.Show();
  ExchangeRun run(memory);
  size_t stored = 0;
  size_t nextLine = c.options.fromLine;  // where to go on after a failure
  size_t stoppedLine = 0;                // the first line not read at the size limit
  int64_t refusedSize = 0;
  LineReader::Line program, human;
  bool unpaired = false;
  InputLoss loss;  // of the exchanges stored
  {
    ProgressBar bar(c.io.err, c.io.errTerminal, Tr("import"), reader.Total());
    try {
      for (;;) {
        const int64_t size = run.ArchiveBytes();
        // What one phrase may bring with the separators of both phrases:
        // positions end at ArchivePositionLimit, so a line beyond that is
        // refused before it fills memory.
        const int64_t room = ArchivePositionLimit - size - 2;
        if (size >= ArchiveSizeLimit) {
          // The size test of the next Esc, before its lines are read: what
          // cannot be stored is not read either.
          if (reader.AtLine(room)) {
            stoppedLine = reader.NextNumber();
            refusedSize = size;
          }
          break;
        }
        if (!reader.Next(program, room)) break;
        if (!reader.Next(human, room - static_cast<int64_t>(program.phrase.size()))) {
          unpaired = true;
          break;
        }
        for (const LineReader::Line* line : {&program, &human}) {
          if (c.options.strict && line->loss.Any()) {
            throw ToolError(Tr("{input}: line {line}: {reason} (--strict)",
                               {{"input", name},
                                {"line", std::to_string(line->number)},
                                {"reason", DescribeLoss(line->loss)}}));
          }
        }
        nextLine = program.number;
        run.Teach(program.phrase, human.phrase);
        ++stored;
        loss.Add(program);
        loss.Add(human);
        nextLine = human.number + 1;
        bar.Update(reader.Consumed());
      }
    } catch (const ToolError& e) {
      throw ToolError(Tr("{error}; nothing was stored", {{"error", e.what()}}));
    } catch (const std::exception&) {
      if (stored == 0) throw;  // nothing to keep: not even new files are made
      // What was stored before the failure stays, and is said.
      run.Store();
      memory.Commit();
      if (loss.total.Any()) c.Warn(Tr("import: {loss}", {{"loss", loss.Describe()}}));
      c.Say(
          TrN("stored {n} exchange from {input} before the failure below; go on with: "
              "zhuvi-tool import --from-line {line} {file}",
              "stored {n} exchanges from {input} before the failure below; go on with: "
              "zhuvi-tool import --from-line {line} {file}",
              static_cast<int64_t>(stored),
              {{"input", name}, {"line", std::to_string(nextLine)}, {"file", path}}));
      throw;
    }
    run.Store();
    memory.Commit();
  }
  c.Say(TrN("stored {n} exchange from {input}", "stored {n} exchanges from {input}",
            static_cast<int64_t>(stored), {{"input", name}}));
  if (loss.total.Any()) c.Warn(Tr("import: {loss}", {{"loss", loss.Describe()}}));
  if (stoppedLine != 0) {
    c.Say(Tr("stopped before line {line}: {reason}; the input from that line on was not stored",
             {{"line", std::to_string(stoppedLine)},
              {"reason", SizeLimitMessage(static_cast<int32_t>(refusedSize))}}));
  }
  if (unpaired) {
    c.Say(Tr("line {line} is the last and has no answer after it: not stored",
             {{"line", std::to_string(program.number)}}));
  }
  return stoppedLine != 0 ? ExitFailure : ExitOk;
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
  const auto lock = session.Lock(LockMode::kShared);
  PhraseMemory& memory = session.Memory();
  RequireMemory(c, memory, false);
  FilesScope scope(memory);
  memory.OpenArchive();
  memory.RequireArchiveHeader();
  RecordFile& arx = memory.Archive();
  const int64_t size = arx.Size();
  int64_t stray = 0;
  int64_t phrases = 0;
  int64_t changed = 0;  // phrases an import would store otherwise
  std::string header;
  for (int64_t at = 0; at < ArchiveHeaderLength; ++at) {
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
    c.Warn(
        Tr("export: arx.pas: its first {n} bytes are not the header this program writes; an "
           "import writes its own",
           {{"n", std::to_string(ArchiveHeaderLength)}}));
  }
  if (stray > 0) {
    c.Warn(
        TrN("export: arx.pas: {n} byte after the header stands before the first separator and "
            "belongs to no phrase; it was not exported",
            "export: arx.pas: {n} bytes after the header stand before the first separator and "
            "belong to no phrase; they were not exported",
            stray));
  }
  if (phrases % 2 == 1) {
    c.Warn(
        Tr("export: arx.pas ends in an unfinished exchange (the program's phrase without an "
           "answer); it is the last line, which an import reports and does not store"));
  }
  if (changed > 0) {
    c.Warn(
        TrN("export: arx.pas: {n} phrase holds runs of blanks or marks that teaching squeezes; "
            "an import stores them shorter",
            "export: arx.pas: {n} phrases hold runs of blanks or marks that teaching squeezes; "
            "an import stores them shorter",
            changed));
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
  if (joined.empty()) throw ToolError(Tr("ask: give the TEXT to answer (zhuvi-tool ask --help)"));
  std::string decoded, error;
  if (!DecodeText(joined, c.options.encoding, decoded, error)) {
    throw ToolError(Tr("ask: TEXT: {reason}", {{"reason", error}}));
  }
  const std::string text = ToMemoText(decoded);
  const TextLoss loss = LossOf(joined, decoded, c.options.encoding);
  if (loss.Any()) {
    if (c.options.strict) {
      throw ToolError(Tr("ask: TEXT: {reason} (--strict)", {{"reason", DescribeLoss(loss)}}));
    }
    c.Warn(Tr("ask: TEXT: {reason}", {{"reason", DescribeLoss(loss)}}));
  }

  Session session(c.fs, c.io.err, c.io.errTerminal);
  RequireMemory(c, session.Memory(), true);
  session.Show();
  Explanation e;
  if (c.options.explain) WatchWindows(session.Memory(), e);
  const KeyOutcome key = session.Key(VkF1, text);
  session.Memory().SetWindowObserver(nullptr);
  if (key.path == KeyPath::SizeLimit) {
    throw ToolError(Tr("ask: {reason}", {{"reason", SizeLimitMessage(key.archiveBytes)}}));
  }
  const EngineState& state = session.State();
  c.Say(PhraseForDisplay(session.Screen().Text(Memo::Memo3)));
  if (!c.options.explain) return ExitOk;

  const int32_t tried = AnswerWindows(state.PhraseLength);
  if (state.BestLevel == 0 || e.shift < 0) {
    c.Say(TrN("depth: 0 (no stored ending matches in the {n} window tried; the answer is empty)",
              "depth: 0 (no stored ending matches in the {n} windows tried; the answer is empty)",
              tried));
    return ExitOk;
  }
  const int depth = state.BestLevel;
  c.Say(TrN("depth: {depth} of {most} (the window's last {n} byte matched)",
            "depth: {depth} of {most} (the window's last {n} bytes matched)", 4 * depth,
            {{"depth", std::to_string(depth)}, {"most", std::to_string(KeysPerChain)}}));
  c.Say(Tr("window: shift {shift} {tried} ({before}): {window}",
           {{"shift", std::to_string(e.shift)},
            {"tried", TrN("of the {n} window tried", "of the {n} windows tried", tried)},
            {"before", TrN("it ends {n} byte before the probe's end",
                           "it ends {n} bytes before the probe's end", e.shift)},
            {"window", QuotedPhrase(e.window)}}));
  c.Say(Tr("matched ending: {ending}",
           {{"ending", QuotedPhrase(e.window.substr(KeyChainBytes - 4 * depth))}}));
  c.Say(Tr("reply position: {position}", {{"position", std::to_string(state.BestReplyPos)}}));
  if (e.header) {
    c.Say(Tr("matched phrase: the end of the archive's header, which leads to the first phrase"));
  } else if (e.phrase.empty()) {
    c.Say(Tr("matched phrase: the empty phrase after the separator at position {position}",
             {{"position", std::to_string(e.phraseStart - 1)}}));
  } else {
    c.Say(Tr("matched phrase: {phrase} (positions {from} to {to})",
             {{"phrase", QuotedPhrase(e.phrase)},
              {"from", std::to_string(e.phraseStart)},
              {"to", std::to_string(state.BestReplyPos - 2)}}));
  }
  return ExitOk;
}

// ---------------------------------------------------------------- rebuild

std::string DescribeRebuild(const RebuildCount& done) {
  return Tr("{phrases}, {records}",
            {{"phrases", TrN("{n} phrase indexed", "{n} phrases indexed", done.phrases)},
             {"records", TrN("{n} record", "{n} records", done.records)}});
}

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
  c.Say(Tr("rebuilt fc.pas from arx.pas: {count}", {{"count", DescribeRebuild(done)}}));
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

}  // namespace

int CheckCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Read as one, while no other program writes.
  const auto lock = session.Lock(LockMode::kShared);
  // Not a fault of the memory, but a file beside it that the person should
  // decide about.
  for (const std::string& aside : JournaledFileSystem::RefusedJournals(c.fs)) {
    c.Say(
        Tr("{file}: a journal that was not written for the files beside it, kept aside when "
           "they were found (most often a backup copied in after a crash); no program needs "
           "it, so delete it once the memory is the one you want",
           {{"file", aside}}));
  }
  RequireMemory(c, session.Memory(), false);
  if (Missing(c, session.Memory(), IndexFileName)) {
    c.Say(Tr("fc.pas is missing; zhuvi-tool rebuild (or repair) makes it anew from arx.pas"));
    return ExitFailure;
  }
  const MemorySurvey found = SurveyFiles(c, session.Memory());
  const std::vector<std::string> archiveFaults = ArchiveFaults(found.archive);
  for (const auto& fault : archiveFaults) c.Say(fault);
  const IndexSurvey& survey = found.index;
  for (const auto& fault : survey.faults) c.Say(fault);
  if (survey.faults.empty()) {
    c.Say(Tr("fc.pas is sound: {records} {trees}, every reply position within arx.pas",
             {{"records", TrN("{n} record", "{n} records", survey.records)},
              {"trees", TrN("in {n} search tree", "in {n} search trees", survey.trees)}}));
    return archiveFaults.empty() ? ExitOk : ExitFailure;
  }
  c.Say(TrN("fc.pas has {n} fault; zhuvi-tool rebuild makes it anew from arx.pas",
            "fc.pas has {n} faults; zhuvi-tool rebuild makes it anew from arx.pas",
            static_cast<int64_t>(survey.faults.size())));
  return ExitFailure;
}

namespace {

// What the rewrite command does to the index (CreateIndex, then RebuildIndex
// with its progress bar), but in fc.pas itself, through the journal: the
// caller's commit makes the new index the memory's.
RebuildCount RebuildForCommit(Context& c, PhraseMemory& memory) {
  FilesScope scope(memory);
  memory.OpenArchive();
  memory.CreateIndex();
  RebuildCount done;
  {
    ProgressBar bar(c.io.err, c.io.errTerminal, Tr("rebuild"),
                    memory.ArchiveBytes() - RewriteGaugeShortfall);
    memory.RebuildIndex([&](int32_t replyStart) {
      ++done.phrases;
      bar.Update(replyStart);
    });
  }
  done.records = memory.IndexRecords();
  memory.CloseArchive();
  memory.CloseIndex();
  return done;
}

}  // namespace

int RepairCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  PhraseMemory& memory = session.Memory();
  // Alone on the memory from what it finds to what it mends, so that no other
  // program writes in between, and all it mends is one commit: the cut of an
  // unfinished exchange and the new index reach the disk together or not at
  // all, so that after a failure or a kill at any moment the memory is the
  // one found or the one repaired. That is why the index is made in fc.pas
  // itself, through the journal, and not beside it and renamed into place as
  // the rewrite command makes it: a rename is a step of its own, and between
  // it and the cut's commit, in either order, a kill would leave the cut
  // archive with the old index or the new index with the uncut archive. The
  // journal holds the old index's bytes for it until the commit ends.
  const auto lock = session.Lock(LockMode::kExclusive);
  const bool indexMissing = !memory.IndexExists();
  session.StartUp();  // inside the lock: part of the one commit
  // A missing index is made anew whatever it would be found to hold; until
  // the commit, start-up's empty one is not on the disk to be looked at.
  auto survey = [&] {
    if (!indexMissing) return SurveyFiles(c, memory);
    FilesScope scope(memory);
    memory.OpenArchive();
    MemorySurvey found;
    found.archive = SurveyArchive(memory.Archive());
    memory.CloseArchive();
    return found;
  };
  MemorySurvey found = survey();
  if (!found.archive.damage.empty()) {
    // Nothing is committed: not even what start-up would have made.
    c.Say(Tr("{damage}; repair leaves arx.pas and fc.pas as they are: put back a copy of arx.pas",
             {{"damage", found.archive.damage}}));
    return ExitFailure;
  }
  std::vector<std::string> done;  // said once it is on the disk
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
    done.push_back(
        TrN("cut back the unfinished exchange: removed {n} byte from position {position} on, "
            "the phrase {phrase} that had no reply",
            "cut back the unfinished exchange: removed {n} bytes from position {position} on, "
            "the phrase {phrase} that had no reply",
            found.archive.size - cut,
            {{"position", std::to_string(cut)}, {"phrase", found.archive.lastPhraseOpening}}));
    // The index is judged against the archive as the cut leaves it.
    found = survey();
  }
  if (indexMissing || !found.index.faults.empty()) {
    const std::vector<std::string>& faults = found.index.faults;
    if (indexMissing) {
      done.push_back(Tr("fc.pas was missing"));
    } else if (faults.size() == 1) {
      done.push_back(Tr("fc.pas had 1 fault: {fault}", {{"fault", faults[0]}}));
    } else {
      done.push_back(TrN("fc.pas had {n} fault, the first: {fault}",
                         "fc.pas had {n} faults, the first: {fault}",
                         static_cast<int64_t>(faults.size()), {{"fault", faults[0]}}));
    }
    const RebuildCount rebuilt = RebuildForCommit(c, memory);
    done.push_back(
        Tr("rebuilt fc.pas from arx.pas: {count}", {{"count", DescribeRebuild(rebuilt)}}));
  }
  memory.Commit();
  for (const std::string& line : done) c.Say(line);
  if (done.empty()) {
    c.Say(Tr("nothing to repair: arx.pas and fc.pas are sound"));
    return ExitOk;
  }
  found = SurveyFiles(c, memory);
  if (!found.index.faults.empty()) {
    for (const auto& fault : found.index.faults) c.Say(fault);
    c.Say(TrN("fc.pas still has {n} fault after the rebuild; repair cannot mend it",
              "fc.pas still has {n} faults after the rebuild; repair cannot mend them",
              static_cast<int64_t>(found.index.faults.size())));
    return ExitFailure;
  }
  c.Say(Tr("arx.pas and fc.pas are sound now"));
  return ExitOk;
}

int StatsCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Read as one, while no other program writes.
  const auto lock = session.Lock(LockMode::kShared);
  RequireMemory(c, session.Memory(), true);
  const MemorySurvey found = SurveyFiles(c, session.Memory());
  // Figures of a file that is no archive would mislead.
  if (found.archive.size < ArchiveHeaderLength) throw ShortArchiveError(found.archive.size);
  if (!c.options.directory.empty())
    c.Say(Tr("memory: {directory}", {{"directory", c.options.directory}}));
  const int64_t size = found.archive.size;
  const int64_t phrases = found.archive.Phrases();
  const IndexSurvey& survey = found.index;
  char share[32];
  std::snprintf(share, sizeof share, "%.1f%%",
                100.0 * static_cast<double>(size) / ArchiveSizeLimit);
  c.Say(Tr("phrases: {n}", {{"n", std::to_string(phrases)}}));
  c.Say(phrases % 2 ? Tr("exchanges: {n} (and the program's phrase of an unfinished one)",
                         {{"n", std::to_string(phrases / 2)}})
                    : Tr("exchanges: {n}", {{"n", std::to_string(phrases / 2)}}));
  c.Say(TrN("archive: {n} byte, {share} of the size limit ({limit} bytes)",
            "archive: {n} bytes, {share} of the size limit ({limit} bytes)", size,
            {{"share", share}, {"limit", std::to_string(ArchiveSizeLimit)}}));
  c.Say(Tr("index records: {n}", {{"n", std::to_string(survey.records)}}));
  c.Say(TrN("deepest search tree: {n} node deep (level {level})",
            "deepest search tree: {n} nodes deep (level {level})", survey.deepestTree,
            {{"level", std::to_string(survey.deepestTreeLevel)}}));
  if (survey.faults.empty()) {
    c.Say(Tr("index: sound"));
  } else {
    c.Say(TrN("index: {n} fault (zhuvi-tool check lists it)",
              "index: {n} faults (zhuvi-tool check lists them)",
              static_cast<int64_t>(survey.faults.size())));
  }
  return ExitOk;
}

}  // namespace zhuvi::tool
