/*
 * Runs one command line of the tool from its arguments to its exit code. RunTool sets the message
 * encoding, has ParseArguments turn the words into Options, settles the data directory and calls
 * Run, which answers version and help requests itself or prepares a file system and starts the
 * command found in the table. Failures travel as exceptions up to RunTool, where the exception's
 * type, and for IoError its remedy, decides the message and the exit code. Usage errors are found
 * before the file system is touched.
 */
#include "tool/zhuvi_tool.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "commands/data_directory.h"
#include "i18n/messages.h"
#include "storage/disk_file_system.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/suggestion.h"
#include "version.h"

namespace zhuvi::tool {
namespace {

// Gives "zhuvi-tool NAME --help", or "zhuvi-tool --help" for an empty command.
std::string HelpHint(const std::string& command) {
  return "zhuvi-tool " + (command.empty() ? std::string() : command + " ") + "--help";
}

// What may stand where a command's name does.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const Command& command : Commands()) names.emplace_back(command.name);
  // Added by hand because Run handles help before it looks in the command table.
  names.emplace_back("help");
  return names;
}

// Builds the error but does not throw it; that is left to the caller.
UsageError NoCommand(const std::string& name) {
  const std::string nearest = NearestList(name, CommandNames());
  if (!nearest.empty()) {
    return UsageError(Tr("no command \"{name}\"; did you mean {names}? ({help})",
                         {{"name", name}, {"names", nearest}, {"help", HelpHint("")}}));
  }
  return UsageError(Tr("no command \"{name}\" ({help})", {{"name", name}, {"help", HelpHint("")}}));
}

// The options that stand before or after any command.
const char* const kGlobalOptions[] = {"--directory", "--encoding", "--strict", "--help",
                                      "--version"};

// The options the argument may have meant: the global ones and the command's.
std::vector<std::string> OptionNames(const std::string& command) {
  std::vector<std::string> names(std::begin(kGlobalOptions), std::end(kGlobalOptions));
  // With no command read yet, or an unknown one, only the global options are offered.
  if (const Command* found = FindCommand(command)) {
    for (const CommandOption& option : found->options) names.emplace_back(option.name);
  }
  return names;
}

UsageError UnknownOption(const std::string& command, const std::string& a) {
  // An unknown command is the first thing wrong, whatever follows it.
  if (!command.empty() && command != "help" && !FindCommand(command)) return NoCommand(command);
  // Only the part before "=" is compared, so a value does not spoil the match: "--encodng=utf-8"
  // is looked up as "--encodng". Without "=" find gives npos and the whole word is taken. The
  // message still shows the argument as typed.
  const std::string name = a.substr(0, a.find('='));
  const std::string nearest = NearestList(name, OptionNames(command));
  const std::string unknown =
      nearest.empty()
          ? Tr("unknown option {option} ({help})", {{"option", a}, {"help", HelpHint(command)}})
          : Tr("unknown option {option}; did you mean {names}? ({help})",
               {{"option", a}, {"names", nearest}, {"help", HelpHint(command)}});
  // The command's name leads the message once it is known; an option standing before the command
  // is reported without it.
  return UsageError(command.empty() ? unknown : command + ": " + unknown);
}

// The short usage of a bare zhuvi-tool: the commands and where to read more.
std::string ShortUsage() {
  std::string names;
  for (const std::string& name : CommandNames()) names += (names.empty() ? "" : ", ") + name;
  return Tr(
      "Usage: zhuvi-tool [-C DIR] [--encoding ENC] COMMAND [ARGUMENTS]\n"
      "Commands: {commands}\n"
      "zhuvi-tool help COMMAND tells of one, zhuvi-tool --help of all.\n",
      {{"commands", names}});
}

// The option of the command named so far that the argument gives ("--explain",
// "--from-line" or "--from-line=N"); null for none.
const CommandOption* OptionOf(const std::string& command, const std::string& a) {
  const Command* found = FindCommand(command);
  if (!found) return nullptr;
  for (const CommandOption& option : found->options) {
    if (a == option.name) return &option;
    // The size test guards the index after it, and the "=" test keeps longer names apart:
    // "--from-line=5" matches "--from-line", "--from-lines" does not. An option without a value
    // does not match when "=" is added, and ends up as unknown.
    if (option.takesValue && a.size() > option.name.size() && a.starts_with(option.name) &&
        a[option.name.size()] == '=') {
      return &option;
    }
  }
  return nullptr;
}

// Global options may stand before or after the command; "--" ends the options.
Options ParseArguments(const std::vector<std::string>& args) {
  // Reads from left to right and throws at the first mistake, so a wrong option is reported even
  // when --help or --version stands beside it.
  Options o;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument and a lone "-" count as plain words, as does everything after "--".
    const bool positional = optionsEnded || a.empty() || a[0] != '-' || a == "-";
    if (positional) {
      // The first plain word is the command, the later ones are its arguments.
      if (o.command.empty()) {
        o.command = a;
      } else {
        o.arguments.push_back(a);
      }
      continue;
    }
    // Takes the next argument whatever it looks like, even one that begins with "-", and moves the
    // loop past it. The reference a still names the option itself.
    auto value = [&](const std::string& name) -> std::string {
      if (i + 1 >= args.size()) {
        throw UsageError(
            Tr("{option} needs a value ({help})", {{"option", name}, {"help", HelpHint("")}}));
      }
      return args[++i];
    };
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-C" || a.rfind("-C", 0) == 0 || a.rfind("--directory=", 0) == 0) {
      if (a == "-C") {
        o.directory = value("-C");
      } else if (a[1] == 'C') {
        o.directory = a.substr(2);
      } else {
        o.directory = a.substr(12);
      }
      // An empty name comes from "--directory=" or an empty word after -C.
      if (o.directory.empty()) throw UsageError(Tr("-C needs a directory"));
      o.directoryGiven = true;
    } else if (a == "--encoding" || a.rfind("--encoding=", 0) == 0) {
      const std::string name = a == "--encoding" ? value("--encoding") : a.substr(11);
      const auto encoding = ParseEncoding(name);
      if (!encoding) {
        throw UsageError(
            Tr("unknown encoding \"{name}\": use utf-8 or windows-1251", {{"name", name}}));
      }
      o.encoding = *encoding;
    } else if (a == "--strict") {
      o.strict = true;
    } else if (const CommandOption* own = OptionOf(o.command, a)) {
      std::string given;
      if (own->takesValue) given = a == own->name ? value(a) : a.substr(own->name.size() + 1);
      // A value the option cannot take is a wrong use, whatever the check throws.
      if (own->check) {
        try {
          own->check(given);
        } catch (const UsageError&) {
          throw;
        } catch (const ToolError& e) {
          // Turned into a UsageError so that RunTool ends with kExitUsage instead of kExitFailure.
          throw UsageError(e.what());
        }
      }
      // An option given twice keeps its last value.
      o.givenOptions[std::string(own->name)] = given;
    } else {
      throw UnknownOption(o.command, a);
    }
  }
  return o;
}

