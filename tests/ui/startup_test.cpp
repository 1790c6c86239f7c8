// Start-up: the first display, the start-up error, the whole run.
#include "ui/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "storage/disk_file_system.h"
#include "storage/journal/format.h"
#include "ui/command_line.h"
#include "ui_test_support.h"
#include "version.h"

namespace zhuvi::uitest {
namespace {

const std::string kFirstRunLog =
    W("При первом запуске программы нужно перезаписать файл FC.Нажмите кнопку \"Перезапись\".\r\n"
      "\r\n");
const std::string kGreeting = W("Ввод фраз: Esc,F1. Подробнее о программе в файле \"readme\".");

TEST(Startup, TextsHaveTheirLengths) {
  EXPECT_EQ(kGreeting.size(), 58u);
  EXPECT_EQ(kFirstRunLog.size(), 56u + 28u + 4u);
}

// On no files the window opens on the first-run text (which files start-up
// makes is tested with the commands).
TEST(Startup, NoFilesGiveTheFirstRunDisplay) {
  MemoryFileSystem fs;
  ErrorLog errors;
  Program program(fs);
  TForm1& form = program.Form();
  EXPECT_EQ(GetMemoText(form.Memo1), kFirstRunLog);
  EXPECT_EQ(GetMemoText(form.Memo2), "");
  EXPECT_EQ(GetMemoText(form.Memo3), "");
  EXPECT_TRUE(form.Image8->isVisible());
  EXPECT_EQ(form.focusWidget(), form.Memo2);
  EXPECT_TRUE(errors.Messages().isEmpty());
}

// An archive whose last two phrases are known, padded after its header to
// padTo bytes.
std::string Archive(const std::string& previous, const std::string& last, size_t padTo = 0) {
  std::string arx = Header() + "\x01" + previous + "\x01" + last;
  if (arx.size() < padTo) arx.insert(101, padTo - arx.size(), 'p');
  return arx;
}

TEST(Startup, DialogueDisplayShowsTheLastExchangeAndTheAnswer) {
  MemoryFileSystem fs;
  {
    Program teacher(fs);
    std::vector<std::pair<std::string, std::string>> exchanges = {
        {"Как дела?", "Хорошо, спасибо."}};
    for (int i = 1; i <= 6; ++i) {
      const std::string n = std::to_string(i);
      exchanges.emplace_back("Программа говорит фразу номер " + n + ", длинную.",
                             "Человек отвечает на фразу номер " + n + " как может.");
    }
    exchanges.emplace_back("Дождь идёт\r\nуже неделю.", "Как дела?");
    for (const auto& [program, human] : exchanges) {
      teacher.Type(teacher.Form().Memo2, program);
      teacher.Type(teacher.Form().Memo3, human);
      teacher.Key(Qt::Key_Escape);
    }
  }
  ASSERT_GT(fs.Contents(kArchiveFileName).size(), 530u);
  ASSERT_GE(fs.Contents(kIndexFileName).size(), 53u * kIndexNodeSize);

  ErrorLog errors;
  Program program(fs);
  TForm1& form = program.Form();
  // Phrases with line breaks take several lines of the log.
  EXPECT_EQ(GetMemoText(form.Memo1), kGreeting + "\r\n\r\n" + kProgramSpeakerLine +
                                         W("Дождь идёт\r\nуже неделю.") + kHumanSpeakerLine +
                                         W("Как дела?"));
  EXPECT_EQ(form.Memo1->document()->blockCount(), 7);
  EXPECT_EQ(GetMemoText(form.Memo2), W("Хорошо, спасибо."));
  EXPECT_EQ(GetMemoText(form.Memo3), "");
  EXPECT_EQ(program.Memory().State().PhraseLength, 9);
  EXPECT_EQ(form.focusWidget(), form.Memo2);
  EXPECT_TRUE(form.Image8->isVisible());
  EXPECT_TRUE(errors.Messages().isEmpty());
}

struct DisplayCase {
  const char* name;
  int indexRecords;
  size_t archiveBytes;
  bool greeting;
  bool exchange;
};

class StartDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(StartDisplay, DependsOnIndexAndArchiveSize) {
  const DisplayCase& c = GetParam();
  MemoryProgram files(Archive("one", "two", c.archiveBytes), EmptyIndex(c.indexRecords));
  ASSERT_EQ(files.Arx().size(), std::max<size_t>(c.archiveBytes, 109));
  TForm1& form = files.Form();
  std::string expected;
  if (!c.greeting) {
    expected = kFirstRunLog;
  } else {
    expected = kGreeting + "\r\n\r\n";
    if (c.exchange) expected += kProgramSpeakerLine + "one" + kHumanSpeakerLine + "two";
  }
  EXPECT_EQ(GetMemoText(form.Memo1), expected);
  // With 530 bytes or fewer LastPhrase is still empty: PhraseLength 0, raised to 2.
  if (c.greeting) {
    EXPECT_EQ(files.program->Memory().State().PhraseLength, c.exchange ? 3 : 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Startup, StartDisplay,
                         ::testing::Values(DisplayCase{"Index0Records", 0, 600, false, false},
                                           DisplayCase{"Index1Record", 1, 600, false, false},
                                           DisplayCase{"Index52Records", 52, 600, false, false},
                                           DisplayCase{"Index53Records", 53, 600, true, true},
                                           DisplayCase{"Archive530Bytes", 53, 530, true, false},
                                           DisplayCase{"Archive531Bytes", 53, 531, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, IndexThatCannotBeOpenedIsReportedAndTheWindowGoesOn) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, Archive("one", "two"));
  fs.SetContents(kIndexFileName, EmptyIndex(60));
  FaultInjectingFileSystem failing(fs);
  ErrorLog errors;
  // ModuleStartup sees both files; the index's first read at show time fails.
  failing.FailEvery(kIndexFileName, FaultInjectingFileSystem::Call::kRead);
  Program program(failing);
  TForm1& form = program.Form();
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].startsWith("fc.pas: read"))
      << errors.Messages()[0].toStdString();
  // The greeting was set before the failure and stays; no portrait, no answer.
  EXPECT_TRUE(GetMemoText(form.Memo1).starts_with(kGreeting));
  for (QLabel* image : {form.Image2, form.Image3, form.Image4, form.Image5, form.Image6,
                        form.Image7, form.Image8}) {
    EXPECT_FALSE(image->isVisible());
  }
  EXPECT_EQ(GetMemoText(form.Memo2), "");

