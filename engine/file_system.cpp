#include "file_system.h"

namespace zhuvi {

IoError MakeIoError(const std::string& file, const std::string& operation,
                    const std::string& reason) {
  return IoError(file + ": " + operation + ": " + reason);
}

IoError MemoryInUseError(const std::string& where, const std::string& holder) {
  return MakeIoError("arx.pas", "lock",
                     "the memory" + (where.empty() ? "" : " in " + where) +
                         " is in use by another program" +
                         (holder.empty() ? "" : " (" + holder + ")") +
                         "; nothing was changed, try again once it has finished");
}

}  // namespace zhuvi
