// What the window's commands show, as they show it.
//
// A command's sequence (WindowCommands) calls these at exactly the points
// where the window shows something between its file steps, so that a command
// that fails at some step has shown what comes before that step and nothing
// of what comes after it. The window implements the view with its controls;
// the tool, the fuzzer and the tests use a ScreenModel, the benchmarks a view
// that shows nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/file_system.h"

namespace zhuvi {

// The window's three text boxes: the dialogue log, the program's phrase, the
// human's phrase.
enum class Memo { Memo1, Memo2, Memo3 };

// The commands as the person knows them, for a failure to say which one
// could not be done.
enum class Task {
  kStartUp,     // the memory's files made or checked before the window opens
  kShow,        // the window's start: the last exchange and the answer to it
  kTeach,       // Esc: the exchange stored
  kProbe,       // F1: the answer looked up
  kRewrite,     // ПЕРЕЗАПИСЬ: the index rebuilt
  kKey,         // any other key: the archive's size looked at
  kForgetFind,  // the last exchange read, to ask whether to forget it
  kForget,      // the exchange forgotten and the index made anew
};

// A failed command as the person is told it (UTF-8, in the language of the
// messages): first what could not be done and what to do about it, then, as
// the detail, the file, the operation and the reason.
struct Failure {
  Task task = Task::kKey;
  Remedy remedy = Remedy::kNone;
  bool ioError = false;  // the files' failure (IoError), not a fault of the program
  std::string headline;  // "The exchange could not be stored."
  std::string advice;    // "Free some space on the disk, then try again."
  std::string detail;    // "arx.pas: write record 5: No space left on device"
  // The headline and the advice as one text.
  std::string Sentence() const { return advice.empty() ? headline : headline + " " + advice; }
};

// The failure in words: the headline for the task, the advice for the remedy.
Failure DescribeFailure(Task task, Remedy remedy, bool ioError, const std::string& detail);

// What a notice (ReportNotice) is about, said before it: each tells what was
// done with the record of a command cut short earlier.
std::string NoticeHeadline();

// Where a failed command tells the person why.
class ErrorReport {
 public:
  virtual ~ErrorReport() = default;
  // message: UTF-8, naming the file, the operation and the reason.
  virtual void ReportError(const std::string& message) = 0;
  // A failed command. A report that shows only the files' side of it (the
  // tool, which says what to do in its own words) leaves this as it is: the
  // detail goes to ReportError.
  virtual void ReportFailure(const Failure& failure) { ReportError(failure.detail); }
  // Something the person should know that did not stop the command (a
  // journal set aside); shown as an error is unless a view says otherwise.
  virtual void ReportNotice(const std::string& message) { ReportError(message); }
  // Another program holds the memory, so the command did not start and
  // changed nothing; holder names it, or is empty. Shown as an error is,
  // unless a view waits for the memory and runs the command again instead.
  virtual void ReportMemoryInUse(const Failure& failure, const std::string& /*holder*/) {
    ReportFailure(failure);
  }
};

class WindowView : public ErrorReport {
 public:
  // Replaces the memo's whole text (Windows-1251 bytes, CR LF line breaks).
  virtual void SetMemoText(Memo memo, std::string_view text) = 0;
  // The same where the text replaced may be one the person typed and has
  // not stored: a window lets them take the replacement back (its undo).
  virtual void ReplaceTypedText(Memo memo, std::string_view text) { SetMemoText(memo, text); }
  // Adds one entry at the end of the log's lines.
  virtual void AddLogLine(std::string_view entry) = 0;
  virtual void FocusMemo(Memo memo) = 0;
  // Shows the human's portrait that the window starts with.
  virtual void ShowStartPortrait() = 0;
  // The rebuild's progress gauge; its minimum is 0.
  virtual void SetGaugeMaximum(int32_t maximum) = 0;
  virtual void SetGaugeProgress(int32_t progress) = 0;
  virtual void SetGaugeVisible(bool visible) = 0;
  // Lets the window handle what is pending (paint, input); called after each
  // phrase that the rebuild indexes.
  virtual void ProcessPendingEvents() = 0;
};

// A window without a toolkit: the texts, focus, gauge and reports that the
// commands gave it.
class ScreenModel : public WindowView {
 public:
  void SetMemoText(Memo memo, std::string_view text) override;
  // As a memo adds a line: after a line break when the text does not end in
  // one, followed by one when it does.
  void AddLogLine(std::string_view entry) override;
  void FocusMemo(Memo memo) override { focus_ = memo; }
  void ShowStartPortrait() override { startPortrait_ = true; }
  void SetGaugeMaximum(int32_t maximum) override { gaugeMaximum_ = maximum; }
  void SetGaugeProgress(int32_t progress) override { gaugeProgress_ = progress; }
  void SetGaugeVisible(bool visible) override { gaugeVisible_ = visible; }
  void ProcessPendingEvents() override { ++eventRounds_; }
  void ReportError(const std::string& message) override { errors_.push_back(message); }
  void ReportNotice(const std::string& message) override { notices_.push_back(message); }
  // Noted, then its detail reported as ReportError reports it.
  void ReportFailure(const Failure& failure) override {
    failures_.push_back(failure);
    ReportError(failure.detail);
  }

  const std::string& Text(Memo memo) const { return memos_[static_cast<int>(memo)]; }
  std::optional<Memo> Focus() const { return focus_; }
  bool StartPortraitShown() const { return startPortrait_; }
  int32_t GaugeMaximum() const { return gaugeMaximum_; }
  int32_t GaugeProgress() const { return gaugeProgress_; }
  bool GaugeVisible() const { return gaugeVisible_; }
  int64_t EventRounds() const { return eventRounds_; }
  const std::vector<std::string>& Errors() const { return errors_; }
  const std::vector<std::string>& Notices() const { return notices_; }
  // The failures reported, each also among Errors() by its detail.
  const std::vector<Failure>& Failures() const { return failures_; }

 private:
  std::string memos_[3];
  std::optional<Memo> focus_;
  bool startPortrait_ = false;
  int32_t gaugeMaximum_ = 100;
  int32_t gaugeProgress_ = 0;
  bool gaugeVisible_ = false;
  int64_t eventRounds_ = 0;
  std::vector<std::string> errors_;
  std::vector<std::string> notices_;
  std::vector<Failure> failures_;
};

}  // namespace zhuvi
