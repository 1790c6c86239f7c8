#include "file_system.h"

namespace zhuvi {

IoError MakeIoError(const std::string& file, const std::string& operation,
                    const std::string& reason) {
  return IoError(file + ": " + operation + ": " + reason);
}

}  // namespace zhuvi
