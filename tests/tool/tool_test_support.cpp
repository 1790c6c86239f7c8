#include "tool_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "cp1251.h"
#include "zhuvi_tool.h"

namespace zhuvi::tool::test {

std::string U(const std::string& cp1251) {
  return Cp1251ToUtf8(cp1251);
}

Result Tool(FileSystem& fs, const std::vector<std::string>& args, const std::string& input,
            Terminals terminals) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  ToolIo io{in, out, err};
  io.inTerminal = terminals.in;
  io.outTerminal = terminals.out;
  io.errTerminal = terminals.err;
  io.fileSystem = &fs;
  Result r;
  r.code = RunTool(args, io);
  r.out = out.str();
  r.err = err.str();
  return r;
}

namespace {
std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

Program RunProgram(const std::vector<std::string>& args, const std::string& input) {
  TempFile in(input);
  TempFile out("");
  TempFile err("");
  std::string command = ShellQuoted(ZHUVI_TOOL_PATH);
  for (const auto& a : args) command += " " + ShellQuoted(a);
  command += " <" + ShellQuoted(in.Path()) + " >" + ShellQuoted(out.Path()) + " 2>" +
             ShellQuoted(err.Path());
  const int status = std::system(command.c_str());
  Program p;
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  p.output = ReadFile(out.Path()) + ReadFile(err.Path());
  return p;
}

namespace {

// Starts the built zhuvi-tool with the arguments, standard input empty and
// both outputs into the file at output; returns its process id.
pid_t StartTool(const std::vector<std::string>& args, const std::string& output,
                const std::string& input) {
  std::vector<std::string> words{ZHUVI_TOOL_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_TRUNC);
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

}  // namespace

std::vector<Program> RunTogether(const std::vector<std::vector<std::string>>& runs,
                                 const std::vector<std::string>& inputs) {
  std::vector<std::unique_ptr<TempFile>> outputs;
  std::vector<pid_t> children;
  for (size_t i = 0; i < runs.size(); ++i) {
    outputs.push_back(std::make_unique<TempFile>(""));
    children.push_back(
        StartTool(runs[i], outputs.back()->Path(), i < inputs.size() ? inputs[i] : ""));
  }
  std::vector<Program> done(runs.size());
  for (size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    if (children[i] > 0 && ::waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status)) {
      done[i].code = WEXITSTATUS(status);
    }
    done[i].output = ReadFile(outputs[i]->Path());
  }
  return done;
}

bool RunAndKill(const std::vector<std::string>& args, int afterMicroseconds,
                const std::string& input) {
  const TempFile output("");
  const pid_t child = StartTool(args, output.Path(), input);
  if (child < 0) return false;
  ::usleep(static_cast<useconds_t>(afterMicroseconds));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::string RunOnTerminal(const std::vector<std::string>& args,
                          const std::vector<std::string>& typed, int& code) {
  std::vector<std::string> words{ZHUVI_TOOL_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string shown;
  code = -1;
  if (child < 0) return shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Takes what the program shows; false once it has closed the terminal.
  auto take = [&](int waitMs) {
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, waitMs) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      shown.append(buffer, static_cast<size_t>(n));
      waitMs = 0;
    }
    return true;
  };
  bool open = true;
  for (size_t i = 0; i < typed.size() && open; ++i) {
    // Waiting for a line: nothing more shown for 200 ms.
    for (size_t before = shown.size() + 1;
         open && before != shown.size() && std::chrono::steady_clock::now() < deadline;) {
      before = shown.size();
      open = take(200);
    }
    for (size_t sent = 0; sent < typed[i].size() && open;) {
      const size_t chunk = std::min<size_t>(256, typed[i].size() - sent);
      const ssize_t n = ::write(master, typed[i].data() + sent, chunk);
      if (n > 0) sent += static_cast<size_t>(n);
      open = take(1);
    }
  }
  while (open && std::chrono::steady_clock::now() < deadline) open = take(50);
  ::close(master);
  int status = 0;
  if (!open) {
    ::waitpid(child, &status, 0);
  } else {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TempFile::TempFile(const std::string& contents) : path_((dir_ / "file").string()) {
  WriteFile(path_, contents);
}

std::string ReadFile(const std::string& path) {
  return zhuvi::test::ReadFileBytes(path);
}

void WriteFile(const std::string& path, const std::string& contents) {
  zhuvi::test::WriteFileBytes(path, contents);
}

void WindowSession(MemoryFileSystem& fs,
                   const std::vector<std::pair<std::string, std::string>>& pairs) {
  PhraseMemory memory(fs);
  zhuvi::test::StartUpCommand(memory);
  std::string answer;
  zhuvi::test::ShowCommand(memory, answer);
  for (const auto& [program, human] : pairs) zhuvi::test::TeachCommand(memory, program, human);
}

MemoryFileSystem NewFiles() {
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  zhuvi::test::StartUpCommand(memory);
  return fs;
}

}  // namespace zhuvi::tool::test
