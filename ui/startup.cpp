#include "startup.h"

#include <QApplication>
#include <exception>

#include "form1.h"
#include "toolkit.h"

namespace zhuvi {

uint8_t PortraitStep = 0;

void ModuleStartup(PhraseMemory& memory) {
  PortraitStep = 1;
  memory.CreateMissingFiles();
}

int RunProgram(QApplication& application, FileSystem& files) {
  PrepareApplication(application);
  PhraseMemory memory(files);
  try {
    ModuleStartup(memory);
  } catch (const std::exception& error) {
    ReportError(nullptr, error);
    return 1;
  }
  TForm1 Form1(memory);
  Form1.show();  // runs FormShow before the loop handles any key or click
  return application.exec();
}

}  // namespace zhuvi
