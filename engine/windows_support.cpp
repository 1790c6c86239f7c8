/*
 * Turns text between UTF-8, used by the rest of the program, and the UTF-16 that the wide Windows
 * calls take, and builds error texts and the memory's folder on top of that. Paths and system
 * messages arrive as UTF-16 and are narrowed before they are returned. The choice of data folder
 * starts from the program's own folder and falls back to the user's profile. Nothing here keeps
 * state between calls.
 */
#ifdef _WIN32
#include "windows_support.h"

#include <shlobj.h>
#include <windows.h>

#include <vector>

#include "messages.h"

namespace zhuvi::windows {

std::wstring Widen(const std::string& utf8) {
  // The conversion call rejects a length of zero, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call only measures. The length is passed explicitly, so n counts no terminating zero
  // and the string gets exactly n units.
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), n,
                        nullptr, nullptr);
  return narrow;
}

namespace {

// The system's text for code in a language (0: the system's own choice:
// the thread's, the user's, the system's, English); false when it has none.
bool FormatReason(unsigned long code, DWORD language, std::wstring& text) {
  // With ALLOCATE_BUFFER the system stores its own allocation in this pointer, hence the cast
  // below; LocalFree must release it once the text is copied.
  wchar_t* buffer = nullptr;
  if (::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0,
                       nullptr) == 0) {
    return false;
  }
  text = buffer;
  ::LocalFree(buffer);
  return true;
}

}  // namespace

std::string Reason(unsigned long code) {
  const std::string& language = MessageLanguage();
  const WORD primary = language == "ru"   ? LANG_RUSSIAN
                       : language == "uk" ? LANG_UKRAINIAN
                                          : LANG_ENGLISH;
  std::wstring wide;
  // A Windows without that language's texts (ERROR_RESOURCE_LANG_NOT_FOUND)
  // has its own language's: better than none.
  if (!FormatReason(code, MAKELANGID(primary, SUBLANG_DEFAULT), wide) &&
      !FormatReason(code, 0, wide)) {
    return Tr("Windows error {code}", {{"code", std::to_string(code)}});
  }
  // The system's texts end in a full stop and CR LF; the messages go on after them.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.')) {
    wide.pop_back();
  }
  return Tr("{reason} (Windows error {code})",
            {{"reason", Narrow(wide)}, {"code", std::to_string(code)}});
}

std::string ProgramDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result that fills the buffer means the path was cut short, so the size doubles (260, 520,
    // ...) until there is room to spare.
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      const size_t slash = path.find_last_of(L"\\/");
      // The slash is dropped: C:\Tools\a.exe gives C:\Tools, and callers add their own separator.
      return slash == std::wstring::npos ? std::string(".") : Narrow(path.substr(0, slash));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string DataDirectory() {
  const std::string program = ProgramDirectory();
  // With an empty folder the test below would look in the root of the current drive.
  if (!program.empty()) {
    const DWORD attributes = ::GetFileAttributesW(Widen(program + "\\arx.pas").c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return program;
    }
  }
  wchar_t* roaming = nullptr;
  // The shell's buffer has to be freed even when the call fails.
  if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming) != S_OK) {
    ::CoTaskMemFree(roaming);
    return {};
  }
  std::wstring folder = roaming;
  ::CoTaskMemFree(roaming);
  // The folder is only named here, not created. Its name is spelled as UTF-8 bytes, so the
  // compiler's source character set cannot change it.
  return Narrow(folder) + "\\\xD0\x96\xD0\xA3\xD0\x92\xD0\x98";  // ЖУВИ
}

}  // namespace zhuvi::windows
#endif
