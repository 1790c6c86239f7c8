// A stored phrase as one line of text and back: the form export writes and
// import reads, so that a phrase of any bytes travels in a text file.
#pragma once

#include <string>
#include <string_view>

namespace zhuvi {

// A stored phrase as one line, without the line end: a backslash as \\, a
// CR LF line break as \n, a lone CR or LF and the unassigned byte 0x98 as
// \xHH; the empty phrase as one blank, which squeezing stores as the empty
// phrase again.
std::string EscapePhrase(std::string_view phrase);

// The inverse of EscapePhrase on one line: \\, \n and \xHH are read back; a
// backslash before anything else stays as it is, so ordinary text with
// backslashes (D:\TEMP) comes through unchanged.
std::string UnescapeLine(std::string_view line);

}  // namespace zhuvi
