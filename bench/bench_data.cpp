#include "bench_data.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "commands/window_commands.h"
#include "memory/phrase_memory.h"
#include "storage/disk_file_system.h"
#include "testing/corpus.h"
#include "testing/memory_file_system.h"

namespace zhuvi::bench {
namespace {

// The corpus's lines, refused when too few to be the whole corpus.
const std::vector<std::string>& Corpus() {
  const std::vector<std::string>& lines = test::CorpusLines();
  if (lines.size() < 1000) throw std::runtime_error(test::CorpusPath() + " holds too few phrases");
  return lines;
}

// Runs a command of the window and stops the preparation if it failed.
template <typename Outcome>
Outcome Checked(Outcome outcome) {
  if (outcome.Failed()) throw std::runtime_error("preparing the data: " + outcome.message);
  return outcome;
}

Prepared Build(int quarters) {
  const std::vector<std::string>& lines = Corpus();
  const size_t n = lines.size();
  Prepared data;
  // The whole archive stops at the size check; a part of it once the next
  // exchange would take it past its share of the limit.
  const int64_t share = int64_t{ArchiveSizeLimit} * quarters / 4;

  // Esc after Esc, each pair of corpus lines one exchange, until the archive
  // is full; then the files go back to where they were before the last
  // exchange, so that one more Esc (the Teach benchmark's) is still accepted.
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  BlindView view;
  WindowCommands commands(memory, view);
  Checked(PrepareDataFiles(memory, view));
  std::set<std::string> taught;
  std::string arxBefore, fcBefore;
  EngineState stateBefore;
  size_t next = 0;
  for (;; next += 2) {
    const std::string& program = lines[next % n];
    const std::string& human = lines[(next + 1) % n];
    std::string arx = fs.Contents(kArchiveFileName), fc = fs.Contents(kIndexFileName);
    EngineState state = memory.State();
    if (Checked(commands.KeyRelease(kVkEscape, program, human)).path == KeyPath::kSizeLimit ||
        (quarters < 4 && static_cast<int64_t>(fs.Contents(kArchiveFileName).size()) > share)) {
      fs.SetContents(kArchiveFileName, std::move(arxBefore));
      fs.SetContents(kIndexFileName, std::move(fcBefore));
      memory.State() = std::move(stateBefore);
      next -= 2;
      break;
    }
    arxBefore = std::move(arx);
    fcBefore = std::move(fc);
    stateBefore = std::move(state);
    taught.insert(program);
    taught.insert(human);
  }
  data.linesTaught = next;
  // The benchmark's Esc teaches an exchange that is new to the archive (the
  // corpus repeats some lines), as the human's own lines are.
  data.teachProgram = lines[next % n];
  data.teachHuman = lines[(next + 1) % n];
  for (size_t k = next; k < next + n; k += 2) {
    if (taught.count(lines[k % n]) == 0 && taught.count(lines[(k + 1) % n]) == 0) {
      data.teachProgram = lines[k % n];
      data.teachHuman = lines[(k + 1) % n];
      break;
    }
  }
  Checked(commands.Rewrite());
  data.arx = fs.Contents(kArchiveFileName);
  data.fc = fs.Contents(kIndexFileName);
  data.state = memory.State();
  data.probeText = lines[200];

  // What one Teach changes in place, found by running it on a copy.
  {
    MemoryFileSystem copy;
    copy.SetContents(kArchiveFileName, data.arx);
    copy.SetContents(kIndexFileName, data.fc);
    PhraseMemory taught(copy);
    taught.State() = data.state;
    Checked(WindowCommands(taught, view).KeyRelease(kVkEscape, data.teachProgram, data.teachHuman));
    const std::string after = copy.Contents(kIndexFileName);
    data.teachFcGrowth = after.size() - data.fc.size();
    data.teachArxGrowth = copy.Contents(kArchiveFileName).size() - data.arx.size();
    for (size_t at = 0; at < data.fc.size(); at += kIndexNodeSize) {
      if (after.compare(at, kIndexNodeSize, data.fc, at, kIndexNodeSize) != 0) {
        data.teachRewritten.emplace_back(at / kIndexNodeSize, data.fc.substr(at, kIndexNodeSize));
      }
    }
  }

  // The sorted archive: every phrase ends in its number, five digits, so that
  // the endings arrive in increasing order (the last four digits wrap once);
  // the reverse one counts down, so that they arrive in decreasing order.
  // Only beside the whole archive.
  for (const bool down : {false, true}) {
    if (quarters < 4) break;
    MemoryFileSystem orderedFs;
    PhraseMemory ordered(orderedFs);
    Checked(PrepareDataFiles(ordered, view));
    {
      FilesScope scope(ordered);
      ordered.OpenArchive();
      for (size_t k = 1; ordered.ArchiveBytes() < static_cast<int32_t>(data.arx.size()); ++k) {
        std::string number = std::to_string(down ? 99999 - k : k);
        number.insert(0, 5 - std::min<size_t>(5, number.size()), '0');
        ordered.WriteSeparator();
        ordered.State().WorkText = lines[(k - 1) % n] + " " + number;
        ordered.WritePhraseText();
      }
      ordered.CloseArchive();
    }
    Checked(WindowCommands(ordered, view).Rewrite());
    (down ? data.reverseArx : data.sortedArx) = orderedFs.Contents(kArchiveFileName);
    (down ? data.reverseFc : data.sortedFc) = orderedFs.Contents(kIndexFileName);
  }
  return data;
}

}  // namespace

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kDisk:
      return "disk";
    case Mode::kLiteral:
      return "literal";
    case Mode::kMemory:
      return "memory";
    case Mode::kDiskRemap:
      return "disk-remap";
  }
  return "?";
}

