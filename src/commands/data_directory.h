// Where the programs keep the memory (arx.pas and fc.pas) when no folder is
// named: one rule for the window and the tool.
#pragma once

#include <string>

namespace zhuvi {

// On Windows the program's own folder when it already holds a memory
// (arx.pas), as a portable copy is used, else ЖУВИ in the user's roaming
// application data (%APPDATA%\ЖУВИ); elsewhere $XDG_DATA_HOME/zhuvi, by
// default ~/.local/share/zhuvi. Empty when it cannot be told (no application data folder; neither
// variable set). The folder may not exist yet.
std::string DataDirectory();

}  // namespace zhuvi
