// The help window: opened by F2 and by the context menus' entry, it shows the
// version, the data folder with a button that opens it, the keys and the
// user's guide in the user's language.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "i18n/messages.h"
#include "ui/help_window.h"
#include "ui_test_support.h"
#include "version.h"

namespace zhuvi::uitest {

// Takes the URLs the program asks the desktop to open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  explicit UrlRecorder(const char* scheme) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, this, "Open");
  }
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }
  std::vector<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }

 private:
  QString scheme_;
};

namespace {

// Everything the help window says outside its guide.
QString SaidOutsideTheGuide(const HelpWindow& help) {
  QString said = help.windowTitle();
  for (const QLabel* label : help.findChildren<QLabel*>()) said += u'\n' + label->text();
  for (const QLineEdit* line : help.findChildren<QLineEdit*>()) said += u'\n' + line->text();
  for (const QPushButton* button : help.findChildren<QPushButton*>()) {
    said += u'\n' + button->text();
  }
  return said;
}

// Right-clicks the widget at its middle and chooses the menu's help entry with
// the mouse. False when no menu with the entry came up.
bool ChooseHelpFromContextMenu(QWidget* widget, QStringList* otherEntries = nullptr) {
  bool chosen = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    QAction* entry = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->objectName() == QLatin1String("HelpEntry")) {
        entry = action;
      } else if (otherEntries && !action->isSeparator()) {
        otherEntries->push_back(action->objectName());
      }
    }
    if (!entry) {
      menu->close();
      return;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    chosen = true;
  });
  const QPoint at = widget->rect().center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &click);
  return chosen;
}

class Help : public TaughtWindow {
 protected:
  Help() : TaughtWindow({{"Как дела?", "Хорошо."}}) {}
};

struct WayCase {
  const char* name;
  // Opens the help as a person would.
  std::function<void(Program&, TForm1&)> open;
};

class HelpOpens : public Help, public ::testing::WithParamInterface<WayCase> {};

