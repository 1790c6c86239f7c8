/*
 * Builds a one-column dialog: a version line, the memory's folder with a button that opens it, a
 * table of keys and buttons, and the guide in a read-only box that takes the spare height. The
 * constructor fills everything once, from the subjects it is given and the message language in
 * force at that moment, so a later change to either does not show in an open window. The folder is
 * kept as given for opening it, and turned to native separators only for display. The guide is
 * read from the built-in resources, which are registered first.
 */
#include "ui/help_window.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/messages.h"
#include "ui/toolkit.h"
#include "version.h"

namespace zhuvi {
namespace {

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// NativeText writes the key as the platform's own menus do, so the table matches what the person
// sees elsewhere.
QString KeyName(const QKeySequence& key) {
  return key.toString(QKeySequence::NativeText);
}

// A bold heading above a part of the window.
QLabel* Heading(const QString& text) {
  // Made without a parent: the layout the caller adds it to gives it one, and with it an owner.
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// A button's caption without its mnemonic marks.
QString Caption(QString text) {
  // A doubled mark stands for a real ampersand, so it is set aside before the single marks go:
  // "Cut && &Paste" becomes "Cut \x01 &Paste", then "Cut \x01 Paste", then "Cut & Paste". Removing
  // the marks first would lose the real one too.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(u'&');
  text.replace(u'\x01', u'&');
  return text;
}

}  // namespace

QString UserGuideText() {
  // The guides are Windows-1251 with CR LF line breaks, as the memo's texts.
  const std::string& language = MessageLanguage();
  const QString name = language == "ru"   ? QStringLiteral(":/guide/readme.txt")
                       : language == "uk" ? QStringLiteral(":/guide/readme-uk.txt")
                                          : QStringLiteral(":/guide/readme-en.txt");
  // A ":/" name is found only among registered resources, so this precedes the opening; a repeated
  // call does nothing.
  LoadUiResources();
  QFile file(name);
  // A guide that cannot be opened gives an empty text, and the help window then shows an empty box
  // without a report.
  if (!file.open(QIODevice::ReadOnly)) return QString();
  const QByteArray bytes = file.readAll();
  // The memo's conversion turns each CR LF into a single line break, so no blank lines appear
  // between the guide's lines.
  return MemoTextFromBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

HelpWindow::HelpWindow(const HelpSubjects& subjects, QWidget* parent)
    : QDialog(parent), folder_(Q(subjects.dataFolder)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(Q(Tr("{program}: help", {{"program", ProgramTitle().toStdString()}})));
  auto* layout = new QVBoxLayout(this);

  auto* title =
      new QLabel(Q(Tr("{program}, version {version}",
                      {{"program", ProgramTitle().toStdString()}, {"version", ZHUVI_VERSION}})));
  title->setObjectName(QStringLiteral("Version"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
  title->setFont(titleFont);
  layout->addWidget(title);

  layout->addWidget(Heading(Q(Tr("The memory, arx.pas and fc.pas, is in this folder:"))));
  auto* folderRow = new QHBoxLayout;
  auto* folder = new QLineEdit(Folder());
  folder->setObjectName(QStringLiteral("DataFolder"));
  folder->setReadOnly(true);  // to read and to copy
  // A path longer than the field shows its beginning rather than its end.
  folder->setCursorPosition(0);
  folderRow->addWidget(folder, 1);
  auto* open = new QPushButton(Q(Tr("Open the folder")));
  open->setObjectName(QStringLiteral("OpenDataFolder"));
  // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter could
  // open the folder by accident.
  open->setAutoDefault(false);
  open->setEnabled(!folder_.isEmpty());
  connect(open, &QPushButton::clicked, this, &HelpWindow::OpenDataFolder);
  folderRow->addWidget(open);
  layout->addLayout(folderRow);

  layout->addWidget(Heading(Q(Tr("Keys and buttons"))));
  auto* keys = new QWidget;
  keys->setObjectName(QStringLiteral("Keys"));
  auto* grid = new QGridLayout(keys);
  grid->setContentsMargins(0, 0, 0, 0);
  // The left text is ready to show, while the right one is still UTF-8 and is converted in the
  // loop below. The captions lose their mnemonic marks because a label without a buddy would show
  // them as plain ampersands.
  const std::vector<std::pair<QString, std::string>> rows = {
      {KeyName(QKeySequence(Qt::Key_Escape)),
       Tr("Stores ЖУВИ's line (the middle box) and your reply (the lower box); ЖУВИ then "
          "answers in the middle box. While either box is empty, Esc only puts the cursor "
          "there.")},
      {KeyName(QKeySequence(Qt::Key_F1)),
       Tr("Shows in the lower box what ЖУВИ would answer to the middle box's line, storing "
          "nothing.")},
      {KeyName(QKeySequence(QKeySequence::Undo)),
       Tr("Gives back what the lower box held before F1 replaced it.")},
      {KeyName(QKeySequence(Qt::Key_F2)), Tr("Opens this help.")},
      {KeyName(QKeySequence(Qt::Key_F8)),
       Tr("Forgets the last exchange, after asking: it leaves the archive and the index, and "
          "a copy of it is kept in forgotten.txt, which \"zhuvi-tool import\" reads back. "
          "Also in the log's context menu.")},
      {Caption(subjects.rewriteButton), RewriteButtonHint()},
      {Caption(subjects.portraitButton), PortraitButtonHint()},
  };
  // The labels need no parent here: the grid belongs to the keys widget, which becomes the owner
  // of whatever is added.
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    auto* key = new QLabel(rows[row].first);
    QFont font = key->font();
    font.setBold(true);
    key->setFont(font);
    auto* what = new QLabel(Q(rows[row].second));
    what->setWordWrap(true);
    grid->addWidget(key, row, 0, Qt::AlignTop);
    grid->addWidget(what, row, 1);
  }
  // The descriptions take all the spare width, and the key column stays as narrow as its longest
  // name.
  grid->setColumnStretch(1, 1);
  layout->addWidget(keys);

  layout->addWidget(Heading(Q(Tr("User's guide"))));
  auto* guide = new QPlainTextEdit(UserGuideText());
  guide->setObjectName(QStringLiteral("Guide"));
  guide->setReadOnly(true);
  guide->setLineWrapMode(QPlainTextEdit::NoWrap);  // the guide is laid out in lines of its own
  guide->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(guide, 1);
  guide->setFocus();  // the keys scroll the guide at once

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // Close has the reject role, so the box emits rejected() and not accepted().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Wide enough for the guide's lines, within a small screen.
  const int width = guide->fontMetrics().horizontalAdvance(QString(80, u'M'));
  resize(std::min(width + 60, 900), 640);
}

std::string RewriteButtonHint() {
  return Tr(
      "Makes the index fc.pas anew from the archive arx.pas. Needed at the first start, "
      "and after a copy of the archive was put back.");
}

std::string PortraitButtonHint() {
  return Tr("Shows the next of your seven portraits.");
}

QString HelpWindow::Folder() const {
  return QDir::toNativeSeparators(folder_);
}

void HelpWindow::OpenDataFolder() {
  // A true result means only that the system took the request, so a file manager that fails
  // afterwards goes unreported.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder_))) return;
  ReportError(this, Tr("The folder {folder} could not be shown: no file manager opened it.",
                       {{"folder", Folder().toStdString()}}));
}

}  // namespace zhuvi
