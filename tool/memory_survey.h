// What check finds in both data files and what repair mends: the archive's
// layout (its header, its phrases, an exchange left unfinished) and the
// index read against it, including whether it is the index that a rebuild of
// the archive would make.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/phrase_memory.h"
#include "storage/file_system.h"
#include "tool/index_survey.h"

namespace zhuvi::tool {

struct ArchiveSurvey {
  int64_t size = 0;
  // Positions of the separators after the header, in order: one per phrase.
  std::vector<int32_t> separators;
  // Why the archive's start is no sound header followed by phrases (UTF-8),
  // or empty. No command mends this.
  std::string damage;
  // The last phrase's first characters, quoted on one line (UTF-8).
  std::string lastPhraseOpening;

  int64_t Phrases() const { return static_cast<int64_t>(separators.size()); }
  // The program's line stored without the person's reply after it.
  bool Unfinished() const { return separators.size() % 2 == 1; }
  // Where the last phrase's text begins, just after its separator; 0 without phrases.
  int32_t LastPhrase() const { return separators.empty() ? 0 : separators.back() + 1; }
};

// archive: the bytes of arx.pas.
ArchiveSurvey SurveyArchive(std::string_view archive);

// The whole file, from its first record: arx.pas open with record size 1, or
// fc.pas with kIndexNodeSize (its whole records).
std::string ReadArchive(RecordFile& archive);
std::vector<IndexNode> ReadIndex(RecordFile& index);

struct MemorySurvey {
  ArchiveSurvey archive;
  // Its faults include an index that is not the one a rebuild of the
  // archive would make.
  IndexSurvey index;
};

// Both files open in memory; fs is the file system they are in. Throws
// IoError when a file cannot be read.
MemorySurvey SurveyMemory(FileSystem& fs, PhraseMemory& memory);

// The lines of check for what it found in the archive, each with what to do;
// none for a sound archive.
std::vector<std::string> ArchiveFaults(const ArchiveSurvey& archive);

}  // namespace zhuvi::tool
