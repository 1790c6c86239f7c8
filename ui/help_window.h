// The help window: the program's version, the folder of its memory, its keys
// and buttons, and the user's guide in the user's language. The help key and
// the context menus of the main window open it.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zhuvi {

// F2's virtual-key code. Esc and F1 are the dialogue's, the editing keys the
// memos'; F2 is beside them and means nothing to a text box.
inline constexpr uint16_t kVkHelp = 113;

// What the help tells of: the memory's folder (UTF-8) and the buttons'
// captions as the window shows them.
struct HelpSubjects {
  std::string dataFolder;
  QString rewriteButton;
  QString portraitButton;
};

// What the rewrite button and the portrait button do: the help says it, and
// so do the buttons' tooltips.
std::string RewriteButtonHint();
std::string PortraitButtonHint();

// The user's guide in the language of the messages: Russian, Ukrainian, else
// English. Built into the program, so that it is there wherever the program is.
QString UserGuideText();

class HelpWindow : public QDialog {
  Q_OBJECT

 public:
  explicit HelpWindow(const HelpSubjects& subjects, QWidget* parent = nullptr);

  // Shows the data folder in the file manager; a failure is reported.
  void OpenDataFolder();

  // The folder as the help shows it, in the system's own separators.
  QString Folder() const;

 private:
  QString folder_;  // UTF-8 turned to text, as given
};

}  // namespace zhuvi
