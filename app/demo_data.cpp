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

#include "cp1251.h"
#include "disk_file_system.h"
#include "engine_state.h"
#include "phrase_memory.h"

namespace {

// The Esc sequence of the window, on its own.
void Teach(zhuvi::PhraseMemory& memory, const std::string& program, const std::string& human) {
  zhuvi::FilesScope files(memory);
  memory.OpenArchive();
  memory.OpenIndex();
  memory.Teach(zhuvi::Utf8ToCp1251(program), zhuvi::Utf8ToCp1251(human));
  memory.CloseArchive();
  memory.CloseIndex();
}

}  // namespace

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
  try {
    zhuvi::DiskFileSystem files(argv[1]);
    zhuvi::PhraseMemory memory(files);
    memory.CreateMissingFiles();
    for (int i = 0; i < exchanges; ++i) Teach(memory, lines[2 * i], lines[2 * i + 1]);
    Teach(memory, lines[2 * exchanges], lines[0]);
  } catch (const std::exception& error) {
    std::cerr << "zhuvi_demo_data: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
