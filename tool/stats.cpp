// stats: figures about the archive and the index.
#include <string>

#include "i18n/messages.h"
#include "memory/index_soundness.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/memory_survey.h"
#include "tool/session.h"

namespace zhuvi::tool {
namespace {

// What the index is, on one line, with what mends it where it needs mending.
std::string IndexVerdict(const IndexSurvey& survey) {
  // The order of the tests matters: each later verdict relies on the earlier ones having been
  // ruled out.
  if (survey.TooShort()) {
    return TrN(
        "index: too short to use: it holds {n} record, and even a new index holds records 0 and "
        "1 (zhuvi-tool rebuild makes it anew from arx.pas)",
        "index: too short to use: it holds {n} records, and even a new index holds records 0 "
        "and 1 (zhuvi-tool rebuild makes it anew from arx.pas)",
        survey.records);
  }
  if (survey.Complete()) return Tr("index: sound and complete, the one that arx.pas gives");
  // Without a comparison its counts mean nothing, so only the number of listed faults is told.
  if (survey.structuralFaults > 0 || !survey.compared) {
    return TrN("index: {n} fault (zhuvi-tool check lists it)",
               "index: {n} faults (zhuvi-tool check lists them)",
               static_cast<int64_t>(survey.faults.size()));
  }
  const IndexComparison& found = survey.comparison;
  // Phrases come before stray records: 2 missing, 1 wrong and 4 stray are told as 3 phrases, and
  // the stray ones are left to check.
  if (found.missing + found.wrong > 0) {
    return TrN(
        "index: incomplete: {n} phrase of arx.pas is missing from it or leads elsewhere "
        "(zhuvi-tool check tells more; repair rebuilds it)",
        "index: incomplete: {n} phrases of arx.pas are missing from it or lead elsewhere "
        "(zhuvi-tool check tells more; repair rebuilds it)",
        found.missing + found.wrong);
  }
  return TrN(
      "index: not the one that arx.pas gives: {n} record leads to a reply that no phrase gives "
      "it (zhuvi-tool check tells more; repair rebuilds it)",
      "index: not the one that arx.pas gives: {n} records lead to replies that no phrase gives "
      "them (zhuvi-tool check tells more; repair rebuilds it)",
      found.strayRecords);
}

}  // namespace

std::string StatsHelp() {
  return Tr(R"(Usage: zhuvi-tool stats

Shows the number of phrases and exchanges, the archive's size and the share
of the size limit that it uses, the index's records, the depth of its
deepest search tree, and whether the index is sound and complete: the one
that a rebuild of the archive would make (zhuvi-tool check tells how it
differs). Without fc.pas it shows what the archive tells.
)");
}

int StatsCommand(Context& c) {
  NoArguments(c);
  // StartUp is not called: it would create a missing fc.pas, and this command could no longer tell
  // that it was missing. The figures describe the files as they are.
  Session session(c.fs, c.io.err, c.io.errTerminal);
  PhraseMemory& memory = session.Memory();
  // Read as one, while no other program writes.
  const auto lock = session.Lock(c.command.lock);
  RequireMemory(c, memory, false);
  // Without an index, the archive's figures are still there to tell.
  const bool indexMissing = Missing(c, memory, kIndexFileName);
  MemorySurvey found;
  if (indexMissing) {
    FilesScope scope(memory);
    memory.OpenArchive();
    // Only the archive's part is filled in here. The index's part keeps its defaults, and the
    // return for a missing index below comes before any of it is printed.
    found.archive = SurveyArchive(ReadArchive(memory.Archive()));
    memory.CloseArchive();
  } else {
    found = SurveyFiles(c, memory);
  }
  // Figures of a file that is no archive would mislead.
  if (found.archive.size < kArchiveHeaderLength) throw ShortArchiveError(found.archive.size);
  if (!c.options.directory.empty())
    c.Say(Tr("memory: {directory}", {{"directory", c.options.directory}}));
  const int64_t size = found.archive.size;
  // One phrase per separator, two to an exchange.
  const int64_t phrases = found.archive.Phrases();
  const IndexSurvey& survey = found.index;
  // Figures as the language writes them.
  const std::string share = FormatPercent(100.0 * static_cast<double>(size) / ArchiveSizeLimit);
  c.Say(Tr("phrases: {n}", {{"n", FormatNumber(phrases)}}));
  // An odd count leaves one phrase over: 7 phrases are 3 exchanges and an unfinished one. The
  // integer division drops it and the other wording mentions it.
  c.Say(phrases % 2 ? Tr("exchanges: {n} (and the program's phrase of an unfinished one)",
                         {{"n", FormatNumber(phrases / 2)}})
                    : Tr("exchanges: {n}", {{"n", FormatNumber(phrases / 2)}}));
  // The raw size picks the plural, while the texts shown are already formatted for the language.
  c.Say(TrN(
      "archive: {size} byte, {share} of the size limit ({limit} bytes)",
      "archive: {size} bytes, {share} of the size limit ({limit} bytes)", size,
      {{"size", FormatNumber(size)}, {"share", share}, {"limit", FormatNumber(ArchiveSizeLimit)}}));
  if (indexMissing) {
    c.Say(Tr("index: fc.pas is missing (zhuvi-tool rebuild makes it anew from arx.pas)"));
    // A missing index is told as a finding, not an error, so the exit status is still success.
    return kExitOk;
  }
  c.Say(Tr("index records: {n}", {{"n", FormatNumber(survey.records)}}));
  // An index too short to use has no tree worth measuring; its record count above and the verdict
  // below still appear.
  if (!survey.TooShort()) {
    c.Say(TrN("deepest search tree: {n} node deep (level {level})",
              "deepest search tree: {n} nodes deep (level {level})", survey.deepestTree,
              {{"level", std::to_string(survey.deepestTreeLevel)}}));
  }
  c.Say(IndexVerdict(survey));
  // The verdict does not affect the exit status: an index with faults also ends in kExitOk here.
  return kExitOk;
}

}  // namespace zhuvi::tool
