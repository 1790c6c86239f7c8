// Running zhuvi-tool in-process on memory files, and the engine sequences
// that its results are compared with.
#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "memory/engine_state.h"
#include "memory/phrase_memory.h"
#include "support/test_support.h"
#include "testing/memory_file_system.h"

namespace zhuvi::tool::test {

using zhuvi::test::Nodes;
using zhuvi::test::NodesBytes;
using zhuvi::test::ScopedLanguage;
using zhuvi::test::W;

// UTF-8 of Windows-1251 bytes.
std::string U(const std::string& cp1251);

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

struct Terminals {
  bool in = false;
  bool out = false;
  bool err = false;
};

// Runs the tool on fs (memory files, or files that fail on purpose) with the
// given arguments and standard input.
Result Tool(FileSystem& fs, const std::vector<std::string>& args, const std::string& input = "",
            Terminals terminals = {});
// The same with standard input read from in, which may never end.
Result Tool(FileSystem& fs, const std::vector<std::string>& args, std::istream& in,
            Terminals terminals = {});

// An input that never ends: after its start, one byte again and again, as
// /dev/zero or a pipe fed forever; with a count, that many of the byte, the
// text then, and the byte forever.
class EndlessInput : public std::streambuf {
 public:
  EndlessInput(std::string start, char byte, int64_t count = -1, std::string then = "");

 protected:
  int_type underflow() override;

 private:
  std::string start_, then_;
  int64_t count_;
  int part_ = 0;  // start, count bytes, then, the rest
  char repeated_[1 << 16];
};

// Runs the built zhuvi-tool program with the given arguments and standard
// input; output holds its standard output followed by its standard error.
struct Program {
  int code = -1;
  std::string output;
};
Program RunProgram(const std::vector<std::string>& args, const std::string& input = "");
// The same for a copy of zhuvi-tool at program.
Program RunCopy(const std::string& program, const std::vector<std::string>& args,
                const std::string& input = "");
// Runs the built zhuvi-tool once for each list of arguments, all at the same
// time, and waits for every one. Standard input is the file inputs[i] names,
// or empty.
std::vector<Program> RunTogether(const std::vector<std::vector<std::string>>& runs,
                                 const std::vector<std::string>& inputs = {});
// Starts the built zhuvi-tool with these arguments (standard input from the
// file input names, or empty) and kills it with SIGKILL after the given
// time; returns whether it was still running then.
bool RunAndKill(const std::vector<std::string>& args, int afterMicroseconds,
                const std::string& input = "");

// Runs the built zhuvi-tool on a pseudo-terminal, as a person at a terminal
// runs it: each of typed (its line end included) is typed once the program
// has shown nothing for a while, waiting for it. Returns everything it
// showed, and its exit code in code. Its state folder (XDG_STATE_HOME) is
// the test's, or one of this test program's own.
std::string RunOnTerminal(const std::vector<std::string>& args,
                          const std::vector<std::string>& typed, int& code);
// Why RunOnTerminal can have no pseudo-terminal here, found by trying (a
// chroot without /dev/pts has none); empty when it can.
std::string WhyNoTerminal();

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

using zhuvi::test::TempDir;

// A text file of the test's own, removed when it goes out of scope.
class TempFile {
 public:
  explicit TempFile(const std::string& contents);
  const std::string& Path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);

// The window's handlers on memory files, straight through the engine: start-up
// and the show handler, then Esc for each pair. Gives the files a window
// session would leave.
void WindowSession(MemoryFileSystem& fs,
                   const std::vector<std::pair<std::string, std::string>>& pairs);

// A memory file system holding the files the program makes at start-up.
MemoryFileSystem NewFiles();

}  // namespace zhuvi::tool::test
