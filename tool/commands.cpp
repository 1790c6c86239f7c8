/*
 * Gives the commands their shared output, checks and messages. The tool's own texts are UTF-8
 * until EncodeMessage turns them into what the stream takes, while phrases are Windows-1251 and
 * leave through PhraseOut, or through Shown when they stand inside a message. RequireMemory builds
 * on Missing and throws before a command opens files that are not there, as CheckCommand uses it
 * ahead of SurveyFiles.
 */
#include "tool/commands.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/window_texts.h"
#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "text/cp1251.h"
#include "tool/memory_survey.h"
#include "tool/zhuvi_tool.h"

namespace zhuvi::tool {

StreamError InputError(const std::string& stream, const std::string& operation, int err) {
  return StreamError(
      Tr("{file}: {operation}: {reason}",
         {{"file", stream}, {"operation", operation}, {"reason", SystemReason(err)}}));
}

void Context::Say(std::string_view utf8) const {
  io.out << EncodeMessage(utf8) << '\n';
}

// Flushed at once, since a prompt has no line end and must be seen before the program waits for
// input.
void Context::Put(std::string_view utf8) const {
  io.out << EncodeMessage(utf8) << std::flush;
}

// Standard output goes out first, so that on a shared terminal the warning follows the lines said
// before it.
void Context::Warn(std::string_view utf8) const {
  io.out.flush();
  io.err << EncodeMessage("zhuvi-tool: " + std::string(utf8)) << '\n';
}

std::string Context::PhraseOut(std::string_view cp1251) const {
  if (io.outTerminal) return EncodePhraseBytes(EscapeControls(cp1251), MessageEncoding());
  return EncodePhraseBytes(cp1251, options.encoding);
}

// Stays UTF-8 even on a terminal, because Say encodes the whole message once; encoding here as
// well would do it twice.
std::string Context::Shown(std::string_view phrase) const {
  const std::string lines = PhraseLines(phrase);
  return Cp1251ToUtf8(io.outTerminal ? EscapeControls(lines) : lines);
}

void NoArguments(const Context& c) {
  if (!c.options.arguments.empty()) {
    throw UsageError(
        Tr("{command}: unexpected argument \"{argument}\" (zhuvi-tool {command} --help)",
           {{"command", c.options.command}, {"argument", c.options.arguments[0]}}));
  }
}

std::string Where(const Context& c) {
  return c.options.directory.empty() ? Tr("this directory") : c.options.directory;
}

bool Missing(const Context& c, PhraseMemory& memory, const char* name) {
  // Compares the text of the name, not the pointer; a name other than the archive's is asked of
  // the index.
  if (name == std::string_view(kArchiveFileName) ? memory.ArchiveExists() : memory.IndexExists()) {
    return false;
  }
  if (c.options.directory.empty()) return true;
  std::error_code error;
  // Does not follow a symbolic link, so a link whose target is gone still counts as there, and the
  // open reports it.
  const auto status = std::filesystem::symlink_status(Utf8Path(c.options.directory) / name, error);
  return !std::filesystem::exists(status);
}

void RequireMemory(const Context& c, PhraseMemory& memory, bool index) {
  if (Missing(c, memory, kArchiveFileName)) {
    throw ToolError(
        Tr("there is no memory in {directory}: arx.pas is missing (the window or a "
           "command that stores makes it)",
           {{"directory", Where(c)}}));
  }
  if (index && Missing(c, memory, kIndexFileName)) {
    throw ToolError(
        Tr("fc.pas is missing in {directory}: zhuvi-tool rebuild makes it anew from "
           "arx.pas",
           {{"directory", Where(c)}}));
  }
}

// Takes no lock of its own: check and repair already hold theirs when they call it.
MemorySurvey SurveyFiles(Context& c, PhraseMemory& memory) {
  FilesScope scope(memory);
  memory.OpenArchive();
  memory.OpenIndex();
  MemorySurvey found = SurveyMemory(c.fs, memory);
  memory.CloseArchive();
  memory.CloseIndex();
  return found;
}

std::string ProgramName() {
  return Cp1251ToUtf8(ProgramSpeakerName());
}

std::string HumanName() {
  return InWindowLanguageUtf8(kHumanSpeakerName);
}

std::string SizeLimitMessage(int32_t archiveSize) {
  return TrN(
      "arx.pas holds {n} byte, at or above the size limit of {limit} bytes: the program "
      "stores and answers nothing more",
      "arx.pas holds {n} bytes, at or above the size limit of {limit} bytes: the program "
      "stores and answers nothing more",
      archiveSize, {{"limit", FormatNumber(ArchiveSizeLimit)}});
}

}  // namespace zhuvi::tool
