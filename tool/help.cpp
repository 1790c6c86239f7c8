#include "i18n/messages.h"
#include "tool/commands.h"

namespace zhuvi::tool {
namespace {

// Where the data files are, as the window finds them on this system.
std::string DataFiles() {
#ifdef _WIN32
  return Tr(R"(Works on the two data files of ЖУВИ, arx.pas (the phrase archive) and fc.pas
(its index), in the window's data folder (the folder of zhuvi-tool.exe when
it holds arx.pas, as a portable copy does; else %APPDATA%\ЖУВИ) or the one
given by -C. Commands that store create whichever is missing as the program
does at start-up; commands that only read (export, ask, check, stats) create
nothing.)");
#else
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
  chat             talk with the program on the terminal
  help [COMMAND]   this text, or a command's

Options:
  -C DIR           use the data files in DIR instead (it must exist)
  --encoding ENC   text on the terminal and in text files: utf-8 (the
                   default) or windows-1251; characters that Windows-1251
                   cannot hold become ?, and bytes 0x01 are left out, each
                   with a warning
  --strict         store no text that would lose a character that way
  -h, --help       this text; after a command, that command's help

Exit status: 0 done; 1 a fault found, bad input or arguments, or the archive's
size limit reached; 2 an input/output error.
)",
              {{"files", DataFiles()}});
  }
  if (command == "import") {
    return Tr(R"(Usage: zhuvi-tool import [--from-line N] FILE

Teaches the phrases of FILE (- reads standard input), one phrase per line,
two lines at a time, as the Esc key does with both memos filled: the first
line of a pair is the program's phrase, the second the human's answer.
Lines end at LF, CR LF or a lone CR. Empty lines are skipped; a last line
without an answer is reported and not stored. In a line, \n stands for a
line break, \\ for a backslash and \xHH for the byte HH; a line of one
blank is an empty phrase. FILE is read as it is taught; a line that is not
valid text, or longer than the archive can still take (its positions end at
2 GiB), stores nothing at all.

The whole import is one step: its exchanges are written and made durable
once, at its end, and a failure there stores none of them. After a failure
of reading FILE, or of the disk before that end, the exchanges taught
before it stay; the import says how many, and from which line --from-line
goes on.

Before each exchange the archive's size is tested as the dialogue keys do:
from 1005027 bytes on nothing more is stored, so the last exchange stored may
carry the archive past that size. The exit status is 1 when the import
stopped there. A progress bar is drawn when standard error is a terminal.

Options:
  --from-line N    begin at line N of FILE (1 is the first)
)");
  }
  if (command == "export") {
    return Tr(R"(Usage: zhuvi-tool export

Writes every phrase of the archive to standard output, one per line, in the
archive's order: a line break inside a phrase as \n, a backslash as \\, a lone
CR or LF as \x0D or \x0A, and an empty phrase as a line of one blank.
import reads all of these back, so exporting and importing into new files
gives the same archive, byte for byte.
)");
  }
  if (command == "ask") {
    return Tr(R"(Usage: zhuvi-tool ask [--explain] TEXT...

Writes what the program would answer to TEXT (several words are joined by
blanks), as the F1 key does: the text is appended to the archive for a
moment and cut off again, so nothing is stored. An empty line means that no
stored reply matches.

  --explain   also show the depth of the match, the window that found it,
              the reply's position and the stored phrase whose ending matched
)");
  }
  if (command == "rebuild") {
    return Tr(R"(Usage: zhuvi-tool rebuild

Makes the index fc.pas anew from the whole archive, as the ПЕРЕЗАПИСЬ button
does. A progress bar is drawn when standard error is a terminal.
)");
  }
  if (command == "check") {
    return Tr(R"(Usage: zhuvi-tool check

Reads the archive and the index against it and lists every fault found.

In the archive: a header shorter than 101 bytes or with a separator in its
last two bytes, or bytes after the header that stand before the first
separator (no command mends these: put back a copy of arx.pas); an
unfinished exchange, the program's phrase stored without the reply after it,
named by the position of its separator (repair cuts it back).

In the index: record 0 not empty, a link beyond the end of the index or into
a loop, a node that is the target of more than one link, records that no
link reaches from record 1 (counted, the first few named), keys out of
search-tree order, a path deeper than 7 levels, a ReplyPos that is not just
after a separator or lies beyond the archive, a partial last record, and an
index that does not lead to the archive's last phrase, as an index made
before the last exchanges were stored (rebuild or repair makes it anew).

Exit status: 0 sound, 1 faults found, 2 an input/output error.
)");
  }
  if (command == "repair") {
    return Tr(R"(Usage: zhuvi-tool repair

Mends what check finds, as far as it can without losing a whole exchange,
and says what it did:
  - an unfinished exchange is cut back: arx.pas is cut just before the
    separator of its last phrase, which had no reply;
  - the index is made anew from the archive, as rebuild does, when it has
    any fault, does not lead to the archive's last phrase, or was missing.
With nothing to mend it changes nothing and says that the memory is sound.
A damaged start of the archive (see check) is reported and left as it is.
It holds the memory alone throughout: other programs wait or give up. All
it mends is one step: after a failure or a kill the memory is the one it
found or the one it made, never half of each.

Exit status: 0 sound (mended or found so), 1 something is left that repair
cannot mend, 2 an input/output error.
)");
  }
  if (command == "stats") {
    return Tr(R"(Usage: zhuvi-tool stats

Shows the number of phrases and exchanges, the archive's size and the share
of the size limit that it uses, the index's records, the depth of its
deepest search tree, and whether the index is sound.
)");
  }
  if (command == "chat") {
    return Tr(R"(Usage: zhuvi-tool chat

A dialogue on the terminal, as in the window. The program's line is shown;
type your answer, and the exchange is stored and the program answers it.
  /fix TEXT       correct the program's line before you answer it
  /probe [TEXT]   what the program would answer to TEXT (or to its own
                  line); nothing is stored
  /rebuild        make the index anew from the archive
  /help           this list
  /quit           end the dialogue (so does the end of the input)
An empty line stores nothing. When the program has no answer, you are asked
for the line it should have said. Start a line with // to store it with one
leading /.
)");
  }
  return "";
}

}  // namespace zhuvi::tool