TEST_P(HelpOpens, WithTheVersionTheFolderAndTheKeys) {
  const std::string arx = Arx(), fc = Fc(), log = GetMemoText(form->Memo1);
  ASSERT_EQ(form->Help(), nullptr);
  GetParam().open(*program, *form);
  HelpWindow* help = form->Help();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(help->isWindow());
  const QString said = SaidOutsideTheGuide(*help);
  EXPECT_TRUE(said.contains(QStringLiteral(ZHUVI_VERSION))) << said.toStdString();
  EXPECT_TRUE(said.contains(ProgramTitle())) << said.toStdString();
  // As the system writes a path (backslashes on Windows).
  EXPECT_TRUE(said.contains(QDir::toNativeSeparators(QString::fromUtf8(kDataFolder))))
      << said.toStdString();
  for (const QString& key :
       {QStringLiteral("Esc"), QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("Ctrl+Z"),
        form->Button1->text(), form->Button2->text()}) {
    EXPECT_TRUE(said.contains(key)) << key.toStdString();
  }
  EXPECT_FALSE(help->findChild<QPlainTextEdit*>(QStringLiteral("Guide"))->toPlainText().isEmpty());

  // Once more: the same window, in front.
  GetParam().open(*program, *form);
  EXPECT_EQ(form->findChildren<HelpWindow*>().size(), 1);
  EXPECT_EQ(form->Help(), help);
  EXPECT_TRUE(help->isVisible());

  // It stores and shows nothing in the window.
  EXPECT_EQ(Arx(), arx);
  EXPECT_EQ(Fc(), fc);
  EXPECT_EQ(GetMemoText(form->Memo1), log);
  EXPECT_TRUE(errors.Messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Help, HelpOpens,
    ::testing::Values(WayCase{"HelpKey",
                              [](Program& program, TForm1&) { program.Key(Qt::Key_F2); }},
                      WayCase{"HelpKeyFromTheLog",
                              [](Program& program, TForm1& form) {
                                form.Memo1->setFocus();
                                program.Key(Qt::Key_F2);
                              }},
                      WayCase{"Memo1Menu",
                              [](Program&, TForm1& form) {
                                ASSERT_TRUE(ChooseHelpFromContextMenu(form.Memo1->viewport()));
                              }},
                      WayCase{"Memo2Menu",
                              [](Program&, TForm1& form) {
                                ASSERT_TRUE(ChooseHelpFromContextMenu(form.Memo2->viewport()));
                              }},
                      WayCase{"Memo3Menu",
                              [](Program&, TForm1& form) {
                                ASSERT_TRUE(ChooseHelpFromContextMenu(form.Memo3->viewport()));
                              }},
                      WayCase{"WindowMenuOnAPortrait",
                              [](Program&, TForm1& form) {
                                ASSERT_TRUE(ChooseHelpFromContextMenu(form.Image1));
                              }},
                      WayCase{"WindowMenuOnAButton",
                              [](Program&, TForm1& form) {
                                ASSERT_TRUE(ChooseHelpFromContextMenu(form.Button2));
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Help, TheMemosKeepTheirOwnMenuEntries) {
  for (QPlainTextEdit* memo : {form->Memo2, form->Memo3}) {
    SCOPED_TRACE(memo->objectName().toStdString());
    QStringList others;
    ASSERT_TRUE(ChooseHelpFromContextMenu(memo->viewport(), &others));
    for (const char* entry : {"edit-undo", "edit-cut", "edit-copy", "edit-paste", "select-all"}) {
      EXPECT_TRUE(others.contains(QLatin1String(entry))) << entry;
    }
  }
}

TEST_F(Help, OtherFunctionKeysOpenNoHelp) {
  for (Qt::Key key : {Qt::Key_F1, Qt::Key_F3, Qt::Key_Escape}) program->Key(key);
  EXPECT_EQ(form->Help(), nullptr);
}

TEST_F(Help, TheHelpKeyIsAKeyReleaseAsEveryOther) {
  // The press alone does nothing; the release opens the help.
  QTest::keyPress(form->Memo2, Qt::Key_F2);
  EXPECT_EQ(form->Help(), nullptr);
  QTest::keyRelease(form->Memo2, Qt::Key_F2);
  ASSERT_NE(form->Help(), nullptr);
  EXPECT_TRUE(form->Help()->isVisible());
}

TEST_F(Help, EscClosesTheHelpAndTeachesNothing) {
  program->Type(form->Memo2, "a");
  program->Type(form->Memo3, "b");
  program->Key(Qt::Key_F2);
  HelpWindow* help = form->Help();
  ASSERT_NE(help, nullptr);
  const std::string arx = Arx();
  QTest::keyPress(help, Qt::Key_Escape);
  EXPECT_FALSE(help->isVisible());
  // The release comes up in the window, whose press went to the help.
  QTest::keyRelease(form->Memo3, Qt::Key_Escape);
  EXPECT_EQ(Arx(), arx);
}

TEST_F(Help, TheButtonOpensTheDataFolderInTheFileManager) {
  UrlRecorder files("file");
  program->Key(Qt::Key_F2);
  auto* open = form->Help()->findChild<QPushButton*>(QStringLiteral("OpenDataFolder"));
  ASSERT_NE(open, nullptr);
  QTest::mouseClick(open, Qt::LeftButton);
  ASSERT_EQ(files.urls.size(), 1u);
  EXPECT_EQ(files.urls[0], QUrl::fromLocalFile(QString::fromUtf8(kDataFolder)));
  EXPECT_TRUE(errors.Messages().isEmpty());
}

// ------------------------------------------------------------ the guide

struct GuideCase {
  const char* language;
  const char* title;  // the guide's first line after the program's name and release
  const char* help;   // the window's title after them
};

class HelpGuide : public ::testing::TestWithParam<GuideCase> {
 protected:
  HelpGuide() : before_(MessageLanguage()) { SetMessageLanguage(GetParam().language); }
  ~HelpGuide() override { SetMessageLanguage(before_); }

 private:
  std::string before_;
};

TEST_P(HelpGuide, IsInTheUsersLanguage) {
  MemoryFileSystem fs;
  Program program(fs);
  program.Key(Qt::Key_F2);
  ASSERT_NE(program.Form().Help(), nullptr);
  const QString guide =
      program.Form().Help()->findChild<QPlainTextEdit*>(QStringLiteral("Guide"))->toPlainText();
  EXPECT_EQ(guide.section(u'\n', 0, 0), ProgramTitle() + QString::fromUtf8(GetParam().title));
  // Whole, its line breaks as lines, the help key in it.
  EXPECT_TRUE(guide.trimmed().endsWith(u'!')) << guide.right(40).toStdString();
  EXPECT_FALSE(guide.contains(u'\r'));
  EXPECT_TRUE(guide.contains(QStringLiteral("F2")));
  // The window's texts are in the same language.
  EXPECT_EQ(program.Form().Help()->windowTitle(),
            ProgramTitle() + QString::fromUtf8(GetParam().help));
}

INSTANTIATE_TEST_SUITE_P(
    Help, HelpGuide,
    ::testing::Values(GuideCase{"ru", " — собеседник, который учится разговаривать", ": справка"},
                      GuideCase{"uk", " — співрозмовник, який учиться розмовляти", ": довідка"},
                      GuideCase{"en", " — a companion who learns to talk", ": help"}),
    [](const auto& info) { return std::string(info.param.language); });

}  // namespace
}  // namespace zhuvi::uitest

#include "help_test.moc"
