// What a whole journal says of the files beside it, and putting them back.
#pragma once

#include <string>
#include <vector>

#include "storage/file_system.h"
#include "storage/journal/format.h"

namespace zhuvi {

struct FilesBesideJournal {
  enum State {
    kBefore,  // as they were before the command: nothing to put back
    // Each byte as it was or as the command was to leave it: the command was
    // cut short while writing, or failed after it, and is undone. (All of it
    // may have landed; a command that failed is undone all the same.)
    kBetween,
    // Every byte as the command was to leave it, by a journal of a command
    // that ends with its last write (version 3): the command finished, and
    // only the journal's clear was lost.
    kFinished,
    kForeign,  // neither: they are not the files the journal was written for
  } state = kForeign;
  std::string why;  // kForeign: in the language of the messages
};

// Compares every byte the command can have changed, reading the files a
// piece at a time. endsWithLastWrite: the journal's (ParsedJournal's).
FilesBesideJournal ExamineFiles(FileSystem& fs, const std::vector<JournalFile>& files,
                                JournalSource& journal, bool endsWithLastWrite);

// Puts the files back as they were before the command and makes that
// durable. Every file is opened for writing before the first write, so that
// one that may not be written stops it before anything changes. Safe to run
// again after it was cut short.
void PutFilesBack(FileSystem& fs, const std::vector<JournalFile>& files, JournalSource& journal);

}  // namespace zhuvi
