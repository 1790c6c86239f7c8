// The disk on Windows: the same contracts as on Linux with the Windows calls.
//  - Names are UTF-8 and reach the system as UTF-16 (CreateFileW), so a
//    Cyrillic folder works whatever the ANSI code page.
//  - Files are always binary and read and written at an offset with
//    ReadFile/WriteFile; CR LF and 0x1A are bytes like any other.
//  - Nothing is mapped (see FileMapping).
//  - The memory's lock is a byte-range lock (LockFileEx) on zhuvi.lock,
//    shared or exclusive, waited for as on Linux (memory_lock.cpp).
//  - Durability: FlushFileBuffers, and MoveFileExW with
//    MOVEFILE_WRITE_THROUGH. Windows cannot flush a directory, so a file is
//    emptied and flushed before it is removed: should a power cut undo the
//    removal, what comes back is an empty file, never its old contents. A
//    link, or a file with other names, is not emptied: its bytes are not the
//    removed name's alone.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: the Restart Manager's header needs its types.
#include <restartmanager.h>

#include <cstring>

#include "i18n/messages.h"
#include "i18n/windows_reason.h"
#include "storage/disk_file_system.h"
#include "storage/disk_files.h"
#include "storage/memory_lock.h"
#include "storage/windows/handle.h"
#include "text/wide.h"

namespace zhuvi {

using disk::HandleOf;
using windows::Widen;

// ---------------------------------------------------------------- names

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};

bool IdOf(HANDLE h, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool AlreadyThere(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Gives up the name of the file open as handle (opened with DELETE access):
// at once where the system can (POSIX semantics, even while the file is open
// elsewhere, through another of its names say), else when the last handle
// on it closes. 0 or the Windows error.
DWORD RemoveName(HANDLE handle) {
  // FileDispositionInfoEx (Windows 10), which MinGW's headers hide behind a
  // version test that no target meets.
  constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  FILE_DISPOSITION_INFO_EX now{};
  now.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (::SetFileInformationByHandle(handle, kDispositionEx, &now, sizeof now)) return 0;
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone)
             ? 0
             : ::GetLastError();
}

// Nothing is made through a symbolic link (or another reparse point) that
// leads nowhere: its target may be anywhere, outside the memory's folder too.
IoError DanglingLinkError(const std::string& name, const char* operation) {
  return MakeIoError(name, Tr(operation),
                     Tr("a symbolic link that leads nowhere; nothing is made there"));
}

// The attributes are the name's own, not its target's.
void RefuseDanglingLink(const std::wstring& path, const std::string& name, const char* operation) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw DanglingLinkError(name, operation);
  }
}

// The data files are ordinary files: a directory of that name is refused
// before it is opened.
void RefuseDirectory(const std::string& path, const std::string& name, const char* operation) {
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw MakeIoError(name, Tr(operation),
                      Tr("not a regular file but a directory; it was neither read nor written"));
  }
}

}  // namespace

// Closed after every command: the Restart Manager names the programs that
// have the lock file open as its holders, and a handle kept would name every
// program that merely runs on the memory.
bool disk::KeepLockFileOpen() {
  return false;
}

std::string disk::FullPath(const std::string& directory) {
  const std::wstring relative = Widen(directory.empty() ? "." : directory);
  const DWORD n = ::GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  if (n == 0) return directory;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(relative.c_str(), n, full.data(), nullptr);
  full.resize(got);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return windows::Narrow(full);
}

void disk::SyncDirectoryOf(const std::string&, const std::string&) {
  // Windows has no call to flush a directory: names are made durable by
  // the file's own flush (NTFS logs them with it), by MOVEFILE_WRITE_THROUGH
  // and by emptying a file before it is removed (see Remove).
}

