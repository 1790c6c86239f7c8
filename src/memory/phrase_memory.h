// The phrase memory: the archive arx.pas, the index fc.pas and the operations
// on them.
//
// The operations take no arguments: the caller sets EngineState and positions
// the archive, and the operation leaves its results in EngineState and in the
// files. Every file call is checked; a failure throws IoError at the failing
// step, and nothing is undone: what was written stays written. The order in
// which the window's commands open files, call these operations and close
// the files again belongs to WindowCommands, not to this class.
//
// One PhraseMemory lives for a whole program run so that the shared counters
// (PhraseLength above all) carry over from one command to the next.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "memory/engine_state.h"
#include "memory/index_model.h"
#include "memory/index_soundness.h"
#include "storage/file_system.h"
#include "storage/journal/journaled_file_system.h"

namespace zhuvi {

// The files the memory's journal guards, with their record sizes: the archive
// of bytes, the index of kIndexNodeSize-byte nodes.
std::vector<GuardedFile> JournaledMemoryFiles();

// What WritePhraseText stores of a text: its bytes without 0x01, each run of
// equal bytes up to 0x2F squeezed to its last byte.
std::string StoredPhrase(std::string_view text);

// The error (Remedy::kRestoreArchive) of an arx.pas of size bytes, fewer than
// its header: no archive of this program is that short, so the file is
// another's or was cut short.
IoError ShortArchiveError(int64_t size);

// The error (Remedy::kRebuildIndex) of an fc.pas of that many records, fewer
// than even a new index holds (kEmptyIndexRecords): an empty file, or one
// cut short. No walk can start there; a rebuild makes it anew.
IoError ShortIndexError(int64_t records);

class PhraseMemory {
 public:
  // Called by the rebuild after each indexed phrase with ReplyStart.
  using ProgressHook = std::function<void(int32_t replyStart)>;
  // Called by SelectAnswer after the lookup of each window, with the window's
  // shift (0 for the window that ends at the archive's last byte) and whether
  // the lookup raised BestLevel. It may read the archive, whose position
  // SelectAnswer sets anew after it, but must change neither file nor
  // EngineState.
  using WindowObserver = std::function<void(int32_t shift, bool raised)>;

  explicit PhraseMemory(FileSystem& fs);
  ~PhraseMemory();
  PhraseMemory(const PhraseMemory&) = delete;
  PhraseMemory& operator=(const PhraseMemory&) = delete;

  EngineState& State() { return state_; }
  const EngineState& State() const { return state_; }

  // --- Files. ---
  // Holds both files against other programs while the lock lives (see
  // FileSystem::LockMemory, and JournaledFileSystem's: a journal left by an
  // unfinished command is played back first).
  std::unique_ptr<MemoryLock> LockMemory(LockMode mode) { return journal_.LockMemory(mode); }
  // What the locks did with journals they found, for the person to read
  // (JournaledFileSystem::TakeNotices).
  std::vector<std::string> TakeNotices() { return journal_.TakeNotices(); }
  // Makes what the command wrote so far part of the memory, in one step
  // (JournaledFileSystem::Commit):
  // once it returns, every write since the lock was taken (or since the last
  // Commit) survives a kill or a power cut; when it throws, the files hold
  // what they held before. Writes never committed are gone when the
  // outermost lock is released. Inside a lock nested in another, the
  // commit is kept for the outer one's.
  void Commit();
  // The folder the memory lies in, through its journal: writes to the two
  // data files wait for Commit; any other file (one kept beside the memory)
  // is written straight through.
  FileSystem& Files() { return fs_; }
  // Whether a regular file of that name exists.
  bool ArchiveExists();
  bool IndexExists();
  // Open an existing file for reading and writing, at record 0: the archive
  // with records of 1 byte, the index with records of kIndexNodeSize bytes.
  // Opening a file that is open closes it first.
  void OpenArchive();
  void OpenIndex();
  // For a command that reads neither file: the archive's size in bytes, and
  // the index, looked at without opening them (FileSystem::ReadableSize).
  // Each fails where OpenArchive and OpenIndex would, as they would.
  int32_t LookAtArchive();
  void LookAtIndex();
  // Close an open file; the file counts as closed even when its close fails.
  void CloseArchive();
  void CloseIndex();
  // Closes whatever is still open, swallowing errors: the end of a command
  // that failed, which reports its first error, not a later one.
  void DropFiles() noexcept;
  // The rebuild's index beside fc.pas: CreateNewIndex makes it (as
  // CreateIndex makes fc.pas, but always as a new file of its own, see
  // FileSystem::CreateNew) and leaves it open as the index; ReplaceIndex
  // syncs and closes it and puts it in place of fc.pas in one step; DropNewIndex closes
  // and removes it, swallowing errors (a rebuild that failed).
  void CreateNewIndex();
  void ReplaceIndex();
  void DropNewIndex() noexcept;
  // Whether a file of that name is there, outside a rebuild: one that a
  // rebuild killed or failed left behind, never a memory; and its removal.
  bool NewIndexExists();
  void RemoveNewIndex();
  // The open files; IoError when not open.
  RecordFile& Archive();
  RecordFile& Index();
  // Current sizes of the open files, in bytes and records.
  int32_t ArchiveBytes();
  int32_t IndexRecords();
  // ShortArchiveError unless the open archive holds at least its header. The
  // operations themselves take any file; on a shorter one they would seek
  // before its start or read and write where the header belongs.
  void RequireArchiveHeader();

