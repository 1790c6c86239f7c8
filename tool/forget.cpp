// forget: whole exchanges taken back out of the memory, kept beside it for
// an import to give back.
#include "commands/forget.h"

#include <filesystem>
#include <string>
#include <vector>

#include "i18n/messages.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/progress_bar.h"
#include "tool/session.h"

namespace zhuvi::tool {
namespace {

// Takes the text only if all of it is a number: for "12x" stoll reads 2 of the 3 characters, so
// used differs from the size and the text is refused. "0" and "-3" are read whole but fail the
// test for 1 or more.
int64_t LastCount(const std::string& number) {
  size_t used = 0;
  long long count = 0;
  try {
    count = std::stoll(number, &used);
  } catch (const std::exception&) {
    // Reached when there are no digits or the number is too large. For an empty text used then
    // equals the size, and it is the count, still 0, that refuses it.
    used = 0;
  }
  if (used != number.size() || count < 1) {
    throw UsageError(
        Tr("--last needs a number of exchanges from 1 on, not \"{text}\"", {{"text", number}}));
  }
  return count;
}

// The import that gives the exchanges back, as the person would type it.
std::string ImportBack(const Context& c) {
  std::string file = kForgottenFileName;
  std::string command = "zhuvi-tool";
  // With the directory "mem" given by the person, the result is "zhuvi-tool -C mem import
  // mem/forgotten.txt" where "/" separates paths. Without a directory the bare file name is
  // enough. The path goes through u8string so that it stays UTF-8 whatever the system's narrow
  // encoding.
  if (!c.options.directory.empty()) {
    const std::u8string path = (Utf8Path(c.options.directory) / kForgottenFileName).u8string();
    file.assign(path.begin(), path.end());
  }
  if (c.options.directoryGiven) command += " -C " + c.options.directory;
  return command + " import " + file;
}

// Runs before the dry run returns and before the question, so the person sees the exchanges in
// either case.
void List(const Context& c, const ForgetPlan& plan) {
  for (const StoredExchange& e : plan.exchanges) {
    c.Say(Tr("exchange {number} (at byte {position}):",
             {{"number", std::to_string(e.number)}, {"position", std::to_string(e.position)}}));
    c.Say("  " + ProgramName() + ": " + c.Shown(e.program));
    c.Say("  " + HumanName() + ": " + c.Shown(e.human));
  }
}

// Whether the person said yes; only asked on a terminal.
bool Confirmed(const Context& c, int64_t count) {
  const std::string question =
      TrN("Forget this exchange? [y/N] ", "Forget these {n} exchanges? [y/N] ", count);
  std::string answer;
  // The line editor, where there is one, is handed the question to show, so Put must not print it
  // too. In both branches the end of the input counts as no.
  if (c.io.editLine) {
    c.io.out.flush();
    if (!c.io.editLine(EncodeMessage(question, c.options.encoding), answer)) return false;
  } else {
    c.Put(question);
    c.io.out.flush();
    if (!std::getline(c.io.in, answer)) return false;
  }
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  // The English letters always, and the words of the language asked in.
  for (const std::string& yes : {std::string("y"), std::string("yes"), Tr("y"), Tr("yes")}) {
    if (answer == yes) return true;
  }
  // Whatever else was typed is a no, an empty line included, as the capital N in the question
  // promises.
  return false;
}

}  // namespace

// Called for its UsageError alone; the number is dropped here, and ForgetCommand reads it again
// from the stored option.
void CheckLast(const std::string& value) {
  LastCount(value);
}

std::string ForgetHelp() {
  return Tr(R"(Usage: zhuvi-tool forget (--last N | --containing TEXT) [--yes | --dry-run]

Takes whole exchanges (the program's phrase and the human's answer) back
out of the memory: the last N of the archive, or every exchange one of
whose two phrases holds TEXT (Cyrillic letters in upper and lower case
alike, as the index compares them; runs of marks and blanks as the archive
stores them). It lists them first and asks before it forgets when standard
input is a terminal; elsewhere give --yes.

Before anything is removed the exchanges are added to forgotten.txt beside
arx.pas, two lines an exchange as import reads them, so that importing that
file gives them back (at the archive's end). Then the archive is written
without them, every other byte kept in order, and the index is made anew as
rebuild makes it. Both are one step: after a failure or a kill the memory is
the one it was or the one without those exchanges, never half of each.
Forgetting frees room below the archive's size limit.

Options:
  --last N           the last N exchanges
  --containing TEXT  every exchange that holds TEXT
  --yes              forget without asking
  --dry-run          only list what would be forgotten

Exit status: 0 forgotten (or listed with --dry-run), 1 nothing forgotten (no
such exchange, a count beyond the archive's, the answer no), 2 a wrong
command line or an input/output error.
)");
}

// Works in two steps, each under its own lock: a shared one to plan what goes, an exclusive one to
// take it out. The listing, the dry run's return and the question all lie between them, so a no or
// a dry run ends without the exclusive lock ever being asked for.
int ForgetCommand(Context& c) {
  NoArguments(c);
  const std::string* last = c.options.Given("--last");
  const std::string* containing = c.options.Given("--containing");
  const bool yes = c.options.Given("--yes") != nullptr;
  const bool dryRun = c.options.Given("--dry-run") != nullptr;
  // Equal when both options are given or neither is, so this one test demands exactly one of them.
  if ((last != nullptr) == (containing != nullptr)) {
    throw UsageError(
        Tr("forget: give either --last N or --containing TEXT (zhuvi-tool forget --help)"));
  }
  if (yes && dryRun) throw UsageError(Tr("forget: --yes and --dry-run exclude each other"));
  ForgetSelection selection;
  if (last) {
    selection = ForgetSelection::Last(LastCount(*last));
  } else {
    // Typed as the locale writes, not as the data is kept.
    std::string text, error;
    // Text that cannot be decoded is a ToolError, not a UsageError like the faults above: the
    // command line was well formed, but its value cannot be used.
    if (!DecodeText(*containing, MessageEncoding(), text, error)) {
      throw ToolError(Tr("forget: --containing: {reason}", {{"reason", error}}));
    }
    // Brought to the form in which the archive stores phrases, since the search compares it with
    // stored ones.
    selection = ForgetSelection::Containing(ToMemoText(text));
  }

  Session session(c.fs, c.io.err, c.io.errTerminal);
  PhraseMemory& memory = session.Memory();
  ForgetPlan plan;
  // Encloses planning and forgetting alike, so that a ForgetRefused from either becomes a
  // ToolError that names the command.
  try {
    {
      // Released at the end of this block, so no lock is held while the person reads and answers;
      // the plan is what passes on to the exclusive step. Only the archive is required, because
      // the index is made anew anyway.
      const auto lock = session.Lock(LockMode::kShared);
      RequireMemory(c, memory, false);
      plan = PlanForget(memory, selection);
    }
    List(c, plan);
    const auto count = static_cast<int64_t>(plan.exchanges.size());
    if (dryRun) {
      c.Say(TrN("would forget {n} exchange (--dry-run: nothing was changed)",
                "would forget {n} exchanges (--dry-run: nothing was changed)", count));
      return kExitOk;
    }
    if (!yes) {
      // Tested after the dry run has returned, so --dry-run works with redirected input too. The
      // list has already been written when this refuses.
      if (!c.io.inTerminal) {
        throw ToolError(
            Tr("forget: standard input is not a terminal to ask on: give --yes to forget these "
               "exchanges, or --dry-run to only list them"));
      }
      if (!Confirmed(c, count)) {
        c.Say(Tr("nothing was forgotten"));
        return kExitFailure;
      }
    }
    // Held until the function returns, so it covers the whole rewrite and the messages after it.
    const auto lock = session.Lock(LockMode::kExclusive);
    ForgetResult done;
    {
      // The inner block ends the bar before the result is said; done is declared outside it to
      // outlive the bar.
      ProgressBar bar(c.io.err, c.io.errTerminal, Tr("rebuild"),
                      plan.archiveBytes - kRewriteGaugeShortfall);
      done = ForgetExchanges(memory, plan, [&](int32_t replyStart) { bar.Update(replyStart); });
    }
    c.Say(TrN("forgot {n} exchange; the archive went from {before} to {after} bytes",
              "forgot {n} exchanges; the archive went from {before} to {after} bytes",
              done.exchanges,
              {{"before", std::to_string(done.bytesBefore)},
               {"after", std::to_string(done.bytesAfter)}}));
    c.Say(Tr("they are kept in {file}; this gives them back: {command}",
             {{"file", kForgottenFileName}, {"command", ImportBack(c)}}));
    return kExitOk;
  } catch (const ForgetRefused& e) {
    throw ToolError(Tr("forget: {reason}", {{"reason", e.what()}}));
  }
}

}  // namespace zhuvi::tool
