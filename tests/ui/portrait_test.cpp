// Человек: the seven portraits of the human, in a cycle.
#include <gtest/gtest.h>

#include "ui/startup.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// Presses Button2 and checks which of the seven portrait labels, Image2 to Image8, is on screen.
// PortraitStep names the next portrait and starts at 1 with Image8 showing. The first test ends
// with it at 2, yet the second expects Image2 on its first press, so a new Program must begin the
// cycle again when both run in one process.
TEST(Portraits, EachPressShowsTheNextOfSeven) {
  MemoryFileSystem fs;
  Program program(fs);
  TForm1& form = program.Form();
  QLabel* const portraits[] = {form.Image2, form.Image3, form.Image4, form.Image5,
                               form.Image6, form.Image7, form.Image8};
  auto visible = [&] {
    std::vector<QString> names;
    for (QLabel* p : portraits) {
      if (p->isVisible()) names.push_back(p->objectName());
    }
    return names;
  };
  EXPECT_EQ(visible(), std::vector<QString>{"Image8"});
  EXPECT_TRUE(form.Label1->isVisible());
  EXPECT_EQ(PortraitStep, 1);
  // Fifteen presses make two full cycles and one more: press 7 shows Image8 and returns the step
  // to 1, press 8 shows Image2 again.
  for (int press = 1; press <= 15; ++press) {
    SCOPED_TRACE(press);
    program.Click(form.Button2);
    // Press n shows Image2 .. Image8 for n mod 7 = 1 .. 6, 0.
    const int shown = (press - 1) % 7 + 2;
    EXPECT_EQ(visible(), std::vector<QString>{QString("Image%1").arg(shown)});
    EXPECT_FALSE(form.Label1->isVisible());
    EXPECT_EQ(PortraitStep, press % 7 + 1);
    EXPECT_TRUE(form.Image1->isVisible());
  }
}

TEST(Portraits, FirstPressAfterAFailedShowStillLeavesOnePortrait) {
  MemoryFileSystem fs;
  // The literal is split because a hex escape takes in all hex digits that follow: "\x01a" would
  // be one character, not byte 1 and the letter a.
  fs.SetContents("arx.pas", Header() +
                                "\x01"
                                "a");
  fs.SetContents("fc.pas", EmptyIndex(60));
  FaultInjectingFileSystem failing(fs);
  failing.FailEvery("fc.pas", FaultInjectingFileSystem::Call::kRead);  // the answer's index walk
  ErrorLog errors;
  Program program(failing);
  ASSERT_EQ(errors.Messages().size(), 1);
  TForm1& form = program.Form();
  QLabel* const portraits[] = {form.Image2, form.Image3, form.Image4, form.Image5,
                               form.Image6, form.Image7, form.Image8};
  auto countVisible = [&] {
    int n = 0;
    for (QLabel* p : portraits) n += p->isVisible();
    return n;
  };
  // The failed show leaves not even Image8 visible, so the first press has no portrait to hide.
  EXPECT_EQ(countVisible(), 0);
  program.Click(form.Button2);
  EXPECT_TRUE(form.Image2->isVisible());
  EXPECT_EQ(countVisible(), 1);
  program.Click(form.Button2);
  EXPECT_TRUE(form.Image3->isVisible());
  EXPECT_EQ(countVisible(), 1);
}

}  // namespace
}  // namespace zhuvi::uitest
