#include "memory/phrase_memory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "i18n/messages.h"
#include "memory/index_soundness.h"

namespace zhuvi {
namespace {

// "ЖУВИ 2.9 - архив фраз. Программа учится на диалогах и хранит здесь каждую
// фразу. Не правьте этот файл вручную." Only its first 101 bytes are stored.
const std::string kCreditText =
    "\xC6\xD3\xC2\xC8 2.9 - \xE0\xF0\xF5\xE8\xE2 \xF4\xF0\xE0\xE7. "
    "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 \xF3\xF7\xE8\xF2\xF1\xFF \xED\xE0 "
    "\xE4\xE8\xE0\xEB\xEE\xE3\xE0\xF5 \xE8 \xF5\xF0\xE0\xED\xE8\xF2 \xE7\xE4\xE5\xF1\xFC "
    "\xEA\xE0\xE6\xE4\xF3\xFE \xF4\xF0\xE0\xE7\xF3. \xCD\xE5 \xEF\xF0\xE0\xE2\xFC\xF2\xE5 "
    "\xFD\xF2\xEE\xF2 \xF4\xE0\xE9\xEB \xE2\xF0\xF3\xF7\xED\xF3\xFE.";

int32_t ToInt32(int64_t v, const RecordFile& file, const char* what) {
  if (v > std::numeric_limits<int32_t>::max()) {
    throw MakeIoError(file.Name(), Tr(what), Tr("file too large"));
  }
  return static_cast<int32_t>(v);
}

// A walk that met damage; a rebuild mends it, which each program says in
// its own words.
IoError DamagedIndex(const std::string& why) {
  return IoError(
      MakeIoError(kIndexFileName, Tr("walk"), Tr("the index is damaged ({why})", {{"why", why}}))
          .what(),
      Remedy::kRebuildIndex);
}

}  // namespace

std::vector<GuardedFile> JournaledMemoryFiles() {
  return {{kArchiveFileName, 1}, {kIndexFileName, kIndexNodeSize}};
}

PhraseMemory::PhraseMemory(FileSystem& fs) : journal_(fs, JournaledMemoryFiles()), fs_(journal_) {}

PhraseMemory::~PhraseMemory() {
  DropFiles();
}

const std::string& PhraseMemory::CreditText() {
  return kCreditText;
}

// ---------------------------------------------------------------- files

void PhraseMemory::Commit() {
  journal_.Commit();
}

bool PhraseMemory::ArchiveExists() {
  return fs_.Exists(kArchiveFileName);
}
bool PhraseMemory::IndexExists() {
  return fs_.Exists(kIndexFileName);
}

void PhraseMemory::OpenArchive() {
  archive_.reset();
  archive_ = fs_.Open(kArchiveFileName, 1);
}

namespace {

// A missing index is mended by a rebuild, as a damaged one is. The error
// reported is the open's, whatever the look that follows it meets.
template <typename Steps>
void WithMissingIndexRemedy(FileSystem& fs, Steps&& steps) {
  try {
    steps();
  } catch (const IoError& error) {
    bool missing = false;
    try {
      missing = !fs.Exists(kIndexFileName) && fs.Exists(kArchiveFileName);
    } catch (const IoError&) {
    }
    if (missing && error.remedy() == Remedy::kNone)
      throw IoError(error.what(), Remedy::kRebuildIndex);
    throw;
  }
}

}  // namespace

void PhraseMemory::OpenIndex() {
  index_.reset();
  WithMissingIndexRemedy(fs_, [&] { index_ = fs_.Open(kIndexFileName, kIndexNodeSize); });
}

int32_t PhraseMemory::LookAtArchive() {
  const int64_t bytes = fs_.ReadableSize(kArchiveFileName, 1);
  if (bytes > std::numeric_limits<int32_t>::max()) {
    throw MakeIoError(kArchiveFileName, Tr("size"), Tr("file too large"));
  }
  return static_cast<int32_t>(bytes);
}

void PhraseMemory::LookAtIndex() {
  WithMissingIndexRemedy(fs_, [&] { fs_.ReadableSize(kIndexFileName, kIndexNodeSize); });
}

void PhraseMemory::CloseArchive() {
  // Released before Close so that a failed close does not leave it "open".
  std::unique_ptr<RecordFile> file = std::move(archive_);
  if (file) file->Close();
}

void PhraseMemory::CloseIndex() {
  std::unique_ptr<RecordFile> file = std::move(index_);
  if (file) file->Close();
}

void PhraseMemory::DropFiles() noexcept {
  for (auto* file : {&archive_, &index_}) {
    if (*file) {
      try {
        (*file)->Close();
      } catch (...) {
        // A handler that already failed reports its first error, not this one.
      }
      file->reset();
    }
  }
}

RecordFile& PhraseMemory::Archive() {
  if (!archive_) throw MakeIoError(kArchiveFileName, Tr("access"), Tr("file is not open"));
  return *archive_;
}

RecordFile& PhraseMemory::Index() {
  if (!index_) throw MakeIoError(kIndexFileName, Tr("access"), Tr("file is not open"));
  return *index_;
}

int32_t PhraseMemory::ArchiveBytes() {
  return ToInt32(Archive().Size(), Archive(), N_("size"));
}
int32_t PhraseMemory::IndexRecords() {
  return ToInt32(Index().Size(), Index(), N_("size"));
}

IoError ShortArchiveError(int64_t size) {
  const IoError error = MakeIoError(
      kArchiveFileName, Tr("read the header"),
      TrN("the file holds {n} byte, fewer than its {header}-byte header: it is not a memory of "
          "this program, or it was cut short",
          "the file holds {n} bytes, fewer than its {header}-byte header: it is not a memory of "
          "this program, or it was cut short",
          size, {{"header", std::to_string(kArchiveHeaderLength)}}));
  return IoError(error.what(), Remedy::kRestoreArchive);
}

IoError ShortIndexError(int64_t records) {
  return MakeIoError(kIndexFileName, Tr("walk"),
                     TrN("the file holds {n} record, too few for an index: even a new one holds "
                         "records 0 and 1",
                         "the file holds {n} records, too few for an index: even a new one holds "
                         "records 0 and 1",
                         records),
                     Remedy::kRebuildIndex);
}

void PhraseMemory::RequireArchiveHeader() {
  const int64_t size = Archive().Size();
  if (size < kArchiveHeaderLength) throw ShortArchiveError(size);
}

// ---------------------------------------------------------------- archive

void PhraseMemory::CreateArchive() {
  archive_.reset();
  archive_ = fs_.Create(kArchiveFileName, 1);
  state_.WorkText = kCreditText;
  for (int32_t i = 0; i < kArchiveHeaderLength; ++i) archive_->Write(&state_.WorkText[i]);
  CloseArchive();
}

void PhraseMemory::WriteSeparator() {
  RecordFile& arx = Archive();
  arx.Seek(arx.Size());
  arx.Write(&PhraseSeparator);
}

std::string StoredPhrase(std::string_view text) {
  // A 0x01 inside a text would read back as a phrase boundary and shift the
  // speakers of everything after it, so it is never stored. It goes before
  // the squeeze, so that what is stored is what squeezing the text without
  // it stores: "x,<01>,y" keeps one comma, as "x,,y" does. A byte is
  // written unless the next one kept equals it and it is up to 0x2F; after
  // the last comes a blank.
  std::string stored(text.size(), '\0');
  char* to = stored.data();
  int pending = -1;  // the last byte kept, not yet written
  for (const char c : text) {
    const auto y = static_cast<uint8_t>(c);
    if (y == PhraseSeparator) continue;
    if (pending >= 0 && !(pending == y && pending <= 0x2F)) *to++ = static_cast<char>(pending);
    pending = y;
  }
  if (pending >= 0 && pending != ' ') *to++ = static_cast<char>(pending);
  stored.resize(static_cast<size_t>(to - stored.data()));
  return stored;
}

void PhraseMemory::WritePhraseText() {
  RecordFile& arx = Archive();
  state_.PhraseLength = 0;
  const std::string stored = StoredPhrase(state_.WorkText);
  state_.WorkText += "  ";
  for (const char& byte : stored) {
    arx.Write(&byte);
    ++state_.PhraseLength;
  }
}

void PhraseMemory::ReadTail() {
  RecordFile& arx = Archive();
  state_.LastPhrase.clear();
  state_.PreviousPhrase.clear();
  const int64_t size = arx.Size();
  if (size > TailWindow) arx.Seek(size - TailWindow);
  while (arx.Position() < arx.Size()) {
    arx.Read(&state_.CurrentByte);
    if (state_.CurrentByte == PhraseSeparator) {
      state_.PreviousPhrase = std::move(state_.LastPhrase);
      state_.LastPhrase.clear();
    } else {
      state_.LastPhrase += static_cast<char>(state_.CurrentByte);
    }
  }
}

// ---------------------------------------------------------------- index

void PhraseMemory::CreateIndex() {
  index_.reset();
  index_ = fs_.Create(kIndexFileName, kIndexNodeSize);
  WriteEmptyIndex();
}

void PhraseMemory::CreateNewIndex() {
  index_.reset();
  // A file of its own: whatever an earlier rebuild or another program left
  // under the name (a link to the archive, say) is never written through.
  index_ = fs_.CreateNew(kNewIndexFileName, kIndexNodeSize);
  WriteEmptyIndex();
}

void PhraseMemory::ReplaceIndex() {
  Index().Sync();
  CloseIndex();
  fs_.Replace(kNewIndexFileName, kIndexFileName);
}

void PhraseMemory::DropNewIndex() noexcept {
  if (index_ && index_->Name() == kNewIndexFileName) index_.reset();
  try {
    fs_.Remove(kNewIndexFileName);
  } catch (...) {
    // The next rebuild makes it anew; fc.pas is untouched either way.
  }
}

bool PhraseMemory::NewIndexExists() {
  return fs_.Exists(kNewIndexFileName);
}

void PhraseMemory::RemoveNewIndex() {
  fs_.Remove(kNewIndexFileName);
}

void PhraseMemory::WriteEmptyIndex() {
  unsigned char record[kIndexNodeSize];
  EncodeIndexNode(EmptyNode, record);
  index_->Write(record);
  index_->Write(record);
}

void PhraseMemory::FoldCase() {
  state_.CurrentByte = FoldedByte(state_.CurrentByte);
}

void PhraseMemory::ReadKeyChain() {
  RecordFile& arx = Archive();
  uint32_t key = 0;
  int level = 7;
  for (int i = 1; i <= kKeyChainBytes; ++i) {
    arx.Read(&state_.CurrentByte);
    FoldCase();
    key = (key << 8) + state_.CurrentByte;
    if (i % 4 == 0) {
      state_.Keys[level--] = key;
      key = 0;
    }
  }
}

void PhraseMemory::IndexPhrase() {
  Archive().Seek(static_cast<int64_t>(state_.ReplyStart) - kEndingBeforeReply);
  ReadKeyChain();
  state_.ChainLength = kKeysPerChain;
  state_.ChainLevel = 1;
  InsertChain();
  if (state_.PhraseLength > 4) {
    state_.ChainLength = kKeysPerChain;
    state_.ChainLevel = 2;
    InsertChain();
  }
}

void PhraseMemory::IndexArchiveEnd() {
  state_.ReplyStart = ArchiveBytes() + 1;
  IndexPhrase();
  Archive().Seek(Archive().Size());
}

void PhraseMemory::ReadNodeHere() {
  unsigned char record[kIndexNodeSize];
  Index().Read(record);
  state_.CurrentNode = DecodeIndexNode(record);
}

void PhraseMemory::LoadNode(int32_t n) {
  RecordFile& fc = Index();
  fc.Seek(n);
  ReadNodeHere();
  fc.Seek(n);
}

void PhraseMemory::WriteNode() {
  unsigned char record[kIndexNodeSize];
  EncodeIndexNode(state_.CurrentNode, record);
  Index().Write(record);
}

// A damaged file's links may loop, which would keep a walk going forever, or
// lead out of the file, for instance to the child that an insertion cut
// short by a failure never wrote (LinkWalk).
void PhraseMemory::CheckLink(int32_t target, LinkWalk& walk) {
  switch (walk.Follow(target)) {
    case LinkWalk::Step::kFollowed:
      return;
    case LinkWalk::Step::kOutside:
      throw DamagedIndex(TrN("a link leads to record {target}, outside its {n} record",
                             "a link leads to record {target}, outside its {n} records",
                             walk.Records(), {{"target", std::to_string(target)}}));
    case LinkWalk::Step::kLoop:
      throw DamagedIndex(Tr("its links form a loop"));
  }
}

void PhraseMemory::InsertChain() {
  RecordFile& fc = Index();
  IndexNode& node = state_.CurrentNode;
  int32_t next = IndexRecords();
  if (next < kEmptyIndexRecords) throw ShortIndexError(next);
  fc.Seek(1);
  ReadNodeHere();
  LinkWalk walk(next);
  fc.Seek(1);
  // Places a new node at the end: the caller has just linked it and written its parent.
  auto startNewNode = [&](uint32_t key) {
    fc.Seek(next);
    node = EmptyNode;
    node.Key = key;
    ++next;
  };
  auto follow = [&](int32_t n) {
    CheckLink(n, walk);
    LoadNode(n);
  };
  for (;;) {
    const uint32_t k = state_.Keys[state_.ChainLevel];
    if (k < node.Key) {
      if (node.Left != 0) {
        follow(node.Left);
        continue;
      }
      node.Left = next;
      WriteNode();
      startNewNode(k);
    } else if (k > node.Key) {
      if (node.Right != 0) {
        follow(node.Right);
        continue;
      }
      if (node.ReplyPos == 0) {
        node.Key = k;  // a node no insertion has reached yet takes the key
        continue;
      }
      node.Right = next;
      WriteNode();
      startNewNode(k);
    } else {
      node.ReplyPos = state_.ReplyStart;
      if (state_.ChainLevel == state_.ChainLength) {
        WriteNode();
        return;
      }
      if (node.Down == 0) {
        node.Down = next;
        WriteNode();
        startNewNode(0);
        ++state_.ChainLevel;
      } else {
        WriteNode();
        follow(node.Down);
        ++state_.ChainLevel;
      }
    }
  }
}

void PhraseMemory::LookupChain() {
  RecordFile& fc = Index();
  const IndexNode& node = state_.CurrentNode;
  uint8_t level = 1;
  const int64_t records = fc.Size();
  if (records < kEmptyIndexRecords) throw ShortIndexError(records);
  fc.Seek(1);
  ReadNodeHere();
  LinkWalk walk(records);
  for (;;) {
    const uint32_t k = state_.Keys[level];
    int32_t next;
    if (k < node.Key) {
      next = node.Left;
    } else if (k > node.Key) {
      next = node.Right;
    } else {
      if (static_cast<uint32_t>(node.ReplyPos) < static_cast<uint32_t>(state_.ArchiveSize) &&
          level > state_.BestLevel) {
        state_.BestReplyPos = node.ReplyPos;
        state_.BestLevel = level;
      }
      if (level == state_.ChainLength) return;
      next = node.Down;
      if (next != 0) ++level;
    }
    if (next == 0) return;
    CheckLink(next, walk);
    fc.Seek(next);
    ReadNodeHere();
  }
}

// ---------------------------------------------------------------- answers

void PhraseMemory::SelectAnswer() {
  state_.BestLevel = 0;
  if (state_.PhraseLength < 2) state_.PhraseLength = 2;
  state_.BestReplyPos = kFallbackReplyPos;
  state_.ChainLength = kKeysPerChain;
  state_.ArchiveSize = ArchiveBytes();
  const int32_t windows = AnswerWindows(state_.PhraseLength);
  for (int32_t s = 0; s < windows; ++s) {
    Archive().Seek(static_cast<int64_t>(state_.ArchiveSize) - kKeyChainBytes - s);
    ReadKeyChain();
    const uint8_t before = state_.BestLevel;
    LookupChain();
    if (windowObserver_) windowObserver_(s, state_.BestLevel > before);
  }
  ReadReply();
}

void PhraseMemory::ReadReply() {
  RecordFile& arx = Archive();
  state_.WorkText.clear();
  arx.Seek(state_.BestReplyPos);
  while (arx.Position() < arx.Size()) {
    arx.Read(&state_.CurrentByte);
    if (state_.CurrentByte == PhraseSeparator) break;
    state_.WorkText += static_cast<char>(state_.CurrentByte);
  }
}

void PhraseMemory::RebuildIndex(const ProgressHook& hook) {
  if (rebuildMethod_ == RebuildMethod::kInMemory) {
    // The scan's first step, and its failure on an archive shorter than that.
    Archive().Seek(kRebuildScanStart);
    IndexModel model;
    model.Load(Index());
    if (model.Sound()) {
      ScanInMemory(hook, model);
      model.Store(Index());
      return;
    }
  }
  RebuildRecordByRecord(hook);
}

void PhraseMemory::RebuildRecordByRecord(const ProgressHook& hook) {
  RecordFile& arx = Archive();
  arx.Seek(kRebuildScanStart);
  state_.PhraseLength = 0;
  while (arx.Position() < arx.Size()) {
    arx.Read(&state_.CurrentByte);
    ++state_.PhraseLength;
    if (state_.CurrentByte == PhraseSeparator) {
      state_.ReplyStart = ToInt32(arx.Position(), arx, N_("position"));
      IndexPhrase();
      state_.PhraseLength = 0;
      if (hook) hook(state_.ReplyStart);
      Archive().Seek(state_.ReplyStart);
    }
  }
}

// The scan of RebuildRecordByRecord on the archive read in pieces, each with
// the kKeyChainBytes bytes before it, so that the chain of every separator in
// a piece lies in the buffer.
void PhraseMemory::ScanInMemory(const ProgressHook& hook, IndexModel& model) {
  RecordFile& arx = Archive();
  const int64_t size = arx.Size();
  constexpr int64_t kPiece = int64_t{1} << 16;
  std::vector<unsigned char> buffer(static_cast<size_t>(kKeyChainBytes + kPiece));
  arx.Seek(kRebuildScanStart - kKeyChainBytes);
  arx.ReadRecords(buffer.data(), kKeyChainBytes);
  state_.PhraseLength = 0;
  int64_t lastSeparator = kRebuildScanStart - 1;  // the count starts after it
  for (int64_t start = kRebuildScanStart; start < size;) {
    const int64_t n = std::min(kPiece, size - start);
    unsigned char* piece = buffer.data() + kKeyChainBytes;
    arx.ReadRecords(piece, n);
    for (auto* at = static_cast<unsigned char*>(std::memchr(piece, PhraseSeparator, n));
         at != nullptr; at = static_cast<unsigned char*>(
                            std::memchr(at + 1, PhraseSeparator, piece + n - at - 1))) {
      const int64_t separator = start + (at - piece);
      state_.ReplyStart = ToInt32(separator + 1, arx, N_("position"));
      state_.PhraseLength = static_cast<int32_t>(separator - lastSeparator);
      model.IndexPhrase(state_, at - kKeyChainBytes);
      lastSeparator = separator;
      state_.PhraseLength = 0;
      if (hook) hook(state_.ReplyStart);
    }
    // The bytes before the next piece.
    std::memmove(buffer.data(), buffer.data() + n, kKeyChainBytes);
    start += n;
  }
  state_.PhraseLength = static_cast<int32_t>(size - 1 - lastSeparator);
  // The scan's last read; after a separator, the chain's read came later.
  const unsigned char last = buffer[kKeyChainBytes - 1];
  if (size > kRebuildScanStart && last != PhraseSeparator) state_.CurrentByte = last;
}

void PhraseMemory::RebuildIndexOver(const ProgressHook& hook) {
  // The scan's first step, and its failure on an archive shorter than that.
  Archive().Seek(kRebuildScanStart);
  IndexModel model;
  model.LoadEmpty();
  ScanInMemory(hook, model);
  model.StoreOver(Index());
}

}  // namespace zhuvi
