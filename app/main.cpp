// ЖУВИ: the program. It keeps its memory, arx.pas and fc.pas, in the folder
// that --memory names, else in its data folder (commands/data_directory.h),
// which it makes when missing; zhuvi --help tells the rest.
#include <QApplication>

#include "ui/command_line.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  return zhuvi::StartProgram(application);
}
