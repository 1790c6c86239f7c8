// Typed lines on a terminal with editing and history (libedit): the arrow
// keys, a line of any length, the lines typed before, in this run and in
// earlier ones.
#pragma once

#include <string>

namespace zhuvi::tool {

// Where chat keeps the lines typed, between runs: chat_history in
// $XDG_STATE_HOME/zhuvi, by default ~/.local/state/zhuvi; empty when neither
// variable is set.
std::string HistoryFile();

// Shows prompt (already in the terminal's encoding) and reads one line from
// the terminal on standard input; false at its end (Ctrl-D). A line that is
// not empty, nor the line before again, joins the history, which is read
// from HistoryFile() at the first call and written back after each line.
bool EditLine(const std::string& prompt, std::string& line);

}  // namespace zhuvi::tool
