// Helpers shared by the engine's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_state.h"
#include "memory_file_system.h"
#include "phrase_memory.h"

namespace zhuvi::test {

// Windows-1251 bytes of a UTF-8 literal.
std::string W(std::string_view utf8);

// The bytes of a file of the source tree's data directory.
std::string ReadDataFile(const std::string& relative);

// The nodes of an index file's bytes.
std::vector<IndexNode> Nodes(const std::string& fcBytes);
std::string NodesBytes(const std::vector<IndexNode>& nodes);

// A header of 101 bytes that ends in the given text (padded in front with 'h').
std::string Header(const std::string& tail = "");

// The keys of a 28-byte window, as ReadKeyChain cuts them (Keys[1..7]).
std::vector<uint32_t> KeysOf(const std::string& window28);

// The message of the IoError that f throws, or "" when it throws none.
std::string ErrorOf(const std::function<void()>& f);

// Memory files with a fresh index and the given archive.
struct Files {
  MemoryFileSystem fs;
  explicit Files(const std::string& archive);
  std::string Arx() const { return fs.Contents(ArchiveFileName); }
  std::string Fc() const { return fs.Contents(IndexFileName); }
};

// The handlers' engine sequences on open files, as the window runs them.
// Teach is Esc with both memos filled; Probe is F1; Show returns false for the
// first-run text; Rebuild is the rewrite command.
std::string TeachCommand(PhraseMemory& memory, const std::string& program,
                         const std::string& human);
std::string ProbeCommand(PhraseMemory& memory, const std::string& program);
bool ShowCommand(PhraseMemory& memory, std::string& answer);
std::string RebuildCommand(PhraseMemory& memory, std::vector<int32_t>* hookPositions = nullptr);

// Replays the golden dialogue `name` (dialogue-a, ...) with fresh
// PhraseMemory objects on fs, whose files the caller has set to the
// dialogue's header and an empty index (see DialogueHeader), and checks every
// answer and, at the end, the files' bytes as contents(name) returns them.
std::string DialogueHeader(const std::string& name);
void ReplayDialogue(const std::string& name, FileSystem& fs,
                    const std::function<std::string(const char* fileName)>& contents);

}  // namespace zhuvi::test
