// Waiting for a memory that another program holds, without holding up the
// window. A command that finds the memory in use has done nothing, so trying
// the same call again once the memory is free runs the command as it would
// have run at first: the window tries again on a timer, and says meanwhile
// what it waits for. At start-up a dialog waits, or lets the person quit.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "commands/window_commands.h"
#include "memory/phrase_memory.h"
#include "storage/disk_file_system.h"

class QLabel;
class QPlainTextEdit;

namespace zhuvi {

// How often a waiting command tries the memory again.
inline constexpr int kMemoryRetryMilliseconds = 100;

// The options of the window's file system: a lock is tried once, since the
// window waits in its own way rather than in the lock.
DiskOptions WindowDiskOptions();

// One more try of the command that waits; its outcome.
using CommandAttempt = std::function<CommandOutcome()>;

// The window's one waiting command and the line over the bottom of the log
// that tells of it. The log's text stays as the commands left it.
class MemoryWait : public QObject {
  Q_OBJECT

 public:
  explicit MemoryWait(QPlainTextEdit& log);
  ~MemoryWait() override;

  bool Waiting() const { return waiting_; }
  // Begins waiting after a first try found the memory held by holder (empty:
  // unknown); attempt is the same command, tried until the memory is free.
  void Start(CommandAttempt attempt, const std::string& holder);
  // Something the person did that has no effect while the command waits
  // ("Esc"), which the line then says.
  void Ignored(const QString& what);
  // Ends the wait without running the command.
  void Cancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Retry();
  void Show();
  void Place();

  QPlainTextEdit& log_;
  QLabel* status_;  // owned by the log
  QTimer timer_;
  CommandAttempt attempt_;
  std::string holder_;
  QString ignored_;
  bool waiting_ = false;
};

// How start-up ended.
enum class StartUpEnd {
  kReady,   // the data files are ready: the window opens
  kFailed,  // reported; the program ends with an error
  kQuit,    // the person chose not to wait; nothing was touched
};

// ModuleStartup, and while another program holds the memory, a dialog that
// says so and tries again until the memory is free or the person quits.
StartUpEnd StartUpWhenMemoryIsFree(PhraseMemory& memory, ErrorReport& report);

}  // namespace zhuvi
