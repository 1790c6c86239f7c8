/*
 * Runs the window's commands for the tool and turns their failed outcomes into exceptions. The
 * commands report to ToolScreen, which keeps a progress bar for as long as the gauge is shown.
 */
#include "tool/session.h"

#include "i18n/messages.h"
#include "tool/text_codec.h"

namespace zhuvi::tool {

void ToolScreen::SetGaugeProgress(int32_t progress) {
  ScreenModel::SetGaugeProgress(progress);
  if (bar_) bar_->Update(progress);
}

void ToolScreen::SetGaugeVisible(bool visible) {
  ScreenModel::SetGaugeVisible(visible);
  if (visible) {
    bar_ = std::make_unique<ProgressBar>(err_, errTerminal_, Tr("rebuild"), GaugeMaximum());
  } else {
    bar_.reset();
  }
}

void ToolScreen::ReportNotice(const std::string& message) {
  ScreenModel::ReportNotice(message);
  // The bar is wiped first, or the notice would be written onto its line.
  DropBar();
  err_ << EncodeMessage("zhuvi-tool: " + message) << '\n' << std::flush;
}

std::unique_ptr<MemoryLock> Session::Lock(LockMode mode) {
  std::unique_ptr<MemoryLock> lock = memory_.LockMemory(mode);
  for (const std::string& notice : memory_.TakeNotices()) screen_.ReportNotice(notice);
  return lock;
}

void Session::StartUp() {
  PrepareDataFiles(memory_, screen_).Rethrow();
}

ShowOutcome Session::Show() {
  return Checked(commands_.Show());
}

KeyOutcome Session::Key(uint16_t key, const std::string& memo2, const std::string& memo3) {
  return Checked(commands_.KeyRelease(key, memo2, memo3));
}

RewriteOutcome Session::Rewrite() {
  RewriteOutcome outcome = commands_.Rewrite();
  // Must precede Checked, which throws for a failed rewrite and would leave the bar on the
  // terminal.
  screen_.DropBar();
  return Checked(std::move(outcome));
}

int32_t Session::IndexRecords() {
  const auto lock = Lock(LockMode::kShared);
  // Declared after the lock, so the scope ends before the lock is released.
  FilesScope scope(memory_);
  memory_.OpenIndex();
  const int32_t records = memory_.IndexRecords();
  memory_.CloseIndex();
  return records;
}

}  // namespace zhuvi::tool
