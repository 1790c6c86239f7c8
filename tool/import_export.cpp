// import and export: the archive's phrases from a text file and back.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "commands/exchange_run.h"
#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/line_reader.h"
#include "tool/progress_bar.h"
#include "tool/session.h"

namespace zhuvi::tool {
namespace {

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

// The line that --from-line names.
size_t FromLine(const std::string& number) {
  size_t used = 0;
  unsigned long long line = 0;
  try {
    line = std::stoull(number, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != number.size() || line == 0 || number[0] == '-') {
    throw UsageError(
        Tr("--from-line needs a line number from 1 on, not \"{text}\"", {{"text", number}}));
  }
  return static_cast<size_t>(line);
}

}  // namespace

void CheckFromLine(const std::string& number) {
  FromLine(number);
}

std::string ImportHelp() {
  return Tr(R"(Usage: zhuvi-tool import [--from-line N] FILE

Teaches the phrases of FILE (- reads standard input), one phrase per line,
two lines at a time, as the Esc key does with both memos filled: the first
line of a pair is the program's phrase, the second the human's answer.
Lines end at LF, CR LF or a lone CR. Empty lines are skipped; a last line
without an answer is reported and not stored. In a line, \n stands for a
line break, \\ for a backslash and \xHH for the byte HH; a line of one
blank is an empty phrase. FILE is read as it is taught; a line that is not
valid text, or longer than the archive can still take (its positions end at
2 GiB), stores nothing at all.

The whole import is one step: its exchanges are written and made durable
once, at its end, and a failure there stores none of them. After a failure
of reading FILE, or of the disk before that end, the exchanges taught
before it stay; the import says how many, and from which line --from-line
goes on.

Before each exchange the archive's size is tested as the dialogue keys do:
from 1005027 bytes on nothing more is stored, so the last exchange stored may
carry the archive past that size. The exit status is 1 when the import
stopped there. A progress bar is drawn when standard error is a terminal.

Options:
  --from-line N    begin at line N of FILE (1 is the first)
)");
}

int ImportCommand(Context& c) {
  if (c.options.arguments.size() != 1) {
    throw UsageError(Tr("import: give one FILE to read (zhuvi-tool import --help)"));
  }
  // The first line to read (1-based; 0 is 1).
  const std::string* from = c.options.Given("--from-line");
  const size_t fromLine = from ? FromLine(*from) : 0;
  const std::string& path = c.options.arguments[0];
  const std::string name = path == "-" ? Tr("standard input") : path;
  // Typed on a terminal, the lines are in the locale's encoding.
  LineReader reader(path, c.io.in, name, path == "-" ? c.InEncoding() : c.options.encoding,
                    fromLine);

  Session session(c.fs, c.io.err, c.io.errTerminal);
  PhraseMemory& memory = session.Memory();
  // One lock and one commit for the whole input: each exchange is still all
  // or nothing, the import syncs once, before it reports, and an input that
  // turns out not to be text stores nothing, not even the new files. The
  // exchanges are taught as Esc teaches them, with both files open throughout.
  const auto lock = session.Lock(c.command.lock);  // kExclusive, as its row says
  session.StartUp();
  session.Show();
  ExchangeRun run(memory);
  size_t stored = 0;
  size_t nextLine = fromLine;  // where to go on after a failure
  size_t stoppedLine = 0;      // the first line not read at the size limit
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
        // positions end at kArchivePositionLimit, so a line beyond that is
        // refused before it fills memory.
        const int64_t room = kArchivePositionLimit - size - 2;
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
  return stoppedLine != 0 ? kExitFailure : kExitOk;
}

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

std::string ExportHelp() {
  return Tr(R"(Usage: zhuvi-tool export

Writes every phrase of the archive to standard output, one per line, in the
archive's order: a line break inside a phrase as \n, a backslash as \\, a lone
CR or LF as \x0D or \x0A, and an empty phrase as a line of one blank.
import reads all of these back, so exporting and importing into new files
gives the same archive, byte for byte.
)");
}

int ExportCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Read as one, while no other program writes.
  const auto lock = session.Lock(c.command.lock);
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
  for (int64_t at = 0; at < kArchiveHeaderLength; ++at) {
    char byte;
    arx.Read(&byte);
    header += byte;
  }
  if (size > kArchiveHeaderLength) {
    bool inPhrase = false;
    std::string phrase;
    auto emit = [&] {
      ++phrases;
      if (!StoresAsItIs(phrase)) ++changed;
      c.io.out << c.PhraseOut(EscapePhrase(phrase)) << '\n';
    };
    for (int64_t at = kArchiveHeaderLength; at < size; ++at) {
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
  if (header != PhraseMemory::CreditText().substr(0, kArchiveHeaderLength)) {
    c.Warn(
        Tr("export: arx.pas: its first {n} bytes are not the header this program writes; an "
           "import writes its own",
           {{"n", std::to_string(kArchiveHeaderLength)}}));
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
  return kExitOk;
}

}  // namespace zhuvi::tool
