#include <cerrno>

#include "commands/forget.h"
#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "tool/commands.h"
#include "tool/line_reader.h"
#include "tool/session.h"

namespace zhuvi::tool {

std::string ChatHelp() {
  return Tr(R"(Usage: zhuvi-tool chat

A dialogue on the terminal, as in the window. The program's line is shown;
type your answer, and the exchange is stored and the program answers it.
  /fix TEXT       correct the program's line before you answer it
  /probe [TEXT]   what the program would answer to TEXT (or to its own
                  line); nothing is stored
  /rebuild        make the index anew from the archive
  /undo           forget the last exchange (the one just taught), keeping
                  it in forgotten.txt beside the memory
  /help           this list
  /quit           end the dialogue (so does the end of the input)
An empty line stores nothing. When the program has no answer, you are asked
for the line it should have said. Start a line with // to store it with one
leading /.
)");
}

namespace {

class Chat {
 public:
  explicit Chat(Context& c) : c_(c), session_(c.fs, c.io.err, c.io.errTerminal) {}

  int Run() {
    session_.StartUp();
    c_.Say(Tr("Answer the program's line; /help lists the commands."));
    Guarded([&] { Start(); });
    std::string line;
    for (;;) {
      const std::string prompt = Prompt();
      bool read = false;
      try {
        read = ReadLine(prompt, line);
      } catch (const ToolError&) {
        c_.Put("\n");  // the error goes below the prompt
        throw;
      }
      if (!read || !Handle(line)) break;
    }
    if (!quit_) c_.Put("\n");  // the end of the input leaves a prompt open
    return failed_ ? kExitIoError : refused_ ? kExitFailure : kExitOk;
  }

 private:
  // The window reports an error of a handler and goes on with the next
  // event; so does the dialogue, and the exit status tells of it at the end.
  template <typename F>
  void Guarded(F&& f) {
    try {
      f();
    } catch (const IoError& e) {
      // No command can work on a file that is no archive: the dialogue ends.
      if (e.remedy() == Remedy::kRestoreArchive) throw;
      if (e.remedy() == Remedy::kShorterText) {
        c_.Warn(e.what());  // the person's text, not the disk's failure
        refused_ = true;
        return;
      }
      if (e.remedy() == Remedy::kRepairArchive) {
        c_.Warn(Tr("{damage}; zhuvi-tool repair cuts it back", {{"damage", e.what()}}));
        refused_ = true;
        return;
      }
      c_.Warn(
          e.remedy() == Remedy::kRebuildIndex
              ? Tr("{error}; /rebuild makes the index anew from the archive", {{"error", e.what()}})
              : std::string(e.what()));
      failed_ = true;
    }
  }

  void Start() {
    const ShowOutcome show = session_.Show();
    if (!show.dialogue) {
      c_.Say(
          TrN("The index holds fewer than {n} record, too few for a dialogue: /rebuild makes it "
              "from the archive.",
              "The index holds fewer than {n} records, too few for a dialogue: /rebuild makes "
              "it from the archive.",
              kIndexRecordsForDialogue));
      return;
    }
    if (show.tail) ShowLastExchange();
    SetProgramLine(session_.Screen().Text(Memo::Memo2));
  }

  void ShowLastExchange() {
    const EngineState& s = session_.State();
    // A short archive gives ReadTail nothing to read (as in the window's log).
    if (s.PreviousPhrase.empty() && s.LastPhrase.empty()) return;
    c_.Say(Tr("The last exchange:"));
    SayLine(ProgramName(), s.PreviousPhrase);
    SayLine(HumanName(), s.LastPhrase);
  }

  // A speaker's name and a stored phrase after it, each as its own kind of
  // text is written.
  void SayLine(const std::string& speaker, const std::string& phrase) {
    c_.io.out << EncodeMessage(speaker + ": ") << c_.PhraseOut(PhraseLines(phrase)) << '\n';
  }

  void SetProgramLine(const std::string& line) {
    programLine_ = line;
    shown_ = false;
  }

  // Shows what comes before a typed line, and returns the prompt itself.
  std::string Prompt() {
    if (programLine_.empty()) {
      if (!shown_) {
        c_.Say(Tr("({program} has no answer: type the line it should have said)",
                  {{"program", ProgramName()}}));
        shown_ = true;
      }
      return ProgramName() + ": ";
    }
    if (!shown_) {
      SayLine(ProgramName(), programLine_);
      shown_ = true;
    }
    return HumanName() + ": ";
  }

