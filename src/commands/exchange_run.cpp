#include "commands/exchange_run.h"

#include <algorithm>
#include <cstring>

namespace zhuvi {

ExchangeRun::ExchangeRun(PhraseMemory& memory) : memory_(memory) {}

ExchangeRun::~ExchangeRun() {
  // A run not stored leaves nothing behind; its files go as a failed
  // command's do.
  if (begun_ && inMemory_) memory_.DropFiles();
}

void ExchangeRun::Begin() {
  inMemory_ = false;
  FilesScope files(memory_);
  memory_.OpenArchive();
  memory_.RequireArchiveHeader();
  const int64_t size = memory_.ArchiveBytes();
  memory_.OpenIndex();
  model_.Load(memory_.Index());
  if (!model_.Sound()) {
    begun_ = true;
    return;
  }
  tail_.resize(kKeyChainBytes);
  memory_.Archive().Seek(size - kKeyChainBytes);
  memory_.Archive().ReadRecords(tail_.data(), kKeyChainBytes);
  storedBytes_ = size;
  appended_.clear();
  // The size check stops a run soon after the limit: room for that much
  // spares the copies of a growing string.
  if (size < ArchiveSizeLimit) appended_.reserve(static_cast<size_t>(ArchiveSizeLimit - size));
  inMemory_ = true;
  begun_ = true;
  files.Keep();
}

void ExchangeRun::IndexArchiveEnd(int64_t archiveBytes) {
  EngineState& state = memory_.State();
  state.ReplyStart = static_cast<int32_t>(archiveBytes + 1);
  // The archive's last kKeyChainBytes bytes, from its old end and what was
  // added after it.
  unsigned char window[kKeyChainBytes];
  const size_t added = appended_.size();
  const size_t fromAdded = std::min<size_t>(added, kKeyChainBytes);
  const size_t fromTail = kKeyChainBytes - fromAdded;
  std::memcpy(window, tail_.data() + kKeyChainBytes - fromTail, fromTail);
  std::memcpy(window + fromTail, appended_.data() + added - fromAdded, fromAdded);
  model_.IndexPhrase(state, window);
}

KeyOutcome ExchangeRun::Teach(const std::string& program, const std::string& human) {
  if (!begun_) Begin();
  if (!inMemory_) {
    KeyOutcome outcome = WindowCommands(memory_, screen_).KeyRelease(kVkEscape, program, human);
    outcome.Rethrow();
    return outcome;
  }
  KeyOutcome outcome;
  const int64_t size = storedBytes_ + static_cast<int64_t>(appended_.size());
  outcome.archiveBytes = static_cast<int32_t>(size);
  if (size >= ArchiveSizeLimit) {
    outcome.path = KeyPath::kSizeLimit;
    return outcome;
  }
  if (program.empty() || human.empty()) {
    outcome.path = KeyPath::kFocusOnly;
    return outcome;
  }
  RefuseWhatDoesNotFit(size, program, &human);
  // Everything that may fail for want of memory before anything changes;
  // the rest rolls back.
  const std::string first = StoredPhrase(program);
  const std::string second = StoredPhrase(human);
  const size_t before = appended_.size();
  appended_.reserve(before + first.size() + second.size() + 2);
  EngineState& state = memory_.State();
  model_.Savepoint();
  try {
    IndexArchiveEnd(size);
    appended_ += static_cast<char>(PhraseSeparator);
    appended_ += first;
    state.PhraseLength = static_cast<int32_t>(first.size());
    IndexArchiveEnd(storedBytes_ + static_cast<int64_t>(appended_.size()));
    appended_ += static_cast<char>(PhraseSeparator);
    appended_ += second;
    state.PhraseLength = static_cast<int32_t>(second.size());
  } catch (...) {
    model_.Rollback();
    appended_.resize(before);
    throw;
  }
  // What the answer selection, skipped here, does to the counter.
  if (state.PhraseLength < 2) state.PhraseLength = 2;
  outcome.path = KeyPath::kTaught;
  return outcome;
}

int64_t ExchangeRun::ArchiveBytes() {
  if (!begun_) Begin();
  if (inMemory_) return storedBytes_ + static_cast<int64_t>(appended_.size());
  FilesScope files(memory_);
  memory_.OpenArchive();
  const int64_t size = memory_.ArchiveBytes();
  memory_.CloseArchive();
  return size;
}

void ExchangeRun::Store() {
  if (!begun_ || !inMemory_) return;
  FilesScope files(memory_);
  RecordFile& arx = memory_.Archive();
  arx.Seek(storedBytes_);
  arx.WriteRecords(appended_.data(), static_cast<int64_t>(appended_.size()));
  model_.Store(memory_.Index());
  memory_.CloseArchive();
  memory_.CloseIndex();
  begun_ = false;
}

}  // namespace zhuvi
