// Helpers shared by every test suite: fixture bytes, a temporary directory,
// the window's commands run with a screen of their own, and the golden
// dialogue replay. The corpus's lines come from testing/corpus.h, included
// here for all of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/window_commands.h"
#include "memory/engine_state.h"
#include "memory/phrase_memory.h"
#include "testing/corpus.h"
#include "testing/fault_injecting_file_system.h"
#include "testing/memory_file_system.h"

namespace zhuvi::test {

// Windows-1251 bytes of a UTF-8 literal.
std::string W(std::string_view utf8);

// The path of a file of the source tree's data directory, and its bytes.
std::string DataPath(const std::string& relative);
std::string ReadDataFile(const std::string& relative);

// The nodes of an index file's bytes.
std::vector<IndexNode> Nodes(const std::string& fcBytes);
std::string NodesBytes(const std::vector<IndexNode>& nodes);

// A header of 101 bytes that ends in the given text (padded in front with 'h').
std::string Header(const std::string& tail = "");

// The keys of a 28-byte window, as ReadKeyChain cuts them (Keys[1..7]).
std::vector<uint32_t> KeysOf(const std::string& window28);

// The message of the IoError that f throws, or "" when it throws none (an
// IoError without a message fails the test, so "" says no error). Any other
// exception escapes, and the test fails with it.
std::string ErrorOf(const std::function<void()>& f);
// What mends the IoError that f throws; kNone when it throws none.
Remedy RemedyOf(const std::function<void()>& f);

// Shows the messages in a language while alive, then in the one before.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(const std::string& language);
  ~ScopedLanguage();
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

 private:
  std::string before_;
};

// Shows the window's own texts in a language while alive, then in the one
// before.
class ScopedWindowLanguage {
 public:
  explicit ScopedWindowLanguage(const std::string& language);
  ~ScopedWindowLanguage();
  ScopedWindowLanguage(const ScopedWindowLanguage&) = delete;
  ScopedWindowLanguage& operator=(const ScopedWindowLanguage&) = delete;

 private:
  std::string before_;
};

// The system's words for the failures that tests provoke on the disk, as
// the disk file system reports them ("No such file or directory" on Linux;
// Windows' own texts differ between its versions and Wine).
std::string NoSuchFile();
std::string PermissionDenied();

// Whether this process may write files that it has no right to, found by
// trying: root on Linux as a rule, and so Wine run by root, whose read-only
// files are Unix files without write permission.
bool IgnoresFilePermissions();

// Sets an environment variable of this process, or unsets it when value is
// nullptr (setenv and unsetenv, which Windows' C runtime lacks).
void SetEnv(const char* name, const char* value);

// Makes at a link to target, symbolic or hard; "" when made, else the
// system's reason. On Windows a symbolic link is asked for as a user may make
// one in developer mode; without that, or a privilege, it is refused.
std::string MakeLink(bool symbolic, const std::filesystem::path& target,
                     const std::filesystem::path& at);

// Whether this Windows program runs under Wine, which cannot show some of
// what Windows does (false elsewhere).
bool UnderWine();

// A fresh directory under the system's temporary directory, removed with its
// contents (made writable first) at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ + "/" + name; }
  // A file's bytes, "" when it is missing.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// The bytes of a file, and writing them (std::runtime_error on failure).
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Memory files with a fresh index and the given archive.
struct Files {
  MemoryFileSystem fs;
  explicit Files(const std::string& archive);
  std::string Arx() const { return fs.Contents(kArchiveFileName); }
  std::string Fc() const { return fs.Contents(kIndexFileName); }
};

// A screen that notes every display step in order, one line each:
// "Memo1 := TEXT", "Memo1 += ENTRY", "focus Memo2", "start portrait",
// "gauge maximum N", "gauge N", "gauge shown", "gauge hidden", "events",
// "report: MESSAGE" (texts in UTF-8). With a trace, the steps go into it
// too, between the file calls that the disk notes there.
class RecordingView : public ScreenModel {
 public:
  explicit RecordingView(std::vector<std::string>* trace = nullptr) : trace_(trace) {}

  void SetMemoText(Memo memo, std::string_view text) override;
  void AddLogLine(std::string_view entry) override;
  void FocusMemo(Memo memo) override;
  void ShowStartPortrait() override;
  void SetGaugeMaximum(int32_t maximum) override;
  void SetGaugeProgress(int32_t progress) override;
  void SetGaugeVisible(bool visible) override;
  void ProcessPendingEvents() override;
  void ReportError(const std::string& message) override;

  const std::vector<std::string>& Steps() const { return steps_; }
  // The positions the rebuild's progress reached, in order.
  const std::vector<int32_t>& Progress() const { return progress_; }

 private:
  void Note(std::string step);

  std::vector<std::string>* trace_;
  std::vector<std::string> steps_;
  std::vector<int32_t> progress_;
};

// Notes each call of disk in trace as "FILE: CALL" (for instance
// "arx.pas: open"), or only those of the kinds given. The journal's own calls
// (the lock's look for a journal, and a commit's writing and removing it)
// are left out unless asked for.
enum class JournalCalls { kLeftOut, kTraced };
void TraceCalls(FaultInjectingFileSystem& disk, std::vector<std::string>& trace,
                const std::vector<FaultInjectingFileSystem::Call>& kinds = {},
                JournalCalls journal = JournalCalls::kLeftOut);

// The window's commands on memory, each with a screen of its own; a failure
// is thrown again. Teach is Esc with both memos filled and Probe F1; both
// throw std::runtime_error at the size limit. Each gives the engine's answer
// (WorkText). Show returns false for the first-run text.
void StartUpCommand(PhraseMemory& memory);
std::string TeachCommand(PhraseMemory& memory, const std::string& program,
                         const std::string& human);
std::string ProbeCommand(PhraseMemory& memory, const std::string& program);
bool ShowCommand(PhraseMemory& memory, std::string& answer);
std::string RebuildCommand(PhraseMemory& memory, std::vector<int32_t>* hookPositions = nullptr);
// Any other key: the size check, the index opened, both closed.
void OrdinaryKeyCommand(PhraseMemory& memory);

// Replays the golden dialogue `name` (dialogue-a, ...) with fresh
// PhraseMemory objects on fs, whose files the caller has set to the
// dialogue's header and an empty index (see DialogueHeader), and checks every
// answer and, at the end, the files' bytes as contents(name) returns them.
std::string DialogueHeader(const std::string& name);
void ReplayDialogue(const std::string& name, FileSystem& fs,
                    const std::function<std::string(const char* fileName)>& contents);

}  // namespace zhuvi::test