  // --- The archive (open unless said otherwise). ---

  // Creates arx.pas (emptying a file of that name), writes the first
  // kArchiveHeaderLength bytes of CreditText one byte per write, and closes
  // it. Leaves the credit text in WorkText.
  void CreateArchive();
  // Positions the archive at its end and appends one PhraseSeparator; the
  // archive then stands just after it.
  void WriteSeparator();
  // Expects the archive at its end, just after a separator. Appends WorkText
  // without its bytes 0x01, squeezed (of a run of equal bytes up to 0x2F only
  // the last is written), and sets PhraseLength to the bytes written.
  // Leaves WorkText lengthened by two blanks.
  void WritePhraseText();
  // LastPhrase and PreviousPhrase from the bytes after the last two
  // separators among the archive's last TailWindow bytes, raw. On an archive
  // of TailWindow bytes or less it reads from where the archive stands. Sets
  // CurrentByte; leaves the archive at its end.
  void ReadTail();

  // --- The index (both files open unless said otherwise). ---

  // Creates fc.pas (emptying a file of that name) with records 0 and 1 both
  // EmptyNode, and leaves it open.
  void CreateIndex();
  // CurrentByte := its lower-case letter, for the upper-case Windows-1251
  // letters but Ъ; every other byte is left as it is.
  void FoldCase();
  // Reads kKeyChainBytes archive bytes from the current position, folded, into
  // Keys[7] (the first four) down to Keys[1] (the last four). The archive
  // ends kKeyChainBytes further on; CurrentByte holds the last byte, folded.
  void ReadKeyChain();
  // Indexes the phrase that ends just before the separator at ReplyStart - 1,
  // with ReplyStart as its reply: its full chain, and its shortened chain
  // (Keys[2..7]) when PhraseLength > 4. Sets Keys, CurrentByte, ChainLength,
  // ChainLevel and CurrentNode; leaves the archive at ReplyStart - 1.
  void IndexPhrase();
  // ReplyStart := the archive's size + 1, IndexPhrase, then positions the
  // archive at its end: indexes the archive's last phrase (or the header's
  // end) with the reply its caller is about to append. Reads PhraseLength.
  void IndexArchiveEnd();
  // Inserts Keys[ChainLevel..ChainLength] as a path down from record 1,
  // appending the nodes that are missing (a parent is written before its new
  // child), and sets the ReplyPos of every node on the path to ReplyStart.
  // Leaves ChainLevel equal to ChainLength. IoError for a link out of the
  // file or a loop, ShortIndexError for an index without record 1.
  void InsertChain();
  // Walks Keys[1..ChainLength] down from record 1 and raises BestLevel and
  // BestReplyPos to each deeper matched node whose ReplyPos is below
  // ArchiveSize. Writes nothing. IoError for a link out of the file or a loop,
  // ShortIndexError for an index without record 1.
  void LookupChain();

