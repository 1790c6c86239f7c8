#include "ui/command_line.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "commands/data_directory.h"
#include "i18n/messages.h"
#include "storage/disk_file_system.h"
#include "ui/memory_wait.h"
#include "ui/startup.h"
#include "ui/toolkit.h"
#include "version.h"

#ifdef _WIN32
#include <windows.h>

#include <QMessageBox>

#include "i18n/windows_reason.h"
#include "text/wide.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>
#endif

namespace zhuvi {
namespace {

// --- Making a folder, with the system's own reason when it cannot be. ---

enum class Kind { kNothing, kFolder, kOther };

#ifdef _WIN32

using SystemError = unsigned long;
constexpr const char* kSeparators = "\\/";

SystemError MakeOne(const std::string& path) {
  return ::CreateDirectoryW(windows::Widen(path).c_str(), nullptr) ? 0 : ::GetLastError();
}
bool AlreadyThere(SystemError error) {
  return error == ERROR_ALREADY_EXISTS;
}
bool ParentMissing(SystemError error) {
  return error == ERROR_PATH_NOT_FOUND;
}
Kind KindOf(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(windows::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kNothing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kFolder : Kind::kOther;
}
std::string ReasonOf(SystemError error) {
  return windows::Reason(error);
}

#else

using SystemError = int;
constexpr const char* kSeparators = "/";

SystemError MakeOne(const std::string& path) {
  // As mkdir -p: what the user's umask leaves of rwx for all.
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}
bool AlreadyThere(SystemError error) {
  return error == EEXIST;
}
bool ParentMissing(SystemError error) {
  return error == ENOENT || error == ENOTDIR;
}
Kind KindOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return Kind::kNothing;
  return S_ISDIR(status.st_mode) ? Kind::kFolder : Kind::kOther;
}
std::string ReasonOf(SystemError error) {
  return SystemReason(error);
}

#endif

// The folder that holds path; empty for a root ("/", "C:\").
std::string ParentOf(const std::string& path) {
  const size_t separator = path.find_last_of(kSeparators);
  if (separator == std::string::npos) return {};
  std::string parent = path.substr(0, separator);
  if (parent.empty() || parent.back() == ':') parent += path[separator];
  return parent == path ? std::string() : parent;
}

enum class Made { kFolder, kNotAFolder, kNoParent, kFailed };

struct Outcome {
  Made made = Made::kFolder;
  // The name that stands in the way: the folder itself or one it lies in.
  std::string where;
  std::string reason;
};

// path as a folder: there already or made now, with the folders it lies in
// when withParents.
Outcome MakeFolder(const std::string& path, bool withParents) {
  SystemError error = MakeOne(path);
  if (error == 0) return {};
  if (AlreadyThere(error)) {
    const Kind kind = KindOf(path);
    if (kind == Kind::kFolder) return {};
    if (kind == Kind::kOther) return {Made::kNotAFolder, path, {}};
  } else if (ParentMissing(error)) {
    const std::string parent = ParentOf(path);
    const Kind kind = parent.empty() ? Kind::kFolder : KindOf(parent);
    if (kind == Kind::kOther) return {Made::kNotAFolder, parent, {}};
    if (kind == Kind::kNothing) {
      if (!withParents) return {Made::kNoParent, parent, {}};
      Outcome above = MakeFolder(parent, true);
      if (above.made != Made::kFolder) return above;
      error = MakeOne(path);
      if (error == 0 || (AlreadyThere(error) && KindOf(path) == Kind::kFolder)) return {};
    }
  }
  return {Made::kFailed, path, ReasonOf(error)};
}

// The folder as made, or the sentence that says why it is not there.
MemoryFolder Prepared(const std::string& path, bool withParents) {
  const Outcome outcome = MakeFolder(path, withParents);
  switch (outcome.made) {
    case Made::kFolder:
      return {path, {}};
    case Made::kNotAFolder:
      if (outcome.where == path) {
        return {{},
                Tr("The memory cannot be kept in {folder}: that is a file, not a folder.",
                   {{"folder", path}})};
      }
      return {{},
              Tr("The memory cannot be kept in {folder}: {file} is a file, not a folder.",
                 {{"folder", path}, {"file", outcome.where}})};
    case Made::kNoParent:
      return {{},
              Tr("The memory cannot be kept in {folder}: there is no folder {parent} to make "
                 "it in.",
                 {{"folder", path}, {"parent", outcome.where}})};
    case Made::kFailed:
      break;
  }
  if (outcome.where == path) {
    return {{},
            Tr("The folder {folder} cannot be made for the memory: {reason}.",
               {{"folder", path}, {"reason", outcome.reason}})};
  }
  return {{},
          Tr("The folder {folder} cannot be made for the memory, as {parent} cannot be made: "
             "{reason}.",
             {{"folder", path}, {"parent", outcome.where}, {"reason", outcome.reason}})};
}

// A name as the system's calls take it: UTF-8 with the system's separators
// on Windows, the locale's encoding of the name elsewhere.
std::string SystemPath(const QString& path) {
#ifdef _WIN32
  return QDir::toNativeSeparators(path).toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

// --- The command line. ---

// The argument that gave the option name, as the person typed it.
QString OptionAsTyped(const QStringList& arguments, const QString& name) {
  for (const QString& argument : arguments.mid(1)) {
    QString bare = argument.section(QLatin1Char('='), 0, 0);
    while (bare.startsWith(QLatin1Char('-'))) bare.remove(0, 1);
    if (bare == name) return argument;
  }
  return QStringLiteral("--") + name;
}

std::string WithHint(const std::string& problem) {
  return Tr("{problem} (zhuvi --help lists the options)", {{"problem", problem}});
}

// Why the command line is refused; empty when it is not.
std::string Refusal(QCommandLineParser& parser, const QStringList& arguments,
                    const QCommandLineOption& memory) {
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      return WithHint(Tr("unknown option {option}",
                         {{"option", OptionAsTyped(arguments, unknown[0]).toStdString()}}));
    }
    // The one option with a value, given without it; or a value given to an
    // option that takes none (--help=x), which Qt words itself.
    if (arguments.last() == QStringLiteral("--memory") ||
        arguments.last() == QStringLiteral("-memory")) {
      return WithHint(Tr("--memory needs the folder of a memory after it"));
    }
    return WithHint(parser.errorText().toStdString());
  }
  const QStringList given = parser.positionalArguments();
  if (!given.isEmpty()) {
    return WithHint(
        Tr("unexpected argument \"{argument}\": a memory's folder is named with "
           "--memory FOLDER",
           {{"argument", given[0].toStdString()}}));
  }
  const QStringList folders = parser.values(memory);
  if (folders.size() > 1) return WithHint(Tr("--memory names one folder, not several"));
  if (folders.size() == 1 && folders[0].isEmpty()) {
    return WithHint(Tr("--memory needs the folder of a memory after it"));
  }
  return {};
}

// --help and --version: on the terminal; on Windows, which gives a window
// program none, in a message box.
void Show(const std::string& text) {
#ifdef _WIN32
  QMessageBox box(QMessageBox::Information, ProgramTitle(),
                  QStringLiteral("<pre>%1</pre>").arg(QString::fromStdString(text).toHtmlEscaped()),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::RichText);
  box.exec();
#else
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
#endif
}

void Refuse(const std::string& message) {
#ifdef _WIN32
  ReportError(nullptr, message);
#else
  std::fputs(("zhuvi: " + message + "\n").c_str(), stderr);
#endif
}

// The data directory as a full path; empty when it cannot be told.
std::string FullDataDirectory() {
  std::string directory = DataDirectory();
#ifndef _WIN32
  // A relative XDG_DATA_HOME is taken from where the program starts, as a
  // shell's mkdir and cd took it; the window is given the full path.
  if (!directory.empty() && directory[0] != '/') {
    std::vector<char> here(4096);
    while (!::getcwd(here.data(), here.size()) && errno == ERANGE) here.resize(here.size() * 2);
    directory = std::string(here.data()) + "/" + directory;
  }
#endif
  return directory;
}

}  // namespace

