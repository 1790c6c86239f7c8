// The main window: its seventeen controls (from form1.ui) and its four event
// handlers. The handlers of the data files' commands hand the memos' texts to
// WindowCommands, which runs each command's sequence and shows its steps
// through the window's view.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/window_commands.h"
#include "memory/phrase_memory.h"
#include "ui_form1.h"

namespace zhuvi {

class FormEvents;
class FormView;

// The window's controls are its members Memo1 .. Image8, as the layout names them.
class TForm1 : public QWidget, public Ui::Form1 {
  Q_OBJECT

 public:
  // memory must outlive the window; dataFolder is the full path of its
  // folder, UTF-8.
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

 private:
  friend class FormEvents;
  friend class FormView;

  std::unique_ptr<FormView> view_;
  std::unique_ptr<WindowCommands> commands_;
  std::unique_ptr<FormEvents> events_;
  std::string dataFolder_;
  bool rewriting_ = false;
  bool closeHeld_ = false;
};

}  // namespace zhuvi