void disk::SyncName(const std::string& name, FilePlace& place, int fd) {
  const HANDLE held = HandleOf(fd);
  const std::string removed =
      Tr("the file was removed by another program during the command; what this command wrote to "
         "it is lost");
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(held, FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending) {
    throw MakeIoError(name, Tr("sync"), removed);
  }
  const HANDLE named = ::CreateFileW(Widen(place.path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (Missing(error)) throw MakeIoError(name, Tr("sync"), removed);
    throw disk::SystemError(name, Tr("sync"), static_cast<disk::Error>(error));
  }
  FileId heldId, namedId;
  const bool known = IdOf(held, heldId) && IdOf(named, namedId);
  const DWORD error = ::GetLastError();
  ::CloseHandle(named);
  if (!known) throw disk::SystemError(name, Tr("sync"), static_cast<disk::Error>(error));
  if (!(heldId == namedId)) {
    throw ReplacedDuringCommand(name);
  }
  place.newName = false;
}

std::string DiskFileSystem::PathOf(const std::string& name) const {
  if (directory_.empty() || directory_ == ".") return name;
  const char last = directory_.back();
  return last == '\\' || last == '/' ? directory_ + name : directory_ + "\\" + name;
}

// ---------------------------------------------------------------- lock

namespace {

// The whole range of the lock file: it stays empty, nobody reads it.
constexpr DWORD kRangeLow = MAXDWORD;
constexpr DWORD kRangeHigh = MAXDWORD;

// Which program has the lock file open, as the Restart Manager tells:
// "zhuvi-tool.exe, process 4242"; another program rather than this one (which
// has it open to wait), this one when it is the only one; empty when the
// system cannot tell.
std::string HolderOf(const std::wstring& path) {
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS) return "";
  std::string holder;
  LPCWSTR files[] = {path.c_str()};
  if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    RM_PROCESS_INFO found[16];
    UINT needed = 0;
    UINT count = 16;
    DWORD reasons = 0;
    const DWORD listed = ::RmGetList(session, &needed, &count, found, &reasons);
    if (listed == ERROR_SUCCESS || listed == ERROR_MORE_DATA) {
      UINT pick = count;
      for (UINT i = 0; i < count; ++i) {
        if (pick == count || found[i].Process.dwProcessId != ::GetCurrentProcessId()) pick = i;
        if (found[pick].Process.dwProcessId != ::GetCurrentProcessId()) break;
      }
      for (UINT i = pick; i < count && holder.empty(); ++i) {
        const DWORD pid = found[i].Process.dwProcessId;
        std::wstring program = found[i].strAppName;
        if (const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
          WCHAR image[MAX_PATH];
          DWORD length = MAX_PATH;
          if (::QueryFullProcessImageNameW(process, 0, image, &length)) {
            program.assign(image, length);
            const size_t slash = program.find_last_of(L"\\/");
            if (slash != std::wstring::npos) program.erase(0, slash + 1);
          }
          ::CloseHandle(process);
        }
        holder = program.empty()
                     ? Tr("process {pid}", {{"pid", std::to_string(pid)}})
                     : Tr("{program}, process {pid}",
                          {{"program", windows::Narrow(program)}, {"pid", std::to_string(pid)}});
      }
    }
  }
  ::RmEndSession(session);
  return holder;
}

// A byte-range lock (LockFileEx) on the whole lock file, shared or exclusive.
class RangeLockFile : public disk::LockFile {
 public:
  RangeLockFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  ~RangeLockFile() override { ::CloseHandle(handle_); }

  disk::Error TryLock(bool exclusive) override {
    OVERLAPPED from{};
    if (::LockFileEx(handle_, Flags(exclusive) | LOCKFILE_FAIL_IMMEDIATELY, 0, kRangeLow,
                     kRangeHigh, &from)) {
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return disk::kBusy;
    return static_cast<disk::Error>(error);
  }
  disk::Error Lock(bool exclusive) override {
    OVERLAPPED whole{};
    return ::LockFileEx(handle_, Flags(exclusive), 0, kRangeLow, kRangeHigh, &whole)
               ? 0
               : static_cast<disk::Error>(::GetLastError());
  }
  void Unlock() override {
    OVERLAPPED from{};
    ::UnlockFileEx(handle_, 0, kRangeLow, kRangeHigh, &from);
  }
  std::string Holder() override { return HolderOf(path_); }
  // Not shared for deletion (see OpenLockFile): the name always stands for it.
  bool StillNamed() override { return true; }

 private:
  static DWORD Flags(bool exclusive) { return exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0; }

  HANDLE handle_;
  std::wstring path_;
};

}  // namespace

