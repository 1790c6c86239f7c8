// Makes a demonstration memory for screenshots: teaches ЖУВИ the first
// exchanges of a corpus (one UTF-8 phrase per line, taken in pairs), then one
// exchange whose human phrase is the corpus's first line, so that the window
// opens with an answer in front of the user.
//
// Usage: zhuvi_demo_data DIRECTORY CORPUS [EXCHANGES]
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands/window_commands.h"
#include "memory/phrase_memory.h"
#include "storage/disk_file_system.h"
#include "text/cp1251.h"

int main(int argc, char* argv[]) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: zhuvi_demo_data DIRECTORY CORPUS [EXCHANGES]\n";
    return 2;
  }
  const int exchanges = argc == 4 ? std::atoi(argv[3]) : 30;
  std::ifstream corpus(argv[2]);
  std::vector<std::string> lines;
  for (std::string line;
       lines.size() < 2 * static_cast<size_t>(exchanges) + 1 && std::getline(corpus, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  if (exchanges < 1 || lines.size() < 2 * static_cast<size_t>(exchanges) + 1) {
    std::cerr << "zhuvi_demo_data: the corpus has too few lines\n";
    return 2;
  }
  // The program's start-up and Esc after Esc, as the window runs them.
  zhuvi::DiskFileSystem files(argv[1]);
  zhuvi::PhraseMemory memory(files);
  zhuvi::ScreenModel screen;
  zhuvi::WindowCommands commands(memory, screen);
  auto fail = [](const std::string& why) {
    std::cerr << "zhuvi_demo_data: " << why << '\n';
    return 1;
  };
  if (zhuvi::PrepareDataFiles(memory, screen).Failed()) return fail(screen.Errors().back());
  for (int i = 0; i <= exchanges; ++i) {
    const std::string& program = lines[2 * i];
    const std::string& human = i < exchanges ? lines[2 * i + 1] : lines[0];
    const zhuvi::KeyOutcome key = commands.KeyRelease(
        zhuvi::kVkEscape, zhuvi::Utf8ToCp1251(program), zhuvi::Utf8ToCp1251(human));
    if (key.Failed()) return fail(key.message);
    if (key.path == zhuvi::KeyPath::kSizeLimit) return fail("the archive is full");
  }
  return 0;
}
