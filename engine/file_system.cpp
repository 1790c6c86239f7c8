/*
 * Builds the translated texts of the engine's I/O errors; the functions return the error or text
 * and leave the throwing to the caller.
 */
#include "file_system.h"

#include "messages.h"

namespace zhuvi {

IoError MakeIoError(const std::string& file, const std::string& operation,
                    const std::string& reason) {
  return IoError(Tr("{file}: {operation}: {reason}",
                    {{"file", file}, {"operation", operation}, {"reason", reason}}));
}

std::string BeyondTheEnd(int64_t records) {
  return TrN("beyond the end of the file ({n} record)", "beyond the end of the file ({n} records)",
             records);
}

// The reason grows in steps, each a whole sentence for the translator: first with or without the
// directory, then the holder in parentheses if known, last the advice to try again.
IoError MemoryInUseError(const std::string& where, const std::string& holder) {
  std::string reason = where.empty() ? Tr("the memory is in use by another program")
                                     : Tr("the memory in {directory} is in use by another program",
                                          {{"directory", where}});
  if (!holder.empty()) reason = Tr("{reason} ({holder})", {{"reason", reason}, {"holder", holder}});
  return MakeIoError(
      "arx.pas", Tr("lock"),
      Tr("{reason}; nothing was changed, try again once it has finished", {{"reason", reason}}));
}

}  // namespace zhuvi