  // --- Answers and the rebuild. ---

  // Expects the phrase to answer at the archive's end and PhraseLength set to
  // its length. Raises PhraseLength to 2 when smaller, tries
  // AnswerWindows(PhraseLength) windows and leaves the reply of the deepest
  // match in WorkText (empty when nothing matched). Sets ArchiveSize,
  // BestLevel, BestReplyPos, ChainLength, Keys, CurrentByte and CurrentNode.
  // Changes neither file; leaves the archive anywhere.
  void SelectAnswer();
  // WorkText := the bytes from BestReplyPos up to the next separator or the
  // archive's end. SelectAnswer's last step.
  void ReadReply();
  // Expects the index just made by CreateIndex. Scans the archive from
  // kRebuildScanStart to its end and indexes the phrase before every separator
  // met, calling hook (when set) after each with ReplyStart. Leaves the
  // archive at its end and PhraseLength counting the bytes after the last
  // separator. The hook may process window events but must leave both files,
  // PhraseLength and ReplyStart as it found them.
  //
  // Both ways of rebuilding (RebuildMethod) write the same index, byte for
  // byte, and leave the same EngineState. In memory, the index is read
  // whole first and written once at the end, so a failure may leave it as
  // it was; record by record, a failure leaves the phrases indexed so far.
  void RebuildIndex(const ProgressHook& hook);
  // What CreateIndex and then RebuildIndex (in memory) would leave in the
  // open index, byte for byte, made over whatever it holds: only the records
  // that differ are written, and it is cut after the last. Leaves EngineState
  // as RebuildIndex does. An index rewritten through the journal so costs
  // what changed in it.
  void RebuildIndexOver(const ProgressHook& hook);

  enum class RebuildMethod {
    // The index held in memory while it is built (IndexModel), the archive
    // read in large pieces, the index written in large writes. An index the
    // model cannot extend as InsertChain would is rebuilt record by record.
    kInMemory,
    // IndexPhrase for every phrase, each step of every walk one seek and one
    // read of the index file: the reference that the other is checked and
    // timed against.
    kRecordByRecord,
  };
  void SetRebuildMethod(RebuildMethod method) { rebuildMethod_ = method; }

  // Watches SelectAnswer's windows until set again; an empty one watches
  // nothing.
  void SetWindowObserver(WindowObserver observer) { windowObserver_ = std::move(observer); }

  // The header text that CreateArchive writes (at least 101 bytes).
  static const std::string& CreditText();

 private:
  // Records 0 and 1 of the index just made, both EmptyNode.
  void WriteEmptyIndex();
  void RebuildRecordByRecord(const ProgressHook& hook);
  // The scan into model, without storing it.
  void ScanInMemory(const ProgressHook& hook, IndexModel& model);
  void LoadNode(int32_t n);
  void WriteNode();
  void ReadNodeHere();
  static void CheckLink(int32_t target, LinkWalk& walk);

  // Every file call goes through the journal, so that a command's writes
  // reach the disk together at its commit, or not at all.
  JournaledFileSystem journal_;
  FileSystem& fs_;
  EngineState state_;
  std::unique_ptr<RecordFile> archive_;
  std::unique_ptr<RecordFile> index_;
  WindowObserver windowObserver_;
  RebuildMethod rebuildMethod_ = RebuildMethod::kInMemory;
};

// Closes the memory's files when a command's scope ends, however it ends.
class FilesScope {
 public:
  explicit FilesScope(PhraseMemory& memory) : memory_(memory) {}
  ~FilesScope() {
    if (!kept_) memory_.DropFiles();
  }
  FilesScope(const FilesScope&) = delete;
  FilesScope& operator=(const FilesScope&) = delete;
  // Leaves the files open past the scope, for the caller to close.
  void Keep() { kept_ = true; }

 private:
  PhraseMemory& memory_;
  bool kept_ = false;
};

}  // namespace zhuvi
