// Typed lines on a terminal with editing and history (libedit): the arrow
// keys, a line of any length, the lines typed before.
#pragma once

#include <string>

namespace zhuvi::tool {

// Shows prompt (already in the terminal's encoding) and reads one line from
// the terminal on standard input; false at its end (Ctrl-D). A line that is
// not empty joins the history.
bool EditLine(const std::string& prompt, std::string& line);

}  // namespace zhuvi::tool
