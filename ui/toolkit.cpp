/*
 * Joins the program to Qt: it converts memo texts between Windows-1251 bytes and Qt's strings,
 * draws the gauge, shows reports and questions, maps Qt keys to Windows key codes and prepares the
 * application. Reports and questions go through two replaceable handlers, each held in a
 * function-local static that starts as a real message box and is called through a copy. Memo texts
 * use '\n' on the way into a document and CR LF on the way out, whatever breaks they came with.
 * PrepareApplication registers the resources before it reads the icons.
 */
#include "ui/toolkit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTranslator>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "i18n/messages.h"
#include "text/cp1251.h"
#include "version.h"

// Outside any namespace, as Qt's resource macro needs.
static void RegisterUiResources() {
  // Refers to the resources by name, so that the linker keeps them when they are linked in from a
  // static library.
  Q_INIT_RESOURCE(resources);
}

namespace zhuvi {
namespace {

// A document's raw text has U+2029 between its blocks and U+2028 for a break within a block, never
// a plain '\n' for either.
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;
// Frame marks of a text document; a plain text memo has none, but they are
// line breaks where they occur.
constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

const char* const kProgramTitle = "\xD0\x96\xD0\xA3\xD0\x92\xD0\x98 " ZHUVI_RELEASE;  // "ЖУВИ "

// The detail as informative text: under the message, and as readable as it
// without a click.
void ExecMessageBox(QWidget* window, const QString& message, const QString& detail) {
  QMessageBox box(QMessageBox::Critical, ProgramTitle(), message, QMessageBox::Ok, window);
  box.setInformativeText(detail);
  box.exec();
}

bool OnScreen(QWidget* window) {
  const QWindow* handle = window->windowHandle();
  // A widget has no window handle until its native window is created, and one just shown is not
  // exposed until the window system displays it; both count as not on screen.
  return handle && handle->isExposed();
}

// A report made while its window is being shown (by the show handler) waits
// until the window is on screen, so that it stands over the window instead of
// alone before it. Input stays queued meanwhile: nothing reaches the window
// before the person has seen the report.
void ShowMessageBox(QWidget* parent, const QString& message, const QString& detail) {
  QWidget* window = parent ? parent->window() : nullptr;
  // With no window, or a hidden one, there is nothing to wait for, and an exposed one can carry
  // the box at once. In these cases the call returns after the person has closed the box; in the
  // postponed case below it returns before the box appears.
  if (!window || !window->isVisible() || OnScreen(window)) {
    ExecMessageBox(window, message, detail);
    return;
  }
  // The window may be destroyed before the queued call runs; the pointer then turns null and the
  // box opens without a parent.
  QPointer<QWidget> guard(window);
  QMetaObject::invokeMethod(
      qApp,
      [guard, message, detail] {
        QElapsedTimer waited;
        waited.start();
        // Waits for at most about two seconds, and stops early if the window is hidden or
        // destroyed. The report is shown in every case, so it is not lost when the window never
        // becomes exposed.
        while (guard && guard->isVisible() && !OnScreen(guard) && waited.elapsed() < 2000) {
          QCoreApplication::processEvents(
              QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        ExecMessageBox(guard, message, detail);
      },
      Qt::QueuedConnection);
}

// Made at the first use, and returned by reference so that SetErrorReporter can replace what it
// holds.
ErrorReporter& Reporter() {
  static ErrorReporter reporter = ShowMessageBox;
  return reporter;
}

}  // namespace

void LoadUiResources() {
  // The initialiser of a local static runs once, so any number of callers may ask for the
  // resources; the comma expression only gives the registration a value to store.
  static const bool loaded = (RegisterUiResources(), true);
  (void)loaded;
}

// ---------------------------------------------------------------- memo text

QString MemoTextFromBytes(std::string_view bytes) {
  // CR LF, a lone CR and a lone LF each become one '\n': the bytes "a\r\nb\rc" give "a\nb\nc".
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Through unsigned char, since a plain char may be signed and would turn the Cyrillic bytes
    // from 0x80 up into negative numbers.
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      text += u'\n';
    } else if (b == '\n') {
      text += u'\n';
    } else {
      text += QChar(static_cast<char16_t>(Cp1251ByteToCodePoint(b)));
    }
  }
  return text;
}

// Cuts the text at each kind of line break, converts the pieces between them and joins these with
// CR LF. For "ab\ncd" the break at 2 writes "ab" and CR LF and sets lineStart to 3, and the call
// after the loop writes "cd".
std::string BytesFromMemoText(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  qsizetype lineStart = 0;
  auto endLine = [&](qsizetype end) {
    bytes +=
        Utf16ToCp1251(std::u16string_view(units + lineStart, static_cast<size_t>(end - lineStart)));
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = units[i];
    if (c != u'\r' && c != u'\n' && c != kLineSeparator && c != kParagraphSeparator &&
        c != kFrameStart && c != kFrameEnd) {
      continue;
    }
    endLine(i);
    // Steps over the LF of a pair, so that the pair gives one line break and the next line starts
    // behind both.
    if (c == u'\r' && i + 1 < text.size() && units[i + 1] == u'\n') ++i;
    bytes += "\r\n";
    lineStart = i + 1;
  }
  // The last line has no break after it. When the text ends with a break this piece is empty and
  // adds nothing.
  endLine(text.size());
  return bytes;
}

std::string GetMemoText(const QPlainTextEdit* memo) {
  // toRawText, not toPlainText: the latter turns no-break spaces (0xA0) into spaces.
  return BytesFromMemoText(memo->document()->toRawText());
}

// Setting the plain text also clears the undo history; ReplaceMemoText is the way to change a memo
// so that the person can undo it.
void SetMemoText(QPlainTextEdit* memo, std::string_view bytes) {
  memo->setPlainText(MemoTextFromBytes(bytes));
}

void ReplaceMemoText(QPlainTextEdit* memo, std::string_view bytes) {
  // Both sides are compared as bytes with CR LF breaks, so the document's own separators do not
  // count as a difference.
  const QString text = MemoTextFromBytes(bytes);
  // An undo step that changes nothing would puzzle.
  if (GetMemoText(memo) == BytesFromMemoText(text)) return;
  QTextCursor cursor(memo->document());
  // The edit block makes the removal of the old text and the insertion of the new one a single
  // undo step.
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(text);
  cursor.endEditBlock();
  memo->setTextCursor(cursor);
}

void AddMemoLine(QPlainTextEdit* memo, std::string_view bytes) {
  QTextDocument* document = memo->document();
  // An empty last line means the text is empty or ends with a line break.
  const bool atLineStart = document->lastBlock().text().isEmpty();
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  const QString entry = MemoTextFromBytes(bytes);
  // Either way the entry gets a line of its own. An empty memo given "b" holds "b\n", and "c"
  // after it makes "b\nc\n"; a memo holding "a" without a final break becomes "a\nb".
  cursor.insertText(atLineStart ? entry + u'\n' : u'\n' + entry);
  // The cursor stands behind the inserted text, so making it visible scrolls the memo to the new
  // entry.
  memo->setTextCursor(cursor);
  memo->ensureCursorVisible();
}

void FocusMemo(QPlainTextEdit* memo) {
  memo->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- gauge

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetMaxValue(int value) {
  // A maximum below the minimum is raised to it, which keeps the bounds in the order that
  // std::clamp in SetProgress requires; the progress is then pulled down to the new maximum.
  maxValue_ = std::max(value, minValue_);
  progress_ = std::min(progress_, maxValue_);
  update();
}

void TGauge::SetProgress(int value) {
  const int clamped = std::clamp(value, minValue_, maxValue_);
  if (clamped == progress_) return;
  const int percent = PercentDone();
  progress_ = clamped;
  // Repaints only when the whole percentage changes: on a scale from 0 to 1000, going from 120 to
  // 125 stays at 12 % and draws nothing, while 130 does.
  if (PercentDone() != percent) update();
}

int TGauge::PercentDone() const {
  // In 64 bits, since the progress times 100 would overflow an int beyond about 21 million. An
  // empty range counts as 0 % instead of dividing by zero.
  const int64_t range = static_cast<int64_t>(maxValue_) - minValue_;
  if (range <= 0) return 0;
  // The division rounds down, so 999 of 1000 is still 99 % and 100 % appears only at the maximum.
  return static_cast<int>((static_cast<int64_t>(progress_) - minValue_) * 100 / range);
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect();
  painter.setPen(Qt::black);
  // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, hence
  // the adjustment that keeps them inside the widget.
  painter.drawRect(outer.adjusted(0, 0, -1, -1));
  const QRect inner = outer.adjusted(1, 1, -1, -1);
  painter.fillRect(inner, Qt::white);
  const int percent = PercentDone();
  const QRect bar(inner.left(), inner.top(), inner.width() * percent / 100, inner.height());
  painter.fillRect(bar, Qt::black);

  // The percentage in black on the white part and in white on the bar.
  const QString label = QString::number(percent) + u'%';
  // The label is drawn twice in the same place, each time clipped to one side of the bar's end, so
  // a digit that the end crosses changes colour in the middle.
  painter.setClipRect(inner.adjusted(bar.width(), 0, 0, 0));
  painter.drawText(inner, Qt::AlignCenter, label);
  painter.setClipRect(bar);
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, label);
}

// ---------------------------------------------------------------- events

void ProcessPendingEvents() {
  // User input is included, so handlers of keys and clicks may run before this returns; a caller
  // must be ready for its own window to act meanwhile.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---------------------------------------------------------------- errors

ErrorReporter SetErrorReporter(ErrorReporter reporter) {
  // Returns the former reporter, so that a caller can put it back later. An empty one brings back
  // the message box, so the stored reporter can be called without a test.
  return std::exchange(Reporter(), reporter ? std::move(reporter) : ErrorReporter(ShowMessageBox));
}

void ReportError(QWidget* parent, const QString& message, const QString& detail) {
  // A copy: the reporter may replace itself while it runs.
  const ErrorReporter reporter = Reporter();
  reporter(parent, message, detail);
}

void ReportError(QWidget* parent, const std::string& message, const std::string& detail) {
  ReportError(parent, QString::fromStdString(message), QString::fromStdString(detail));
}

// ---------------------------------------------------------------- questions

namespace {

bool ExecQuestion(QWidget* parent, const QString& question, const QString& detail,
                  const QString& action) {
  // Starts without buttons: the action gets a caption of its own, and Cancel is both the default
  // and the escape button. Enter at once, Esc or closing the box therefore all mean no.
  QMessageBox box(QMessageBox::Question, ProgramTitle(), question, QMessageBox::NoButton,
                  parent ? parent->window() : nullptr);
  box.setInformativeText(detail);
  QPushButton* act = box.addButton(action, QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  return box.clickedButton() == act;
}

Confirmer& CurrentConfirmer() {
  static Confirmer confirmer = ExecQuestion;
  return confirmer;
}

}  // namespace

Confirmer SetConfirmer(Confirmer confirmer) {
  return std::exchange(CurrentConfirmer(),
                       confirmer ? std::move(confirmer) : Confirmer(ExecQuestion));
}

bool Confirm(QWidget* parent, const QString& question, const QString& detail,
             const QString& action) {
  // A copy, as in ReportError, so that the handler may be replaced while it runs.
  const Confirmer confirmer = CurrentConfirmer();
  return confirmer(parent, question, detail, action);
}

// ---------------------------------------------------------------- keys

uint16_t VirtualKeyOf(int qtKey) {
  // Qt's codes for letters and digits are their ASCII codes, which are also the Windows
  // virtual-key codes, so they pass unchanged.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>(qtKey);  // 'A'..'Z'
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint16_t>(qtKey);  // '0'..'9'
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
    // Both series run without gaps, so the distance from F1 carries over: F2 gives kVkF1 + 1.
    return static_cast<uint16_t>(kVkF1 + (qtKey - Qt::Key_F1));
  }
  switch (qtKey) {
    case Qt::Key_Escape:
      return kVkEscape;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; Windows has one code for both.
    case Qt::Key_Backtab:
      return 9;
    case Qt::Key_Return:
    // Key_Enter is the one on the keypad, and Windows gives it the same code as Return.
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Pause:
      return 19;
    case Qt::Key_CapsLock:
      return 20;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    default:
      // Zero is no virtual key, so it stands for a key without a code here, punctuation among
      // them.
      return 0;
  }
}

// ---------------------------------------------------------------- application

// The messages and the window's own texts in the user's language; Qt's own
// texts (a memo's context menu, the buttons of a report) in the same one.
void ChooseMessageLanguage(QApplication& application) {
  SetMessageLanguage(LanguageOfLocale("ru"));
  ChooseWindowLanguage();
  const QString language = QString::fromStdString(MessageLanguage());
  // Static because the application keeps only a pointer to an installed translator, which must
  // outlive this call.
  static QTranslator qt;
  // Taken out first, so that a second call neither installs it twice nor leaves the former
  // language in place; removing one that is not installed does nothing.
  application.removeTranslator(&qt);
  // Qt's own texts are written in English and need no translation.
  if (language == QLatin1String("en")) return;
  // The program's own folder comes before Qt's, and the first file that loads wins. When neither
  // has one, Qt's texts stay English.
  for (const QString& directory :
       {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (qt.load(QStringLiteral("qtbase_") + language, directory)) {
      application.installTranslator(&qt);
      return;
    }
  }
}

QString ProgramTitle() {
  return QString::fromUtf8(kProgramTitle);
}

void PrepareApplication(QApplication& application) {
  LoadUiResources();
  ChooseMessageLanguage(application);
  application.setApplicationName(QStringLiteral("zhuvi"));
  application.setApplicationVersion(QStringLiteral(ZHUVI_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("zhuvi"));

  QIcon icon;
  // One picture for each size, so that Qt can pick the closest instead of scaling a single one.
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/pictures/icons/zhuvi-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(icon);

  // The layout's fonts are Windows ones; elsewhere take the closest in width.
  QFont::insertSubstitutions(
      QStringLiteral("MS Sans Serif"),
      {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
       QStringLiteral("Arimo"), QStringLiteral("Arial")});
  // Substitutes are tried in the order given, and only where the named family is not installed.
  QFont::insertSubstitutions(QStringLiteral("Arial"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
}

}  // namespace zhuvi
