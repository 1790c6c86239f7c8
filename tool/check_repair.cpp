// check and repair: the faults of both data files, and what can be mended.
#include <string>
#include <vector>

#include "i18n/messages.h"
#include "storage/journal/journaled_file_system.h"
#include "tool/command_table.h"
#include "tool/commands.h"
#include "tool/memory_survey.h"
#include "tool/progress_bar.h"
#include "tool/session.h"

namespace zhuvi::tool {
namespace {

std::string LeftoverNewIndex() {
  return Tr(
      "fc.pas.new: an index that a rebuild began and never finished (it was killed or "
      "failed); it is never a memory, and zhuvi-tool repair removes it");
}

}  // namespace

std::string CheckHelp() {
  return Tr(R"(Usage: zhuvi-tool check

Reads the archive and the index against it and lists every fault found.

In the archive: a header shorter than 101 bytes or with a separator in its
last two bytes, or bytes after the header that stand before the first
separator (no command mends these: put back a copy of arx.pas); an
unfinished exchange, the program's phrase stored without the reply after it,
named by the position of its separator (repair cuts it back).

In the index: fewer records than even a new index holds, record 0 not
empty, a link beyond the end of the index or into a loop, a node that is the
target of more than one link, records that no link reaches from record 1
(counted, the first few named), keys out of search-tree order, a path deeper
than 7 levels, a ReplyPos that is not just after a separator or lies beyond
the archive, a partial last record. Then whether it is the index that the
archive gives: from the ending of every phrase that a rebuild would index it
must lead to that phrase's reply, and nowhere else. Phrases missing from it
(as in an index made before the last exchanges were stored, beside a newer
archive) and phrases that it leads to another reply are counted (rebuild or
repair makes it anew). An index grown by the window may hold its records in
another order than a rebuilt one; that is no fault.

Beside them: fc.pas.new, an index that a rebuild began and never finished
(repair removes it).

Exit status: 0 sound, 1 faults found, 2 an input/output error.
)");
}

int CheckCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  // Read as one, while no other program writes.
  const auto lock = session.Lock(c.command.lock);
  // Not a fault of the memory, but a file beside it that the person should
  // decide about.
  for (const std::string& aside : JournaledFileSystem::RefusedJournals(c.fs)) {
    c.Say(
        Tr("{file}: a journal that was not written for the files beside it, kept aside when "
           "they were found (most often a backup copied in after a crash); no program needs "
           "it, so delete it once the memory is the one you want",
           {{"file", aside}}));
  }
  RequireMemory(c, session.Memory(), false);
  // Never a memory, so no fault of it, but a file that only a rebuild cut
  // short leaves, for the person to know of.
  if (session.Memory().NewIndexExists()) c.Say(LeftoverNewIndex());
  if (Missing(c, session.Memory(), kIndexFileName)) {
    c.Say(Tr("fc.pas is missing; zhuvi-tool rebuild (or repair) makes it anew from arx.pas"));
    return kExitFailure;
  }
  const MemorySurvey found = SurveyFiles(c, session.Memory());
  const std::vector<std::string> archiveFaults = ArchiveFaults(found.archive);
  for (const auto& fault : archiveFaults) c.Say(fault);
  const IndexSurvey& survey = found.index;
  for (const auto& fault : survey.faults) c.Say(fault);
  if (survey.faults.empty()) {
    c.Say(Tr("fc.pas is sound: {records} {trees}, and it is the index that arx.pas gives",
             {{"records", TrN("{n} record", "{n} records", survey.records)},
              {"trees", TrN("in {n} search tree", "in {n} search trees", survey.trees)}}));
    return archiveFaults.empty() ? kExitOk : kExitFailure;
  }
  c.Say(TrN("fc.pas has {n} fault; zhuvi-tool rebuild makes it anew from arx.pas",
            "fc.pas has {n} faults; zhuvi-tool rebuild makes it anew from arx.pas",
            static_cast<int64_t>(survey.faults.size())));
  return kExitFailure;
}

namespace {

// What the rewrite command does to the index (CreateIndex, then RebuildIndex
// with its progress bar), but in fc.pas itself, through the journal: the
// caller's commit makes the new index the memory's.
RebuildCount RebuildForCommit(Context& c, PhraseMemory& memory) {
  FilesScope scope(memory);
  memory.OpenArchive();
  memory.CreateIndex();
  RebuildCount done;
  {
    ProgressBar bar(c.io.err, c.io.errTerminal, Tr("rebuild"),
                    memory.ArchiveBytes() - kRewriteGaugeShortfall);
    memory.RebuildIndex([&](int32_t replyStart) {
      ++done.phrases;
      bar.Update(replyStart);
    });
  }
  done.records = memory.IndexRecords();
  memory.CloseArchive();
  memory.CloseIndex();
  return done;
}

}  // namespace

