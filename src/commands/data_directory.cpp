/*
 * Works out the folder afresh at each call, by one of two DataDirectory bodies chosen at compile
 * time; on Windows the program's own folder is probed first and application data is asked for only
 * when that probe fails.
 */
#include "commands/data_directory.h"

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>

#include <vector>

#include "text/wide.h"
#else
#include <cstdlib>
#endif

namespace zhuvi {

#ifdef _WIN32

namespace {

// The folder that holds this program's .exe, UTF-8.
std::string ProgramDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a whole
    // path; otherwise the buffer doubles, 260 to 520 and on.
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      const size_t slash = path.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::string(".")
                                         : windows::Narrow(path.substr(0, slash));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string DataDirectory() {
  const std::string program = ProgramDirectory();
  if (!program.empty()) {
    const DWORD attributes = ::GetFileAttributesW(windows::Widen(program + "\\arx.pas").c_str());
    // A directory named arx.pas does not count as a memory.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return program;
    }
  }
  wchar_t* roaming = nullptr;
  // The string must be freed by the caller even when the call fails; freeing null does nothing.
  if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming) != S_OK) {
    ::CoTaskMemFree(roaming);
    return {};
  }
  std::wstring folder = roaming;
  ::CoTaskMemFree(roaming);
  return windows::Narrow(folder) + "\\\xD0\x96\xD0\xA3\xD0\x92\xD0\x98";  // ЖУВИ
}

#else

std::string DataDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An empty variable counts as unset, or the result would be /zhuvi at the root.
  if (data && *data) return std::string(data) + "/zhuvi";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + "/.local/share/zhuvi";
}

#endif

}  // namespace zhuvi
