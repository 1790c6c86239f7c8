// ЖУВИ: the program. Its data files are arx.pas and fc.pas in the working
// directory (on Linux the launcher starts it in the data directory); on
// Windows in the folder beside zhuvi.exe when a memory is there, else in
// %APPDATA%\ЖУВИ.
#include <QApplication>
#include <QDir>

#include "storage/disk_file_system.h"
#include "ui/memory_wait.h"
#include "ui/startup.h"
#ifdef _WIN32
#include <windows.h>

#include "commands/data_directory.h"
#include "i18n/messages.h"
#include "i18n/windows_reason.h"
#include "text/wide.h"
#include "ui/toolkit.h"
#endif

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
#ifdef _WIN32
  const std::string directory = zhuvi::DataDirectory();
  if (directory.empty()) {
    zhuvi::ChooseMessageLanguage(application);
    zhuvi::ReportError(nullptr, zhuvi::Tr("There is no folder for the memory: the user's "
                                          "application data folder is unknown"));
    return 1;
  }
  if (!::CreateDirectoryW(zhuvi::windows::Widen(directory).c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    const DWORD error = ::GetLastError();
    zhuvi::ChooseMessageLanguage(application);
    zhuvi::ReportError(
        nullptr, zhuvi::Tr("The data folder {folder} cannot be made: {reason}",
                           {{"folder", directory}, {"reason", zhuvi::windows::Reason(error)}}));
    return 1;
  }
  zhuvi::DiskFileSystem dataFolder(directory, zhuvi::WindowDiskOptions());
  return zhuvi::RunProgram(application, dataFolder, directory);
#else
  zhuvi::DiskFileSystem workingDirectory("", zhuvi::WindowDiskOptions());
  return zhuvi::RunProgram(application, workingDirectory, QDir::currentPath().toStdString());
#endif
}
