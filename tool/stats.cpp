// stats: figures about the archive and the index.
#include <string>

#include "i18n/messages.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/memory_survey.h"
#include "tool/session.h"

namespace zhuvi::tool {

std::string StatsHelp() {
  return Tr(R"(Usage: zhuvi-tool stats

Shows the number of phrases and exchanges, the archive's size and the share
of the size limit that it uses, the index's records, the depth of its
deepest search tree, and whether the index is sound.
)");
}

int StatsCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Read as one, while no other program writes.
  const auto lock = session.Lock(c.command.lock);
  RequireMemory(c, session.Memory(), true);
  const MemorySurvey found = SurveyFiles(c, session.Memory());
  // Figures of a file that is no archive would mislead.
  if (found.archive.size < kArchiveHeaderLength) throw ShortArchiveError(found.archive.size);
  if (!c.options.directory.empty())
    c.Say(Tr("memory: {directory}", {{"directory", c.options.directory}}));
  const int64_t size = found.archive.size;
  const int64_t phrases = found.archive.Phrases();
  const IndexSurvey& survey = found.index;
  // Figures as the language writes them.
  const std::string share = FormatPercent(100.0 * static_cast<double>(size) / ArchiveSizeLimit);
  c.Say(Tr("phrases: {n}", {{"n", FormatNumber(phrases)}}));
  c.Say(phrases % 2 ? Tr("exchanges: {n} (and the program's phrase of an unfinished one)",
                         {{"n", FormatNumber(phrases / 2)}})
                    : Tr("exchanges: {n}", {{"n", FormatNumber(phrases / 2)}}));
  c.Say(TrN(
      "archive: {size} byte, {share} of the size limit ({limit} bytes)",
      "archive: {size} bytes, {share} of the size limit ({limit} bytes)", size,
      {{"size", FormatNumber(size)}, {"share", share}, {"limit", FormatNumber(ArchiveSizeLimit)}}));
  c.Say(Tr("index records: {n}", {{"n", FormatNumber(survey.records)}}));
  c.Say(TrN("deepest search tree: {n} node deep (level {level})",
            "deepest search tree: {n} nodes deep (level {level})", survey.deepestTree,
            {{"level", std::to_string(survey.deepestTreeLevel)}}));
  if (survey.faults.empty()) {
    c.Say(Tr("index: sound"));
  } else {
    c.Say(TrN("index: {n} fault (zhuvi-tool check lists it)",
              "index: {n} faults (zhuvi-tool check lists them)",
              static_cast<int64_t>(survey.faults.size())));
  }
  return kExitOk;
}

}  // namespace zhuvi::tool