MemoryFolder DefaultMemoryFolder() {
  const std::string directory = FullDataDirectory();
  if (directory.empty()) {
#ifdef _WIN32
    return {{},
            Tr("ЖУВИ cannot tell where to keep its memory: the user's application data folder "
               "is unknown. Name a folder for it with --memory FOLDER.")};
#else
    return {{},
            Tr("ЖУВИ cannot tell where to keep its memory: neither XDG_DATA_HOME nor HOME is "
               "set. Set HOME, or name a folder for it with --memory FOLDER.")};
#endif
  }
  return Prepared(directory, true);
}

MemoryFolder NamedMemoryFolder(const QString& name) {
  return Prepared(SystemPath(QDir::cleanPath(QFileInfo(name).absoluteFilePath())), false);
}

std::string ProgramHelp() {
  std::string folders;
#ifdef _WIN32
  folders = Tr(R"(Its memory, arx.pas and fc.pas, is kept in the folder of zhuvi.exe when that
holds arx.pas, as a portable copy does; else in %APPDATA%\ЖУВИ, made when
missing.)");
#else
  folders = Tr(R"(Its memory, arx.pas and fc.pas, is kept in $XDG_DATA_HOME/zhuvi, else in
~/.local/share/zhuvi, made when missing.)");
#endif
  const std::string directory = FullDataDirectory();
  if (!directory.empty()) folders += "\n" + Tr("Here that is {folder}.", {{"folder", directory}});
  return Tr(R"(Usage: zhuvi [--memory FOLDER]

ЖУВИ, a conversation program that learns from every dialogue.
{folders}

Options:
  --memory FOLDER  open the memory in FOLDER instead (another person's, a
                   copy): a folder that exists, or a new one, made in a
                   folder that exists
  -h, --help       show this text
  -v, --version    show the program's version
  Qt's own options, such as -platform, are taken too.

Exit status: 0 when the window is closed; 1 when the memory cannot be opened
or made; 2 for a command line it refuses.
)",
            {{"folders", folders}});
}

