// The phrase memory's shared variables, its file records and its constants.
#pragma once

#include <cstdint>
#include <string>

namespace zhuvi {

inline constexpr uint8_t PhraseSeparator = 0x01;
inline constexpr int32_t kArchiveHeaderLength = 101;
inline constexpr int32_t TailWindow = 530;
inline constexpr int32_t ArchiveSizeLimit = 1005027;
// Positions in the archive are 32-bit (ReplyPos, ArchiveSize): it may never
// grow past this many bytes, whatever one exchange brings.
inline constexpr int64_t kArchivePositionLimit = 0x7FFFFFFF;
// Whether an archive of archiveBytes can take phrases of these lengths, each
// after its separator, without passing kArchivePositionLimit.
constexpr bool PhrasesFit(int64_t archiveBytes, int64_t first, int64_t second = -1) {
  const int64_t added = first + 1 + (second < 0 ? 0 : second + 1);
  return added <= kArchivePositionLimit - archiveBytes;
}
// Below this many index records the window asks for a rebuild instead of answering.
inline constexpr int32_t kIndexRecordsForDialogue = 53;

// A key chain: kKeysPerChain keys (the one value of ChainLength) of four
// archive bytes each.
inline constexpr uint8_t kKeysPerChain = 7;
inline constexpr int32_t kKeyChainBytes = 4 * kKeysPerChain;
// The ending of a phrase is the kKeyChainBytes bytes before its reply's
// separator, so its chain starts this far before the reply position.
inline constexpr int32_t kEndingBeforeReply = kKeyChainBytes + 1;
// Answer selection tries at most this many windows, one byte apart.
inline constexpr int32_t kMaxAnswerWindows = 15;
// The windows for a phrase of this length: one per byte after its first, at
// most kMaxAnswerWindows. PhraseLength is at least 2 when it is asked.
constexpr int32_t AnswerWindows(int32_t phraseLength) {
  return phraseLength > kMaxAnswerWindows ? kMaxAnswerWindows : phraseLength - 1;
}
// Where answer selection reads when nothing matched: the first separator, so
// the reply is empty.
inline constexpr int32_t kFallbackReplyPos = kArchiveHeaderLength;
// The rebuild scans from the header's last two bytes, so that the first
// separator is met with PhraseLength 3.
inline constexpr int32_t kRebuildScanStart = kArchiveHeaderLength - 2;

inline constexpr const char* kArchiveFileName = "arx.pas";
inline constexpr const char* kIndexFileName = "fc.pas";
// The rebuild makes the new index under this name, beside the old one, and
// puts it in place of fc.pas once it is whole.
inline constexpr const char* kNewIndexFileName = "fc.pas.new";
inline constexpr int kIndexNodeSize = 20;

// One record of fc.pas: five 32-bit little-endian fields.
struct IndexNode {
  uint32_t Key = 0;
  int32_t Left = 0;
  int32_t Right = 0;
  int32_t Down = 0;
  int32_t ReplyPos = 0;

  bool operator==(const IndexNode&) const = default;
};
inline constexpr IndexNode EmptyNode{};

// The 20 bytes of a node as stored, and back.
void EncodeIndexNode(const IndexNode& node, unsigned char out[kIndexNodeSize]);
IndexNode DecodeIndexNode(const unsigned char in[kIndexNodeSize]);

struct EngineState {
  uint32_t Keys[8] = {};  // levels 1 to 7; Keys[0] unused
  uint8_t ChainLength = 0;
  uint8_t ChainLevel = 0;
  uint8_t CurrentByte = 0;
  IndexNode CurrentNode;
  int32_t PhraseLength = 0;
  int32_t ReplyStart = 0;
  int32_t ArchiveSize = 0;
  uint8_t BestLevel = 0;
  int32_t BestReplyPos = 0;
  std::string WorkText;
  std::string LastPhrase;
  std::string PreviousPhrase;
};

}  // namespace zhuvi