// The window's data directory; ToolError when this system cannot tell it.
std::string DataDirectoryOrFail() {
  std::string directory = DataDirectory();
  if (directory.empty()) {
#ifdef _WIN32
    throw ToolError(
        Tr("no data directory: the user's application data folder is unknown (-C DIR names one)"));
#else
    throw ToolError(
        Tr("no data directory: neither XDG_DATA_HOME nor HOME is set (-C DIR names one)"));
#endif
  }
  return directory;
}

// The order of the steps matters: version and help need no directory, and the command is looked up
// before the disk is touched, so a mistyped name creates nothing.
int Run(const Options& o, ToolIo& io) {
  if (o.version) {
    io.out << "zhuvi-tool " ZHUVI_RELEASE "\n";
    return kExitOk;
  }
  if (o.command == "help" || o.help) {
    // "help help" is the tool's help, as "help" alone.
    std::string topic =
        o.command == "help" ? (o.arguments.empty() ? "" : o.arguments[0]) : o.command;
    if (topic == "help") topic.clear();
    const std::string text = HelpText(topic);
    // HelpText answers an unknown topic with an empty text.
    if (text.empty()) throw NoCommand(topic);
    io.out << EncodeMessage(text);
    return kExitOk;
  }
  if (o.command.empty()) {
    // A bare call is a wrong use, so the usage goes to the error stream and leaves standard output
    // empty.
    io.err << EncodeMessage(ShortUsage());
    return kExitUsage;
  }
  const Command* command = FindCommand(o.command);
  if (!command) throw NoCommand(o.command);
  // Owns the disk file system when the caller gave none; it has to live until the command has run,
  // since fs only points to it.
  std::unique_ptr<FileSystem> disk;
  FileSystem* fs = io.fileSystem;
  if (!fs) {
    std::error_code error;
    const auto status = std::filesystem::status(Utf8Path(o.directory), error);
    // A missing path may set the error code too, so it is let through to the checks below; other
    // failures, such as a denied permission, stop here.
    if (status.type() != std::filesystem::file_type::not_found && error) {
      throw StreamError(
          Tr("{file}: {operation}: {reason}",
             {{"file", o.directory}, {"operation", Tr("open")}, {"reason", SystemReason(error)}}));
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      // A file where the directory belongs is nothing to make one in.
      throw ToolError(Tr("there is no memory in {directory}: it is not a directory",
                         {{"directory", o.directory}}));
    }
    // An existing path of another kind was refused above, so here the path is missing.
    if (!std::filesystem::is_directory(status)) {
      // The default directory is made only for a command that stores, as the
      // window's launcher makes it.
      if (o.directoryGiven || command->lock != LockMode::kExclusive) {
        throw ToolError(
            o.directoryGiven
                ? Tr("there is no memory in {directory}: the directory does not exist",
                     {{"directory", o.directory}})
                : Tr("there is no memory in {directory}: the directory does not exist (the window "
                     "makes it when it first starts)",
                     {{"directory", o.directory}}));
      }
      // Makes missing parent directories as well.
      std::filesystem::create_directories(Utf8Path(o.directory), error);
      if (error) {
        throw StreamError(Tr("{directory}: create the data directory: {reason}",
                             {{"directory", o.directory}, {"reason", SystemReason(error)}}));
      }
    }
    disk = std::make_unique<DiskFileSystem>(o.directory);
    fs = disk.get();
  }
  Context c{io, o, *fs, *command};
  const int code = command->run(c);
  // Buffered output may fail only when it is flushed, on a full disk for example, so the stream is
  // tested after the flush. A failure then replaces the command's own exit code.
  io.out.flush();
  if (!io.out) {
    throw StreamError(Tr("standard output: write: the output could not be written"));
  }
  return code;
}

}  // namespace

