// The lines that import reads, from a text file or standard input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <string>

#include "tool/text_codec.h"

namespace zhuvi::tool {

// Appends n bytes at from to text, which may hold no more than most: it grows
// to most, most / 2, most / 4 ..., so that reaching most copies no more than
// half of it, and the memory of a line at its bound stays near that bound.
void AppendWithin(std::string& text, const char* from, size_t n, size_t most);

// The lines of a text file, or of standard input for "-", read as a stream:
// only the line at hand is in memory, and of it no more than the caller can
// store, so that an endless line (a device, a file without line ends) ends
// the reading instead of filling memory. A line ends at LF, CR LF or a lone
// CR; a UTF-8 byte-order mark before the first line is dropped.
class LineReader {
 public:
  // The lines before firstLine (1-based; 0 is 1) are read past, not given.
  // StreamError when the file cannot be opened.
  LineReader(const std::string& path, std::istream& in, std::string name, Encoding encoding,
             size_t firstLine = 1);

  struct Line {
    size_t number = 0;
    std::string phrase;  // memo text, Windows-1251
    TextLoss loss;       // what the phrase lost against the line
  };

  // The input's length in bytes when it is a regular file, else 0.
  int64_t Total() const { return total_; }
  // The bytes taken from the input so far.
  int64_t Consumed() const { return read_ - static_cast<int64_t>(got_ - at_); }

  // Goes to the start of the line that Next gives next, past empty lines and
  // those before the first line; false when the input holds no more.
  // ToolError for a line passed over that is longer than most bytes.
  bool AtLine(int64_t most);
  // The number of the line that Next gives next, once AtLine has found it.
  size_t NextNumber() const { return number_ + 1; }

  // The next non-empty line from the first line on, decoded and un-escaped;
  // false at the end. ToolError for a line that is not valid in the
  // encoding, and for a line longer than most bytes (then no more than most
  // of its bytes are kept, and one buffer's worth more read).
  bool Next(Line& line, int64_t most);

 private:
  // The next byte, or EOF.
  int Get();
  // The byte at hand stays for the next Get.
  void Unget() { --at_; }
  size_t Fill();
  // Reads the line at hand to its end and past its line end: into raw, or
  // nowhere for a line passed over. ToolError once it is longer than most.
  void RawLine(std::string* raw, int64_t most);

  std::string name_;
  Encoding encoding_;
  size_t firstLine_;
  std::istream* in_;
  std::unique_ptr<FILE, int (*)(FILE*)> file_{nullptr, std::fclose};
  std::unique_ptr<char[]> buffer_;
  size_t got_ = 0, at_ = 0;
  int64_t read_ = 0, total_ = 0;
  size_t number_ = 0;  // lines read so far
  bool started_ = false;
};

}  // namespace zhuvi::tool
