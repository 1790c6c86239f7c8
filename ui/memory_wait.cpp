#include "ui/memory_wait.h"

#include <QColor>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "i18n/messages.h"
#include "ui/startup.h"
#include "ui/toolkit.h"

namespace zhuvi {
namespace {

QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// What the window says while a command waits.
QString WaitingText(const std::string& holder) {
  if (holder.empty()) {
    return Q(
        Tr("The memory is in use by another program: the command waits and runs as soon as "
           "the memory is free"));
  }
  return Q(
      Tr("The memory is in use by {holder}: the command waits and runs as soon as the memory "
         "is free",
         {{"holder", holder}}));
}

// What the start-up dialog says.
QString StartUpText(const std::string& holder) {
  if (holder.empty()) {
    return Q(
        Tr("The memory is in use by another program. The window opens as soon as the memory "
           "is free, or you may quit now."));
  }
  return Q(
      Tr("The memory is in use by {holder}. The window opens as soon as the memory is free, "
         "or you may quit now.",
         {{"holder", holder}}));
}

// Passes every report on, except that the memory is in use, which it keeps
// for the start-up dialog to say in its own way.
class WaitingReport : public ErrorReport {
 public:
  explicit WaitingReport(ErrorReport& report) : report_(report) {}
  void ReportError(const std::string& message) override { report_.ReportError(message); }
  void ReportFailure(const Failure& failure) override { report_.ReportFailure(failure); }
  void ReportNotice(const std::string& message) override { report_.ReportNotice(message); }
  void ReportMemoryInUse(const Failure& /*failure*/, const std::string& holder) override {
    inUse = true;
    this->holder = holder;
  }

  bool inUse = false;
  std::string holder;

 private:
  ErrorReport& report_;
};

// The dialog of a start-up that waits: what it waits for, that it is busy,
// and a way out. It tries the start-up again on a timer and closes by itself
// once it ran.
class StartUpDialog : public QDialog {
 public:
  StartUpDialog(PhraseMemory& memory, WaitingReport& report) : memory_(memory), report_(report) {
    setObjectName("memoryWaitDialog");
    setWindowTitle(ProgramTitle());
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(StartUpText(report.holder), this);
    text_->setObjectName("memoryWaitText");
    text_->setWordWrap(true);
    layout->addWidget(text_);
    auto* busy = new QProgressBar(this);
    busy->setRange(0, 0);  // no end known: it only shows that the program waits
    busy->setTextVisible(false);
    layout->addWidget(busy);
    auto* quit = new QPushButton(Q(Tr("Quit")), this);
    quit->setObjectName("quitButton");
    layout->addWidget(quit, 0, Qt::AlignRight);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, sizeHint().height());

    timer_.setSingleShot(true);
    timer_.setInterval(kMemoryRetryMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] { Retry(); });
    timer_.start();
  }

  StartUpEnd end = StartUpEnd::kQuit;

 private:
  void Retry() {
    report_.inUse = false;
    const CommandOutcome outcome = PrepareDataFiles(memory_, report_);
    if (report_.inUse) {
      text_->setText(StartUpText(report_.holder));
      timer_.start();
      return;
    }
    end = outcome.Failed() ? StartUpEnd::kFailed : StartUpEnd::kReady;
    accept();
  }

  PhraseMemory& memory_;
  WaitingReport& report_;
  QLabel* text_;
  QTimer timer_;
};

}  // namespace

DiskOptions WindowDiskOptions() {
  DiskOptions options;
  options.lockWaitMilliseconds = 0;
  return options;
}

MemoryWait::MemoryWait(QPlainTextEdit& log) : log_(log), status_(new QLabel(&log)) {
  status_->setObjectName("memoryWaitStatus");
  status_->setWordWrap(true);
  status_->setMargin(3);
  // As a tooltip looks: it stands over the log, not in it.
  QPalette colours = status_->palette();
  colours.setColor(QPalette::Window, QColor(255, 255, 225));
  colours.setColor(QPalette::WindowText, Qt::black);
  status_->setPalette(colours);
  status_->setAutoFillBackground(true);
  status_->setFrameShape(QFrame::Box);
  status_->hide();
  log_.installEventFilter(this);
  timer_.setSingleShot(true);
  timer_.setInterval(kMemoryRetryMilliseconds);
  connect(&timer_, &QTimer::timeout, this, [this] { Retry(); });
}

MemoryWait::~MemoryWait() {
  log_.removeEventFilter(this);
}

void MemoryWait::Start(CommandAttempt attempt, const std::string& holder) {
  attempt_ = std::move(attempt);
  holder_ = holder;
  ignored_.clear();
  waiting_ = true;
  Show();
  timer_.start();
}

void MemoryWait::Ignored(const QString& what) {
  if (!waiting_) return;
  ignored_ = what;
  Show();
}

void MemoryWait::Cancel() {
  timer_.stop();
  attempt_ = nullptr;
  waiting_ = false;
  status_->hide();
}

void MemoryWait::Retry() {
  // Not waiting while the command runs: what it shows is the window's as
  // after any other command, and a rebuild lets the window handle events.
  waiting_ = false;
  status_->hide();
  CommandAttempt attempt = std::move(attempt_);
  const CommandOutcome outcome = attempt();
  if (!outcome.memoryInUse) return;
  attempt_ = std::move(attempt);
  holder_ = outcome.holder;
  waiting_ = true;
  Show();
  timer_.start();
}

void MemoryWait::Show() {
  QString text = WaitingText(holder_);
  if (!ignored_.isEmpty()) {
    text +=
        '\n' + Q(Tr("{what}: ignored while the command waits", {{"what", ignored_.toStdString()}}));
  }
  status_->setText(text);
  Place();
  status_->show();
  status_->raise();
}

// Across the bottom of the log, inside its frame.
void MemoryWait::Place() {
  const int frame = log_.frameWidth();
  const int width = log_.width() - 2 * frame;
  const int height = std::min(status_->heightForWidth(width), log_.height() - 2 * frame);
  status_->setGeometry(frame, log_.height() - frame - height, width, height);
}

bool MemoryWait::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &log_ && event->type() == QEvent::Resize && status_->isVisible()) Place();
  return false;
}

StartUpEnd StartUpWhenMemoryIsFree(PhraseMemory& memory, ErrorReport& report) {
  WaitingReport waiting(report);
  if (ModuleStartup(memory, waiting)) return StartUpEnd::kReady;
  if (!waiting.inUse) return StartUpEnd::kFailed;
  StartUpDialog dialog(memory, waiting);
  dialog.exec();
  return dialog.end;
}

}  // namespace zhuvi
