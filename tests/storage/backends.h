// The file systems that the contract tests run against, each in a fresh
// place, with a view of their files from outside.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "storage/disk_file_system.h"
#include "storage/file_system.h"
#include "support/test_support.h"
#include "testing/memory_file_system.h"

namespace zhuvi::test {

// One implementation of FileSystem with its own files.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual FileSystem& Fs() = 0;
  virtual bool OnDisk() const = 0;
  // The file's bytes as stored (not through Fs()), and setting them.
  virtual std::string Stored(const std::string& name) = 0;
  virtual void Store(const std::string& name, const std::string& bytes) = 0;
};

struct BackendKind {
  std::string name;
  std::function<std::unique_ptr<Backend>()> make;
};
inline void PrintTo(const BackendKind& kind, std::ostream* out) {
  *out << kind.name;
}

std::unique_ptr<Backend> MakeMemoryBackend();
std::unique_ptr<Backend> MakeDiskBackend(const DiskOptions& options);

// Memory (AllBackends only); disk buffered as the program uses it; buffered
// with two pages, with and without a mapping (every load, eviction and
// write-back path); buffered, its file mapped anew at every open; disk
// literal.
std::vector<BackendKind> AllBackends();
std::vector<BackendKind> DiskBackends();

}  // namespace zhuvi::test
