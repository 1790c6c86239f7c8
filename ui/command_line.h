// The program's command line and the folder of the memory it opens: the
// program chooses that folder itself, however it is started (a menu, a
// terminal, a file manager), so that its files never land in whatever
// directory it happened to start in.
#pragma once

#include <QString>
#include <string>

class QApplication;

namespace zhuvi {

// The exit code of a command line the program refuses (an unknown option, a
// missing value, an argument it takes none of).
inline constexpr int kExitUsage = 2;

// The folder of a memory, there to open, or why it is not.
struct MemoryFolder {
  // The full path, UTF-8 (on Linux the name's own bytes); empty on failure.
  std::string path;
  // On failure, the sentence that tells the person why, in their language.
  std::string failure;
};

// The data directory (data_directory.h), made when missing together with the
// folders it lies in, as mkdir -p makes them.
MemoryFolder DefaultMemoryFolder();
// A folder the person named, relative to the working directory: one that
// exists, or a new one made in a folder that exists. A missing parent is
// taken for a mistyped name rather than made: a new memory is one folder, not
// a tree.
MemoryFolder NamedMemoryFolder(const QString& name);

// The --help text, in the language of the messages.
std::string ProgramHelp();
// The --version text: "zhuvi 2.9".
std::string ProgramVersion();

// The whole program from its command line (application.arguments()):
// --help and --version are answered (on Windows, which gives a window
// program no console, in a message box) with exit code 0; a command line it
// refuses gives kExitUsage; otherwise the memory in the folder that --memory
// names, else in the data directory, is opened and run (RunProgram). A folder
// that cannot be made or used is reported in a message box and gives exit
// code 1.
int StartProgram(QApplication& application);

}  // namespace zhuvi
