#include "tool_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cp1251.h"
#include "zhuvi_tool.h"

namespace zhuvi::tool::test {
namespace {

std::string UniqueName(const char* kind) {
  static std::atomic<int> counter{0};
  return (std::filesystem::temp_directory_path() /
          ("zhuvi-tool-test-" + std::string(kind) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++)))
      .string();
}

}  // namespace

std::string U(const std::string& cp1251) {
  return Cp1251ToUtf8(cp1251);
}

Result Tool(MemoryFileSystem& fs, const std::vector<std::string>& args, const std::string& input,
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TempFile::TempFile(const std::string& contents) : path_(UniqueName("file")) {
  WriteFile(path_, contents);
}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

TempDir::TempDir() : path_(UniqueName("dir")) {
  std::filesystem::create_directory(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  const std::string path = path_ + "/" + name;
  return std::filesystem::exists(path) ? ReadFile(path) : std::string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WindowSession(MemoryFileSystem& fs,
                   const std::vector<std::pair<std::string, std::string>>& pairs) {
  PhraseMemory memory(fs);
  memory.CreateMissingFiles();
  std::string answer;
  zhuvi::test::ShowCommand(memory, answer);
  for (const auto& [program, human] : pairs) zhuvi::test::TeachCommand(memory, program, human);
}

MemoryFileSystem NewFiles() {
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  memory.CreateMissingFiles();
  return fs;
}

}  // namespace zhuvi::tool::test
