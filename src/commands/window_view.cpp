#include "commands/window_view.h"

namespace zhuvi {

void ScreenModel::SetMemoText(Memo memo, std::string_view text) {
  memos_[static_cast<int>(memo)].assign(text);
}

void ScreenModel::AddLogLine(std::string_view entry) {
  std::string& log = memos_[static_cast<int>(Memo::Memo1)];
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