int RunTool(const std::vector<std::string>& args, ToolIo& io) {
  // Comes before everything that can fail, because fail encodes its messages with this setting.
  SetMessageEncoding(io.localeEncoding);
  std::string where;
  // Only the data files' errors name the directory; their messages name the file.
  auto fail = [&](int code, const std::string& message, bool inDirectory = false) {
    // Sends out what the command has already written, so that it appears before the error on a
    // shared terminal.
    io.out.flush();
    io.err << EncodeMessage("zhuvi-tool: " + message + (inDirectory ? where : "")) << '\n';
    return code;
  };
  try {
    Options o = ParseArguments(args);
    // Help, version and a bare call work even where no data directory can be determined.
    const bool touchesMemory = !o.command.empty() && o.command != "help" && !o.help && !o.version;
    if (!o.directoryGiven && !io.fileSystem && touchesMemory) {
      o.directory = DataDirectoryOrFail();
    }
    // Stays empty when the caller supplies a file system, as no directory is in use then; fail
    // sees the new text because it captures where by reference.
    if (!io.fileSystem) where = Tr(" (in {directory})", {{"directory", o.directory}});
    return Run(o, io);
  } catch (const UsageError& e) {
    return fail(kExitUsage, e.what());
  } catch (const ToolError& e) {
    return fail(kExitFailure, e.what());
  } catch (const StreamError& e) {
    return fail(kExitIoError, e.what());
  } catch (const IoError& e) {
    // The remedy chooses both the advice and the code: a rebuildable index ends with kExitIoError,
    // while text that is too long and damage in the archive end with kExitFailure.
    if (e.remedy() == Remedy::kRebuildIndex) {
      return fail(kExitIoError,
                  Tr("{error}; zhuvi-tool rebuild makes the index anew from the archive",
                     {{"error", e.what()}}),
                  true);
    }
    if (e.remedy() == Remedy::kShorterText) {
      return fail(kExitFailure, e.what(), true);  // the user's input, not the disk's failure
    }
    if (e.remedy() == Remedy::kRepairArchive) {
      return fail(kExitFailure,
                  Tr("{damage}; zhuvi-tool repair cuts it back", {{"damage", e.what()}}), true);
    }
    if (e.remedy() == Remedy::kRestoreArchive) {
      // A fault found in a file, as check reports it, not a failure to read it.
      return fail(
          kExitFailure,
          Tr("{damage}; no command mends this: put back a copy of arx.pas", {{"damage", e.what()}}),
          true);
    }
    // An IoError with none of these remedies is a plain read or write failure.
    return fail(kExitIoError, e.what(), true);
  } catch (const std::bad_alloc&) {
    return fail(kExitIoError, Tr("out of memory"));
  } catch (const std::exception& e) {
    return fail(kExitFailure, e.what());
  }
}

}  // namespace zhuvi::tool
