// The two kinds of open disk file behind DiskFileSystem, shared by the
// back-ends, and what they ask of a back-end besides the descriptor calls
// (descriptor.h) and the mapping (file_mapping.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/descriptor.h"
#include "storage/disk_file_system.h"
#include "storage/file_mapping.h"

namespace zhuvi::disk {

// Where an open file lives, for Sync: the path that is checked to still name
// the open file, and whether the name is new, so that its directory must be
// synced as well.
struct FilePlace {
  std::string path;
  bool newName = false;
};

// The end of a file's Sync, once its bytes are on disk: checks that the path
// still names the file behind fd (the writes to a file that another program
// has replaced or removed meanwhile would be lost in silence) and, the first
// time for a new name, syncs its directory. Throws IoError naming name.
void SyncName(const std::string& name, FilePlace& place, int fd);

// The failure of a Sync whose path names another file than the open one now.
IoError ReplacedDuringCommand(const std::string& name);

// Syncs the directory that holds path, so that a name made, changed or
// removed there survives a power cut. Throws IoError naming name.
void SyncDirectoryOf(const std::string& path, const std::string& name);

// Both take over fd, open for reading and writing. bytes is the file's size.
std::unique_ptr<RecordFile> MakeBufferedFile(std::string name, FilePlace place, int recordSize,
                                             int fd, int64_t bytes,
                                             std::shared_ptr<FileMapping> mapping,
                                             const DiskOptions& options);
std::unique_ptr<RecordFile> MakeLiteralFile(std::string name, FilePlace place, int recordSize,
                                            int fd);

}  // namespace zhuvi::disk
