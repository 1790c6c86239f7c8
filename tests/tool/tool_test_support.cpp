/*
 * Runs the tool in two ways: inside the test process, through RunTool on string streams and a
 * given file system, and as the built program in child processes. RunProgram goes through RunCopy,
 * while RunTogether and RunAndKill start their children with StartTool; Windows and POSIX each
 * have their own bodies for these. Child output goes to temporary files that are read once the
 * child has ended, except on a pseudo-terminal, where it is collected as it appears. WindowSession
 * and NewFiles instead drive PhraseMemory directly to make files for comparison.
 */
#include "tool_test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "text/wide.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "text/cp1251.h"
#include "tool/zhuvi_tool.h"

namespace zhuvi::tool::test {

std::string U(const std::string& cp1251) {
  return Cp1251ToUtf8(cp1251);
}

Result Tool(FileSystem& fs, const std::vector<std::string>& args, std::istream& in,
            Terminals terminals) {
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

EndlessInput::EndlessInput(std::string start, char byte, int64_t count, std::string then)
    : start_(std::move(start)), then_(std::move(then)), count_(count) {
  std::fill(std::begin(repeated_), std::end(repeated_), byte);
}

// Hands out one buffer per call and never reports the end of input. With a count of 70000 the
// calls give the start, 65536 bytes, 4464 bytes, then the text of then_, and after that full
// buffers forever. A negative count goes from the start straight to the endless part.
EndlessInput::int_type EndlessInput::underflow() {
  for (;;) {
    if (part_ == 0) {
      part_ = count_ < 0 ? 3 : 1;
      // An empty part must be skipped, not set as the buffer: the return below reads the first
      // byte, and an empty buffer has none.
      if (start_.empty()) continue;
      setg(start_.data(), start_.data(), start_.data() + start_.size());
    } else if (part_ == 1) {
      if (count_ == 0) {
        part_ = 2;
        continue;
      }
      const int64_t n = std::min<int64_t>(count_, sizeof repeated_);
      count_ -= n;
      setg(repeated_, repeated_, repeated_ + n);
    } else if (part_ == 2) {
      part_ = 3;
      if (then_.empty()) continue;
      setg(then_.data(), then_.data(), then_.data() + then_.size());
    } else {
      setg(repeated_, repeated_, repeated_ + sizeof repeated_);
    }
    // The conversion keeps a byte of 0xFF apart from the end-of-file value, which a plain signed
    // char would equal.
    return traits_type::to_int_type(*gptr());
  }
}

Result Tool(FileSystem& fs, const std::vector<std::string>& args, const std::string& input,
            Terminals terminals) {
  std::istringstream in(input);
  return Tool(fs, args, in, terminals);
}

#ifdef _WIN32
namespace {

// One word of a command line as CommandLineToArgvW and the C runtime split it.
std::wstring Quoted(const std::wstring& word) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote, so there they are doubled and one
    // more is added for the quote itself: one backslash and a quote become three and the quote. In
    // front of other characters they stay as they are.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Backslashes at the end stand before the closing quote, so they are doubled to keep it from
  // being read as part of the word.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE Inheritable(const std::string& path, bool write) {
  // The child can use these handles as its standard streams only if they are inheritable.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.empty() ? L"NUL" : windows::Widen(path).c_str(),
                       write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the built zhuvi-tool with the arguments, standard input from the
// file input (or empty), its output into out and its errors into err (the
// same file when err is empty); returns its process, or nullptr.
HANDLE StartTool(const std::vector<std::string>& args, const std::string& out,
                 const std::string& input, const std::string& err = "",
                 const std::string& program = ZHUVI_TOOL_PATH) {
  std::wstring line = Quoted(windows::Widen(program));
  for (const auto& a : args) line += L" " + Quoted(windows::Widen(a));
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = Inheritable(input, false);
  start.hStdOutput = Inheritable(out, true);
  // Sharing one handle gives both streams one file position, so that neither writes over the
  // other.
  start.hStdError = err.empty() ? start.hStdOutput : Inheritable(err, true);
  PROCESS_INFORMATION process{};
  // CreateProcessW may change the command line in place, so it gets the string's own writable
  // buffer.
  const bool started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &start, &process);
  ::CloseHandle(start.hStdInput);
  ::CloseHandle(start.hStdOutput);
  // Without a separate error file this is the output handle, which is already closed.
  if (!err.empty()) ::CloseHandle(start.hStdError);
  if (!started) return nullptr;
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits without a time limit and closes the handle, so it may be called only once for a process.
int Finish(HANDLE process) {
  DWORD code = static_cast<DWORD>(-1);
  ::WaitForSingleObject(process, INFINITE);
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return static_cast<int>(code);
}

}  // namespace

Program RunProgram(const std::vector<std::string>& args, const std::string& input) {
  return RunCopy(ZHUVI_TOOL_PATH, args, input);
}

Program RunCopy(const std::string& program, const std::vector<std::string>& args,
                const std::string& input) {
  TempFile in(input);
  TempFile out("");
  TempFile err("");
  Program p;
  if (const HANDLE process = StartTool(args, out.Path(), in.Path(), err.Path(), program)) {
    p.code = Finish(process);
  }
  p.output = ReadFile(out.Path()) + ReadFile(err.Path());
  return p;
}

std::vector<Program> RunTogether(const std::vector<std::vector<std::string>>& runs,
                                 const std::vector<std::string>& inputs) {
  std::vector<std::unique_ptr<TempFile>> outputs;
  std::vector<HANDLE> children;
  // All runs are started before the first wait, which is what makes them overlap. Runs beyond the
  // end of inputs read empty input.
  for (size_t i = 0; i < runs.size(); ++i) {
    outputs.push_back(std::make_unique<TempFile>(""));
    children.push_back(
        StartTool(runs[i], outputs.back()->Path(), i < inputs.size() ? inputs[i] : ""));
  }
  std::vector<Program> done(runs.size());
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i]) done[i].code = Finish(children[i]);
    done[i].output = ReadFile(outputs[i]->Path());
  }
  return done;
}

