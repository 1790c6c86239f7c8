// ask: what the program would answer, and with --explain why.
#include <string>

#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "tool/commands.h"
#include "tool/session.h"

namespace zhuvi::tool {
namespace {

struct Explanation {
  int32_t shift = -1;       // the window that found the match; -1 when none did
  std::string window;       // its kKeyChainBytes bytes
  int32_t phraseStart = 0;  // the matched phrase: [phraseStart, replyPos - 1)
  std::string phrase;
  bool header = false;  // the matched ending is the header's, not a phrase's
};

// Watches the probe's answer selection. A later window replaces the best
// match only by going deeper, so the last window that raised it is the one
// that found the answer. The archive still holds the probe here.
void WatchWindows(PhraseMemory& memory, Explanation& e) {
  memory.SetWindowObserver([&memory, &e](int32_t shift, bool raised) {
    const EngineState& state = memory.State();
    RecordFile& arx = memory.Archive();
    if (raised) {
      e.shift = shift;
      e.window.clear();
      arx.Seek(static_cast<int64_t>(state.ArchiveSize) - kKeyChainBytes - shift);
      for (int i = 0; i < kKeyChainBytes; ++i) {
        char byte;
        arx.Read(&byte);
        e.window += byte;
      }
    }
    if (shift + 1 < AnswerWindows(state.PhraseLength) || e.shift < 0) return;
    // After the last window: the phrase whose ending leads to the reply ends
    // just before the reply's separator; the first phrase's predecessor is
    // the header.
    int32_t p = state.BestReplyPos - 2;
    std::string reversed;
    for (; p >= kArchiveHeaderLength; --p) {
      arx.Seek(p);
      char byte;
      arx.Read(&byte);
      if (static_cast<uint8_t>(byte) == PhraseSeparator) break;
      reversed += byte;
    }
    e.header = p < kArchiveHeaderLength;
    e.phraseStart = p + 1;
    e.phrase.assign(reversed.rbegin(), reversed.rend());
  });
}

}  // namespace

std::string AskHelp() {
  return Tr(R"(Usage: zhuvi-tool ask [--explain] TEXT...

Writes what the program would answer to TEXT (several words are joined by
blanks), as the F1 key does: the text is appended to the archive for a
moment and cut off again, so nothing is stored. TEXT is read in the
locale's encoding, as the terminal types it, whatever --encoding says.

When no stored reply matches, nothing is written to standard output, the
standard error says so, and the exit status is 3.

  --explain   also show the depth of the match, the window that found it,
              the reply's position and the stored phrase whose ending matched
)");
}

int AskCommand(Context& c) {
  const bool explain = c.options.Given("--explain") != nullptr;
  std::string joined;
  for (const auto& a : c.options.arguments) joined += (joined.empty() ? "" : " ") + a;
  if (joined.empty()) throw UsageError(Tr("ask: give the TEXT to answer (zhuvi-tool ask --help)"));
  // An argument is typed as the locale writes, not as the data is kept.
  const Encoding typed = MessageEncoding();
  std::string decoded, error;
  if (!DecodeText(joined, typed, decoded, error)) {
    throw ToolError(Tr("ask: TEXT: {reason}", {{"reason", error}}));
  }
  const std::string text = ToMemoText(decoded);
  const TextLoss loss = LossOf(joined, decoded, typed);
  if (loss.Any()) {
    if (c.options.strict) {
      throw ToolError(Tr("ask: TEXT: {reason} (--strict)", {{"reason", DescribeLoss(loss)}}));
    }
    c.Warn(Tr("ask: TEXT: {reason}", {{"reason", DescribeLoss(loss)}}));
  }

  Session session(c.fs, c.io.err, c.io.errTerminal);
  RequireMemory(c, session.Memory(), true);
  session.Show();
  Explanation e;
  if (explain) WatchWindows(session.Memory(), e);
  const KeyOutcome key = session.Key(kVkF1, text);
  session.Memory().SetWindowObserver(nullptr);
  if (key.path == KeyPath::kSizeLimit) {
    throw ToolError(Tr("ask: {reason}", {{"reason", SizeLimitMessage(key.archiveBytes)}}));
  }
  const EngineState& state = session.State();
  const std::string& answer = session.Screen().Text(Memo::Memo3);
  // A match may lead to a stored empty phrase: that is an answer.
  const bool none = answer.empty() && state.BestLevel == 0;
  const int found = none ? kExitNoAnswer : kExitOk;
  if (none) {
    c.Warn(Tr("ask: no stored reply matches {text}", {{"text", QuotedPhrase(text)}}));
  } else {
    c.io.out << c.PhraseOut(PhraseLines(answer)) << '\n';
  }
  if (!explain) return found;

  const int32_t tried = AnswerWindows(state.PhraseLength);
  if (state.BestLevel == 0 || e.shift < 0) {
    c.Say(TrN("depth: 0 (no stored ending matches in the {n} window tried; the answer is empty)",
              "depth: 0 (no stored ending matches in the {n} windows tried; the answer is empty)",
              tried));
    return found;
  }
  const int depth = state.BestLevel;
  c.Say(TrN("depth: {depth} of {most} (the window's last {n} byte matched)",
            "depth: {depth} of {most} (the window's last {n} bytes matched)", 4 * depth,
            {{"depth", std::to_string(depth)}, {"most", std::to_string(kKeysPerChain)}}));
  c.Say(Tr("window: shift {shift} {tried} ({before}): {window}",
           {{"shift", std::to_string(e.shift)},
            {"tried", TrN("of the {n} window tried", "of the {n} windows tried", tried)},
            {"before", TrN("it ends {n} byte before the probe's end",
                           "it ends {n} bytes before the probe's end", e.shift)},
            {"window", QuotedPhrase(e.window)}}));
  c.Say(Tr("matched ending: {ending}",
           {{"ending", QuotedPhrase(e.window.substr(kKeyChainBytes - 4 * depth))}}));
  c.Say(Tr("reply position: {position}", {{"position", std::to_string(state.BestReplyPos)}}));
  if (e.header) {
    c.Say(Tr("matched phrase: the end of the archive's header, which leads to the first phrase"));
  } else if (e.phrase.empty()) {
    c.Say(Tr("matched phrase: the empty phrase after the separator at position {position}",
             {{"position", std::to_string(e.phraseStart - 1)}}));
  } else {
    c.Say(Tr("matched phrase: {phrase} (positions {from} to {to})",
             {{"phrase", QuotedPhrase(e.phrase)},
              {"from", std::to_string(e.phraseStart)},
              {"to", std::to_string(state.BestReplyPos - 2)}}));
  }
  return found;
}

}  // namespace zhuvi::tool
