/*
 * Draws the bar over itself on one line by means of a carriage return. Update turns a step count
 * into tenths of a percent and skips draws that would show nothing new or come too soon; Finish
 * blanks the line again.
 */
#include "tool/progress_bar.h"

#include <algorithm>

#include "i18n/messages.h"
#include "tool/text_codec.h"

namespace zhuvi::tool {
namespace {
constexpr int kWidth = 40;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

ProgressBar::ProgressBar(std::ostream& out, bool enabled, std::string label, int64_t total,
                         Clock clock)
    : out_(out),
      enabled_(enabled),
      label_(EncodeMessage(label)),
      total_(total),
      clock_(std::move(clock)) {}

ProgressBar::~ProgressBar() {
  Finish();
}

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  const int64_t clamped = std::clamp<int64_t>(done, 0, std::max<int64_t>(total_, 0));
  const int permille = total_ <= 0 ? 1000 : static_cast<int>(clamped * 1000 / total_);
  if (permille == lastPermille_) return;
  const auto now = clock_();
  // A skipped draw leaves lastPermille_ as it was, so a later call with the same figure can still
  // draw it.
  if (drawn_ && now - lastDrawn_ < kRedrawEvery) return;
  lastDrawn_ = now;
  lastPermille_ = permille;
  // Step 1 of 3 gives permille 333, hence 13 filled places and 27 dots.
  const int filled = permille * kWidth / 1000;
  std::string percent = EncodeMessage(FormatPercent(permille / 10.0));
  // Right-aligned, so that the bar does not move as the figure grows.
  if (percent.size() < 7) percent.insert(0, 7 - percent.size(), ' ');
  const std::string line =
      label_ + " [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " + percent;
  out_ << '\r' << line << std::flush;
  // Keeps the longest line drawn, so that Finish blanks all of it.
  width_ = std::max(width_, line.size());
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  drawn_ = false;
  out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
}

}  // namespace zhuvi::tool
