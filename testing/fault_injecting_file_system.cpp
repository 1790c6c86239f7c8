#include "testing/fault_injecting_file_system.h"

#include <utility>

namespace zhuvi {

struct FaultInjectingFileSystem::Counter {
  using Call = FaultInjectingFileSystem::Call;
  int64_t calls = 0;
  int64_t failures = 0;
  int64_t failAt = 0;  // the call number that fails first; 0 for none
  Mode mode = Mode::kOnce;
  bool failEvery = false;  // every failCall on failFile fails
  std::string failFile;
  Call failCall = Call::kExists;
  std::string reason = "Input/output error";
  Remedy remedy = Remedy::kNone;
  Trace trace;

  // Whether every call of this kind on the file is to fail.
  bool Every(const std::string& file, Call call) const {
    return failEvery && call == failCall && file == failFile;
  }
  // Counts one call; true when it is to fail.
  bool Due(const std::string& file, Call call) {
    ++calls;
    if (trace) trace(file, call);
    if (Every(file, call)) return true;
    return failAt != 0 && (calls == failAt || (mode == Mode::kPersistent && calls > failAt));
  }
  // The failure of the call just counted. Its text is built only here: most
  // calls pass, and tests make millions of them.
  [[noreturn]] void Fail(const std::string& file, const std::string& operation) {
    ++failures;
    throw MakeIoError(file, operation, reason + " (injected at call " + std::to_string(calls) + ")",
                      remedy);
  }
  void Count(const std::string& file, Call call) {
    if (Due(file, call)) Fail(file, CallName(call));
  }
};

namespace {

using Call = FaultInjectingFileSystem::Call;

class FaultInjectingFile : public RecordFile {
 public:
  FaultInjectingFile(std::unique_ptr<RecordFile> base,
                     std::shared_ptr<FaultInjectingFileSystem::Counter> counter)
      : base_(std::move(base)), counter_(std::move(counter)), name_(base_->Name()) {}

  const std::string& Name() const override { return name_; }
  int RecordSize() const override { return recordSize_; }

  int64_t Size() override {
    counter_->Count(name_, Call::kSize);
    return Base().Size();
  }
  int64_t Position() override {
    counter_->Count(name_, Call::kPosition);
    return Base().Position();
  }
  void Seek(int64_t n) override {
    if (counter_->Due(name_, Call::kSeek))
      counter_->Fail(name_, "seek to record " + std::to_string(n));
    Base().Seek(n);
  }
  void Read(void* record) override {
    if (counter_->Due(name_, Call::kRead)) counter_->Fail(name_, "read record " + PositionText());
    Base().Read(record);
  }
  void Write(const void* record) override {
    if (counter_->Due(name_, Call::kWrite)) counter_->Fail(name_, "write record " + PositionText());
    Base().Write(record);
  }
  // One call each, however many records; a wrong count is refused uncounted.
  void ReadRecords(void* records, int64_t count) override {
    CheckCount(count);
    if (counter_->Due(name_, Call::kRead)) {
      counter_->Fail(name_, RecordsOperation(RecordAccess::kRead, PositionValue(), count));
    }
    Base().ReadRecords(records, count);
  }
  void WriteRecords(const void* records, int64_t count) override {
    CheckCount(count);
    if (counter_->Due(name_, Call::kWrite)) {
      counter_->Fail(name_, RecordsOperation(RecordAccess::kWrite, PositionValue(), count));
    }
    Base().WriteRecords(records, count);
  }
  void Truncate() override {
    if (counter_->Due(name_, Call::kTruncate))
      counter_->Fail(name_, "truncate at record " + PositionText());
    Base().Truncate();
  }
  // One call: it fails whole, as a Remove does.
  void TruncateDurably(int64_t n) override {
    if (counter_->Due(name_, Call::kTruncate)) {
      counter_->Fail(name_, "truncate at record " + std::to_string(n));
    }
    Base().TruncateDurably(n);
  }
  // One call: the write and the sync fail whole. The journal's cut inside it
  // is not counted, since its failure is swallowed by design (a journal whose
  // files are finished is only dropped by the next lock); that case has a
  // test of its own.
  void WriteRecordsAndEnd(const void* records, int64_t count, RecordFile& journal,
                          int64_t kept) override {
    CheckCount(count);
    // A write all the same: it fails where every write of the file does.
    if (counter_->Due(name_, Call::kWriteAndSync) || counter_->Every(name_, Call::kWrite)) {
      counter_->Fail(name_, RecordsOperation(RecordAccess::kWrite, PositionValue(), count));
    }
    auto* injecting = dynamic_cast<FaultInjectingFile*>(&journal);
    Base().WriteRecordsAndEnd(records, count, injecting ? injecting->Base() : journal, kept);
  }
  // Passed on, not counted: it only hands over what the counted writes
  // wrote, which a failing Sync after it loses as well.
  void Flush() override { Base().Flush(); }
  void Sync() override {
    if (counter_->Due(name_, Call::kSync)) counter_->Fail(name_, "sync");
    Base().Sync();
  }
  void Close() override {
    // Released whatever happens: a close that fails still gives the file up.
    std::unique_ptr<RecordFile> base = std::move(base_);
    if (!base) throw MakeIoError(name_, "close", "file is not open");
    counter_->Count(name_, Call::kClose);
    base->Close();
  }

