// ЖУВИ: the program. Its data files are arx.pas and fc.pas in the working
// directory.
#include <QApplication>

#include "disk_file_system.h"
#include "startup.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  zhuvi::DiskFileSystem workingDirectory;
  return zhuvi::RunProgram(application, workingDirectory);
}