  bool ReadLine(const std::string& prompt, std::string& line) {
    if (c_.io.editLine) {
      c_.io.out.flush();
      return c_.io.editLine(EncodeMessage(prompt), line);
    }
    c_.Put(prompt);
    if (!ReadPipedLine(line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Piped input is not echoed by a terminal; echo it so the dialogue reads whole.
    if (!c_.io.inTerminal) {
      std::string text, error;
      c_.io.out << (DecodeText(line, c_.InEncoding(), text, error) ? c_.PhraseOut(text) : line)
                << '\n';
    }
    return true;
  }

  // std::getline, but an endless line (a device, a file without line ends)
  // ends the dialogue once it is longer than any archive can take, instead
  // of filling memory: ToolError.
  bool ReadPipedLine(std::string& line) {
    constexpr auto kMost = static_cast<size_t>(kArchivePositionLimit);
    std::istream& in = c_.io.in;
    line.clear();
    ++lineNumber_;
    char chunk[1 << 14];
    for (;;) {
      in.getline(chunk, sizeof chunk);
      const auto n = static_cast<size_t>(in.gcount());
      if (in.bad()) throw InputError(Tr("standard input"), Tr("read"), errno ? errno : EIO);
      // The line end is taken but not kept; a full chunk fails without one.
      const bool lineEnd = !in.fail() && !in.eof();
      const size_t kept = lineEnd ? n - 1 : n;
      if (kept > kMost - line.size()) {
        throw ToolError(
            Tr("{input}: line {line}: longer than the archive can ever hold (2 GiB)",
               {{"input", Tr("standard input")}, {"line", std::to_string(lineNumber_)}}));
      }
      AppendWithin(line, chunk, kept, kMost);
      if (lineEnd) return true;
      if (in.eof()) return n > 0 || !line.empty();
      in.clear();
    }
  }

  // Returns false to end the dialogue.
  bool Handle(const std::string& raw) {
    std::string line, error;
    const Encoding typed = c_.InEncoding();
    if (!DecodeText(raw, typed, line, error)) {
      if (!c_.io.inTerminal) error = WithEncodingHint(error, raw);
      c_.Warn(Tr("chat: that line is not valid text: {reason}; nothing was stored",
                 {{"reason", error}}));
      return true;
    }
    if (const TextLoss loss = LossOf(raw, line, typed); loss.Any()) {
      if (c_.options.strict) {
        c_.Warn(
            Tr("chat: that line cannot be stored as it is: {reason} (--strict); nothing was "
               "stored",
               {{"reason", DescribeLoss(loss)}}));
        return true;
      }
      c_.Warn(Tr("chat: in that line, {loss}", {{"loss", DescribeLoss(loss)}}));
    }
    if (line.rfind("//", 0) == 0) {
      line.erase(0, 1);
    } else if (!line.empty() && line[0] == '/') {
      return Command(line);
    }
    if (line.empty()) return true;  // Esc with an empty memo stores nothing
    if (programLine_.empty()) {
      // The line the program should have said; the person answers it next.
      programLine_ = line;
      return true;
    }
    Guarded([&] {
      const KeyOutcome key = session_.Key(kVkEscape, programLine_, line);
      if (key.path == KeyPath::kSizeLimit) {
        c_.Say(SizeLimitMessage(key.archiveBytes));
        return;
      }
      SetProgramLine(session_.Screen().Text(Memo::Memo2));
    });
    return true;
  }

  bool Command(const std::string& line) {
    const size_t blank = line.find(' ');
    const std::string name = line.substr(0, blank);
    const std::string text = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (name == "/quit") {
      quit_ = true;
      return false;
    }
    if (name == "/help") {
      c_.io.out << EncodeMessage(ChatHelp());
    } else if (name == "/fix") {
      if (text.empty()) {
        c_.Say(Tr("/fix needs the program's corrected line: /fix TEXT"));
      } else {
        programLine_ = text;
        shown_ = true;  // the person has just typed it
      }
    } else if (name == "/probe") {
      Probe(text.empty() ? programLine_ : text);
    } else if (name == "/rebuild") {
      Guarded([&] { Rebuild(); });
    } else if (name == "/undo") {
      Guarded([&] { Undo(); });
    } else {
      c_.Say(Tr("unknown command {name}; /help lists the commands", {{"name", name}}));
    }
    return true;
  }

  void Probe(const std::string& text) {
    if (text.empty()) {
      c_.Say(Tr("/probe needs a text: /probe TEXT"));
      return;
    }
    Guarded([&] {
      const KeyOutcome key = session_.Key(kVkF1, text);
      if (key.path == KeyPath::kSizeLimit) {
        c_.Say(SizeLimitMessage(key.archiveBytes));
        return;
      }
      const std::string& answer = session_.Screen().Text(Memo::Memo3);
      c_.Say(answer.empty() ? Tr("(no stored reply matches)")
                            : Tr("{program} would answer: {phrase}",
                                 {{"program", ProgramName()}, {"phrase", c_.Shown(answer)}}));
    });
  }

  void Rebuild() {
    const RebuildCount done = RebuildWithProgress(session_);
    c_.Say(Tr("Index rebuilt: {count}.", {{"count", DescribeRebuild(done)}}));
    ShowLastExchange();
    SetProgramLine(session_.Screen().Text(Memo::Memo2));
  }

  // The last exchange forgotten, then the dialogue goes on from the one
  // before it, as the window shows it after a start.
  void Undo() {
    PhraseMemory& memory = session_.Memory();
    ForgetResult done;
    ForgetPlan plan;
    try {
      const auto lock = session_.Lock(LockMode::kExclusive);
      plan = PlanForget(memory, ForgetSelection::Last(1));
      ProgressBar bar(c_.io.err, c_.io.errTerminal, Tr("rebuild"),
                      plan.archiveBytes - kRewriteGaugeShortfall);
      done = ForgetExchanges(memory, plan, [&](int32_t replyStart) { bar.Update(replyStart); });
    } catch (const ForgetRefused& e) {
      c_.Say(Tr("/undo: {reason}", {{"reason", e.what()}}));
      return;
    }
    const StoredExchange& e = plan.exchanges.front();
    c_.Say(Tr("Forgotten (kept in {file}):", {{"file", kForgottenFileName}}));
    SayLine(ProgramName(), e.program);
    SayLine(HumanName(), e.human);
    Start();
  }

  Context& c_;
  Session session_;
  std::string programLine_;  // Memo2: the program's line, Windows-1251
  bool shown_ = false;
  bool failed_ = false;
  bool refused_ = false;  // a text the archive could not take
  bool quit_ = false;
  size_t lineNumber_ = 0;  // of piped input
};

}  // namespace

int ChatCommand(Context& c) {
  NoArguments(c);
  return Chat(c).Run();
}

}  // namespace zhuvi::tool
