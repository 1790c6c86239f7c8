#include "disk_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zhuvi {
namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

class DiskFile : public RecordFile {
 public:
  DiskFile(std::string name, int recordSize, int fd)
      : name_(std::move(name)), recordSize_(recordSize), fd_(fd) {}
  ~DiskFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  const std::string& Name() const override { return name_; }
  int RecordSize() const override { return recordSize_; }

  int64_t Size() override {
    CheckOpen("size");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw MakeIoError(name_, "size", Reason(errno));
    return static_cast<int64_t>(st.st_size) / recordSize_;
  }
  int64_t Position() override {
    CheckOpen("position");
    return position_;
  }
  void Seek(int64_t n) override {
    CheckOpen("seek");
    const int64_t size = Size();
    if (n < 0 || n > size) {
      throw MakeIoError(name_, "seek to record " + std::to_string(n),
                        "beyond the end of the file (" + std::to_string(size) + " records)");
    }
    position_ = n;
  }
  void Read(void* record) override {
    CheckOpen("read");
    const std::string what = "read record " + std::to_string(position_);
    const ssize_t got = ::pread(fd_, record, recordSize_, Offset());
    if (got < 0) throw MakeIoError(name_, what, Reason(errno));
    if (got != recordSize_) throw MakeIoError(name_, what, "unexpected end of file");
    ++position_;
  }
  void Write(const void* record) override {
    CheckOpen("write");
    const ssize_t put = ::pwrite(fd_, record, recordSize_, Offset());
    if (put < 0)
      throw MakeIoError(name_, "write record " + std::to_string(position_), Reason(errno));
    if (put != recordSize_) {
      throw MakeIoError(name_, "write record " + std::to_string(position_), "short write");
    }
    ++position_;
  }
  void Truncate() override {
    CheckOpen("truncate");
    if (::ftruncate(fd_, Offset()) != 0) {
      throw MakeIoError(name_, "truncate at record " + std::to_string(position_), Reason(errno));
    }
  }
  void Close() override {
    CheckOpen("close");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw MakeIoError(name_, "close", Reason(errno));
  }

 private:
  off_t Offset() const { return static_cast<off_t>(position_) * recordSize_; }
  void CheckOpen(const char* operation) const {
    if (fd_ < 0) throw MakeIoError(name_, operation, "file is not open");
  }

  std::string name_;
  int recordSize_;
  int fd_;
  int64_t position_ = 0;
};

}  // namespace

DiskFileSystem::DiskFileSystem(std::string directory) : directory_(std::move(directory)) {}

std::string DiskFileSystem::PathOf(const std::string& name) const {
  if (directory_.empty() || directory_ == ".") return name;
  return directory_ + "/" + name;
}

bool DiskFileSystem::Exists(const std::string& name) {
  struct stat st {};
  return ::stat(PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<RecordFile> DiskFileSystem::Create(const std::string& name, int recordSize) {
  const int fd = ::open(PathOf(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw MakeIoError(name, "create", Reason(errno));
  return std::make_unique<DiskFile>(name, recordSize, fd);
}

std::unique_ptr<RecordFile> DiskFileSystem::Open(const std::string& name, int recordSize) {
  const int fd = ::open(PathOf(name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw MakeIoError(name, "open", Reason(errno));
  return std::make_unique<DiskFile>(name, recordSize, fd);
}

}  // namespace zhuvi