std::string RepairHelp() {
  return Tr(R"(Usage: zhuvi-tool repair

Mends what check finds, as far as it can without losing a whole exchange,
and says what it did:
  - an unfinished exchange is cut back: arx.pas is cut just before the
    separator of its last phrase, which had no reply;
  - the index is made anew from the archive, as rebuild does, when it has
    any fault, is not the index that the archive gives (see check), or was
    missing or too short to use;
  - fc.pas.new, left by a rebuild that never finished, is removed.
With nothing to mend it changes nothing and says that the memory is sound.
A damaged start of the archive (see check) is reported and left as it is.
It holds the memory alone throughout: other programs wait or give up. All
it mends is one step: after a failure or a kill the memory is the one it
found or the one it made, never half of each.

Exit status: 0 sound (mended or found so), 1 something is left that repair
cannot mend, 2 an input/output error.
)");
}

int RepairCommand(Context& c) {
  NoArguments(c);
  Session session(c.fs, c.io.err, c.io.errTerminal);
  PhraseMemory& memory = session.Memory();
  // Alone on the memory from what it finds to what it mends, so that no other
  // program writes in between, and all it mends is one commit: the cut of an
  // unfinished exchange and the new index reach the disk together or not at
  // all, so that after a failure or a kill at any moment the memory is the
  // one found or the one repaired. That is why the index is made in fc.pas
  // itself, through the journal, and not beside it and renamed into place as
  // the rewrite command makes it: a rename is a step of its own, and between
  // it and the cut's commit, in either order, a kill would leave the cut
  // archive with the old index or the new index with the uncut archive. The
  // journal holds the old index's bytes for it until the commit ends.
  const auto lock = session.Lock(c.command.lock);  // kExclusive, as its row says
  const bool indexMissing = !memory.IndexExists();
  session.StartUp();  // inside the lock: part of the one commit
  // A missing index is made anew whatever it would be found to hold; until
  // the commit, start-up's empty one is not on the disk to be looked at.
  auto survey = [&] {
    if (!indexMissing) return SurveyFiles(c, memory);
    FilesScope scope(memory);
    memory.OpenArchive();
    MemorySurvey found;
    found.archive = SurveyArchive(ReadArchive(memory.Archive()));
    memory.CloseArchive();
    return found;
  };
  std::vector<std::string> done;  // said once it is on the disk
  // Never a memory, so it goes whatever the files turn out to be; outside
  // the journal, which guards only the memory's two files.
  if (memory.NewIndexExists()) {
    memory.RemoveNewIndex();
    done.push_back(Tr("removed fc.pas.new, an index that a rebuild began and never finished"));
  }
  MemorySurvey found = survey();
  if (!found.archive.damage.empty()) {
    // Nothing is committed: not even what start-up would have made.
    for (const std::string& line : done) c.Say(line);
    c.Say(Tr("{damage}; repair leaves arx.pas and fc.pas as they are: put back a copy of arx.pas",
             {{"damage", found.archive.damage}}));
    return kExitFailure;
  }
  if (found.archive.Unfinished()) {
    // The dangling phrase goes with its separator; every whole exchange stays.
    const int32_t cut = found.archive.separators.back();
    {
      FilesScope scope(memory);
      memory.OpenArchive();
      memory.Archive().Seek(cut);
      memory.Archive().Truncate();
      memory.CloseArchive();
    }
    done.push_back(
        TrN("cut back the unfinished exchange: removed {n} byte from position {position} on, "
            "the phrase {phrase} that had no reply",
            "cut back the unfinished exchange: removed {n} bytes from position {position} on, "
            "the phrase {phrase} that had no reply",
            found.archive.size - cut,
            {{"position", std::to_string(cut)}, {"phrase", found.archive.lastPhraseOpening}}));
    // The index is judged against the archive as the cut leaves it.
    found = survey();
  }
  if (indexMissing || !found.index.faults.empty()) {
    const std::vector<std::string>& faults = found.index.faults;
    if (indexMissing) {
      done.push_back(Tr("fc.pas was missing"));
    } else if (faults.size() == 1) {
      done.push_back(Tr("fc.pas had 1 fault: {fault}", {{"fault", faults[0]}}));
    } else {
      done.push_back(TrN("fc.pas had {n} fault, the first: {fault}",
                         "fc.pas had {n} faults, the first: {fault}",
                         static_cast<int64_t>(faults.size()), {{"fault", faults[0]}}));
    }
    const RebuildCount rebuilt = RebuildForCommit(c, memory);
    done.push_back(
        Tr("rebuilt fc.pas from arx.pas: {count}", {{"count", DescribeRebuild(rebuilt)}}));
  }
  memory.Commit();
  for (const std::string& line : done) c.Say(line);
  if (done.empty()) {
    c.Say(Tr("nothing to repair: arx.pas and fc.pas are sound"));
    return kExitOk;
  }
  found = SurveyFiles(c, memory);
  if (!found.index.faults.empty()) {
    for (const auto& fault : found.index.faults) c.Say(fault);
    c.Say(TrN("fc.pas still has {n} fault after the rebuild; repair cannot mend it",
              "fc.pas still has {n} faults after the rebuild; repair cannot mend them",
              static_cast<int64_t>(found.index.faults.size())));
    return kExitFailure;
  }
  c.Say(Tr("arx.pas and fc.pas are sound now"));
  return kExitOk;
}

}  // namespace zhuvi::tool
