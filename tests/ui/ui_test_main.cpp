// The window's tests need one application object for the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "ui/toolkit.h"
#include "ui_test_support.h"

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && std::strcmp(argv[1], zhuvi::uitest::kRunAsProgram) == 0) {
    return zhuvi::uitest::RunAsProgram(argc, argv);
  }
  QApplication application(argc, argv);
  zhuvi::PrepareApplication(application);
  // The window's own texts in Russian, as the golden dialogues and the layout
  // pin them, beside the messages in English; a test of another language sets
  // its own.
  zhuvi::SetWindowLanguage("ru");
  ::testing::InitGoogleTest(&argc, argv);
  // A test that starts the whole program lets it choose its languages from
  // the locale; the next test starts from Russian again, also where every
  // test runs in one process (under Wine).
  struct RussianAgain : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { zhuvi::SetWindowLanguage("ru"); }
  };
  ::testing::UnitTest::GetInstance()->listeners().Append(new RussianAgain);
  return RUN_ALL_TESTS();
}
