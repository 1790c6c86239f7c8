// What both disk back-ends share; each of posix/ and windows/ gives the rest.
#include "storage/disk_file_system.h"

#include <fcntl.h>

#include <utility>

#include "i18n/messages.h"
#include "storage/descriptor.h"
#include "storage/disk_files.h"

namespace zhuvi {

DiskFileSystem::DiskFileSystem(std::string directory, DiskMode mode)
    : directory_(std::move(directory)) {
  options_.mode = mode;
}

DiskFileSystem::DiskFileSystem(std::string directory, const DiskOptions& options)
    : directory_(std::move(directory)), options_(options) {}

std::unique_ptr<RecordFile> DiskFileSystem::Open(const std::string& name, int recordSize) {
  return OpenWith(name, recordSize, O_RDWR);
}

std::unique_ptr<RecordFile> DiskFileSystem::OpenForReading(const std::string& name,
                                                           int recordSize) {
  return OpenWith(name, recordSize, O_RDONLY);
}

std::unique_ptr<RecordFile> DiskFileSystem::OpenOwn(const std::string& name, int recordSize) {
#ifdef O_NOFOLLOW
  return OpenWith(name, recordSize, O_RDWR | O_NOFOLLOW);
#else
  // Windows: a symbolic link takes a privilege to make, and the other names
  // of a file (hard links) are refused as Open refuses them.
  return OpenWith(name, recordSize, O_RDWR);
#endif
}

IoError disk::ReplacedDuringCommand(const std::string& name) {
  return MakeIoError(name, Tr("sync"),
                     Tr("the file was replaced by another program during the command; what this "
                        "command wrote to it is lost"));
}

IoError disk::SystemError(const std::string& file, const std::string& operation, Error error) {
  return MakeIoError(file, operation, Reason(error), RemedyOf(error));
}

}  // namespace zhuvi
