// The system's reasons on Windows: its own codes in its own words, and the
// C runtime's errno values in glibc's, as on Linux.
#include "i18n/windows_reason.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "i18n/messages.h"
#include "text/wide.h"

namespace zhuvi::windows {

namespace {

// The system's text for code in a language (0: the system's own choice:
// the thread's, the user's, the system's, English); false when it has none.
bool FormatReason(unsigned long code, DWORD language, std::wstring& text) {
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

}  // namespace zhuvi::windows

namespace zhuvi {

namespace {

// The C runtime's errno values that files and streams meet, in glibc's words,
// so that a reason reads as on Linux and the catalog translates it (the C
// runtime's own texts are English only).
struct ErrnoText {
  int err;
  const char* text;
};
constexpr ErrnoText kErrnoTexts[] = {
    {EPERM, N_("Operation not permitted")},
    {ENOENT, N_("No such file or directory")},
    {EINTR, N_("Interrupted system call")},
    {EIO, N_("Input/output error")},
    {EBADF, N_("Bad file descriptor")},
    {EAGAIN, N_("Resource temporarily unavailable")},
    {ENOMEM, N_("Cannot allocate memory")},
    {EACCES, N_("Permission denied")},
    {EBUSY, N_("Device or resource busy")},
    {EEXIST, N_("File exists")},
    {EXDEV, N_("Invalid cross-device link")},
    {ENODEV, N_("No such device")},
    {ENOTDIR, N_("Not a directory")},
    {EISDIR, N_("Is a directory")},
    {EINVAL, N_("Invalid argument")},
    {ENFILE, N_("Too many open files in system")},
    {EMFILE, N_("Too many open files")},
    {EFBIG, N_("File too large")},
    {ENOSPC, N_("No space left on device")},
    {ESPIPE, N_("Illegal seek")},
    {EROFS, N_("Read-only file system")},
    {EPIPE, N_("Broken pipe")},
    {ENAMETOOLONG, N_("File name too long")},
    {ENOTEMPTY, N_("Directory not empty")},
    {EILSEQ, N_("Invalid or incomplete multibyte or wide character")},
};

}  // namespace

std::string SystemReason(int err) {
  for (const ErrnoText& known : kErrnoTexts) {
    if (known.err == err) return Tr(known.text);
  }
  const char* english = std::strerror(err);
  if (!english || std::strncmp(english, "Unknown error", 13) == 0) {
    return Tr("error {code}", {{"code", std::to_string(err)}});
  }
  return english;
}

std::string SystemReason(const std::error_code& error) {
  // The standard library gives Windows' own codes in the system category.
  if (error.category() == std::system_category()) {
    return windows::Reason(static_cast<unsigned long>(error.value()));
  }
  return SystemReason(error.value());
}

}  // namespace zhuvi
