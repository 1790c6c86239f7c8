#include "commands/forget.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "i18n/messages.h"
#include "memory/index_model.h"
#include "text/cp1251.h"
#include "text/phrase_line.h"

namespace zhuvi {
namespace {

// The archive whole, read in one piece: forgetting rewrites it from its
// first forgotten exchange on, and its size is bounded by the size limit.
std::string ReadArchive(PhraseMemory& memory) {
  memory.OpenArchive();
  memory.RequireArchiveHeader();
  RecordFile& arx = memory.Archive();
  std::string bytes(static_cast<size_t>(arx.Size()), '\0');
  arx.ReadRecords(bytes.data(), static_cast<int64_t>(bytes.size()));
  memory.CloseArchive();
  return bytes;
}

IoError ArchiveFault(const std::string& reason, Remedy remedy) {
  return MakeIoError(kArchiveFileName, Tr("forget"), reason, remedy);
}

// Where a whole exchange lies: the separators before its two phrases, and
// the end of the second.
struct ExchangeSpan {
  int32_t start = 0;
  int32_t middle = 0;
  int32_t end = 0;
};

// Every whole exchange of the archive, in order.
std::vector<ExchangeSpan> Spans(const std::string& bytes) {
  const auto size = static_cast<int64_t>(bytes.size());
  std::vector<int32_t> separators;
  separators.reserve(static_cast<size_t>(size / 32));
  const char* data = bytes.data();
  for (const char* at = data + std::min<int64_t>(size, kArchiveHeaderLength);
       (at = static_cast<const char*>(std::memchr(at, PhraseSeparator, data + size - at))); ++at) {
    separators.push_back(static_cast<int32_t>(at - data));
  }
  // Bytes that belong to no phrase: where they came from is unknown, so the
  // archive is not rewritten around them.
  const int64_t first = separators.empty() ? size : separators.front();
  if (first > kArchiveHeaderLength) {
    throw ArchiveFault(
        TrN("{n} byte after the header stands before the first separator and belongs to no phrase",
            "{n} bytes after the header stand before the first separator and belong to no phrase",
            first - kArchiveHeaderLength),
        Remedy::kRestoreArchive);
  }
  // Pairing the phrases anew around a lone one would make answers of
  // questions from there on.
  if (separators.size() % 2 == 1) {
    throw ArchiveFault(Tr("the archive ends in an unfinished exchange: the program's phrase at "
                          "position {position} has no answer after it",
                          {{"position", std::to_string(separators.back())}}),
                       Remedy::kRepairArchive);
  }
  std::vector<ExchangeSpan> spans;
  spans.reserve(separators.size() / 2);
  for (size_t k = 0; k + 1 < separators.size(); k += 2) {
    const int32_t end = k + 2 < separators.size() ? separators[k + 2] : static_cast<int32_t>(size);
    spans.push_back({separators[k], separators[k + 1], end});
  }
  return spans;
}

StoredExchange Exchange(const std::string& bytes, const ExchangeSpan& span, size_t index) {
  StoredExchange e;
  e.number = static_cast<int64_t>(index + 1);
  e.position = span.start;
  e.length = span.end - span.start;
  e.program = bytes.substr(span.start + 1, span.middle - span.start - 1);
  e.human = bytes.substr(span.middle + 1, span.end - span.middle - 1);
  return e;
}

// The text as the archive would hold it inside a phrase (its runs squeezed,
// a trailing blank kept, since more may follow it there), folded.
std::string Needle(std::string_view text) {
  std::string needle;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto x = static_cast<uint8_t>(text[i]);
    if (x == PhraseSeparator) continue;
    if (i + 1 < text.size() && x == static_cast<uint8_t>(text[i + 1]) && x <= 0x2F) continue;
    needle += static_cast<char>(FoldedByte(x));
  }
  return needle;
}

bool Holds(std::string_view phrase, const std::string& needle) {
  const auto same = [](char a, char b) {
    return FoldedByte(static_cast<uint8_t>(a)) == static_cast<uint8_t>(b);
  };
  return std::search(phrase.begin(), phrase.end(), needle.begin(), needle.end(), same) !=
         phrase.end();
}

ForgetPlan Plan(const std::string& bytes, const ForgetSelection& selection) {
  ForgetPlan plan;
  plan.selection = selection;
  plan.archiveBytes = static_cast<int32_t>(bytes.size());
  const std::vector<ExchangeSpan> spans = Spans(bytes);
  plan.exchangesHeld = static_cast<int64_t>(spans.size());
  if (selection.byText) {
    const std::string needle = Needle(selection.containing);
    if (needle.empty()) {
      throw ForgetRefused(Tr("give a text to look for: an empty one would match every exchange"));
    }
    const std::string_view archive(bytes);
    for (size_t i = 0; i < spans.size(); ++i) {
      const ExchangeSpan& span = spans[i];
      const std::string_view program = archive.substr(span.start + 1, span.middle - span.start - 1);
      const std::string_view human = archive.substr(span.middle + 1, span.end - span.middle - 1);
      if (Holds(program, needle) || Holds(human, needle)) {
        plan.exchanges.push_back(Exchange(bytes, span, i));
      }
    }
    if (plan.exchanges.empty()) {
      throw ForgetRefused(Tr("no exchange holds \"{text}\"; nothing was forgotten",
                             {{"text", Cp1251ToUtf8(selection.containing)}}));
    }
    return plan;
  }
  if (selection.last < 1) {
    throw ForgetRefused(Tr("give how many exchanges to forget, from 1 on"));
  }
  if (plan.exchangesHeld == 0) {
    throw ForgetRefused(Tr("the archive holds no exchange: there is nothing to forget"));
  }
  if (selection.last > plan.exchangesHeld) {
    throw ForgetRefused(TrN("cannot forget {count}: the archive holds {n} exchange",
                            "cannot forget {count}: the archive holds {n} exchanges",
                            plan.exchangesHeld, {{"count", std::to_string(selection.last)}}));
  }
  for (size_t i = spans.size() - static_cast<size_t>(selection.last); i < spans.size(); ++i) {
    plan.exchanges.push_back(Exchange(bytes, spans[i], i));
  }
  return plan;
}

// Counts the lines an import would read as phrases: every line but the empty.
int64_t PhraseLines(std::string_view text) {
  int64_t lines = 0;
  bool inLine = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      if (inLine) ++lines;
      inLine = false;
    } else {
      inLine = true;
    }
  }
  return lines + (inLine ? 1 : 0);
}