 private:
  RecordFile& Base() {
    if (!base_) throw MakeIoError(name_, "access", "file is not open");
    return *base_;
  }
  // The position for a message, read without counting a call.
  std::string PositionText() { return base_ ? std::to_string(base_->Position()) : "?"; }
  int64_t PositionValue() { return base_ ? base_->Position() : 0; }

  std::unique_ptr<RecordFile> base_;
  std::shared_ptr<FaultInjectingFileSystem::Counter> counter_;
  std::string name_;
  int recordSize_ = base_->RecordSize();
};

}  // namespace

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& base)
    : base_(base), counter_(std::make_shared<Counter>()) {}

FaultInjectingFileSystem::~FaultInjectingFileSystem() = default;

void FaultInjectingFileSystem::FailAt(int64_t n, Mode mode) {
  counter_->failAt = counter_->calls + n;
  counter_->mode = mode;
}

void FaultInjectingFileSystem::FailEvery(const std::string& file, Call call) {
  counter_->failEvery = true;
  counter_->failFile = file;
  counter_->failCall = call;
}

void FaultInjectingFileSystem::SetFailure(std::string reason, Remedy remedy) {
  counter_->reason = std::move(reason);
  counter_->remedy = remedy;
}

void FaultInjectingFileSystem::Heal() {
  counter_->failAt = 0;
  counter_->failEvery = false;
}

void FaultInjectingFileSystem::SetTrace(Trace trace) {
  counter_->trace = std::move(trace);
}

const char* FaultInjectingFileSystem::CallName(Call call) {
  switch (call) {
    case Call::kExists:
      return "exists";
    case Call::kCreate:
      return "create";
    case Call::kOpen:
      return "open";
    case Call::kLook:
      return "look";
    case Call::kReplace:
      return "replace";
    case Call::kRemove:
      return "remove";
    case Call::kSize:
      return "size";
    case Call::kPosition:
      return "position";
    case Call::kSeek:
      return "seek";
    case Call::kRead:
      return "read";
    case Call::kWrite:
      return "write";
    case Call::kTruncate:
      return "truncate";
    case Call::kSync:
      return "sync";
    case Call::kWriteAndSync:
      return "write and sync";
    case Call::kClose:
      break;
  }
  return "close";
}

int64_t FaultInjectingFileSystem::Calls() const {
  return counter_->calls;
}

int64_t FaultInjectingFileSystem::Failures() const {
  return counter_->failures;
}

bool FaultInjectingFileSystem::Exists(const std::string& name) {
  counter_->Count(name, Call::kExists);
  return base_.Exists(name);
}

int64_t FaultInjectingFileSystem::ByteSize(const std::string& name) {
  counter_->Count(name, Call::kExists);
  return base_.ByteSize(name);
}

std::unique_ptr<RecordFile> FaultInjectingFileSystem::Create(const std::string& name,
                                                             int recordSize) {
  counter_->Count(name, Call::kCreate);
  return std::make_unique<FaultInjectingFile>(base_.Create(name, recordSize), counter_);
}

std::unique_ptr<RecordFile> FaultInjectingFileSystem::CreateNew(const std::string& name,
                                                                int recordSize) {
  counter_->Count(name, Call::kCreate);
  return std::make_unique<FaultInjectingFile>(base_.CreateNew(name, recordSize), counter_);
}

std::unique_ptr<RecordFile> FaultInjectingFileSystem::Open(const std::string& name,
                                                           int recordSize) {
  counter_->Count(name, Call::kOpen);
  return std::make_unique<FaultInjectingFile>(base_.Open(name, recordSize), counter_);
}

std::unique_ptr<RecordFile> FaultInjectingFileSystem::OpenForReading(const std::string& name,
                                                                     int recordSize) {
  counter_->Count(name, Call::kOpen);
  return std::make_unique<FaultInjectingFile>(base_.OpenForReading(name, recordSize), counter_);
}

std::unique_ptr<RecordFile> FaultInjectingFileSystem::OpenOwn(const std::string& name,
                                                              int recordSize) {
  counter_->Count(name, Call::kOpen);
  return std::make_unique<FaultInjectingFile>(base_.OpenOwn(name, recordSize), counter_);
}

int64_t FaultInjectingFileSystem::ReadableSize(const std::string& name, int recordSize) {
  counter_->Count(name, Call::kLook);
  return base_.ReadableSize(name, recordSize);
}

void FaultInjectingFileSystem::Replace(const std::string& from, const std::string& to) {
  counter_->Count(from, Call::kReplace);
  base_.Replace(from, to);
}

void FaultInjectingFileSystem::Remove(const std::string& name) {
  counter_->Count(name, Call::kRemove);
  base_.Remove(name);
}

}  // namespace zhuvi
