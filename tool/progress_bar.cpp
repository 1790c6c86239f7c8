#include "tool/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace zhuvi::tool {
namespace {
constexpr int kWidth = 40;
}

ProgressBar::ProgressBar(std::ostream& out, bool enabled, std::string label, int64_t total)
    : out_(out), enabled_(enabled), label_(std::move(label)), total_(total) {}

ProgressBar::~ProgressBar() {
  Finish();
}

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  const int64_t clamped = std::clamp<int64_t>(done, 0, std::max<int64_t>(total_, 0));
  const int permille = total_ <= 0 ? 1000 : static_cast<int>(clamped * 1000 / total_);
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  const int filled = permille * kWidth / 1000;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%5.1f%%", permille / 10.0);
  out_ << '\r' << label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, '.')
       << "] " << percent << std::flush;
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!drawn_) return;
  drawn_ = false;
  out_ << '\r' << std::string(label_.size() + kWidth + 11, ' ') << '\r' << std::flush;
}

}  // namespace zhuvi::tool