std::unique_ptr<disk::LockFile> disk::OpenLockFile(const std::string& lockPath, bool exclusive) {
  const char* const name = DiskFileSystem::kLockFileName;
  const std::wstring path = Widen(lockPath);
  // Not shared for deletion: nobody removes or replaces the lock file while a
  // program has it open, so the lock always guards the name.
  constexpr DWORD kShareLock = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    // A lock file that is there, or a link to one, is opened as it is: the
    // one call of every command but the first.
    handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareLock, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || !Missing(::GetLastError())) break;
    // Made only where nothing holds the name, as the link itself: OPEN_ALWAYS
    // would follow a symbolic link that leads nowhere and make a file
    // wherever it points.
    handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareLock, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE && AlreadyThere(::GetLastError())) {
      RefuseDanglingLink(path, name, N_("create"));
      // A name that CREATE_NEW finds taken but nothing opens under, time and
      // again, leads nowhere too (Wine shows a Unix link so); once, it was
      // only made by another program meanwhile.
      if (attempt == 2) throw DanglingLinkError(name, N_("create"));
      continue;
    }
    break;
  }
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareLock, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && Missing(::GetLastError())) {
      RefuseDanglingLink(path, name, N_("create"));
      // No program can make the lock file here, nor write this folder's
      // files through it: reading needs no lock.
      if (!exclusive) return nullptr;
      throw disk::SystemError(name, Tr("create"), static_cast<disk::Error>(ERROR_ACCESS_DENIED));
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    throw disk::SystemError(name, Tr("create"), static_cast<disk::Error>(::GetLastError()));
  }
  return std::make_unique<RangeLockFile>(handle, path);
}

// ---------------------------------------------------------------- files

bool DiskFileSystem::Exists(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesW(Widen(PathOf(name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int64_t DiskFileSystem::ByteSize(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Widen(PathOf(name)).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                              data.nFileSizeLow);
}

std::unique_ptr<RecordFile> DiskFileSystem::Create(const std::string& name, int recordSize) {
  if (recordSize < 1) throw MakeIoError(name, Tr("create"), Tr("invalid record size"));
  const std::string path = PathOf(name);
  RefuseDirectory(path, name, N_("create"));
  // OPEN_ALWAYS and then emptying, as O_TRUNC does, keeps an existing file's
  // attributes and permissions; CREATE_ALWAYS would replace them.
  const HANDLE handle = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw disk::SystemError(name, Tr("create"), static_cast<disk::Error>(::GetLastError()));
  }
  // Emptied by Wrap, once it has looked at the file: one that may not be
  // written is left as it is.
  disk::FilePlace place{path, ::GetLastError() != ERROR_ALREADY_EXISTS};
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    throw MakeIoError(name, Tr("create"), Tr("no descriptor left for the file"));
  }
  return Wrap(name, recordSize, fd, N_("create"), std::move(place), Use::kEmpty);
}

std::unique_ptr<RecordFile> DiskFileSystem::CreateNew(const std::string& name, int recordSize) {
  if (recordSize < 1) throw MakeIoError(name, Tr("create"), Tr("invalid record size"));
  const std::string path = PathOf(name);
  RefuseDirectory(path, name, N_("create"));
  const std::wstring wide = Widen(path);
  for (int attempt = 0;; ++attempt) {
    // The name goes, not what it leads to: a link itself, or one name of a
    // file with several, whose other names keep it. It is not emptied first
    // as Remove empties a file of its own: its bytes may be another name's.
    const HANDLE old = ::CreateFileW(wide.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD error = old == INVALID_HANDLE_VALUE ? ::GetLastError() : RemoveName(old);
    if (old != INVALID_HANDLE_VALUE) ::CloseHandle(old);
    if (error != 0 && !Missing(error)) {
      throw disk::SystemError(name, Tr("create"), static_cast<disk::Error>(error));
    }
    // CREATE_NEW on the name itself, never through a link that was put there
    // meanwhile.
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
      if (fd < 0) {
        ::CloseHandle(handle);
        throw MakeIoError(name, Tr("create"), Tr("no descriptor left for the file"));
      }
      return Wrap(name, recordSize, fd, N_("create"), disk::FilePlace{path, true}, Use::kWrite);
    }
    // Exists: another program put something there meanwhile; it goes too.
    error = ::GetLastError();
    if (!AlreadyThere(error) || attempt == 2) {
      throw disk::SystemError(name, Tr("create"), static_cast<disk::Error>(error));
    }
  }
}

int64_t DiskFileSystem::ReadableSize(const std::string& name, int recordSize) {
  return FileSystem::ReadableSize(name, recordSize);
}

std::unique_ptr<RecordFile> DiskFileSystem::OpenWith(const std::string& name, int recordSize,
                                                     int access) {
  if (recordSize < 1) throw MakeIoError(name, Tr("open"), Tr("invalid record size"));
  const std::string path = PathOf(name);
  RefuseDirectory(path, name, N_("open"));
  const bool reading = access == O_RDONLY;
  const HANDLE handle =
      ::CreateFileW(Widen(path).c_str(), reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                    kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw disk::SystemError(name, Tr("open"), static_cast<disk::Error>(::GetLastError()));
  }
  const int fd =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | (reading ? _O_RDONLY : 0));
  if (fd < 0) {
    ::CloseHandle(handle);
    throw MakeIoError(name, Tr("open"), Tr("no descriptor left for the file"));
  }
  return Wrap(name, recordSize, fd, N_("open"), disk::FilePlace{path, false},
              reading ? Use::kRead : Use::kWrite);
}

