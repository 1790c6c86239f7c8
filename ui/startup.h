// The program's start: its module state, the data files, the main window and
// the message loop.
#pragma once

#include <cstdint>
#include <string>

#include "commands/window_view.h"
#include "memory/phrase_memory.h"
#include "storage/file_system.h"

class QApplication;

namespace zhuvi {

// The portrait chooser's step, 1 to 7, for the whole run (see Button2Click).
extern uint8_t PortraitStep;

// PortraitStep := 1; creates fc.pas, then arx.pas, whichever is missing.
// False, with the failure reported, when a file cannot be created.
bool ModuleStartup(PhraseMemory& memory, ErrorReport& report);

// The report of a failed start-up: a message box of its own, before any
// window exists.
class StartUpReport : public ErrorReport {
 public:
  void ReportError(const std::string& message) override;
};

// The whole run on these files: ModuleStartup, the main window Form1, the
// message loop. dataFolder is the full path of the files' folder, UTF-8. A
// start-up error is reported and gives exit code 1 before any window exists;
// otherwise the loop's exit code.
int RunProgram(QApplication& application, FileSystem& files, const std::string& dataFolder);

}  // namespace zhuvi