bool RunAndKill(const std::vector<std::string>& args, int afterMicroseconds,
                const std::string& input) {
  const TempFile output("");
  const HANDLE child = StartTool(args, output.Path(), input);
  if (!child) return false;
  ::Sleep(static_cast<DWORD>(afterMicroseconds / 1000));
  // Ended from outside at once, as SIGKILL ends it: no handler of its own runs.
  const bool running = ::WaitForSingleObject(child, 0) == WAIT_TIMEOUT;
  if (running) ::TerminateProcess(child, 137);
  // Needed in both cases: it waits until the process is really gone, before its output file is
  // removed, and releases the handle.
  Finish(child);
  return running;
}

std::string RunOnTerminal(const std::vector<std::string>&, const std::vector<std::string>&,
                          int& code) {
  code = -1;  // no pseudo-console here: the tests that type skip on Windows
  return "";
}

std::string WhyNoTerminal() {
  return "typing into a console needs a pseudo-console, which this test has only on Linux";
}
#else
namespace {
std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  // Nothing is special between single quotes but the quote itself, so it closes the quoting, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

Program RunProgram(const std::vector<std::string>& args, const std::string& input) {
  return RunCopy(ZHUVI_TOOL_PATH, args, input);
}

Program RunCopy(const std::string& program, const std::vector<std::string>& args,
                const std::string& input) {
  TempFile in(input);
  TempFile out("");
  TempFile err("");
  std::string command = ShellQuoted(program);
  for (const auto& a : args) command += " " + ShellQuoted(a);
  command += " <" + ShellQuoted(in.Path()) + " >" + ShellQuoted(out.Path()) + " 2>" +
             ShellQuoted(err.Path());
  const int status = std::system(command.c_str());
  Program p;
  // The status is in the form waitpid gives, so the exit code has to be taken out of it; -1 stands
  // for a run that did not exit normally.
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
  // The pointers refer into words, which must not change from here on. The list is built before
  // the fork, so that the child has only system calls left to make.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // There is no O_CREAT, so the output file must already exist; the callers' TempFile has made
    // it.
    const int out = ::open(output.c_str(), O_WRONLY | O_TRUNC);
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    // A failure ends the child with _exit, so it never returns into a second copy of the test
    // program, and the parent sees code 127.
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
    // A failed fork left -1 here, and waitpid would take that as any child and could collect the
    // status of another run.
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
  // The wait status decides, not the result of kill, which also succeeds on a child that has ended
  // but has not been waited for.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::string WhyNoTerminal() {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    return std::string("no pseudo-terminal: ") + std::strerror(errno);
  }
  ::close(master);
  ::close(slave);
  return "";
}

std::string RunOnTerminal(const std::vector<std::string>& args,
                          const std::vector<std::string>& typed, int& code) {
  std::vector<std::string> words{ZHUVI_TOOL_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int master = -1;
  // chat keeps what is typed in the user's state folder: never the real
  // user's, unless the test names one.
  static const TempDir state;
  const char* named = std::getenv("XDG_STATE_HOME");
  const std::string stateHome = named ? named : state.Path();
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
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
    // Output is taken between chunks because a pseudo-terminal buffers only a limited amount each
    // way: with long input, tool and test could otherwise each wait for the other to read. A
    // partial write advances sent only by what was accepted.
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
  // If the terminal is still open here, the deadline has passed, and the program is killed so that
  // the wait can end. A program ended by the kill has no exit code and gives -1.
  if (!open) {
    ::waitpid(child, &status, 0);
  } else {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}
#endif  // _WIN32

// Splits at '\n' only, so a '\r' before it stays in the line. A line end at the very end adds no
// empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// path_ is built from dir_, so dir_ must stay declared before it in the class: members are
// initialized in the order of declaration.
TempFile::TempFile(const std::string& contents) : path_((dir_ / "file").string()) {
  WriteFile(path_, contents);
}

std::string ReadFile(const std::string& path) {
  return zhuvi::test::ReadFileBytes(path);
}

void WriteFile(const std::string& path, const std::string& contents) {
  zhuvi::test::WriteFileBytes(path, contents);
}

// The order is that of a session: start-up, one show, then the pairs in the order given. The shown
// answer is dropped, since only the files left in fs matter.
void WindowSession(MemoryFileSystem& fs,
                   const std::vector<std::pair<std::string, std::string>>& pairs) {
  PhraseMemory memory(fs);
  zhuvi::test::StartUpCommand(memory);
  std::string answer;
  zhuvi::test::ShowCommand(memory, answer);
  for (const auto& [program, human] : pairs) zhuvi::test::TeachCommand(memory, program, human);
}

// Stops after start-up, without the show step of WindowSession, so a test starts from files that
// no show or teach command has touched.
MemoryFileSystem NewFiles() {
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  zhuvi::test::StartUpCommand(memory);
  return fs;
}

}  // namespace zhuvi::tool::test