void DiskFileSystem::Replace(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(Widen(PathOf(from)).c_str(), Widen(PathOf(to)).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw disk::SystemError(from, Tr("rename to {name}", {{"name", to}}),
                            static_cast<disk::Error>(::GetLastError()));
  }
}

void DiskFileSystem::Remove(const std::string& name) {
  // The name itself is opened: a link, not what it leads to.
  const HANDLE handle =
      ::CreateFileW(Widen(PathOf(name)).c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (Missing(error)) return;
    throw disk::SystemError(name, Tr("remove"), static_cast<disk::Error>(error));
  }
  // Emptied only when its bytes are this name's alone: a link, or one name
  // of a file with several, leaves the file to the others as it is.
  BY_HANDLE_FILE_INFORMATION info{};
  const bool own = ::GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks == 1 &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  FILE_END_OF_FILE_INFO empty{};
  DWORD error = 0;
  if (own && (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty) ||
              !::FlushFileBuffers(handle))) {
    error = ::GetLastError();
  }
  if (error == 0) error = RemoveName(handle);
  if (!::CloseHandle(handle) && error == 0) error = ::GetLastError();
  if (error != 0) throw disk::SystemError(name, Tr("remove"), static_cast<disk::Error>(error));
}

std::unique_ptr<RecordFile> DiskFileSystem::Wrap(const std::string& name, int recordSize, int fd,
                                                 const char* operation, disk::FilePlace place,
                                                 Use use) {
  const HANDLE handle = HandleOf(fd);
  // Checked on what was opened: a device or a pipe is not a data file.
  const DWORD type = ::GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  const DWORD error = ::GetLastError();
  if (type != FILE_TYPE_DISK || (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
    ::_close(fd);
    throw MakeIoError(
        name, Tr(operation),
        type == FILE_TYPE_CHAR
            ? Tr("not a regular file but a character device; it was neither read nor written")
        : type == FILE_TYPE_PIPE
            ? Tr("not a regular file but a named pipe; it was neither read nor written")
        : known ? Tr("not a regular file but a directory; it was neither read nor written")
                : Tr("not a regular file; it was neither read nor written"));
  }
  if (!known) {
    ::_close(fd);
    throw disk::SystemError(name, Tr(operation), static_cast<disk::Error>(error));
  }
  if (use != Use::kRead && info.nNumberOfLinks > 1) {
    ::_close(fd);
    throw MakeIoError(name, Tr(operation), HardLinkReason());
  }
  int64_t bytes =
      (static_cast<int64_t>(info.nFileSizeHigh) << 32) | static_cast<int64_t>(info.nFileSizeLow);
  if (use == Use::kEmpty && bytes > 0) {
    FILE_END_OF_FILE_INFO empty{};
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
      const DWORD failed = ::GetLastError();
      ::_close(fd);
      throw disk::SystemError(name, Tr(operation), static_cast<disk::Error>(failed));
    }
    bytes = 0;
  }
  if (options_.mode == DiskMode::kLiteral) {
    return disk::MakeLiteralFile(name, std::move(place), recordSize, fd);
  }
  return disk::MakeBufferedFile(name, std::move(place), recordSize, fd, bytes, nullptr, options_);
}

}  // namespace zhuvi
