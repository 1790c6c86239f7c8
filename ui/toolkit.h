// The little of the window toolkit that the handlers use, on top of Qt.
//
// The handlers and the engine see Windows-1251 bytes with CR LF line breaks,
// Qt sees Unicode; the memo functions below convert between them with the
// conversion that the tool shares (cp1251.h).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "commands/window_commands.h"  // kVkEscape, kVkF1

class QApplication;
class QKeyEvent;
class QPlainTextEdit;
class QString;

namespace zhuvi {

// --- Memo text. ---

// Windows-1251 bytes to the text a memo shows. CR LF, a lone CR and a lone LF
// each become one line break.
QString MemoTextFromBytes(std::string_view bytes);
// A memo's text to Windows-1251 bytes, line breaks as CR LF, converted by the
// rules of cp1251.h (composed first; what Windows-1251 cannot hold is '?').
std::string BytesFromMemoText(const QString& text);

// The memo's whole text, and setting it.
std::string GetMemoText(const QPlainTextEdit* memo);
void SetMemoText(QPlainTextEdit* memo, std::string_view bytes);
// Sets the text as one edit of the memo's, so that one undo (Ctrl+Z) gives
// back what it held; SetMemoText instead starts the memo's undo anew.
void ReplaceMemoText(QPlainTextEdit* memo, std::string_view bytes);
// Adds one entry to the memo's lines: after a line break of its own when the
// text does not already end in one, followed by one when it does.
void AddMemoLine(QPlainTextEdit* memo, std::string_view bytes);
void FocusMemo(QPlainTextEdit* memo);

// --- The gauge: a bar with the percentage done, minimum 0 unless set. ---
class TGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  int MinValue() const { return minValue_; }
  int MaxValue() const { return maxValue_; }
  int Progress() const { return progress_; }
  // A maximum below the minimum is taken as the minimum.
  void SetMaxValue(int value);
  // Clamped to [MinValue, MaxValue].
  void SetProgress(int value);
  // The percentage drawn: 0 to 100, 0 for an empty range.
  int PercentDone() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int minValue_ = 0;
  int maxValue_ = 100;
  int progress_ = 0;
};

// Handles every pending event, then returns.
void ProcessPendingEvents();

// --- The error report. ---
// Shows the message to the user: what could not be done and what to do about
// it, and below it the detail (the file, the operation and the reason), when
// there is one. The default is a modal message box; tests put in their own.
using ErrorReporter =
    std::function<void(QWidget* parent, const QString& message, const QString& detail)>;
// Returns the reporter in use before.
ErrorReporter SetErrorReporter(ErrorReporter reporter);
// message, detail: UTF-8.
void ReportError(QWidget* parent, const std::string& message, const std::string& detail = {});
void ReportError(QWidget* parent, const QString& message, const QString& detail = {});

// --- Questions. ---
// Asks the person before an action: the question, the detail under it, and
// the caption of the button that acts; true only when that button was
// pressed. The default is a modal message box whose default button is the
// one that does nothing; tests put in their own.
using Confirmer = std::function<bool(QWidget* parent, const QString& question,
                                     const QString& detail, const QString& action)>;
// Returns the confirmer in use before.
Confirmer SetConfirmer(Confirmer confirmer);
bool Confirm(QWidget* parent, const QString& question, const QString& detail,
             const QString& action);

// --- Keys. ---
// The virtual-key code of a Qt key, 0 for keys without one.
uint16_t VirtualKeyOf(int qtKey);

// --- The application. ---
// The program's name, full version string, icon and fonts, and the language
// of its messages.
void PrepareApplication(QApplication& application);
// The program's name and release (the version's first two numbers), as its
// window and its error reports show them.
QString ProgramTitle();
// The messages and the window's own texts in the language of the user's
// locale (Russian when it is none that the program has), Qt's own texts in the
// same one.
void ChooseMessageLanguage(QApplication& application);
// Makes the pictures and icons available; PrepareApplication and TForm1 call it.
void LoadUiResources();

}  // namespace zhuvi
