// The main window: its seventeen controls (from form1.ui) and its four event
// handlers. The handlers of the data files' commands hand the memos' texts to
// WindowCommands, which runs each command's sequence and shows its steps
// through the window's view.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "commands/window_commands.h"
#include "memory/phrase_memory.h"
#include "ui_form1.h"

class QMenu;

namespace zhuvi {

// F8: forget the last exchange. No key the dialogue or the memos' editing
// uses.
inline constexpr uint16_t kVkForget = 119;

class FormEvents;
class FormView;
class HelpWindow;
class MemoryWait;

// The window's controls are its members Memo1 .. Image8, as the layout names them.
class TForm1 : public QWidget, public Ui::Form1 {
  Q_OBJECT

 public:
  // memory must outlive the window. dataFolder (UTF-8) is where the memory
  // lies, as the help tells it.
  TForm1(PhraseMemory& memory, const std::string& dataFolder, QWidget* parent = nullptr);
  ~TForm1() override;

  // Runs on the window's first show.
  void FormShow(QObject* Sender);
  // Runs on the release of every key in the window, before the focused
  // control sees it; Key is the virtual-key code.
  void FormKeyUp(QObject* Sender, uint16_t& Key, Qt::KeyboardModifiers Shift);
  // ПЕРЕЗАПИСЬ: rebuilds the index from the archive.
  void Button1Click(QObject* Sender);
  // Человек: the next portrait of the human.
  void Button2Click(QObject* Sender);

  // True while Button1Click rebuilds the index. Key releases and Button1 have
  // no effect then, and a request to close the window waits for the end.
  bool Rewriting() const { return rewriting_; }
  // True while a command waits for another program to let the memory go;
  // the window tries it again until it runs. Key releases and Button1 have
  // no effect then (the line that tells of the wait says so of Esc, F1 and
  // Button1), and closing the window drops the command.
  bool WaitingForMemory() const;

  // Opens the help window (F2, and the context menus' entry), or brings it
  // to the front.
  void ShowHelp();
  // Takes the last exchange back (F8, and the log's context menu): asks
  // once with the exchange shown, then forgets it as the rewrite command
  // runs (key releases and Button1 without effect meanwhile) and shows the
  // log and the memos as a start shows them.
  void ForgetLastExchange();
  // The help window once opened, else null.
  HelpWindow* Help() const { return help_; }

 private:
  friend class FormEvents;
  friend class FormView;

  void AddHelpEntry(QMenu& menu);
  void AddForgetEntry(QMenu& menu);
  // Runs while the key releases wait, as the rewrite command does.
  ForgetOutcome RunForget(const ForgetPlan& plan);
  // ForgetLastExchange once a wait for the memory has ended.
  void ForgetOnceFree();
  // Why a key only moved the cursor to an empty box.
  void HintEmptyBox(uint16_t key, bool memo2Empty);
  // Waits for the memory when the command's outcome says that another
  // program holds it, trying attempt until it runs.
  void WaitIfInUse(const CommandOutcome& outcome, std::function<CommandOutcome()> attempt);
  RewriteOutcome RunRewrite();

  std::unique_ptr<FormView> view_;
  std::unique_ptr<WindowCommands> commands_;
  std::unique_ptr<FormEvents> events_;
  std::string dataFolder_;
  HelpWindow* help_ = nullptr;  // a child: it goes with the window
  std::unique_ptr<MemoryWait> wait_;
  bool rewriting_ = false;
  bool closeHeld_ = false;
};

}  // namespace zhuvi
