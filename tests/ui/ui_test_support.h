// Helpers shared by the window's tests: a running window on chosen files, real
// key releases and clicks, captured error reports, and the fixture of a
// window that has been taught a dialogue.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/phrase_memory.h"
#include "storage/file_system.h"
#include "support/test_support.h"
#include "testing/fault_injecting_file_system.h"
#include "testing/memory_file_system.h"
#include "ui/form1.h"
#include "ui/toolkit.h"

class QPlainTextEdit;
class QWidget;

namespace zhuvi::uitest {

using zhuvi::test::Header;
using zhuvi::test::ReadDataFile;
using zhuvi::test::W;
// The log's lines before each speaker's phrase, as the window writes them in
// Russian, the language its tests run in.
inline const std::string kProgramSpeakerLine = W("ЖУВИ:\r\n");
inline const std::string kHumanSpeakerLine = W("\r\nЧЕЛОВЕК:\r\n");

// An index of that many empty records.
std::string EmptyIndex(int records = 2);

// Handles the window's events until done() holds, or a minute has passed:
// false then.
bool ProcessEventsUntil(const std::function<bool()>& done);

// Collects the error reports instead of showing message boxes, while alive.
class ErrorLog {
 public:
  ErrorLog();
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;
  // Each report's detail (the file, the operation and the reason), or its
  // only text when it has no detail.
  const QStringList& Messages() const { return messages_; }
  // Each report's first text: for a failed command, what could not be done
  // and what to do about it.
  const QStringList& Sentences() const { return sentences_; }

 private:
  ErrorReporter previous_;
  QStringList messages_;
  QStringList sentences_;
};

// The data folder that Program's window tells of.
inline constexpr const char* kDataFolder = "/home/олеся/.local/share/zhuvi";

// The program's run on a file system: ModuleStartup, a new window, shown.
class Program {
 public:
  explicit Program(FileSystem& fs);
  ~Program();

  TForm1& Form() { return *form_; }
  PhraseMemory& Memory() { return *memory_; }
  // The program ends and starts again on the same files.
  void Restart();

  // A key pressed and released where the focus is (the window when none).
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Click(QWidget* button);
  // The memo's text as the user types it, and as the toolkit reads it.
  void Type(QPlainTextEdit* memo, std::string_view utf8);
  std::string Text(const QPlainTextEdit* memo) const;

 private:
  void Start();

  FileSystem& fs_;
  std::unique_ptr<PhraseMemory> memory_;
  std::unique_ptr<TForm1> form_;
};

// Memory files with Program started on them.
struct MemoryProgram {
  MemoryFileSystem fs;
  std::unique_ptr<Program> program;
  MemoryProgram(const std::string& arx, const std::string& fc);
  std::string Arx() const;
  std::string Fc() const;
  TForm1& Form() { return program->Form(); }
};

// A window started on new memory files and taught the given exchanges
// (UTF-8), each typed into Memo2 and Memo3 and stored with Esc, without an
// error report.
class TaughtWindow : public ::testing::Test {
 protected:
  using Exchanges = std::vector<std::pair<std::string, std::string>>;
  explicit TaughtWindow(Exchanges exchanges) : exchanges_(std::move(exchanges)) {}

  void SetUp() override;
  void Teach(std::string_view memo2, std::string_view memo3);
  std::string Arx() const { return fs.Contents(kArchiveFileName); }
  std::string Fc() const { return fs.Contents(kIndexFileName); }

  MemoryFileSystem fs;
  std::unique_ptr<Program> program;
  TForm1* form = nullptr;
  ErrorLog errors;

 private:
  Exchanges exchanges_;
};

// The test program started with this first argument runs as the program
// itself (StartProgram on the arguments after it), with two differences
// that let a test watch it from outside: its error reports go to standard
// error, a line "report: MESSAGE" each, instead of message boxes, and its
// window closes as soon as it is shown. As every test program sets LC_ALL
// for itself, the locale the program is to see is given in kProgramLocale.
inline constexpr const char* kRunAsProgram = "--run-as-zhuvi";
inline constexpr const char* kProgramLocale = "ZHUVI_TEST_PROGRAM_LC_ALL";
int RunAsProgram(int argc, char* argv[]);

// Runs with LC_ALL set to a locale, the languages chosen from it as at
// start-up (the window's among them); afterwards the ones before.
class InLocale {
 public:
  explicit InLocale(const char* locale);
  ~InLocale();
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;

 private:
  std::optional<std::string> old_;
  std::string windowLanguage_;
};

}  // namespace zhuvi::uitest
