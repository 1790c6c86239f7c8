// A one-line progress bar for long commands, drawn only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace zhuvi::tool {

class ProgressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Draws nothing unless enabled (the stream is a terminal). total <= 0 shows
  // the bar full. label is one of our messages (UTF-8); clock tells the time
  // (tests give their own).
  ProgressBar(std::ostream& out, bool enabled, std::string label, int64_t total,
              Clock clock = std::chrono::steady_clock::now);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws only when the bar or the percentage changes, and no more than
  // ten times a second, so that a call per step costs next to nothing and a
  // fast command does not flood the terminal.
  void Update(int64_t done);
  // Clears the bar's line; the destructor does it too.
  void Finish();

 private:
  std::ostream& out_;
  bool enabled_;
  std::string label_;
  int64_t total_;
  Clock clock_;
  std::chrono::steady_clock::time_point lastDrawn_{};
  int lastPermille_ = -1;
  bool drawn_ = false;
  size_t width_ = 0;  // of the line drawn
};

}  // namespace zhuvi::tool
