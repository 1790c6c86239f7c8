/*
 * Loads both data files whole and judges them in two stages. SurveyArchive scans the archive's
 * bytes once for separators and for damage at its start. SurveyMemory then has the index walked by
 * itself, and only an index that passes is compared with the one the archive gives. Faults found
 * by that comparison join the index's own list, while ArchiveFaults words the archive's
 * separately. Both files must already be open in memory, as ReadArchive and ReadIndex only seek
 * and read.
 */
#include "tool/memory_survey.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "memory/index_comparison.h"
#include "tool/text_codec.h"

namespace zhuvi::tool {
namespace {

// Enough of a phrase to recognise it in a message.
constexpr size_t kOpeningBytes = 30;

std::string Position(int64_t at) {
  return Tr("position {n}", {{"n", std::to_string(at)}});
}

// The phrase whose reply begins at reply, as the person finds it: its first
// characters and where it begins.
std::string PhraseBefore(std::string_view archive, int32_t reply) {
  const auto end = static_cast<size_t>(reply) - 1;  // its separator
  // The search starts one byte before the phrase's own separator, so it finds the one that opens
  // the phrase. With separators at 1000 and 1020 past the header, reply 1021 gives end 1020,
  // separator 1000 and a phrase of 19 bytes from 1001. Two adjacent separators give an empty
  // phrase.
  const size_t separator = archive.rfind(static_cast<char>(PhraseSeparator), end - 1);
  // A separator inside the header opens no phrase, so a hit there counts as none, as when reply is
  // the first phrase.
  if (separator == std::string_view::npos || separator < kArchiveHeaderLength) {
    return Tr("the end of the header, which leads to the first phrase");
  }
  const size_t start = separator + 1;
  // A phrase of exactly 30 bytes is shown whole; from 31 on it is cut, and the dots stand outside
  // the quotes to show they are not its text.
  const bool cut = end - start > kOpeningBytes;
  return Tr(
      "{phrase} at position {n}",
      {{"phrase",
        QuotedPhrase(std::string(archive.substr(start, std::min(end - start, kOpeningBytes)))) +
            (cut ? "..." : "")},
       {"n", std::to_string(start)}});
}

// How the index differs from the one the archive gives, one line a kind.
std::vector<std::string> ComparisonFaults(std::string_view archive, const IndexComparison& found) {
  // Each kind yields at most one line, however many phrases it counts. Only the latest phrase is
  // quoted, and stray records have no phrase to quote.
  std::vector<std::string> lines;
  if (found.missing > 0) {
    lines.push_back(
        TrN("fc.pas lacks {n} phrase of arx.pas whose ending a rebuild would index: it leads "
            "nowhere from it ({phrase}), as an index made before it was stored",
            "fc.pas lacks {n} phrases of arx.pas whose endings a rebuild would index: it leads "
            "nowhere from them (the latest, {phrase}), as an index made before they were stored",
            found.missing, {{"phrase", PhraseBefore(archive, found.lastMissing)}}));
  }
  if (found.wrong > 0) {
    lines.push_back(
        TrN("fc.pas leads {n} phrase of arx.pas to another reply than its own ({phrase})",
            "fc.pas leads {n} phrases of arx.pas to other replies than their own "
            "(the latest, {phrase})",
            found.wrong, {{"phrase", PhraseBefore(archive, found.lastWrong)}}));
  }
  if (found.strayRecords > 0) {
    lines.push_back(
        TrN("{n} record of fc.pas leads to a reply that no phrase of arx.pas gives it",
            "{n} records of fc.pas lead to replies that no phrase of arx.pas gives them",
            found.strayRecords));
  }
  return lines;
}

}  // namespace

std::string ReadArchive(RecordFile& archive) {
  // The buffer is sized by the record count, which equals the bytes only because the archive is
  // open with record size 1.
  std::string bytes(static_cast<size_t>(archive.Size()), '\0');
  archive.Seek(0);
  archive.ReadRecords(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

std::vector<IndexNode> ReadIndex(RecordFile& index) {
  const int64_t records = index.Size();
  std::vector<IndexNode> nodes(static_cast<size_t>(records));
  // An empty index is returned as no nodes, without a seek or a read.
  if (records == 0) return nodes;
  index.Seek(0);
  // Where nodes in memory are laid out as stored (five little-endian 32-bit
  // fields), straight into them; otherwise decoded.
  if constexpr (std::endian::native == std::endian::little && sizeof(IndexNode) == kIndexNodeSize) {
    // The condition above tests byte order and total size, not the order of the fields: reordering
    // those of IndexNode would break this branch unnoticed.
    index.ReadRecords(nodes.data(), records);
  } else {
    // ReadRecords counts in records, not bytes, so the buffer needs kIndexNodeSize bytes for each.
    std::vector<unsigned char> bytes(static_cast<size_t>(records) * kIndexNodeSize);
    index.ReadRecords(bytes.data(), records);
    for (size_t i = 0; i < nodes.size(); ++i) {
      nodes[i] = DecodeIndexNode(&bytes[i * kIndexNodeSize]);
    }
  }
  return nodes;
}

ArchiveSurvey SurveyArchive(std::string_view archive) {
  ArchiveSurvey s;
  s.size = static_cast<int64_t>(archive.size());
  // Too short for a header: the separators stay empty, so Phrases() is 0 and Unfinished() is
  // false.
  if (s.size < kArchiveHeaderLength) {
    s.damage = ShortArchiveError(s.size).what();
    return s;
  }
  // The rebuild reads the header's last bytes too: a separator there would
  // end a phrase inside the header.
  std::string opening;
  for (int64_t at = kRebuildScanStart; at < s.size; ++at) {
    const auto byte = static_cast<uint8_t>(archive[static_cast<size_t>(at)]);
    if (byte == PhraseSeparator) {
      if (at < kArchiveHeaderLength) {
        // Only the first separator in the header is reported. None of them enters the list, where
        // it would upset the phrase count and the parity that Unfinished() tests.
        if (s.damage.empty()) {
          s.damage =
              Tr("arx.pas: {position}, in its header, holds a separator byte, which a "
                 "rebuild would take for the end of a phrase",
                 {{"position", Position(at)}});
        }
        continue;
      }
      s.separators.push_back(static_cast<int32_t>(at));
      // Emptied at each separator, so after the loop it holds the start of the last phrase alone.
      opening.clear();
    } else if (at >= kArchiveHeaderLength && opening.size() <= kOpeningBytes) {
      // Takes up to 31 bytes, one more than is shown: the extra byte tells a cut phrase from one
      // of exactly 30.
      opening += static_cast<char>(byte);
    }
  }
  // Without separators, everything after the header is stray.
  const int64_t firstPhrase = s.separators.empty() ? s.size : s.separators.front();
  // Damage in the header, found first, keeps its message. Otherwise a first separator 3 bytes past
  // the header's end makes 3 stray bytes, named from kArchiveHeaderLength to firstPhrase - 1.
  if (s.damage.empty() && firstPhrase > kArchiveHeaderLength) {
    const int64_t stray = firstPhrase - kArchiveHeaderLength;
    s.damage = TrN(
        "arx.pas: the {n} byte after the header ({from} to {to}) stands before the "
        "first separator and belongs to no phrase",
        "arx.pas: the {n} bytes after the header ({from} to {to}) stand before the "
        "first separator and belong to no phrase",
        stray, {{"from", Position(kArchiveHeaderLength)}, {"to", std::to_string(firstPhrase - 1)}});
  }
  // Without a phrase the opening stays empty; what was gathered is then stray bytes.
  if (!s.separators.empty()) {
    const bool cut = opening.size() > kOpeningBytes;
    if (cut) opening.resize(kOpeningBytes);
    s.lastPhraseOpening = QuotedPhrase(opening) + (cut ? "..." : "");
  }
  return s;
}

MemorySurvey SurveyMemory(FileSystem& fs, PhraseMemory& memory) {
  MemorySurvey m;
  const std::string archive = ReadArchive(memory.Archive());
  m.archive = SurveyArchive(archive);
  int64_t indexBytes = 0;
  {
    // Opened a second time with record size 1 to learn the length in bytes, since memory.Index()
    // counts whole records and would hide a partial one at the end.
    auto bytes = fs.OpenForReading(kIndexFileName, 1);
    indexBytes = bytes->Size();
    bytes->Close();
  }
  const std::vector<IndexNode> nodes = ReadIndex(memory.Index());
  m.index = SurveyIndex(nodes, indexBytes, archive);
  // A damaged index is made anew whatever it leads to.
  if (!m.index.walked || !m.index.faults.empty()) return m;
  IndexComparison found = CompareWithArchive(archive, nodes);
  // The program's line of an unfinished exchange may have been stored
  // without the phrase before it being indexed: then the index of the
  // archive without it will do, as it is what a cut back leaves.
  if (!found.Same() && m.archive.Unfinished()) {
    // Cuts at the last separator, dropping it and the phrase after it: with separators at 1000,
    // 1020 and 1050, bytes 0 to 1049 are compared. Unfinished() implies an odd count, so back()
    // has an element.
    const IndexComparison cut =
        CompareWithArchive(std::string_view(archive).substr(0, m.archive.separators.back()), nodes);
    // Taken only on a full match; otherwise the faults told are those against the whole archive.
    if (cut.Same()) found = cut;
  }
  m.index.compared = true;
  m.index.comparison = found;
  // The list was empty up to here, so these lines are then its only faults.
  for (std::string& line : ComparisonFaults(archive, found))
    m.index.faults.push_back(std::move(line));
  return m;
}

std::vector<std::string> ArchiveFaults(const ArchiveSurvey& archive) {
  std::vector<std::string> lines;
  // Damage and an unfinished exchange are independent, so both lines may be given, damage first.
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
