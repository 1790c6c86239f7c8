// Files on disk, named relative to a directory.
#pragma once

#include <string>

#include "file_system.h"

namespace zhuvi {

class DiskFileSystem : public FileSystem {
 public:
  // Names are resolved against directory; "" or "." is the working directory.
  explicit DiskFileSystem(std::string directory = "");

  bool Exists(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;

 private:
  std::string PathOf(const std::string& name) const;
  std::string directory_;
};

}  // namespace zhuvi
