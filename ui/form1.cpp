#include "ui/form1.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ui/startup.h"
#include "ui/toolkit.h"

namespace zhuvi {
namespace {

// The layout's window position on the screen.
constexpr int kFormLeft = 64;
constexpr int kFormTop = 15;

// The rebuild lets the window repaint and answer once this long has passed
// since it last did, not after every phrase: that would cost more than the
// indexing.
constexpr std::chrono::milliseconds kRewriteEventInterval{20};

}  // namespace

// Key preview, the first show and the held close request. Installed on the
// application, so it sees a key event before the control that has the focus.
class FormEvents : public QObject {
 public:
  explicit FormEvents(TForm1& form) : form_(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        if (watched == &form_ && !shown_) {
          shown_ = true;
          form_.FormShow(&form_);
        }
        return false;
      case QEvent::Close:
        if (watched == &form_ && form_.rewriting_) {
          form_.closeHeld_ = true;
          event->ignore();
          return true;
        }
        return false;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (InForm(watched)) Key(static_cast<QKeyEvent*>(event));
        return false;  // the focused control gets the key as well
      default:
        return false;
    }
  }

 private:
  bool InForm(QObject* watched) const {
    return watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == &form_;
  }

  // A release counts once, and only when its press came to this window: an
  // unanswered key event travels up to the parents and passes here again, and
  // the Esc or Enter that closes a message box must not teach.
  void Key(QKeyEvent* event) {
    if (event->type() == QEvent::KeyPress) {
      pressed_.insert(event->key());
      return;
    }
    if (event->isAutoRepeat()) return;  // holding Esc teaches once
    if (pressed_.erase(event->key()) == 0) return;
    if (form_.rewriting_) return;
    uint16_t key = VirtualKeyOf(event->key());
    form_.FormKeyUp(&form_, key, event->modifiers());
  }

  TForm1& form_;
  bool shown_ = false;
  std::set<int> pressed_;
};

// The commands' display steps, on the window's controls.
class FormView : public WindowView {
 public:
  explicit FormView(TForm1& form) : form_(form) {}

  void SetMemoText(Memo memo, std::string_view text) override {
    zhuvi::SetMemoText(MemoOf(memo), text);
  }
  void AddLogLine(std::string_view entry) override { AddMemoLine(form_.Memo1, entry); }
  void FocusMemo(Memo memo) override { zhuvi::FocusMemo(MemoOf(memo)); }
  void ShowStartPortrait() override { form_.Image8->show(); }
  void SetGaugeMaximum(int32_t maximum) override { form_.Gauge1->SetMaxValue(maximum); }
  void SetGaugeProgress(int32_t progress) override { form_.Gauge1->SetProgress(progress); }
  void SetGaugeVisible(bool visible) override { form_.Gauge1->setVisible(visible); }
  void ProcessPendingEvents() override {
    const Clock::time_point now = Clock::now();
    if (lastEvents_ && now - *lastEvents_ < kRewriteEventInterval) return;
    zhuvi::ProcessPendingEvents();
    lastEvents_ = Clock::now();
  }
  void ReportError(const std::string& message) override { zhuvi::ReportError(&form_, message); }

  // A rebuild lets the window handle its events at its first phrase.
  void StartRebuild() { lastEvents_.reset(); }

 private:
  using Clock = std::chrono::steady_clock;

  QPlainTextEdit* MemoOf(Memo memo) const {
    switch (memo) {
      case Memo::Memo1:
        return form_.Memo1;
      case Memo::Memo2:
        return form_.Memo2;
      case Memo::Memo3:
        break;
    }
    return form_.Memo3;
  }

  TForm1& form_;
  std::optional<Clock::time_point> lastEvents_;
};

TForm1::TForm1(PhraseMemory& memory, const std::string& dataFolder, QWidget* parent)
    : QWidget(parent),
      view_(std::make_unique<FormView>(*this)),
      commands_(std::make_unique<WindowCommands>(memory, *view_)),
      events_(std::make_unique<FormEvents>(*this)),
      dataFolder_(dataFolder) {
  LoadUiResources();
  setupUi(this);
  // The title carries the version, which only the build knows.
  setWindowTitle(ProgramTitle());
  move(kFormLeft, kFormTop);
  // Labels size themselves to their captions.
  for (QLabel* label : {Label1, Label2, Label3}) label->adjustSize();

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  qApp->installEventFilter(events_.get());
}

TForm1::~TForm1() {
  qApp->removeEventFilter(events_.get());
}

void TForm1::FormShow(QObject* /*Sender*/) {
  commands_->Show();
}

void TForm1::FormKeyUp(QObject* /*Sender*/, uint16_t& Key, Qt::KeyboardModifiers /*Shift*/) {
  if (rewriting_) return;
  // Only Esc and F1 use the memos' texts: typing does not convert them.
  const bool memos = Key == kVkEscape || Key == kVkF1;
  commands_->KeyRelease(Key, memos ? GetMemoText(Memo2) : std::string(),
                        memos ? GetMemoText(Memo3) : std::string());
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  if (rewriting_) return;
  rewriting_ = true;
  view_->StartRebuild();
  commands_->Rewrite();
  rewriting_ = false;
  if (closeHeld_) {
    closeHeld_ = false;
    close();
  }
}

void TForm1::Button2Click(QObject* /*Sender*/) {
  // The portrait that each step hides and the one it shows.
  struct Step {
    QLabel* hidden;
    QLabel* shown;
  };
  const Step steps[] = {
      {Image8, Image2}, {Image2, Image3}, {Image3, Image4}, {Image4, Image5},
      {Image5, Image6}, {Image6, Image7}, {Image7, Image8},
  };
  Label1->hide();
  if (PortraitStep < 1 || PortraitStep > 7) return;
  const Step& step = steps[PortraitStep - 1];
  step.hidden->hide();
  step.shown->show();
  PortraitStep = PortraitStep == 7 ? 1 : PortraitStep + 1;
}

}  // namespace zhuvi
