/*
 * Gives file system tests one Backend interface over a file system in memory or in a temporary
 * directory on disk. A test works through Fs(), while Stored and Store reach the bytes behind it:
 * on disk they go to the real files and bypass the file system under test. The lists at the end
 * pair a name with a function that makes a fresh backend, so tests run from them share no files.
 */
#include "backends.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zhuvi::test {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's, so it needs this writable string, which
  // afterwards holds the real path.
  std::string name = (std::filesystem::temp_directory_path() / "zhuvi-fs-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make " + name);
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away the owner's rights to the directory, and without them its entries
  // could not be removed. Errors go to a code because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // For an empty file this sets the fail bit of out, which is not checked, so the result is an
  // empty string and not an error.
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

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
  explicit DiskBackend(const DiskOptions& options) : fs_(dir_.Path().string(), options) {}
  FileSystem& Fs() override { return fs_; }
  bool OnDisk() const override { return true; }
  std::string Stored(const std::string& name) override { return ReadFileBytes(dir_.Path() / name); }
  void Store(const std::string& name, const std::string& bytes) override {
    WriteFileBytes(dir_.Path() / name, bytes);
  }

 private:
  // Must stay declared before fs_: members are built in this order, and fs_ takes its path from
  // the directory. In destruction fs_ goes first, while the directory still exists.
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

// Two pages is a small limit, meant to be exceeded by little data. The lambdas capture their
// options by copy because the locals are gone when a backend is made.
std::vector<BackendKind> DiskBackends() {
  DiskOptions literal;
  literal.mode = DiskMode::Literal;
  DiskOptions tight;
  tight.pageLimit = 2;
  tight.mapping = false;
  DiskOptions small;
  small.pageLimit = 2;
  DiskOptions unkept;
  unkept.keepMappings = false;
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
  for (auto& kind : DiskBackends()) all.push_back(std::move(kind));
  return all;
}

}  // namespace zhuvi::test