  // The window goes on: the portrait button and the keys work.
  failing.Heal();
  program.Click(form.Button2);
  EXPECT_TRUE(form.Image2->isVisible());
  program.Type(form.Memo2, "abc");
  program.Key(Qt::Key_F1);
  EXPECT_EQ(errors.Messages().size(), 1);
  EXPECT_EQ(fs.Contents(kArchiveFileName), Archive("one", "two"));
}

// The default report of a failing show handler is a message box over the
// window, opened once the window is on screen, not alone before it.
TEST(Startup, ShowHandlersReportStandsOverTheWindow) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, Archive("one", "two"));
  fs.SetContents(kIndexFileName, EmptyIndex(60));
  FaultInjectingFileSystem failing(fs);
  failing.FailEvery(kIndexFileName, FaultInjectingFileSystem::Call::kRead);
  std::unique_ptr<Program> program;
  QString text;
  QString detail;
  bool parentOnScreen = false;
  QWidget* parent = nullptr;
  // Runs inside the box's own event loop, then closes it.
  std::function<void()> inspect = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      QTimer::singleShot(10, inspect);
      return;
    }
    text = box->text();
    detail = box->informativeText();
    parent = box->parentWidget();
    parentOnScreen = parent && parent->windowHandle() && parent->windowHandle()->isExposed();
    box->done(QMessageBox::Ok);
  };
  QTimer::singleShot(0, inspect);
  program = std::make_unique<Program>(failing);
  QElapsedTimer waited;
  waited.start();
  while (text.isEmpty() && waited.elapsed() < 5000) ProcessPendingEvents();
  // What could not be done and what to do, then the file's own account.
  EXPECT_EQ(text.toStdString(),
            "The memory could not be read to go on with the conversation. Check the disk that "
            "holds the memory, then try again.");
  EXPECT_TRUE(detail.startsWith("fc.pas: read")) << detail.toStdString();
  EXPECT_EQ(parent, &program->Form());
  EXPECT_TRUE(parentOnScreen);
}

