// Windows maps no file: a mapping there cannot reach past the file's end and
// keeps the file from being cut, so buffered files read with read calls into
// their pages.
#include "storage/file_mapping.h"

namespace zhuvi::disk {

FileMapping::~FileMapping() = default;

bool FileMapping::Cover(int, int64_t) {
  return false;
}

}  // namespace zhuvi::disk
