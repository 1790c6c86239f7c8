#include "memory_survey.h"

#include <algorithm>

#include "engine_state.h"
#include "text_codec.h"

namespace zhuvi::tool {
namespace {

// Enough of a phrase to recognise it in a message.
constexpr size_t kOpeningBytes = 30;

std::string Position(int64_t at) {
  return "position " + std::to_string(at);
}

std::string Phrases(int64_t n) {
  return std::to_string(n) + (n == 1 ? " phrase" : " phrases");
}

}  // namespace

ArchiveSurvey SurveyArchive(RecordFile& archive) {
  ArchiveSurvey s;
  s.size = archive.Size();
  if (s.size < ArchiveHeaderLength) {
    s.damage = "arx.pas holds " + std::to_string(s.size) + " bytes, fewer than its " +
               std::to_string(ArchiveHeaderLength) + "-byte header";
    return s;
  }
  // The rebuild reads the header's last bytes too: a separator there would
  // end a phrase inside the header.
  archive.Seek(RebuildScanStart);
  std::string opening;
  for (int64_t at = RebuildScanStart; at < s.size; ++at) {
    uint8_t byte = 0;
    archive.Read(&byte);
    if (byte == PhraseSeparator) {
      if (at < ArchiveHeaderLength) {
        if (s.damage.empty()) {
          s.damage = "arx.pas: " + Position(at) +
                     ", in its header, holds a separator byte, which a rebuild would take for "
                     "the end of a phrase";
        }
        continue;
      }
      s.separators.push_back(static_cast<int32_t>(at));
      opening.clear();
    } else if (at >= ArchiveHeaderLength && opening.size() <= kOpeningBytes) {
      opening += static_cast<char>(byte);
    }
  }
  const int64_t firstPhrase = s.separators.empty() ? s.size : s.separators.front();
  if (s.damage.empty() && firstPhrase > ArchiveHeaderLength) {
    const int64_t stray = firstPhrase - ArchiveHeaderLength;
    s.damage = "arx.pas: the " + std::to_string(stray) + (stray == 1 ? " byte" : " bytes") +
               " after the header (" + Position(ArchiveHeaderLength) + " to " +
               std::to_string(firstPhrase - 1) + (stray == 1 ? ") stands" : ") stand") +
               " before the first separator and belong" + (stray == 1 ? "s" : "") + " to no phrase";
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
    auto bytes = fs.OpenForReading(IndexFileName, 1);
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
  std::string where = furthest == 0 ? "fc.pas leads to no reply at all"
                                    : "fc.pas leads to no reply after " + Position(furthest) +
                                          " (its largest ReplyPos)";
  m.index.faults.push_back(
      where + ", but " + Phrases(missing) + " of arx.pas " +
      (missing == 1 ? "begins after it, at " : "begin after it, the last at ") +
      Position(a.LastPhrase()) + ": the index lacks the archive's last exchanges");
  return m;
}

std::vector<std::string> ArchiveFaults(const ArchiveSurvey& archive) {
  std::vector<std::string> lines;
  if (!archive.damage.empty()) {
    lines.push_back(archive.damage + "; no command mends this: put back a copy of arx.pas");
  }
  if (archive.Unfinished()) {
    lines.push_back("arx.pas ends in an unfinished exchange: the phrase at " +
                    Position(archive.separators.back()) + " (its separator), " +
                    archive.lastPhraseOpening +
                    ", has no reply after it; zhuvi-tool repair cuts it back");
  }
  return lines;
}

}  // namespace zhuvi::tool
