// Fuzzes the phrase memory with hostile files, failing disks and any sequence
// of the window's commands, all on files held in memory.
//
// Input: a 16-bit little-endian length and that many archive bytes, the same
// for the index, then commands until the input ends. A command is one byte:
//   bits 0-2  0 Esc (two texts), 1 F1 (one text), 2 show, 3 rewrite,
//             4 an ordinary key, 5 start-up, 6 delete arx.pas, 7 delete fc.pas
//   bits 3-4  1: the n-th file call of the command fails, 2: that call and
//             every later one fails (n follows as a 16-bit number); else none
// and a text is a length byte followed by its bytes.
//
// Expected: an IoError reported once, with a clear message. Findings: any
// other failure, a crash, a sanitizer report, a hang (libFuzzer's -timeout), and a broken
// promise: a stored byte lost, a failed command that changed a file (once
// the next command has played back its journal), a failure taken for
// success, a probe or a read that changed a file, a rebuild that differs
// from the reference rebuild, record by record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/window_commands.h"
#include "fuzz_input.h"
#include "memory/engine_state.h"
#include "memory/phrase_memory.h"
#include "testing/fault_injecting_file_system.h"
#include "testing/memory_file_system.h"

namespace zhuvi {
namespace {

using fuzz::Finding;
using fuzz::Input;

bool IsClearMessage(const std::string& message) {
  for (const std::string file : {"arx.pas: ", "fc.pas: ", "fc.pas.new: ", "zhuvi.journal: "}) {
    if (message.rfind(file, 0) == 0 && message.find(": ", file.size()) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool IsPrefix(const std::string& a, const std::string& b) {
  return a.size() <= b.size() && b.compare(0, a.size(), a) == 0;
}

enum Command : uint8_t { kEsc, kF1, kShow, kRewrite, kKey, kStartUp, kDeleteArx, kDeleteFc };

// The window's commands, through the sequences the window runs.
CommandOutcome Run(Command command, PhraseMemory& memory, ScreenModel& screen,
                   const std::string& memo2, const std::string& memo3) {
  WindowCommands commands(memory, screen);
  switch (command) {
    case kStartUp:
      return PrepareDataFiles(memory, screen);
    case kShow:
      return commands.Show();
    case kRewrite:
      return commands.Rewrite();
    case kEsc:
      return commands.KeyRelease(kVkEscape, memo2, memo3);
    case kF1:
      return commands.KeyRelease(kVkF1, memo2, memo3);
    default:
      return commands.KeyRelease('A', memo2, memo3);
  }
}

}  // namespace
}  // namespace zhuvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zhuvi;
  using Mode = FaultInjectingFileSystem::Mode;
  Input input(data, size);
  MemoryFileSystem files;
  files.SetContents(kArchiveFileName, input.Bytes(input.Word()));
  files.SetContents(kIndexFileName, input.Bytes(input.Word()));
  FaultInjectingFileSystem disk(files);
  PhraseMemory memory(disk);
  ScreenModel screen;

  for (int step = 0; step < 24 && !input.Empty(); ++step) {
    const uint8_t op = input.Byte();
    const auto command = static_cast<Command>(op & 7);
    const int fault = (op >> 3) & 3;
    if (command == kDeleteArx || command == kDeleteFc) {
      files.Remove(command == kDeleteArx ? kArchiveFileName : kIndexFileName);
      continue;
    }
    if (fault == 1 || fault == 2) {
      disk.FailAt(static_cast<int64_t>(input.Word()) + 1,
                  fault == 1 ? Mode::kOnce : Mode::kPersistent);
    }
    std::string memo2, memo3;
    if (command == kEsc || command == kF1) memo2 = input.Text();
    if (command == kEsc) memo3 = input.Text();

    const bool hadArx = files.Exists(kArchiveFileName);
    const bool hadFc = files.Exists(kIndexFileName);
    const std::string arx = files.Contents(kArchiveFileName);
    const std::string fc = files.Contents(kIndexFileName);
    const EngineState stateBefore = memory.State();
    const int64_t failuresBefore = disk.Failures();
    const size_t reportsBefore = screen.Errors().size();
    const CommandOutcome outcome = Run(command, memory, screen, memo2, memo3);
    const bool threw = outcome.Failed();
    if (threw && !outcome.ioError) Finding("a failure that is not an IoError:", outcome.message);
    if (threw && !IsClearMessage(outcome.message)) Finding("unclear message:", outcome.message);
    if (screen.Errors().size() != reportsBefore + (threw ? 1 : 0)) {
      Finding("a failure was not reported exactly once");
    }
    disk.Heal();
    // The next command plays back whatever journal the failure left.
    try {
      const auto lock = memory.LockMemory(LockMode::kShared);
    } catch (const std::exception& e) {
      Finding("a journal could not be played back:", e.what());
    }
    if (JournaledFileSystem::JournalPending(files)) Finding("a journal stayed");

    const std::string arxAfter = files.Contents(kArchiveFileName);
    const std::string fcAfter = files.Contents(kIndexFileName);
    if (threw) {
      // All or nothing: a failed command leaves the files as they were (a
      // rewrite may have put its whole new index in place).
      if (files.Exists(kArchiveFileName) != hadArx || arxAfter != arx) {
        Finding("a failed command changed arx.pas");
      }
      if (command != kRewrite && (files.Exists(kIndexFileName) != hadFc || fcAfter != fc)) {
        Finding("a failed command changed fc.pas");
      }
      continue;
    }
    // Start-up reads an existing archive only to see whether it is a header
    // that an earlier start-up left short; a failure there leaves the file to
    // the commands that use it, as any archive that exists.
    const bool mayPassOver = command == kStartUp && hadArx;
    if (disk.Failures() > failuresBefore && !mayPassOver) {
      // A failure that did no harm (a close after the commit): the files are
      // exactly those of the same command on a disk that never failed.
      MemoryFileSystem cleanFiles;
      if (hadArx) cleanFiles.SetContents(kArchiveFileName, arx);
      if (hadFc) cleanFiles.SetContents(kIndexFileName, fc);
      PhraseMemory clean(cleanFiles);
      clean.State() = stateBefore;
      ScreenModel cleanScreen;
      Run(command, clean, cleanScreen, memo2, memo3);
      if (cleanFiles.Contents(kArchiveFileName) != arxAfter ||
          cleanFiles.Contents(kIndexFileName) != fcAfter) {
        Finding("a failure was taken for success");
      }
    }
    if (command == kRewrite) {
      // The rebuild in memory against the reference, record by record, on
      // the same files: the same index and the same answer.
      MemoryFileSystem referenceFiles;
      if (hadArx) referenceFiles.SetContents(kArchiveFileName, arx);
      if (hadFc) referenceFiles.SetContents(kIndexFileName, fc);
      PhraseMemory reference(referenceFiles);
      reference.SetRebuildMethod(PhraseMemory::RebuildMethod::kRecordByRecord);
      reference.State() = stateBefore;
      ScreenModel referenceScreen;
      const CommandOutcome expected = Run(kRewrite, reference, referenceScreen, memo2, memo3);
      if (expected.Failed() || referenceFiles.Contents(kIndexFileName) != fcAfter ||
          referenceScreen.Text(Memo::Memo2) != screen.Text(Memo::Memo2) ||
          reference.State().PhraseLength != memory.State().PhraseLength) {
        Finding("the rebuild differs from the record-by-record one");
      }
    }
    if (hadArx && !IsPrefix(arx, arxAfter)) Finding("stored archive bytes were lost");
    switch (command) {
      case kShow:
      case kKey:
      case kRewrite:
        if (arxAfter != arx) Finding("a command that only reads changed arx.pas");
        if (command != kRewrite && fcAfter != fc) Finding("a read changed fc.pas");
        break;
      case kF1:
        if (fcAfter != fc) Finding("F1 changed fc.pas");
        if (arxAfter != arx) Finding("F1 stored its probe");
        break;
      case kStartUp: {
        // The one archive start-up may change holds nothing but the beginning
        // of a header, as a start-up that failed leaves it; it grows towards
        // the whole header.
        const std::string header = PhraseMemory::CreditText().substr(0, kArchiveHeaderLength);
        const bool cutHeader = arx.size() < header.size() && IsPrefix(arx, header);
        if (hadArx && arxAfter != arx && !(cutHeader && IsPrefix(arxAfter, header))) {
          Finding("start-up changed an existing arx.pas");
        }
        if (hadFc && fcAfter != fc) Finding("start-up changed an existing fc.pas");
        break;
      }
      default:
        break;
    }
  }
  return 0;
}
