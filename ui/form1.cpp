#include "ui/form1.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "i18n/messages.h"
#include "ui/form_layout.h"
#include "ui/help_window.h"
#include "ui/memory_wait.h"
#include "ui/startup.h"
#include "ui/toolkit.h"

namespace zhuvi {
namespace {

// The layout's window position on the screen.
constexpr int kFormLeft = 64;
constexpr int kFormTop = 15;

// The smallest client area that shows every control whole: the memos narrower
// and lower, the portraits and their button closer under the gauge. Small
// enough for a laptop's screen at one and a half times the size.
constexpr QSize kFormMinimumSize{600, 400};

// The rebuild lets the window repaint and answer once this long has passed
// since it last did, not after every phrase: that would cost more than the
// indexing.
constexpr std::chrono::milliseconds kRewriteEventInterval{20};

// The memos take the window's extra room: all of its width, and its height
// half to the log and a quarter to each phrase. The web address stays centred
// under them. The controls left of them keep their places in a larger window;
// in a smaller one those below the rewrite button rise with the lower edge.
// A control without a line here keeps its place.
void PlaceControls(TForm1& f) {
  const EdgeShare half = Fraction(0.5);
  const EdgeShare threeQuarters = Fraction(0.75);
  new FormLayout(f, kFormMinimumSize,
                 {
                     {f.Memo1, kStays, kFollows, kStays, half},
                     {f.Memo2, kStays, kFollows, half, threeQuarters},
                     {f.Memo3, kStays, kFollows, threeQuarters, kFollows},
                     {f.Label3, half, half, kFollows, kFollows},
                     {f.Image1, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Label2, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Image2, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Image3, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Image4, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Image5, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Image6, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Image7, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Image8, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Button2, kStays, kStays, kGivesWay, kGivesWay},
                     {f.Label1, kStays, kStays, kGivesWay, kGivesWay},
                 });
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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
        if (watched == &form_) form_.wait_->Cancel();  // it has done nothing yet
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
      // A hint by a box has been read once the person types on.
      if (QToolTip::isVisible()) QToolTip::hideText();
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
  void ReplaceTypedText(Memo memo, std::string_view text) override {
    ReplaceMemoText(MemoOf(memo), text);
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
  void ReportFailure(const Failure& failure) override {
    zhuvi::ReportError(&form_, failure.Sentence(), failure.detail);
  }
  void ReportNotice(const std::string& message) override {
    zhuvi::ReportError(&form_, NoticeHeadline(), message);
  }
  // The window waits for the memory instead, and says so in its own way.
  void ReportMemoryInUse(const Failure& /*failure*/, const std::string& /*holder*/) override {}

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
  // The layout holds the Russian captions; the window shows its language's.
  Label1->setText(QString::fromStdString(InWindowLanguageUtf8(kChoosePortraitCaption)));
  Button1->setText(QString::fromStdString(InWindowLanguageUtf8(kRewriteButtonCaption)));
  Button2->setText(QString::fromStdString(InWindowLanguageUtf8(kHumanButtonCaption)));
  // Labels size themselves to their captions.
  for (QLabel* label : {Label1, Label2, Label3}) label->adjustSize();
  PlaceControls(*this);

  // What each box is for, while it is empty; the memo's text stays empty.
  Memo1->setPlaceholderText(FromUtf8(Tr("The conversation appears here.")));
  Memo2->setPlaceholderText(
      FromUtf8(Tr("ЖУВИ's line. Correct it if you like; when ЖУВИ has no answer, write here "
                  "what it should have said.")));
  Memo3->setPlaceholderText(
      FromUtf8(Tr("Your reply. Esc stores both lines; F1 shows here what ЖУВИ would answer (Ctrl+Z "
                  "gives your text back).")));
  Button1->setToolTip(FromUtf8(RewriteButtonHint()));
  Button2->setToolTip(FromUtf8(PortraitButtonHint()));

  // The help is in every context menu: the memos' own, and the window's
  // everywhere else.
  for (QPlainTextEdit* memo : {Memo1, Memo2, Memo3}) {
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo, &QWidget::customContextMenuRequested, this, [this, memo](const QPoint& at) {
      const std::unique_ptr<QMenu> menu(memo->createStandardContextMenu(at));
      menu->addSeparator();
      if (memo == Memo1) AddForgetEntry(*menu);
      AddHelpEntry(*menu);
      menu->exec(memo->viewport()->mapToGlobal(at));
    });
  }
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    AddHelpEntry(menu);
    menu.exec(mapToGlobal(at));
  });

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
  qApp->installEventFilter(events_.get());
  wait_ = std::make_unique<MemoryWait>(*Memo1);
}

void TForm1::AddHelpEntry(QMenu& menu) {
  // The key is named, not bound: F2 acts on its release, as every key here.
  QAction* entry = menu.addAction(FromUtf8(Tr("Help")) + u'\t' +
                                  QKeySequence(Qt::Key_F2).toString(QKeySequence::NativeText));
  entry->setObjectName(QStringLiteral("HelpEntry"));
  connect(entry, &QAction::triggered, this, &TForm1::ShowHelp);
}

void TForm1::AddForgetEntry(QMenu& menu) {
  QAction* entry = menu.addAction(FromUtf8(Tr("Forget the last exchange…")) + u'\t' +
                                  QKeySequence(Qt::Key_F8).toString(QKeySequence::NativeText));
  entry->setObjectName(QStringLiteral("ForgetEntry"));
  // Queued, so that the question comes once the menu is closed.
  connect(entry, &QAction::triggered, this, &TForm1::ForgetLastExchange, Qt::QueuedConnection);
}