// The forgotten exchanges added to the kept file, synced; Undo takes them out
// again for a forget that failed after it.
class KeptFile {
 public:
  KeptFile(FileSystem& fs, const std::vector<StoredExchange>& exchanges) : fs_(fs) {
    std::unique_ptr<RecordFile> file;
    made_ = !fs_.Exists(kForgottenFileName);
    if (made_) {
      file = fs_.Create(kForgottenFileName, 1);
    } else {
      file = fs_.Open(kForgottenFileName, 1);
      oldSize_ = file->Size();
    }
    try {
      std::string text(static_cast<size_t>(oldSize_), '\0');
      if (oldSize_ > 0) file->ReadRecords(text.data(), oldSize_);
      // Exchanges added after an odd line would pair each answer with the
      // next exchange's question.
      if (PhraseLines(text) % 2 == 1) {
        throw ForgetRefused(
            Tr("{file} holds an odd number of lines, so exchanges added after them would be "
               "paired wrongly; nothing was forgotten: move the file aside, then try again",
               {{"file", kForgottenFileName}}));
      }
      std::string added = ForgottenLines(exchanges);
      if (!text.empty() && text.back() != '\n' && text.back() != '\r') added = "\n" + added;
      file->Seek(oldSize_);
      file->WriteRecords(added.data(), static_cast<int64_t>(added.size()));
      file->Sync();
      file->Close();
    } catch (...) {
      file.reset();
      Undo();
      throw;
    }
  }

  // A file the forget made, even left empty, is taken away.
  void Undo() noexcept {
    try {
      if (made_) {
        fs_.Remove(kForgottenFileName);
        return;
      }
      const std::unique_ptr<RecordFile> file = fs_.Open(kForgottenFileName, 1);
      file->Seek(oldSize_);
      file->Truncate();
      file->Sync();
      file->Close();
    } catch (...) {
      // What stays is a copy of exchanges the memory still holds: an import
      // of it would teach them twice, but nothing is lost.
    }
  }

 private:
  FileSystem& fs_;
  bool made_ = false;
  int64_t oldSize_ = 0;
};

}  // namespace

std::string ForgottenLines(const std::vector<StoredExchange>& exchanges) {
  std::string lines;
  for (const StoredExchange& e : exchanges) {
    for (const std::string* phrase : {&e.program, &e.human}) {
      lines += Cp1251ToUtf8(EscapePhrase(*phrase));
      lines += '\n';
    }
  }
  return lines;
}

ForgetPlan PlanForget(PhraseMemory& memory, const ForgetSelection& selection) {
  FilesScope files(memory);
  return Plan(ReadArchive(memory), selection);
}

ForgetResult ForgetExchanges(PhraseMemory& memory, const ForgetPlan& plan,
                             const PhraseMemory::ProgressHook& hook) {
  FilesScope files(memory);
  const std::string bytes = ReadArchive(memory);
  const ForgetPlan now = Plan(bytes, plan.selection);
  if (now.archiveBytes != plan.archiveBytes || now.exchanges != plan.exchanges) {
    throw ForgetRefused(
        Tr("the memory changed after its exchanges were listed (another program stored "
           "something); nothing was forgotten: look at them again"));
  }
  ForgetResult result;
  result.exchanges = static_cast<int64_t>(now.exchanges.size());
  result.bytesBefore = now.archiveBytes;

  // What stays from the first forgotten exchange on, in order.
  const int32_t first = now.exchanges.front().position;
  std::string rest;
  rest.reserve(bytes.size() - static_cast<size_t>(first));
  int32_t from = first;
  for (const StoredExchange& e : now.exchanges) {
    rest.append(bytes, static_cast<size_t>(from), static_cast<size_t>(e.position - from));
    from = e.position + e.length;
  }
  rest.append(bytes, static_cast<size_t>(from), std::string::npos);
  result.bytesAfter = first + static_cast<int32_t>(rest.size());

  KeptFile kept(memory.Files(), now.exchanges);
  try {
    memory.OpenArchive();
    RecordFile& arx = memory.Archive();
    arx.Seek(first);
    arx.WriteRecords(rest.data(), static_cast<int64_t>(rest.size()));
    arx.Truncate();
    // As the rewrite command makes it, in fc.pas itself so that the commit
    // takes it in with the archive; over the index it replaces, so that the
    // journal holds only what changed.
    if (memory.IndexExists()) {
      memory.OpenIndex();
    } else {
      memory.CreateIndex();
    }
    memory.RebuildIndexOver([&](int32_t replyStart) {
      ++result.phrases;
      if (hook) hook(replyStart);
    });
    result.indexRecords = memory.IndexRecords();
    memory.CloseArchive();
    memory.CloseIndex();
    memory.Commit();
  } catch (...) {
    memory.DropFiles();
    kept.Undo();
    throw;
  }
  return result;
}

}  // namespace zhuvi
