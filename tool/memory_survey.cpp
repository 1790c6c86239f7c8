#include "tool/memory_survey.h"

#include <algorithm>

#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "tool/text_codec.h"

namespace zhuvi::tool {
namespace {

// Enough of a phrase to recognise it in a message.
constexpr size_t kOpeningBytes = 30;

std::string Position(int64_t at) {
  return Tr("position {n}", {{"n", std::to_string(at)}});
}

}  // namespace

ArchiveSurvey SurveyArchive(RecordFile& archive) {
  ArchiveSurvey s;
  s.size = archive.Size();
  if (s.size < kArchiveHeaderLength) {
    s.damage = ShortArchiveError(s.size).what();
    return s;
  }
  // The rebuild reads the header's last bytes too: a separator there would
  // end a phrase inside the header.
  archive.Seek(kRebuildScanStart);
  std::string opening;
  for (int64_t at = kRebuildScanStart; at < s.size; ++at) {
    uint8_t byte = 0;
    archive.Read(&byte);
    if (byte == PhraseSeparator) {
      if (at < kArchiveHeaderLength) {
        if (s.damage.empty()) {
          s.damage =
              Tr("arx.pas: {position}, in its header, holds a separator byte, which a "
                 "rebuild would take for the end of a phrase",
                 {{"position", Position(at)}});
        }
        continue;
      }
      s.separators.push_back(static_cast<int32_t>(at));
      opening.clear();
    } else if (at >= kArchiveHeaderLength && opening.size() <= kOpeningBytes) {
      opening += static_cast<char>(byte);
    }
  }
  const int64_t firstPhrase = s.separators.empty() ? s.size : s.separators.front();
  if (s.damage.empty() && firstPhrase > kArchiveHeaderLength) {
    const int64_t stray = firstPhrase - kArchiveHeaderLength;
    s.damage = TrN(
        "arx.pas: the {n} byte after the header ({from} to {to}) stands before the "
        "first separator and belongs to no phrase",
        "arx.pas: the {n} bytes after the header ({from} to {to}) stand before the "
        "first separator and belong to no phrase",
        stray, {{"from", Position(kArchiveHeaderLength)}, {"to", std::to_string(firstPhrase - 1)}});
  }
  if (!s.separators.empty()) {
    const bool cut = opening.size() > kOpeningBytes;
    if (cut) opening.resize(kOpeningBytes);
    s.lastPhraseOpening = QuotedPhrase(opening) + (cut ? "..." : "");
  }
  return s;
}

MemorySurvey SurveyMemory(FileSystem& fs, PhraseMemory& memory) {
  MemorySurvey m;
  m.archive = SurveyArchive(memory.Archive());
  int64_t indexBytes = 0;
  {
    auto bytes = fs.OpenForReading(kIndexFileName, 1);
    indexBytes = bytes->Size();
    bytes->Close();
  }
  m.index = SurveyIndex(memory.Index(), indexBytes, memory.Archive());

  // The window indexes each phrase with its reply just before it stores the
  // reply, and a rebuild indexes the phrase before every separator: either
  // way the last insertion, whose path carries the largest ReplyPos, leads to
  // the archive's last phrase. An unfinished exchange may have been cut short
  // before its phrase was written or after: then the phrase before it will do.
  const ArchiveSurvey& a = m.archive;
  if (!m.index.walked || a.separators.empty()) return m;
  const int32_t furthest = m.index.furthestReply;
  const size_t n = a.separators.size();
  const int32_t before = n >= 2 ? a.separators[n - 2] + 1 : 0;
  if (furthest == a.LastPhrase() || (a.Unfinished() && furthest == before)) return m;
  // Phrases whose text begins after the furthest reply: none leads there.
  const auto first = std::lower_bound(a.separators.begin(), a.separators.end(), furthest);
  const int64_t missing = a.separators.end() - first;
  const std::string where =
      furthest == 0 ? Tr("fc.pas leads to no reply at all")
                    : Tr("fc.pas leads to no reply after {position} (its largest ReplyPos)",
                         {{"position", Position(furthest)}});
  m.index.faults.push_back(
      TrN("{where}, but {n} phrase of arx.pas begins after it, at {position}: the index lacks the "
          "archive's last exchanges",
          "{where}, but {n} phrases of arx.pas begin after it, the last at {position}: the index "
          "lacks the archive's last exchanges",
          missing, {{"where", where}, {"position", Position(a.LastPhrase())}}));
  return m;
}

std::vector<std::string> ArchiveFaults(const ArchiveSurvey& archive) {
  std::vector<std::string> lines;
  if (!archive.damage.empty()) {
    lines.push_back(Tr("{damage}; no command mends this: put back a copy of arx.pas",
                       {{"damage", archive.damage}}));
  }
  if (archive.Unfinished()) {
    lines.push_back(
        Tr("arx.pas ends in an unfinished exchange: the phrase at {position} (its "
           "separator), {phrase}, has no reply after it; zhuvi-tool repair cuts it back",
           {{"position", Position(archive.separators.back())},
            {"phrase", archive.lastPhraseOpening}}));
  }
  return lines;
}

}  // namespace zhuvi::tool