std::string ProgramVersion() {
  return "zhuvi " ZHUVI_RELEASE "\n";
}

int StartProgram(QApplication& application) {
  PrepareApplication(application);
  QCommandLineParser parser;
  // As Qt's own options are written (-platform): one dash or two alike.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(
      QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  const QCommandLineOption memory(QStringList{QStringLiteral("memory")}, QString(),
                                  QStringLiteral("FOLDER"));
  parser.addOptions({help, version, memory});
  const std::string refusal = Refusal(parser, application.arguments(), memory);
  if (!refusal.empty()) {
    Refuse(refusal);
    return kExitUsage;
  }
  if (parser.isSet(help)) {
    Show(ProgramHelp());
    return 0;
  }
  if (parser.isSet(version)) {
    Show(ProgramVersion());
    return 0;
  }
  const MemoryFolder folder =
      parser.isSet(memory) ? NamedMemoryFolder(parser.value(memory)) : DefaultMemoryFolder();
  if (folder.path.empty()) {
    ReportError(nullptr, folder.failure);
    return 1;
  }
#ifndef _WIN32
  // For whoever started it from a terminal; a desktop start puts it aside.
  const std::string where =
      Tr("ЖУВИ: arx.pas and fc.pas are in {directory}", {{"directory", folder.path}});
  std::fputs((where + "\n").c_str(), stderr);
#endif
  DiskFileSystem files(folder.path, WindowDiskOptions());
  return RunProgram(application, files, folder.path);
}

}  // namespace zhuvi
