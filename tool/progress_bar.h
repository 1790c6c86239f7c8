// A one-line progress bar for long commands, drawn only on a terminal.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace zhuvi::tool {

class ProgressBar {
 public:
  // Draws nothing unless enabled (the stream is a terminal). total <= 0 shows
  // the bar full.
  ProgressBar(std::ostream& out, bool enabled, std::string label, int64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws only when the bar or the percentage changes, so that a call per
  // step costs next to nothing.
  void Update(int64_t done);
  // Clears the bar's line; the destructor does it too.
  void Finish();

 private:
  std::ostream& out_;
  bool enabled_;
  std::string label_;
  int64_t total_;
  int lastPermille_ = -1;
  bool drawn_ = false;
};

}  // namespace zhuvi::tool
