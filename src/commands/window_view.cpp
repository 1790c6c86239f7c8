/*
 * Words a failed command for the person and keeps the memos' texts as plain strings. Run in
 * window_commands.cpp passes the task, the remedy and the error's message to DescribeFailure,
 * which takes a headline by task and advice by remedy and returns them translated in one Failure.
 * The two choosers return only catalog keys, so translation happens in one place. ScreenModel is
 * separate from this: its methods share memos_, indexed by the Memo value.
 */
#include "commands/window_view.h"

#include "commands/window_texts.h"
#include "i18n/messages.h"

namespace zhuvi {
namespace {

// The texts are marked with N_ for the catalogs and returned untranslated; DescribeFailure passes
// them to Tr.
const char* Headline(Task task) {
  switch (task) {
    case Task::kStartUp:
      return N_("The memory could not be opened at start-up.");
    case Task::kShow:
      return N_("The memory could not be read to go on with the conversation.");
    case Task::kTeach:
      return N_("The exchange could not be stored.");
    case Task::kProbe:
      return N_("The answer could not be looked up.");
    case Task::kRewrite:
      return N_("The index could not be rebuilt.");
    case Task::kForgetFind:
      return N_("The last exchange could not be read.");
    case Task::kForget:
      return N_("The exchange could not be forgotten.");
    case Task::kKey:
      break;
  }
  return N_("The memory could not be read.");
}

// A failed start-up ends the program, so its advice is to start it again;
// the rewrite button and a shorter text are the window's, which it never reached.
const char* Advice(Task task, Remedy remedy, bool ioError) {
  const bool startUp = task == Task::kStartUp;
  // Tested before the remedy, which therefore has no effect on the advice unless the failure was
  // an IoError.
  if (!ioError) {
    return startUp ? N_("Start the program again.")
                   : N_("Try again; if it fails again, close the program and start it anew.");
  }
  switch (remedy) {
    case Remedy::kRebuildIndex:
      // At start-up this breaks out to the closing advice to check the disk, as kShorterText does
      // below.
      if (startUp) break;
      return N_("Press {button} to make the index fc.pas anew from the archive.");
    case Remedy::kRestoreArchive:
      return N_("Put back arx.pas from a copy: no command of the program mends it.");
    case Remedy::kRepairArchive:
      return N_("Run \"zhuvi-tool repair\" on the memory: it cuts the unfinished exchange back.");
    case Remedy::kShorterText:
      if (startUp) break;
      return N_("Shorten the text, then try again.");
    case Remedy::kFreeSpace:
      return startUp ? N_("Free some space on the disk, then start the program again.")
                     : N_("Free some space on the disk, then try again.");
    case Remedy::kGrantAccess:
      return startUp ? N_("Make sure that arx.pas, fc.pas and their folder may be read and "
                          "written, then start the program again.")
                     : N_("Make sure that arx.pas, fc.pas and their folder may be read and "
                          "written, then try again.");
    case Remedy::kWaitForOther:
      return startUp ? N_("Another program is using the memory: let it finish, then start this "
                          "program again.")
                     : N_("Another program is using the memory: let it finish, then try again.");
    case Remedy::kNone:
      break;
  }
  return startUp ? N_("Check the disk that holds the memory, then start the program again.")
                 : N_("Check the disk that holds the memory, then try again.");
}

}  // namespace

std::string NoticeHeadline() {
  return Tr(
      "A command cut short earlier left its record beside the memory; the program dealt with it "
      "as told below.");
}

// The button caption is supplied with every advice, though only the kRebuildIndex text has a
// {button} to fill. The detail is passed on unchanged.
Failure DescribeFailure(Task task, Remedy remedy, bool ioError, const std::string& detail) {
  Failure failure;
  failure.task = task;
  failure.remedy = remedy;
  failure.ioError = ioError;
  failure.headline = Tr(Headline(task));
  // The rewrite button by the caption the window shows.
  failure.advice =
      Tr(Advice(task, remedy, ioError), {{"button", InWindowLanguageUtf8(kRewriteButtonCaption)}});
  failure.detail = detail;
  return failure;
}

void ScreenModel::SetMemoText(Memo memo, std::string_view text) {
  memos_[static_cast<int>(memo)].assign(text);
}

// Where the line break goes depends on how the log ends. Adding "b" to "a" gives "a\r\nb", with no
// break at the end; adding it to an empty log or to "a\r\n" puts the break after it, "a\r\nb\r\n",
// so the next entry again starts on a fresh line.
void ScreenModel::AddLogLine(std::string_view entry) {
  std::string& log = memos_[static_cast<int>(Memo::Memo1)];
  // The empty test must come first, since back() on an empty string is undefined.
  const bool atLineStart = log.empty() || log.back() == '\n' || log.back() == '\r';
  if (atLineStart) {
    log += entry;
    log += "\r\n";
  } else {
    log += "\r\n";
    log += entry;
  }
}

}  // namespace zhuvi