const Prepared& Data(int quarters) {
  if (quarters == 1) {
    static const Prepared quarter = Build(1);
    return quarter;
  }
  if (quarters == 2) {
    static const Prepared half = Build(2);
    return half;
  }
  static const Prepared whole = Build(4);
  return whole;
}

std::string MakeTemporaryDirectory() {
  std::string name = (std::filesystem::temp_directory_path() / "zhuvi-bench-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make " + name);
  return name;
}

Place::Place(Mode mode, const std::string& arx, const std::string& fc) {
  if (mode == Mode::kMemory) {
    auto memory = std::make_unique<MemoryFileSystem>();
    memory->SetContents(kArchiveFileName, arx);
    memory->SetContents(kIndexFileName, fc);
    fs_ = std::move(memory);
    return;
  }
  directory_ = MakeTemporaryDirectory();
  // The files are laid down by the buffered layer, as the program itself
  // writes them: how they were written decides how the system caches them.
  {
    DiskFileSystem writer(directory_);
    for (const auto& [name, bytes, size] :
         {std::tuple{kArchiveFileName, &arx, 1}, {kIndexFileName, &fc, kIndexNodeSize}}) {
      auto file = writer.Create(name, size);
      for (size_t at = 0; at + size <= bytes->size(); at += size) file->Write(bytes->data() + at);
      file->Close();
    }
  }
  DiskOptions options;
  if (mode == Mode::kLiteral) options.mode = DiskMode::kLiteral;
  if (mode == Mode::kDiskRemap) options.keepMappings = false;
  fs_ = std::make_unique<DiskFileSystem>(directory_, options);
}

Place::~Place() {
  fs_.reset();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

std::string Place::Contents(const std::string& name) {
  if (auto* memory = dynamic_cast<MemoryFileSystem*>(fs_.get())) return memory->Contents(name);
  std::ifstream in(std::filesystem::path(directory_) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Place::UndoTeach(const Prepared& data) {
  auto fc = fs_->Open(kIndexFileName, kIndexNodeSize);
  for (const auto& [record, bytes] : data.teachRewritten) {
    fc->Seek(record);
    fc->Write(bytes.data());
  }
  fc->Seek(static_cast<int64_t>(data.fc.size() / kIndexNodeSize));
  fc->Truncate();
  fc->Close();
  auto arx = fs_->Open(kArchiveFileName, 1);
  arx->Seek(static_cast<int64_t>(data.arx.size()));
  arx->Truncate();
  arx->Close();
}

void Place::PutBack(const std::string& arx, const std::string& fc) {
  for (const auto& [name, bytes, size] :
       {std::tuple{kArchiveFileName, &arx, 1}, std::tuple{kIndexFileName, &fc, kIndexNodeSize}}) {
    auto file = fs_->Create(name, size);
    file->WriteRecords(bytes->data(), static_cast<int64_t>(bytes->size()) / size);
    file->Close();
  }
  fs_->Remove(kForgottenFileName);
}

}  // namespace zhuvi::bench
