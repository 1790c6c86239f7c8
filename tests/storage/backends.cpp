/*
 * Pairs each file system under test with a way to its stored bytes that goes around it: the memory
 * one through its own Contents and SetContents, the disk one through plain file reads and writes
 * in a temporary folder. The lists hold factories rather than finished backends, so a test that
 * calls make() starts on files of its own.
 */
#include "backends.h"

namespace zhuvi::test {

namespace {

class MemoryBackend : public Backend {
 public:
  FileSystem& Fs() override { return fs_; }
  bool OnDisk() const override { return false; }
  std::string Stored(const std::string& name) override { return fs_.Contents(name); }
  void Store(const std::string& name, const std::string& bytes) override {
    fs_.SetContents(name, bytes);
  }

 private:
  MemoryFileSystem fs_;
};

class DiskBackend : public Backend {
 public:
  explicit DiskBackend(const DiskOptions& options) : fs_(dir_.Path(), options) {}
  FileSystem& Fs() override { return fs_; }
  bool OnDisk() const override { return true; }
  std::string Stored(const std::string& name) override { return ReadFileBytes(dir_ / name); }
  void Store(const std::string& name, const std::string& bytes) override {
    WriteFileBytes(dir_ / name, bytes);
  }

 private:
  // Must stay declared before fs_, which takes its path from it while being built; on destruction
  // fs_ then goes first, while the folder is still there.
  TempDir dir_;
  DiskFileSystem fs_;
};

}  // namespace

std::unique_ptr<Backend> MakeMemoryBackend() {
  return std::make_unique<MemoryBackend>();
}

std::unique_ptr<Backend> MakeDiskBackend(const DiskOptions& options) {
  return std::make_unique<DiskBackend>(options);
}

std::vector<BackendKind> DiskBackends() {
  DiskOptions literal;
  literal.mode = DiskMode::kLiteral;
  DiskOptions tight;
  tight.pageLimit = 2;
  tight.mapping = false;
  DiskOptions small;
  small.pageLimit = 2;
  DiskOptions unkept;
  unkept.keepMappings = false;
  // The options are captured by value because the factories outlive these locals.
  return {
      {"Buffered", [] { return MakeDiskBackend(DiskOptions{}); }},
      {"BufferedTwoPages", [small] { return MakeDiskBackend(small); }},
      {"BufferedTwoPagesNoMapping", [tight] { return MakeDiskBackend(tight); }},
      {"BufferedMappingPerOpen", [unkept] { return MakeDiskBackend(unkept); }},
      {"Literal", [literal] { return MakeDiskBackend(literal); }},
  };
}

std::vector<BackendKind> AllBackends() {
  std::vector<BackendKind> all{{"Memory", [] { return MakeMemoryBackend(); }}};
  // The returned vector lives until the loop ends, so its kinds can be moved out.
  for (auto& kind : DiskBackends()) all.push_back(std::move(kind));
  return all;
}

}  // namespace zhuvi::test
