/*
 * Readies the data files first and opens the main window only when that succeeded, then hands
 * control to the message loop.
 */
#include "ui/startup.h"

#include <QApplication>

#include "commands/window_commands.h"
#include "ui/form1.h"
#include "ui/toolkit.h"

namespace zhuvi {

uint8_t PortraitStep = 0;

bool ModuleStartup(PhraseMemory& memory, ErrorReport& report) {
  PortraitStep = 1;
  return !PrepareDataFiles(memory, report).Failed();
}

void StartUpReport::ReportError(const std::string& message) {
  // The qualified name reaches the free function; a bare one would find this method and call
  // itself.
  zhuvi::ReportError(nullptr, message);
}

int RunProgram(QApplication& application, FileSystem& files, const std::string& dataFolder) {
  PrepareApplication(application);
  PhraseMemory memory(files);
  StartUpReport report;
  if (!ModuleStartup(memory, report)) return 1;
  TForm1 Form1(memory, dataFolder);
  Form1.show();  // runs FormShow before the loop handles any key or click
  return application.exec();
}

}  // namespace zhuvi