TEST(Startup, MissingIndexAtShowTimeLeavesTheLogEmpty) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, Archive("one", "two"));
  fs.SetContents(kIndexFileName, EmptyIndex(60));
  // Removed behind ModuleStartup's back, as another program might.
  class Vanishing : public FileSystem {
   public:
    explicit Vanishing(MemoryFileSystem& base) : base_(base) {}
    std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override {
      return base_.LockMemory(mode);
    }
    bool Exists(const std::string& name) override {
      const bool exists = base_.Exists(name);
      if (name == kIndexFileName) base_.Remove(kIndexFileName);
      return exists;
    }
    std::unique_ptr<RecordFile> Create(const std::string& n, int r) override {
      return base_.Create(n, r);
    }
    std::unique_ptr<RecordFile> Open(const std::string& n, int r) override {
      return base_.Open(n, r);
    }
    void Replace(const std::string& from, const std::string& to) override {
      base_.Replace(from, to);
    }
    void Remove(const std::string& n) override { base_.Remove(n); }

   private:
    MemoryFileSystem& base_;
  } vanishing(fs);
  ErrorLog errors;
  Program program(vanishing);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].startsWith("fc.pas: open"))
      << errors.Messages()[0].toStdString();
  EXPECT_EQ(GetMemoText(program.Form().Memo1), "");
  EXPECT_FALSE(program.Form().Image8->isVisible());
  EXPECT_TRUE(program.Form().isVisible());
}

TEST(Startup, DirectoryNamedLikeTheArchiveEndsTheProgramBeforeItsWindow) {
  const zhuvi::test::ScopedWindowLanguage kept(WindowLanguage());
  zhuvi::test::TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "arx.pas"));
  DiskFileSystem disk(dir.Path());
  bool windowSeen = false;
  // Looks for the window while the report is shown.
  QStringList messages;
  const ErrorReporter before =
      SetErrorReporter([&](QWidget*, const QString&, const QString& detail) {
        for (QWidget* w : QApplication::topLevelWidgets())
          windowSeen |= w->inherits("zhuvi::TForm1");
        messages.push_back(detail);
      });
  const int code = RunProgram(*qApp, disk, dir.Path());
  SetErrorReporter(before);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("arx.pas: create")) << messages[0].toStdString();
  EXPECT_FALSE(windowSeen);
  // Start-up is one step: the index is not left without its archive.
  EXPECT_FALSE(std::filesystem::exists(dir / "fc.pas"));
}

// A backup copied in after a crash, beside the journal the crash left: the
// person is told once that the journal was kept aside, and the window starts
// on the backup as it is.
TEST(Startup, AJournalNotWrittenForTheFilesIsToldOnceAndTheWindowStarts) {
  const zhuvi::test::ScopedWindowLanguage kept(WindowLanguage());
  zhuvi::test::TempDir dir;
  DiskFileSystem disk(dir.Path());
  const std::string backup = Archive("one", "two");
  zhuvi::test::WriteFileBytes(dir / kArchiveFileName, backup);
  zhuvi::test::WriteFileBytes(dir / kIndexFileName, EmptyIndex(60));
  JournalWriter journal;  // what a first command into an empty folder writes
  journal.AddFile(kArchiveFileName, false, 1, 0, 120);
  journal.AddRange(0, "", std::string(120, 'x'));
  zhuvi::test::WriteFileBytes(dir / JournaledFileSystem::kJournalFileName, journal.Finish());
  ErrorLog errors;
  bool shown = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<TForm1*>(w); form && form->isVisible()) {
        shown = true;
        form->close();
      }
    }
  });
  EXPECT_EQ(RunProgram(*qApp, disk, dir.Path()), 0);
  EXPECT_TRUE(shown);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].contains("it is kept as zhuvi.journal.refused"))
      << errors.Messages()[0].toStdString();
  EXPECT_EQ(errors.Sentences()[0].toStdString(),
            "A command cut short earlier left its record beside the memory; the program dealt "
            "with it as told below.");
  EXPECT_EQ(dir.File(kArchiveFileName), backup);
  EXPECT_TRUE(std::filesystem::exists(dir / "zhuvi.journal.refused"));
  EXPECT_FALSE(std::filesystem::exists(dir / JournaledFileSystem::kJournalFileName));
}

// The whole program chooses its languages from the locale: the tests' own,
// C, gives the window's texts in English.
TEST(Startup, NormalRunShowsTheWindowAndEndsWithZeroWhenItCloses) {
  const zhuvi::test::ScopedWindowLanguage kept(WindowLanguage());
  zhuvi::test::TempDir dir;
  DiskFileSystem disk(dir.Path());
  ErrorLog errors;
  std::string memo1;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<TForm1*>(w); form && form->isVisible()) {
        memo1 = GetMemoText(form->Memo1);
        form->close();
      }
    }
  });
  EXPECT_EQ(RunProgram(*qApp, disk, dir.Path()), 0);
  EXPECT_EQ(memo1,
            "On the program's first start the file FC must be rewritten. "
            "Press the \"Rewrite\" button.\r\n\r\n");
  EXPECT_TRUE(errors.Messages().isEmpty());
  EXPECT_EQ(dir.File("arx.pas").size(), 101u);
  EXPECT_EQ(dir.File("fc.pas").size(), 40u);
}

