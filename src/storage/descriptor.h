// The calls that the shared disk files (buffered_file.cpp, literal_file.cpp)
// make on an open file's descriptor. Each back-end makes them with its own
// system's calls: posix/descriptor.cpp, windows/descriptor.cpp. A descriptor
// is the C runtime's (on Windows one made with _open_osfhandle).
//
// A call that fails returns the system's code for why: errno on POSIX,
// GetLastError() on Windows. Only Reason and Interrupted tell what it means.
// A call that does what it says returns 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/file_system.h"

namespace zhuvi::disk {

// Why a call failed, in the system's own numbers; 0: it did not.
using Error = int;

// The system's text for error, in the language of the messages.
std::string Reason(Error error);

// What the person can do about error, as far as its kind tells: a full disk,
// a refused right, a file that another program holds.
Remedy RemedyOf(Error error);

// The failure of a call on file that the system refused with error.
IoError SystemError(const std::string& file, const std::string& operation, Error error);

// Whether the call was cut short by a signal and may simply be made again.
bool Interrupted(Error error);

namespace sys {

// Read and Write move up to n bytes at the descriptor's offset and move it
// on; done tells how many (a Read of none: the end of the file).
Error Read(int fd, void* to, size_t n, size_t& done);
Error Write(int fd, const void* from, size_t n, size_t& done);
// Moves the descriptor's offset to byte at.
Error MoveTo(int fd, int64_t at);

// As Read and Write, at byte at, the descriptor's offset left as it is.
Error ReadAt(int fd, void* to, size_t n, int64_t at, size_t& done);
Error WriteAt(int fd, const void* from, size_t n, int64_t at, size_t& done);

// One run of bytes of a gathered write.
struct Piece {
  const void* data;
  size_t size;
};
// Writes the pieces one after another from byte at on, in one call where
// the system can. As any write it may stop short, inside a piece too.
Error WriteAtGathered(int fd, const Piece* pieces, int count, int64_t at, size_t& done);

// Cuts or extends the file to length bytes.
Error Truncate(int fd, int64_t length);
// Returns once the file's bytes are on the disk.
Error SyncData(int fd);
// Closes the descriptor, whether or not it fails.
Error Close(int fd);
// The file's length in bytes.
Error FileBytes(int fd, int64_t& bytes);

}  // namespace sys
}  // namespace zhuvi::disk
