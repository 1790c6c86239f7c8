#include "tool/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The redraws of a bar updated steps times, one step each `every` of a clock
// of the test's own, from 0 to total.
int Redraws(int steps, microseconds every) {
  std::ostringstream out;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  {
    ProgressBar bar(out, true, "rebuild", steps, [&] { return now; });
    for (int i = 1; i <= steps; ++i) {
      now += every;
      bar.Update(i);
    }
  }
  const std::string drawn = out.str();
  // Each redraw begins its line anew with "\r" + label; the clearing does not.
  int count = 0;
  for (size_t at = drawn.find("\rrebuild ["); at != std::string::npos;
       at = drawn.find("\rrebuild [", at + 1)) {
    ++count;
  }
  return count;
}

// At most ten redraws a second, however often the bar is told of progress: a
// rebuild of 20 ms with a thousand steps draws once, one of two seconds
// twenty times or so; a slow one still shows each step.
TEST(ProgressBarTest, RedrawsAtMostTenTimesASecond) {
  EXPECT_EQ(Redraws(1000, microseconds(20)), 1);
  const int twoSeconds = Redraws(1000, milliseconds(2));
  EXPECT_GE(twoSeconds, 15);
  EXPECT_LE(twoSeconds, 21);
  EXPECT_EQ(Redraws(20, milliseconds(500)), 20);
}

TEST(ProgressBarTest, NothingWhenNotATerminal) {
  std::ostringstream out;
  {
    ProgressBar bar(out, false, "rebuild", 10);
    for (int i = 0; i <= 10; ++i) bar.Update(i);
  }
  EXPECT_EQ(out.str(), "");
}

// The share as the language writes it.
TEST(ProgressBarTest, TheShareInTheLanguagesForm) {
  struct Case {
    const char* language;
    const char* shown;
  } const cases[] = {{"en", "  50.0%"}, {"ru", "50,0\u00A0%"}, {"uk", "50,0\u00A0%"}};
  for (const Case& c : cases) {
    const ScopedLanguage language(c.language);
    std::ostringstream out;
    ProgressBar bar(out, true, "x", 2);
    bar.Update(1);
    EXPECT_NE(out.str().find(std::string("] ") + c.shown), std::string::npos)
        << c.language << ": " << out.str();
  }
}

}  // namespace
}  // namespace zhuvi::tool::test