#ifndef _WIN32

// --- The program started from outside: its command line and the folder of
// its memory. ---

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
  // The error reports of a run as the program itself (kRunAsProgram).
  std::vector<std::string> Reports() const {
    std::vector<std::string> reports;
    size_t at = 0;
    while ((at = err.find("report: ", at)) != std::string::npos) {
      const size_t end = err.find('\n', at);
      reports.push_back(err.substr(at + 8, end - at - 8));
      at = end;
    }
    return reports;
  }
};

// Sets an environment variable of this process for the scope, or unsets it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    zhuvi::test::SetEnv(name, value);
  }
  ~ScopedVariable() { zhuvi::test::SetEnv(name_, old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The locale that asks for a language of the messages.
QString LocaleOf(const std::string& language) {
  if (language == "ru") return "ru_RU.UTF-8";
  if (language == "uk") return "uk_UA.UTF-8";
  return "C.UTF-8";
}

// A user whose home is home, without XDG_DATA_HOME, in an English locale,
// who starts the program in another directory, elsewhere.
class ProgramUser {
 public:
  ProgramUser() {
    fs::create_directories(home);
    fs::create_directories(elsewhere);
    environment.remove("XDG_DATA_HOME");
    for (const char* variable : {"LANGUAGE", "LC_MESSAGES", "LANG"}) environment.remove(variable);
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
  }

  Outcome Start(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(elsewhere.string()));
    process.start(program, arguments);
    // Generous: a run that hangs (a message box nobody closes) fails here.
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << program.toStdString() << " did not end";
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
  }
  // The built zhuvi itself.
  Outcome Zhuvi(const QStringList& arguments) { return Start(ZHUVI_PROGRAM_PATH, arguments); }
  // The same program run by the test program, its window closed once shown.
  Outcome Window(const QStringList& arguments) {
    environment.insert(kProgramLocale, environment.value("LC_ALL"));
    return Start(QCoreApplication::applicationFilePath(),
                 QStringList{QString::fromLatin1(kRunAsProgram)} + arguments);
  }
  // What a run left in a folder, its names in order.
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A first start's memory: the archive's header and an empty index.
  static void ExpectNewMemoryIn(const fs::path& folder) {
    EXPECT_EQ(fs::file_size(folder / kArchiveFileName), 101u) << folder;
    EXPECT_EQ(fs::file_size(folder / kIndexFileName), 40u) << folder;
  }

  zhuvi::test::TempDir root;
  fs::path home = root / "home";
  fs::path elsewhere = root / "elsewhere";
  fs::path data = home / ".local/share/zhuvi";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

class ProgramStart : public ::testing::Test, public ProgramUser {};

// However it is started, the memory is in the data folder, made with the
// folders it lies in, and never where the program was started; it says
// where. Qt's own options are taken beside the program's.
TEST_F(ProgramStart, MakesTheMemoryInTheDataFolderWhereverItStarts) {
  struct Case {
    const char* name;
    const char* xdgDataHome;  // nullptr: unset; relative to where it starts
    QStringList arguments;
    fs::path folder;
  };
  const fs::path xdg = root / "xdg";
  const std::vector<Case> cases = {
      {"HomeOnly", nullptr, {}, data},
      {"XdgDataHome", "xdg", {}, xdg / "deeper/zhuvi"},
      {"RelativeXdgDataHome", "relative", {}, elsewhere / "relative/zhuvi"},
      {"QtOption", nullptr, {"-platform", "offscreen"}, data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& made : {home / ".local", xdg, elsewhere / "relative"})
      fs::remove_all(made);
    if (!c.xdgDataHome) {
      environment.remove("XDG_DATA_HOME");
    } else if (std::string(c.xdgDataHome) == "xdg") {
      environment.insert("XDG_DATA_HOME", QString::fromStdString((xdg / "deeper").string()));
    } else {
      environment.insert("XDG_DATA_HOME", c.xdgDataHome);
    }
    const Outcome run = Window(c.arguments);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.Reports().empty()) << run.err;
    ExpectNewMemoryIn(c.folder);
    EXPECT_NE(run.err.find("arx.pas and fc.pas are in " + c.folder.string() + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Names(elsewhere), c.folder == elsewhere / "relative/zhuvi"
                                    ? std::vector<std::string>{"relative"}
                                    : std::vector<std::string>{});
  }
}

// A memory a person has taught stays where it was and as it was.
TEST_F(ProgramStart, OpensTheMemoryThatIsThere) {
  fs::create_directories(data);
  const std::string arx = Archive("one", "two");
  const std::string fc = EmptyIndex(60);
  zhuvi::test::WriteFileBytes(data / kArchiveFileName, arx);
  zhuvi::test::WriteFileBytes(data / kIndexFileName, fc);
  const Outcome run = Window({});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.Reports().empty()) << run.err;
  EXPECT_EQ(zhuvi::test::ReadFileBytes(data / kArchiveFileName), arx);
  EXPECT_EQ(zhuvi::test::ReadFileBytes(data / kIndexFileName), fc);
  EXPECT_EQ(Names(elsewhere), std::vector<std::string>{});
}

// --memory opens another memory: a folder that exists, or a new one in a
// folder that exists; the data folder is not made then.
TEST_F(ProgramStart, MemoryOptionOpensAnotherFolder) {
  struct Case {
    const char* name;
    QString argument;  // relative to elsewhere unless absolute
    fs::path folder;
    bool exists;
  };
  const fs::path absolute = root / "copy";
  const std::vector<Case> cases = {
      {"Existing", "anna", elsewhere / "anna", true},
      {"ExistingWithSlash", "anna/", elsewhere / "anna", true},
      {"New", "boris", elsewhere / "boris", false},
      {"NewAbsolute", QString::fromStdString(absolute.string()), absolute, false},
      {"NewInSubfolder", "anna/./../anna/copy", elsewhere / "anna/copy", false},
  };
  fs::create_directories(elsewhere / "anna");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.folder / kArchiveFileName);
    ASSERT_EQ(fs::exists(c.folder), c.exists);
    for (const QStringList& arguments :
         {QStringList{"--memory", c.argument}, QStringList{"--memory=" + c.argument}}) {
      const Outcome run = Window(arguments);
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_TRUE(run.Reports().empty()) << run.err;
      ExpectNewMemoryIn(c.folder);
      EXPECT_NE(run.err.find("are in " + c.folder.string() + "\n"), std::string::npos) << run.err;
    }
  }
  EXPECT_FALSE(fs::exists(home / ".local"));
}

