// Taking exchanges back: whole exchanges removed from the archive, the rest
// of it kept byte for byte and in order, and the index made anew from what
// is left as the rewrite command makes it, both files in one commit. What is
// forgotten is first added to a text file beside the memory, in the form an
// import reads, so that an import gives it back.
//
// An exchange is the program's phrase and the human's answer, the phrases
// counted in pairs from the archive's first. An archive that ends in the
// program's phrase alone has an unfinished exchange there: forgetting
// refuses it (Remedy::kRepairArchive) rather than pair the phrases anew.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/phrase_memory.h"

namespace zhuvi {

// Beside arx.pas: what forgetting removed, two lines an exchange.
inline constexpr const char* kForgottenFileName = "forgotten.txt";

// A request that names nothing to forget (a count out of range, an empty
// text, a text no exchange holds) or a memory that changed since it was
// looked at. Nothing was changed; the message says why (UTF-8).
class ForgetRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which exchanges to forget.
struct ForgetSelection {
  // The last this many whole exchanges; used when containing is empty.
  int64_t last = 0;
  // Every exchange one of whose two phrases holds this text (Windows-1251),
  // upper and lower case alike as the index folds letters, and runs of
  // marks and blanks squeezed as the archive stores them.
  std::string containing;
  bool byText = false;

  static ForgetSelection Last(int64_t count) { return {count, {}, false}; }
  static ForgetSelection Containing(std::string text) { return {0, std::move(text), true}; }
};

// One whole exchange as the archive holds it.
struct StoredExchange {
  int64_t number = 0;    // 1 for the archive's first exchange
  int32_t position = 0;  // of the separator before the program's phrase
  int32_t length = 0;    // bytes from there to the end of the human's answer
  std::string program;   // Windows-1251, as stored
  std::string human;

  bool operator==(const StoredExchange&) const = default;
};

// What forgetting would remove from the archive as it was read.
struct ForgetPlan {
  ForgetSelection selection;
  int32_t archiveBytes = 0;               // the archive's size when it was read
  int64_t exchangesHeld = 0;              // its whole exchanges
  std::vector<StoredExchange> exchanges;  // those to forget, in archive order
};

// What a forget did.
struct ForgetResult {
  int64_t exchanges = 0;    // forgotten
  int32_t bytesBefore = 0;  // the archive's size before and after
  int32_t bytesAfter = 0;
  int64_t phrases = 0;       // indexed by the new index
  int32_t indexRecords = 0;  // of the new index
};

// Reads the archive (opened and closed here; the caller holds the memory's
// lock) and finds the exchanges that selection names. ForgetRefused when it
// names none; IoError for an archive that cannot be read, is shorter than its
// header (ShortArchiveError), has bytes before its first separator
// (Remedy::kRestoreArchive) or ends in an unfinished exchange
// (Remedy::kRepairArchive).
ForgetPlan PlanForget(PhraseMemory& memory, const ForgetSelection& selection);

// Forgets what plan lists, the caller holding the memory's lock for writing:
// reads the archive again and refuses (ForgetRefused) unless the plan made
// now is the same; adds the exchanges to kForgottenFileName and syncs it;
// rewrites arx.pas without them; makes fc.pas anew, calling hook after each
// phrase it indexes as the rebuild does; and commits both. A failure leaves
// the memory as it was and the kept file as it was, as far as it can be cut
// back (a kill between the two leaves the exchanges in both). Leaves
// EngineState as RebuildIndex leaves it, the files closed.
ForgetResult ForgetExchanges(PhraseMemory& memory, const ForgetPlan& plan,
                             const PhraseMemory::ProgressHook& hook = nullptr);

// The lines that forgetting adds to kForgottenFileName for the exchanges
// (UTF-8, each phrase as export writes it, each line ended by LF).
std::string ForgottenLines(const std::vector<StoredExchange>& exchanges);

}  // namespace zhuvi
