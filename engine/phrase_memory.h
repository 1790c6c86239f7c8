// The phrase memory: the archive arx.pas, the index fc.pas and the operations
// on them.
//
// The operations take no arguments: the caller sets EngineState and positions
// the archive, and the operation leaves its results in EngineState and in the
// files. Every file call is checked; a failure throws IoError at the failing
// step and nothing is undone (except where Probe says otherwise).
//
// One PhraseMemory lives for a whole program run so that the shared counters
// (PhraseLength above all) carry over from one command to the next.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine_state.h"
#include "file_system.h"

namespace zhuvi {

class PhraseMemory {
 public:
  // Called by the rebuild after each indexed phrase with ReplyStart.
  using ProgressHook = std::function<void(int32_t replyStart)>;

  explicit PhraseMemory(FileSystem& fs);
  ~PhraseMemory();
  PhraseMemory(const PhraseMemory&) = delete;
  PhraseMemory& operator=(const PhraseMemory&) = delete;

  EngineState& State() { return state_; }
  const EngineState& State() const { return state_; }

  // --- Files. Opening a file that is open closes it first. ---
  bool ArchiveExists();
  bool IndexExists();
  void OpenArchive();  // record size 1
  void OpenIndex();    // record size 20
  void CloseArchive();
  void CloseIndex();
  // Closes whatever is still open, swallowing errors: the end of a handler
  // that failed.
  void DropFiles() noexcept;
  bool ArchiveOpen() const { return archive_ != nullptr; }
  bool IndexOpen() const { return index_ != nullptr; }
  // The open files; IoError when not open.
  RecordFile& Archive();
  RecordFile& Index();
  // Current sizes of the open files: bytes and records.
  int32_t ArchiveBytes();
  int32_t IndexRecords();

  // --- The archive. ---
  void CreateArchive();    // creates arx.pas: the 101-byte header; closes it
  void WriteSeparator();   // appends 0x01 at the end
  void WritePhraseText();  // appends WorkText squeezed; sets PhraseLength
  void ReadTail();         // LastPhrase, PreviousPhrase from the last 530 bytes

  // --- The index. ---
  void CreateIndex();  // creates fc.pas with records 0 and 1; leaves it open
  void FoldCase();
  void ReadKeyChain();
  void IndexPhrase();
  void IndexArchiveEnd();
  void InsertChain();
  void LookupChain();

  // --- Answers and the rebuild. ---
  void SelectAnswer();
  void ReadReply();
  void RebuildIndex(const ProgressHook& hook);

  // --- Whole commands on open files. ---
  // Esc with both memos filled: stores and indexes the exchange and leaves the
  // answer to human in WorkText.
  void Teach(const std::string& program, const std::string& human);
  // F1 with Memo2 filled: the answer to program in WorkText; the archive is
  // cut back to its former size, on failure too, so a probe is never stored.
  void Probe(const std::string& program);

  // The show handler's answer, both files open: ReadTail when the archive is
  // longer than TailWindow, PhraseLength := length of LastPhrase,
  // SelectAnswer. Returns whether ReadTail ran.
  bool Show();
  // The rewrite command's engine work, the archive open: CreateIndex,
  // RebuildIndex(hook), ReadTail, PhraseLength := length of LastPhrase,
  // SelectAnswer. Leaves both files open. (The window runs these steps itself,
  // its display steps between them.)
  void Rewrite(const ProgressHook& hook);

  // Start-up: creates the index, then the archive, whichever is missing, and
  // completes an archive header that a failed start-up left short.
  void CreateMissingFiles();

  // The header text written by CreateArchive (at least 101 bytes).
  static const std::string& CreditText();

 private:
  void LoadNode(int32_t n);
  void WriteNode();
  void ReadNodeHere();
  static void CheckLink(int32_t target, int64_t& visits, int64_t records);
  int64_t CutHeaderLength();

  FileSystem& fs_;
  EngineState state_;
  std::unique_ptr<RecordFile> archive_;
  std::unique_ptr<RecordFile> index_;
};

// Closes the memory's files when a handler's scope ends, however it ends.
class FilesScope {
 public:
  explicit FilesScope(PhraseMemory& memory) : memory_(memory) {}
  ~FilesScope() { memory_.DropFiles(); }
  FilesScope(const FilesScope&) = delete;
  FilesScope& operator=(const FilesScope&) = delete;

 private:
  PhraseMemory& memory_;
};

}  // namespace zhuvi
