/*
 * Loads a UTF-8 text file once and shares its converted lines by reference with every caller.
 */
#include "testing/corpus.h"

#include <fstream>
#include <stdexcept>

#include "text/cp1251.h"

namespace zhuvi::test {

std::string CorpusPath() {
  return std::string(ZHUVI_DATA_DIR) + "/corpus/ru-fortunes.txt";
}

const std::vector<std::string>& CorpusLines() {
  static const std::vector<std::string> lines = [] {
    const std::string path = CorpusPath();
    // Binary mode leaves line ends alone on every platform; the CR of a CR LF is dropped below.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) out.push_back(Utf8ToCp1251(line));
    }
    return out;
  }();
  return lines;
}

}  // namespace zhuvi::test
