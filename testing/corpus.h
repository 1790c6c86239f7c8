// The Russian corpus (data/corpus/ru-fortunes.txt under the data directory the
// build names): real phrases for the tests and the benchmarks, read in one
// place so that all of them teach the same lines.
#pragma once

#include <string>
#include <vector>

namespace zhuvi::test {

// The corpus file's path.
std::string CorpusPath();

// Its lines in Windows-1251, in order, without line ends or empty lines;
// read on first use. std::runtime_error when the file cannot be read.
const std::vector<std::string>& CorpusLines();

}  // namespace zhuvi::test
