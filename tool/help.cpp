/*
 * Composes the help of zhuvi-tool and returns it as one string. An empty command name gives the
 * general usage text, with this platform's description of the data files put in at its {files}
 * mark. A name from the command table is answered by that command's own help function.
 */
#include "i18n/messages.h"
#include "tool/command_table.h"

namespace zhuvi::tool {
namespace {

// Where the data files are, as the window finds them on this system.
std::string DataFiles() {
#ifdef _WIN32
  // Ends without a line break, because {files} stands on a line of its own in the usage text,
  // which supplies the break and the blank line after it.
  return Tr(R"(Works on the two data files of ЖУВИ, arx.pas (the phrase archive) and fc.pas
(its index), in the window's data folder (the folder of zhuvi-tool.exe when
it holds arx.pas, as a portable copy does; else %APPDATA%\ЖУВИ) or the one
given by -C. Commands that store create whichever is missing as the program
does at start-up; commands that only read (export, ask, check, stats) create
nothing.)");
#else
  // A whole text of its own for this platform: a change to what both share, such as the list of
  // commands that create nothing, has to be made in both.
  return Tr(R"(Works on the two data files of ЖУВИ, arx.pas (the phrase archive) and fc.pas
(its index), in the window's data directory ($XDG_DATA_HOME/zhuvi, else
~/.local/share/zhuvi) or the one given by -C. Commands that store create
whichever is missing as the program does at start-up; commands that only
read (export, ask, check, stats) create nothing.)");
#endif
}

}  // namespace

std::string HelpText(const std::string& command) {
  if (command.empty()) {
    return Tr(R"(Usage: zhuvi-tool [-C DIR] [--encoding ENC] COMMAND [ARGUMENTS]

{files}

Commands:
  import FILE      teach the exchanges of a text file, one phrase per line
  export           write every phrase of the archive, one per line
  ask TEXT         what the program would answer to TEXT; nothing is stored
  rebuild          make the index anew from the archive
  check            look for faults in the archive and the index
  repair           mend what check finds without losing a whole exchange
  stats            figures about the archive and the index
  forget           take exchanges back out of the memory, keeping a copy
  chat             talk with the program on the terminal
  help [COMMAND]   this text, or a command's

Options:
  -C DIR           use the data files in DIR instead (it must exist)
  --encoding ENC   the phrases' encoding in files, pipes and redirected
                   output: utf-8 (the default) or windows-1251; characters
                   that Windows-1251 cannot hold become ?, and bytes 0x01
                   are left out, each with a warning. Messages, arguments
                   and a terminal always follow the locale
  --strict         store no text that would lose a character that way
  -h, --help       this text; after a command, that command's help
  --version        the program's version

On a terminal, control characters of stored phrases are shown as \xHH.

Exit status: 0 done; 1 a fault found, bad input, or the archive's size limit
reached; 2 a wrong command line or an input/output error; 3 ask found no
answer.
)",
              {{"files", DataFiles()}});
  }
  // A name that the table lacks gives a null here and so an empty string below, not an error; the
  // caller can tell an unknown command by that.
  const Command* found = FindCommand(command);
  return found ? found->help() : "";
}

}  // namespace zhuvi::tool