// The folder for the memory cannot be made or used: a message box says why,
// in the user's language, and the program ends with 1 before its window,
// having made nothing.
TEST_F(ProgramStart, AFolderThatCannotBeUsedIsReportedAndEndsTheProgram) {
  struct Case {
    const char* name;
    const char* language;
    std::function<void(ProgramUser&)> prepare;
    QStringList arguments;
    std::function<std::string(ProgramUser&)> message;
  };
  auto file = [](const fs::path& at) {
    fs::create_directories(at.parent_path());
    zhuvi::test::WriteFileBytes(at, "not a folder");
  };
  const std::vector<Case> cases = {
      {"FileInPlaceOfTheDataFolder",
       "en",
       [&](ProgramUser& t) { file(t.data); },
       {},
       [](ProgramUser& t) {
         return Tr("The memory cannot be kept in {folder}: that is a file, not a folder.",
                   {{"folder", t.data.string()}});
       }},
      {"InUkrainian",
       "uk",
       [&](ProgramUser& t) { file(t.data); },
       {},
       [](ProgramUser& t) {
         return Tr("The memory cannot be kept in {folder}: that is a file, not a folder.",
                   {{"folder", t.data.string()}});
       }},
      {"FileInPlaceOfAFolderAbove",
       "en",
       [&](ProgramUser& t) { file(t.home / ".local"); },
       {},
       [](ProgramUser& t) {
         return Tr("The memory cannot be kept in {folder}: {file} is a file, not a folder.",
                   {{"folder", t.data.string()}, {"file", (t.home / ".local").string()}});
       }},
      {"NeitherXdgDataHomeNorHome",
       "en",
       [](ProgramUser& t) { t.environment.remove("HOME"); },
       {},
       [](ProgramUser&) {
         return Tr(
             "ЖУВИ cannot tell where to keep its memory: neither XDG_DATA_HOME nor HOME is "
             "set. Set HOME, or name a folder for it with --memory FOLDER.");
       }},
      {"MemoryNamesAFile",
       "en",
       [&](ProgramUser& t) { file(t.elsewhere / "notes"); },
       {"--memory", "notes"},
       [](ProgramUser& t) {
         return Tr("The memory cannot be kept in {folder}: that is a file, not a folder.",
                   {{"folder", (t.elsewhere / "notes").string()}});
       }},
      {"MemoryInAMissingFolder",
       "ru",
       [](ProgramUser&) {},
       {"--memory", "nowhere/anna"},
       [](ProgramUser& t) {
         return Tr(
             "The memory cannot be kept in {folder}: there is no folder {parent} to make it in.",
             {{"folder", (t.elsewhere / "nowhere/anna").string()},
              {"parent", (t.elsewhere / "nowhere").string()}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramUser t;
    c.prepare(t);
    const std::vector<std::string> before = Names(t.elsewhere);
    t.environment.insert("LC_ALL", LocaleOf(c.language));
    const Outcome run = t.Window(c.arguments);
    EXPECT_EQ(run.code, 1) << run.err;
    const zhuvi::test::ScopedLanguage language(c.language);
    EXPECT_EQ(run.Reports(), std::vector<std::string>{c.message(t)}) << run.err;
    EXPECT_EQ(run.err.find("are in"), std::string::npos) << run.err;
    EXPECT_EQ(Names(t.elsewhere), before);
    EXPECT_FALSE(fs::exists(t.data / kArchiveFileName));
  }
}

// A folder the user may not write in: the system's reason, and the same end.
TEST_F(ProgramStart, AFolderWithoutPermissionIsReported) {
  if (zhuvi::test::IgnoresFilePermissions()) {
    GTEST_SKIP() << "this user may write where permissions forbid it";
  }
  fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
  const Outcome run = Window({});
  fs::permissions(home, fs::perms::owner_all);
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(run.Reports(),
            std::vector<std::string>{
                Tr("The folder {folder} cannot be made for the memory, as {parent} cannot be made: "
                   "{reason}.",
                   {{"folder", data.string()},
                    {"parent", (home / ".local").string()},
                    {"reason", zhuvi::test::PermissionDenied()}})})
      << run.err;
  EXPECT_EQ(Names(home), std::vector<std::string>{});
}

TEST_F(ProgramStart, VersionAndHelpAreAnsweredWithoutAWindowOrAFolder) {
  const Outcome version = Zhuvi({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "zhuvi " ZHUVI_RELEASE "\n");
  EXPECT_EQ(Zhuvi({"-v"}).out, version.out);

  std::string english;
  for (const char* language : {"en", "ru", "uk"}) {
    SCOPED_TRACE(language);
    environment.insert("LC_ALL", LocaleOf(language));
    const Outcome help = Zhuvi({"--help"});
    EXPECT_EQ(help.code, 0);
    std::string expected;
    {
      const zhuvi::test::ScopedLanguage chosen(language);
      const ScopedVariable noData("XDG_DATA_HOME", nullptr);
      const ScopedVariable user("HOME", home.c_str());
      expected = ProgramHelp();
    }
    EXPECT_EQ(help.out, expected);
    EXPECT_NE(help.out.find("--memory"), std::string::npos);
    EXPECT_NE(help.out.find(data.string()), std::string::npos) << help.out;
    if (english.empty()) {
      english = help.out;
    } else {
      EXPECT_NE(help.out, english) << "not translated";
    }
    EXPECT_EQ(Zhuvi({"-h"}).out, help.out);
  }
  EXPECT_EQ(Names(home), std::vector<std::string>{});
  EXPECT_EQ(Names(elsewhere), std::vector<std::string>{});
}

// A command line it does not take is refused on standard error, with exit
// code 2, before any folder is made.
TEST_F(ProgramStart, RefusesACommandLineItDoesNotTake) {
  struct Case {
    QStringList arguments;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"-x"}, "unknown option -x"},
      {{"--memory"}, "--memory needs the folder of a memory after it"},
      {{"--memory", ""}, "--memory needs the folder of a memory after it"},
      {{"--memory", "a", "--memory", "b"}, "--memory names one folder, not several"},
      {{"anna"}, "unexpected argument \"anna\": a memory's folder is named with --memory FOLDER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Outcome run = Zhuvi(c.arguments);
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("zhuvi: " + c.said + " (zhuvi --help lists the options)\n"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(Names(home), std::vector<std::string>{});
  EXPECT_EQ(Names(elsewhere), std::vector<std::string>{});
}

#endif  // _WIN32

}  // namespace
}  // namespace zhuvi::uitest