void TForm1::ForgetLastExchange() {
  if (rewriting_ || WaitingForMemory()) return;
  for (;;) {
    const ForgetFindOutcome found = commands_->FindLastExchange();
    if (found.memoryInUse) {
      // Asked once the other program has let the memory go.
      WaitIfInUse(found, [this] {
        const ForgetFindOutcome again = commands_->FindLastExchange();
        if (!again.memoryInUse) ForgetOnceFree();
        return CommandOutcome(again);
      });
      return;
    }
    if (found.Failed()) return;  // reported
    if (!found.plan) {
      QToolTip::showText(Memo1->mapToGlobal(QPoint(0, Memo1->height() / 2)),
                         FromUtf8(found.refusal), Memo1);
      return;
    }
    const StoredExchange& e = found.plan->exchanges.front();
    const QString shown = MemoTextFromBytes(ProgramSpeakerName()) + QStringLiteral(": ") +
                          MemoTextFromBytes(e.program) + u'\n' +
                          FromUtf8(InWindowLanguageUtf8(kHumanSpeakerName)) + QStringLiteral(": ") +
                          MemoTextFromBytes(e.human);
    const QString kept = FromUtf8(
        Tr("A copy is kept in {file} in the memory's folder; \"zhuvi-tool import\" with that "
           "file gives the exchange back.",
           {{"file", kForgottenFileName}}));
    if (!Confirm(this, FromUtf8(Tr("Forget this exchange?")) + QStringLiteral("\n\n") + shown, kept,
                 FromUtf8(Tr("Forget")))) {
      return;
    }
    const ForgetPlan plan = *found.plan;
    const ForgetOutcome outcome = RunForget(plan);
    // Another program stored since: ask about the exchange that is last now.
    if (outcome.changed) continue;
    WaitIfInUse(outcome, [this, plan] { return CommandOutcome(RunForget(plan)); });
    return;
  }
}

void TForm1::ForgetOnceFree() {
  // Queued: the wait that calls this has not ended yet.
  QMetaObject::invokeMethod(this, &TForm1::ForgetLastExchange, Qt::QueuedConnection);
}

ForgetOutcome TForm1::RunForget(const ForgetPlan& plan) {
  rewriting_ = true;
  view_->StartRebuild();
  const ForgetOutcome outcome = commands_->Forget(plan);
  rewriting_ = false;
  if (closeHeld_) {
    closeHeld_ = false;
    close();
  }
  return outcome;
}

void TForm1::ShowHelp() {
  if (!help_) help_ = new HelpWindow({dataFolder_, Button1->text(), Button2->text()}, this);
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void TForm1::HintEmptyBox(uint16_t key, bool memo2Empty) {
  // The key found a box empty and only put the cursor there: say why, by the
  // box, until the next key or click.
  QPlainTextEdit* memo = memo2Empty ? Memo2 : Memo3;
  std::string hint;
  if (!memo2Empty) {
    hint = Tr("Nothing is stored while this box is empty: write your reply here.");
  } else if (key == kVkEscape) {
    hint = Tr("Nothing is stored while this box is empty: write ЖУВИ's line here.");
  } else {
    hint = Tr("F1 answers the line in this box: write one here first.");
  }
  QToolTip::showText(memo->mapToGlobal(QPoint(0, memo->height() / 2)), FromUtf8(hint), memo);
}

TForm1::~TForm1() {
  qApp->removeEventFilter(events_.get());
}

bool TForm1::WaitingForMemory() const {
  return wait_->Waiting();
}

void TForm1::WaitIfInUse(const CommandOutcome& outcome, std::function<CommandOutcome()> attempt) {
  if (outcome.memoryInUse) wait_->Start(std::move(attempt), outcome.holder);
}

void TForm1::FormShow(QObject* /*Sender*/) {
  WaitIfInUse(commands_->Show(), [this] { return CommandOutcome(commands_->Show()); });
}

void TForm1::FormKeyUp(QObject* /*Sender*/, uint16_t& Key, Qt::KeyboardModifiers /*Shift*/) {
  if (rewriting_) return;
  if (WaitingForMemory()) {
    if (Key == kVkEscape || Key == kVkF1 || Key == kVkForget) {
      wait_->Ignored(Key == kVkEscape ? "Esc" : Key == kVkF1 ? "F1" : "F8");
    }
    return;
  }
  // Only Esc and F1 use the memos' texts: typing does not convert them. The
  // texts are taken now, so that a command that waits for the memory stores
  // what the memos held when the key was released.
  const bool memos = Key == kVkEscape || Key == kVkF1;
  const std::string memo2 = memos ? GetMemoText(Memo2) : std::string();
  const std::string memo3 = memos ? GetMemoText(Memo3) : std::string();
  const KeyOutcome outcome = commands_->KeyRelease(Key, memo2, memo3);
  if (outcome.path == KeyPath::kFocusOnly) HintEmptyBox(Key, memo2.empty());
  WaitIfInUse(outcome, [this, key = Key, memo2, memo3] {
    const KeyOutcome again = commands_->KeyRelease(key, memo2, memo3);
    if (!again.memoryInUse && key == kVkForget) ForgetOnceFree();
    return CommandOutcome(again);
  });
  if (Key == kVkHelp) ShowHelp();
  if (Key == kVkForget && !outcome.memoryInUse) ForgetLastExchange();
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  if (rewriting_) return;
  if (WaitingForMemory()) {
    wait_->Ignored(Button1->text());
    return;
  }
  WaitIfInUse(RunRewrite(), [this] { return CommandOutcome(RunRewrite()); });
}

RewriteOutcome TForm1::RunRewrite() {
  rewriting_ = true;
  view_->StartRebuild();
  const RewriteOutcome outcome = commands_->Rewrite();
  rewriting_ = false;
  if (closeHeld_) {
    closeHeld_ = false;
    close();
  }
  return outcome;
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
