/*
 * Runs the real window inside a test: a phrase memory is opened on a given file system, a form is
 * built on it and shown, and the tests then drive it with synthetic keys and clicks. The fixtures
 * put file contents in place before the program starts and read them back from the same file
 * system. Error reporter, locale and window language are process-wide, so the objects that replace
 * them put the earlier values back on destruction and have to be nested. A separate path runs the
 * whole program in its own process, reporting to standard error.
 */
#include "ui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands/window_texts.h"
#include "memory/engine_state.h"
#include "text/cp1251.h"
#include "ui/command_line.h"
#include "ui/startup.h"

namespace zhuvi::uitest {

// The condition is tested before the deadline, so one that already holds succeeds without handling
// an event. Each wait is capped at 50 ms, so a condition that changes without an event is still
// noticed.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  const QDeadlineTimer guard(60'000);
  while (!done()) {
    if (guard.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

std::string EmptyIndex(int records) {
  return std::string(static_cast<size_t>(records) * kIndexNodeSize, '\0');
}

// The installed reporter captures this object, so the log must stay at its address and outlive
// every report made through it.
ErrorLog::ErrorLog()
    : previous_(SetErrorReporter([this](QWidget*, const QString& message, const QString& detail) {
        messages_.push_back(detail.isEmpty() ? message : detail);
        sentences_.push_back(message);
      })) {}

ErrorLog::~ErrorLog() {
  SetErrorReporter(previous_);
}

Program::Program(FileSystem& fs) : fs_(fs) {
  Start();
}

Program::~Program() = default;

void Program::Start() {
  // The form works on the memory by reference, so it goes before the memory is replaced.
  form_.reset();
  memory_ = std::make_unique<PhraseMemory>(fs_);
  StartUpReport report;
  if (!ModuleStartup(*memory_, report)) throw std::runtime_error("start-up failed");
  form_ = std::make_unique<TForm1>(*memory_, kDataFolder);
  form_->show();
}

void Program::Restart() {
  form_.reset();
  // Start() would build the new memory while the old one still exists; dropping it here ends the
  // old run before the files are opened again.
  memory_.reset();
  Start();
}

void Program::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = form_->focusWidget() ? form_->focusWidget() : form_.get();
  QTest::keyClick(target, key, modifiers);
}

void Program::Click(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

void Program::Type(QPlainTextEdit* memo, std::string_view utf8) {
  memo->setPlainText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string Program::Text(const QPlainTextEdit* memo) const {
  return GetMemoText(memo);
}

MemoryProgram::MemoryProgram(const std::string& arx, const std::string& fc) {
  fs.SetContents(kArchiveFileName, arx);
  fs.SetContents(kIndexFileName, fc);
  program = std::make_unique<Program>(fs);
}

std::string MemoryProgram::Arx() const {
  return fs.Contents(kArchiveFileName);
}
std::string MemoryProgram::Fc() const {
  return fs.Contents(kIndexFileName);
}

void TaughtWindow::SetUp() {
  program = std::make_unique<Program>(fs);
  form = &program->Form();
  for (const auto& [memo2, memo3] : exchanges_) Teach(memo2, memo3);
  ASSERT_TRUE(errors.Messages().isEmpty());
}

void TaughtWindow::Teach(std::string_view memo2, std::string_view memo3) {
  program->Type(form->Memo2, memo2);
  program->Type(form->Memo3, memo3);
  program->Key(Qt::Key_Escape);
}

namespace {

// Closes the main window once it is shown, after the show handler has run.
class CloseWhenShown : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* form = qobject_cast<TForm1*>(watched)) {
        // The filter sees the event before the window does, so the close waits for the event loop.
        // With the form as context, the timer is dropped if the form goes first.
        QTimer::singleShot(0, form, [form] { form->close(); });
      }
    }
    return false;
  }
};

}  // namespace

int RunAsProgram(int argc, char* argv[]) {
  if (const char* locale = std::getenv(kProgramLocale)) zhuvi::test::SetEnv("LC_ALL", locale);
  // Drops the switch in argv[1]: {prog, switch, a} becomes {prog, a} with a count of 2, the
  // closing null left uncounted. QApplication keeps references to both count and array, so they
  // are declared before it.
  std::vector<char*> arguments{argv[0]};
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  QApplication application(count, arguments.data());
  SetErrorReporter([](QWidget*, const QString& message, const QString& detail) {
    std::fprintf(stderr, "report: %s\n", message.toUtf8().constData());
    if (!detail.isEmpty()) std::fprintf(stderr, "detail: %s\n", detail.toUtf8().constData());
  });
  CloseWhenShown closer;
  application.installEventFilter(&closer);
  return StartProgram(application);
}

InLocale::InLocale(const char* locale) : windowLanguage_(WindowLanguage()) {
  if (const char* old = std::getenv("LC_ALL")) old_ = old;
  zhuvi::test::SetEnv("LC_ALL", locale);
  ChooseMessageLanguage(*qApp);
}

InLocale::~InLocale() {
  zhuvi::test::SetEnv("LC_ALL", old_ ? old_->c_str() : nullptr);
  ChooseMessageLanguage(*qApp);
  // Comes last, because choosing the message language also sets the window's language from the
  // locale.
  SetWindowLanguage(windowLanguage_);
}

}  // namespace zhuvi::uitest
