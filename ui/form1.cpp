#include "form1.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <chrono>
#include <set>
#include <string>

#include "cp1251.h"
#include "engine_state.h"
#include "startup.h"
#include "toolkit.h"

namespace zhuvi {
namespace {

// The window's own texts, in Windows-1251 like everything it shows.
const std::string kGreeting =
    Utf8ToCp1251("Ввод фраз: Esc,F1. Подробнее о программе в файле \"readme\".");
const std::string kFirstRun =
    Utf8ToCp1251("При первом запуске программы нужно перезаписать файл FC.");
const std::string kPressRewrite = Utf8ToCp1251("Нажмите кнопку \"Перезапись\".");
const std::string kRewriteRunning = Utf8ToCp1251(" ИДЕТ  ПЕРЕЗАПИСЬ!");
const std::string kRewriteDone = Utf8ToCp1251("ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !\r\n");
const std::string kSizeLimit = Utf8ToCp1251("arx 1 МБ");
constexpr std::string_view kTwoLineBreaks = "\r\n\r\n";

// The layout's window position on the screen.
constexpr int kFormLeft = 64;
constexpr int kFormTop = 15;

// The rebuild lets the window repaint and answer once this long has passed
// since it last did, not after every phrase: that would cost more than the
// indexing.
constexpr std::chrono::milliseconds kRewriteEventInterval{20};

std::string Exchange(std::string_view program, std::string_view human) {
  std::string text;
  text += ProgramSpeakerLine;
  text += program;
  text += HumanSpeakerLine;
  text += human;
  return text;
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

TForm1::TForm1(PhraseMemory& memory, QWidget* parent)
    : QWidget(parent), memory_(memory), events_(std::make_unique<FormEvents>(*this)) {
  LoadUiResources();
  setupUi(this);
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

// An error ends the handler at the failing step; the window goes on.
template <typename Steps>
void TForm1::RunHandler(Steps&& steps) {
  try {
    FilesScope files(memory_);
    steps();
  } catch (const std::exception& error) {
    ReportError(this, error);
  } catch (...) {
    ReportError(this, QStringLiteral("unknown error"));
  }
}

void TForm1::FormShow(QObject* /*Sender*/) {
  RunHandler([this] {
    EngineState& state = memory_.State();
    memory_.OpenArchive();
    memory_.OpenIndex();
    if (memory_.IndexRecords() >= IndexRecordsForDialogue) {
      SetMemoText(Memo1, kGreeting);
      SetMemoText(Memo1, GetMemoText(Memo1) + std::string(kTwoLineBreaks));
      if (memory_.ArchiveBytes() > TailWindow) {
        memory_.ReadTail();
        SetMemoText(Memo1, GetMemoText(Memo1) + Exchange(state.PreviousPhrase, state.LastPhrase));
      }
      state.PhraseLength = static_cast<int32_t>(state.LastPhrase.size());
      memory_.SelectAnswer();
      SetMemoText(Memo2, state.WorkText);
      SetMemoText(Memo3, "");
    } else {
      SetMemoText(Memo1, kFirstRun);
      SetMemoText(Memo1, GetMemoText(Memo1) + kPressRewrite + std::string(kTwoLineBreaks));
    }
    memory_.CloseArchive();
    memory_.CloseIndex();
    Image8->show();
    FocusMemo(Memo2);
  });
}

void TForm1::FormKeyUp(QObject* /*Sender*/, uint16_t& Key, Qt::KeyboardModifiers /*Shift*/) {
  if (rewriting_) return;
  RunHandler([this, &Key] {
    memory_.OpenArchive();
    if (memory_.ArchiveBytes() > ArchiveSizeLimit - 1) {
      SetMemoText(Memo1, kSizeLimit);
      memory_.CloseArchive();
      return;
    }
    memory_.OpenIndex();
    if (Key == VkEscape) {
      EscPath();
    } else if (Key == VkF1) {
      F1Path();
    }
    memory_.CloseArchive();
    memory_.CloseIndex();
  });
}

void TForm1::EscPath() {
  if (GetMemoText(Memo2).empty()) {
    FocusMemo(Memo2);
    return;
  }
  if (GetMemoText(Memo3).empty()) {
    FocusMemo(Memo3);
    return;
  }
  AddMemoLine(Memo1, Exchange(GetMemoText(Memo2), GetMemoText(Memo3)));
  memory_.Teach(GetMemoText(Memo2), GetMemoText(Memo3));
  SetMemoText(Memo2, memory_.State().WorkText);
  SetMemoText(Memo3, "");
  FocusMemo(Memo2);
}

void TForm1::F1Path() {
  if (GetMemoText(Memo2).empty()) {
    FocusMemo(Memo2);
    return;
  }
  // The probe cuts the archive back to its former size before it returns,
  // also when one of its steps fails.
  memory_.Probe(GetMemoText(Memo2));
  SetMemoText(Memo3, memory_.State().WorkText);
  FocusMemo(Memo3);
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  if (rewriting_) return;
  rewriting_ = true;
  RunHandler([this] {
    EngineState& state = memory_.State();
    memory_.OpenArchive();
    SetMemoText(Memo1, kRewriteRunning);
    SetMemoText(Memo2, "");
    SetMemoText(Memo3, "");
    memory_.CreateIndex();
    // An archive shortened from outside to under 53 bytes gives an empty range.
    Gauge1->SetMaxValue(memory_.ArchiveBytes() - 53);
    Gauge1->show();

    using Clock = std::chrono::steady_clock;
    bool eventsDue = true;
    Clock::time_point lastEvents;
    memory_.RebuildIndex([&](int32_t replyStart) {
      Gauge1->SetProgress(replyStart);
      if (!eventsDue && Clock::now() - lastEvents < kRewriteEventInterval) return;
      ProcessPendingEvents();
      lastEvents = Clock::now();
      eventsDue = false;
    });

    memory_.ReadTail();
    SetMemoText(Memo1, kRewriteDone + Exchange(state.PreviousPhrase, state.LastPhrase));
    state.PhraseLength = static_cast<int32_t>(state.LastPhrase.size());
    memory_.SelectAnswer();
    SetMemoText(Memo2, state.WorkText);
    memory_.CloseIndex();
    memory_.CloseArchive();
    Gauge1->hide();
    FocusMemo(Memo2);
  });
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
