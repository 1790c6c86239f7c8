// The data the benchmarks run on, prepared from the Russian corpus, and the
// places (a file system of each mode) that hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/window_view.h"
#include "memory/engine_state.h"
#include "storage/file_system.h"

namespace zhuvi::bench {

// disk: the buffered disk file system as the program uses it; literal: one
// system call per record; memory: the in-memory file system, the floor;
// disk-remap: buffered, but every open maps its file anew (keepMappings off),
// to show what keeping the mappings saves.
enum class Mode { kDisk, kLiteral, kMemory, kDiskRemap };
const char* ModeName(Mode mode);

struct Prepared {
  // The archive taught pairwise as Esc teaches, up to the size limit, and the
  // index rebuilt from it; the state the rebuild left.
  std::string arx;
  std::string fc;
  EngineState state;
  // An archive of the same size whose phrases end in increasing numbers, and
  // its rebuilt index.
  std::string sortedArx;
  std::string sortedFc;
  std::string reverseArx;  // as sortedArx, the endings in decreasing order
  std::string reverseFc;
  // The exchange that Teach stores, and what it changes: the index records it
  // rewrites in place (their number and former bytes) besides the ones it
  // appends.
  std::string teachProgram;
  std::string teachHuman;
  std::vector<std::pair<int64_t, std::string>> teachRewritten;
  // How many bytes the Teach appends to each file.
  size_t teachArxGrowth = 0;
  size_t teachFcGrowth = 0;
  // The text that Probe asks about.
  std::string probeText;
  // How many of the corpus's lines the archive was taught from.
  size_t linesTaught = 0;
};

// Built on first use (a few seconds), then shared: the archive taught to
// quarters fourths of the size limit (4, the whole of it; 2 or 1, as far as
// it stays within half or a quarter of the limit).
const Prepared& Data(int quarters = 4);

// A file system of one mode holding arx.pas and fc.pas. The disk modes use a
// temporary directory of their own, removed with the place.
class Place {
 public:
  Place(Mode mode, const std::string& arx, const std::string& fc);
  ~Place();
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  FileSystem& Fs() { return *fs_; }
  const std::string& Directory() const { return directory_; }
  // The bytes of one of its files.
  std::string Contents(const std::string& name);
  // Puts arx.pas and fc.pas back to the prepared bytes after a Teach, through
  // the file system itself: cut both back and rewrite the changed records.
  void UndoTeach(const Prepared& data);
  // Puts both files back whole, through the file system, and takes away what
  // a forget kept beside them.
  void PutBack(const std::string& arx, const std::string& fc);

 private:
  std::unique_ptr<FileSystem> fs_;
  std::string directory_;
};

// A window that shows nothing: the benchmarks time the commands' file work
// and nothing else.
class BlindView : public WindowView {
 public:
  void SetMemoText(Memo, std::string_view) override {}
  void AddLogLine(std::string_view) override {}
  void FocusMemo(Memo) override {}
  void ShowStartPortrait() override {}
  void SetGaugeMaximum(int32_t) override {}
  void SetGaugeProgress(int32_t) override { ++phrases; }
  void SetGaugeVisible(bool) override {}
  void ProcessPendingEvents() override {}
  void ReportError(const std::string& message) override { errors += message + "\n"; }

  int64_t phrases = 0;  // progress steps of the rebuilds
  std::string errors;   // every report, one per line
};

// The directory under which the disk places are made (the system's temporary
// directory); created with mkdtemp.
std::string MakeTemporaryDirectory();

}  // namespace zhuvi::bench
