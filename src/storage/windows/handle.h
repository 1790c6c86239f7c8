// The Windows handle behind a C runtime descriptor of an open file.
#pragma once

#include <io.h>
#include <windows.h>

namespace zhuvi::disk {

inline HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace zhuvi::disk
