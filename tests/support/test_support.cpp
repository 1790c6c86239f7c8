/*
 * Helpers that let test suites drive the phrase memory through the window's commands and compare
 * the results byte by byte. The command wrappers run one command on a throwaway screen, turn a
 * failure carried in the outcome back into an exception, and then read the answer from the
 * memory's state. The dialogue replay is built on those wrappers: it feeds them the steps of a
 * JSON script and compares each answer and the final files with stored fixtures. The rest prepares
 * or observes the surroundings: temporary directories, links, permissions, languages, and traces
 * in which display steps and file calls can share one ordered list.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

#include "i18n/windows_reason.h"
#include "text/wide.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>

#include "i18n/messages.h"
#include "text/cp1251.h"

namespace zhuvi::test {
namespace {

// Every test sees the messages in English, the language the code is written
// in, whatever the locale of whoever runs them; the programs the tests start
// inherit it, and a test of another language sets its own.
const bool kEnglishMessages = [] {
  SetEnv("LC_ALL", "C.UTF-8");
  // GNU gettext prefers LANGUAGE to LC_ALL when it picks a catalogue, so setting LC_ALL alone
  // could leave the messages in the runner's language.
  SetEnv("LANGUAGE", nullptr);
  return true;
}();

}  // namespace

std::string W(std::string_view utf8) {
  return Utf8ToCp1251(utf8);
}

std::string DataPath(const std::string& relative) {
  return std::string(ZHUVI_DATA_DIR) + "/" + relative;
}

std::string ReadDataFile(const std::string& relative) {
  return ReadFileBytes(DataPath(relative));
}

// Binary mode keeps Windows from turning CR LF into LF or stopping at a 0x1A byte, either of which
// would break byte comparisons.
std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // An empty file inserts nothing and sets the fail bit of out, not of in; str() still gives "",
  // so an empty file is not an error.
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open ignores the write and stays failed, so this one check reports a
  // failed open as well.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string NoSuchFile() {
#ifdef _WIN32
  return windows::Reason(ERROR_FILE_NOT_FOUND);
#else
  return "No such file or directory";
#endif
}

std::string PermissionDenied() {
#ifdef _WIN32
  return windows::Reason(ERROR_ACCESS_DENIED);
#else
  return "Permission denied";
#endif
}

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value : "");  // an empty value removes it
#else
  // The 1 makes setenv replace an existing value; with 0 an inherited LC_ALL would stay in force.
  value ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

std::string MakeLink(bool symbolic, const std::filesystem::path& target,
                     const std::filesystem::path& at) {
  std::error_code error;
  if (!symbolic) {
    std::filesystem::create_hard_link(target, at, error);
    return error ? error.message() : "";
  }
#ifdef _WIN32
  // The C++ library of MinGW makes no symbolic link at all.
  if (!::CreateSymbolicLinkW(at.wstring().c_str(), target.wstring().c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return windows::Reason(::GetLastError());
  }
  // Wine says it made one and makes none.
  const DWORD attributes = ::GetFileAttributesW(at.wstring().c_str());
  // The attributes are those of the link itself, so a link whose target is missing still counts as
  // made. INVALID_FILE_ATTRIBUTES has every bit set and would pass the reparse-point test, so it
  // needs a check of its own.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return "the system reported a symbolic link made, but there is none";
  }
  return "";
#else
  std::filesystem::create_symlink(target, at, error);
  return error ? error.message() : "";
#endif
}

bool UnderWine() {
#ifdef _WIN32
  // Wine's own ntdll exports wine_get_version and that of Windows does not. GetModuleHandleW adds
  // no reference to the module, so there is nothing to release.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

bool IgnoresFilePermissions() {
#ifdef _WIN32
  // Asked of the system itself: a read-only file that opens for writing.
  static const bool ignores = [] {
    TempDir dir;
    const std::filesystem::path file = dir / "read-only";
    WriteFileBytes(file, "");
    ::SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_READONLY);
    const HANDLE h =
        ::CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // An open handle that shares no deletion, or the read-only attribute, would make Windows
    // refuse to delete the file. Both must go before dir is destroyed, whose destructor ignores
    // errors and would leave the directory behind.
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    ::SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    return h != INVALID_HANDLE_VALUE;
  }();
  return ignores;
#else
  // Asked of the system too: root may lack the right to pass over them (a
  // container without it), and another user may have it.
  static const bool ignores = [] {
    TempDir dir;
    const std::filesystem::path file = dir / "read-only";
    WriteFileBytes(file, "");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    // The open alone decides; without O_TRUNC or O_CREAT it changes nothing on the disk.
    const int fd = ::open(file.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }();
  return ignores;
#endif
}

TempDir::TempDir() {
  namespace fs = std::filesystem;
  // One generator serves every TempDir of the process, so directories made one after another get
  // different names.
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("zhuvi-test-" + std::to_string(random()));
    std::error_code error;
    // create_directory returns false, with no error set, when the directory already exists. A name
    // taken by another process therefore just leads to the next attempt, and path_ is only ever a
    // directory made here. A lasting failure, such as an unwritable parent, uses up the 100
    // attempts and throws.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Tests take rights away from their directory; give them back to remove it.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The top directory got its rights back first because the iterator must be able to read it. Each
  // subdirectory is visited before the iterator descends into it on the next increment, so adding
  // the rights here comes in time.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  const std::filesystem::path path = *this / name;
  std::error_code ignored;
  // A directory gives "" just as a missing file does, but a regular file that cannot be opened
  // throws from ReadFileBytes.
  return std::filesystem::is_regular_file(path, ignored) ? ReadFileBytes(path) : std::string();
}

std::vector<IndexNode> Nodes(const std::string& fcBytes) {
  std::vector<IndexNode> nodes;
  // An incomplete record at the end is dropped: two and a half records give two nodes. A test that
  // cares about the exact length must compare the bytes themselves.
  for (size_t at = 0; at + kIndexNodeSize <= fcBytes.size(); at += kIndexNodeSize) {
    nodes.push_back(DecodeIndexNode(reinterpret_cast<const unsigned char*>(fcBytes.data() + at)));
  }
  return nodes;
}

std::string NodesBytes(const std::vector<IndexNode>& nodes) {
  std::string out;
  unsigned char record[kIndexNodeSize];
  for (const auto& node : nodes) {
    EncodeIndexNode(node, record);
    out.append(reinterpret_cast<const char*>(record), kIndexNodeSize);
  }
  return out;
}

// The tail must not be longer than kArchiveHeaderLength, since the subtraction is unsigned. With a
// length of 101, the tail "abc" gets 98 letters 'h' in front.
std::string Header(const std::string& tail) {
  return std::string(kArchiveHeaderLength - tail.size(), 'h') + tail;
}

// Computes the keys independently of the engine, so tests can compare the two. The window must
// hold at least 28 bytes, as the indexing is unchecked; keys[0] stays 0 so that the index equals
// the level.
std::vector<uint32_t> KeysOf(const std::string& window28) {
  std::vector<uint32_t> keys(8, 0);
  for (int level = 1; level <= 7; ++level) {
    uint32_t key = 0;
    for (int j = 0; j < 4; ++j) {
      // Levels count back from the end of the window: level 1 takes bytes 24 to 27, level 7 bytes
      // 0 to 3. Bytes within a level keep their order, the first becoming the highest.
      auto b = static_cast<uint8_t>(window28[28 - 4 * level + j]);
      // Folds Windows-1251 capitals to small letters, except 0xDA, which stays as it is; Latin
      // letters are not folded. The bytes C0 C1 DA 41 give the key 0xE0E1DA41. No result of one of
      // these three steps is changed by a later one.
      if ((b >= 0xC0 && b <= 0xDF && b != 0xDA)) b += 0x20;
      if (b == 0xA8 || b == 0xAA || b == 0xAF) b += 0x10;
      if (b == 0xB2) b = 0xB3;
      key = key << 8 | b;
    }
    keys[level] = key;
  }
  return keys;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const IoError& e) {
    // ADD_FAILURE marks the test failed without leaving the function, so the empty message is
    // still returned.
    if (*e.what() == '\0') ADD_FAILURE() << "an IoError without a message";
    return e.what();
  }
  return "";
}

// before_ is read in the initializer list, ahead of the change in the body. Nested scopes restore
// correctly because they are destroyed in reverse order.
ScopedLanguage::ScopedLanguage(const std::string& language) : before_(MessageLanguage()) {
  SetMessageLanguage(language);
}

ScopedLanguage::~ScopedLanguage() {
  SetMessageLanguage(before_);
}

ScopedWindowLanguage::ScopedWindowLanguage(const std::string& language)
    : before_(WindowLanguage()) {
  SetWindowLanguage(language);
}

ScopedWindowLanguage::~ScopedWindowLanguage() {
  SetWindowLanguage(before_);
}

// An IoError whose remedy is kNone looks the same as no error; ErrorOf tells the two apart.
Remedy RemedyOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const IoError& e) {
    return e.remedy();
  }
  return Remedy::kNone;
}

Files::Files(const std::string& archive) {
  fs.SetContents(kArchiveFileName, archive);
  // A fresh index is two nodes of zero bytes, not an empty file.
  fs.SetContents(kIndexFileName, std::string(2 * kIndexNodeSize, '\0'));
}

namespace {

std::string MemoName(Memo memo) {
  return memo == Memo::Memo1 ? "Memo1" : memo == Memo::Memo2 ? "Memo2" : "Memo3";
}

// Commands hand back a failure inside their outcome. Rethrowing it here lets ErrorOf and RemedyOf
// see it and keeps callers from reading an answer after a failed command.
template <typename Outcome>
Outcome Checked(Outcome outcome) {
  outcome.Rethrow();
  return outcome;
}

KeyOutcome Key(PhraseMemory& memory, uint16_t key, const std::string& memo2,
               const std::string& memo3) {
  ScreenModel screen;
  KeyOutcome outcome = Checked(WindowCommands(memory, screen).KeyRelease(key, memo2, memo3));
  // Rethrow does not report the size limit, which is a path of its own. It becomes a
  // runtime_error, so ErrorOf lets it escape instead of returning it as a message.
  if (outcome.path == KeyPath::kSizeLimit) throw std::runtime_error("size limit");
  return outcome;
}

}  // namespace

void RecordingView::Note(std::string step) {
  // The trace must get its copy first, because the next line moves the string away. trace_ is not
  // owned and must outlive the view.
  if (trace_) trace_->push_back(step);
  steps_.push_back(std::move(step));
}

void RecordingView::SetMemoText(Memo memo, std::string_view text) {
  // The base class acts first, here and in the overrides below, so the model's state is already up
  // to date when the step is noted.
  ScreenModel::SetMemoText(memo, text);
  Note(MemoName(memo) + " := " + Cp1251ToUtf8(text));
}
void RecordingView::AddLogLine(std::string_view entry) {
  ScreenModel::AddLogLine(entry);
  Note("Memo1 += " + Cp1251ToUtf8(entry));
}
void RecordingView::FocusMemo(Memo memo) {
  ScreenModel::FocusMemo(memo);
  Note("focus " + MemoName(memo));
}
void RecordingView::ShowStartPortrait() {
  ScreenModel::ShowStartPortrait();
  Note("start portrait");
}
void RecordingView::SetGaugeMaximum(int32_t maximum) {
  ScreenModel::SetGaugeMaximum(maximum);
  Note("gauge maximum " + std::to_string(maximum));
}
void RecordingView::SetGaugeProgress(int32_t progress) {
  ScreenModel::SetGaugeProgress(progress);
  // Kept as numbers besides the text step, so RebuildCommand can hand out the positions without
  // parsing.
  progress_.push_back(progress);
  Note("gauge " + std::to_string(progress));
}
void RecordingView::SetGaugeVisible(bool visible) {
  ScreenModel::SetGaugeVisible(visible);
  Note(visible ? "gauge shown" : "gauge hidden");
}
void RecordingView::ProcessPendingEvents() {
  ScreenModel::ProcessPendingEvents();
  Note("events");
}
void RecordingView::ReportError(const std::string& message) {
  ScreenModel::ReportError(message);
  Note("report: " + message);
}

void TraceCalls(FaultInjectingFileSystem& disk, std::vector<std::string>& trace,
                const std::vector<FaultInjectingFileSystem::Call>& kinds, JournalCalls journal) {
  // The callback stays with the disk after this function returns. It holds trace by reference, so
  // the vector must outlive the tracing, while kinds is copied because the default argument is a
  // temporary.
  disk.SetTrace(
      [&trace, kinds, journal](const std::string& file, FaultInjectingFileSystem::Call call) {
        // This comes before the filter by kind, so journal calls stay out even when their kind was
        // asked for.
        if (journal == JournalCalls::kLeftOut && file == JournaledFileSystem::kJournalFileName)
          return;
        if (kinds.empty() || std::find(kinds.begin(), kinds.end(), call) != kinds.end()) {
          trace.push_back(file + ": " + FaultInjectingFileSystem::CallName(call));
        }
      });
}

void StartUpCommand(PhraseMemory& memory) {
  ScreenModel screen;
  PrepareDataFiles(memory, screen).Rethrow();
}

std::string TeachCommand(PhraseMemory& memory, const std::string& program,
                         const std::string& human) {
  Key(memory, kVkEscape, program, human);
  return memory.State().WorkText;
}

std::string ProbeCommand(PhraseMemory& memory, const std::string& program) {
  Key(memory, kVkF1, program, "");
  return memory.State().WorkText;
}

void OrdinaryKeyCommand(PhraseMemory& memory) {
  ScreenModel screen;
  // Bypasses Key, so reaching the size limit does not throw here.
  WindowCommands(memory, screen).KeyRelease('A', "", "").Rethrow();
}

bool ShowCommand(PhraseMemory& memory, std::string& answer) {
  ScreenModel screen;
  const ShowOutcome outcome = Checked(WindowCommands(memory, screen).Show());
  // Without a dialogue the caller's answer is left untouched.
  if (outcome.dialogue) answer = memory.State().WorkText;
  return outcome.dialogue;
}

std::string RebuildCommand(PhraseMemory& memory, std::vector<int32_t>* hookPositions) {
  RecordingView view;
  Checked(WindowCommands(memory, view).Rewrite());
  // Reached only after Checked succeeds, so a failed rebuild leaves the caller's vector as it was.
  if (hookPositions) *hookPositions = view.Progress();
  return memory.State().WorkText;
}

std::string DialogueHeader(const std::string& name) {
  const auto script = nlohmann::json::parse(ReadDataFile("vectors/" + name + ".json"));
  return W(script["header"].get<std::string>());
}

// The ASSERT_TRUE and FAIL below only leave this function: the remaining steps and the file checks
// are skipped, but the calling test goes on.
void ReplayDialogue(const std::string& name, FileSystem& fs,
                    const std::function<std::string(const char* fileName)>& contents) {
  const auto script = nlohmann::json::parse(ReadDataFile("vectors/" + name + ".json"));
  auto memory = std::make_unique<PhraseMemory>(fs);
  int step = 0;
  for (const auto& s : script["steps"]) {
    SCOPED_TRACE("step " + std::to_string(step++) + ": " + s["op"].get<std::string>());
    const std::string op = s["op"];
    std::string answer;
    if (op == "start" || op == "restart") {
      // The new object shares nothing with the old one but fs, so what a restart remembers must
      // have come from the files.
      if (op == "restart") memory = std::make_unique<PhraseMemory>(fs);
      const bool dialogue = ShowCommand(*memory, answer);
      if (s["answer"].is_null()) {
        EXPECT_FALSE(dialogue);
        // A null answer stands for the first run, which has no answer to compare, so the check at
        // the end of the loop is skipped.
        continue;
      }
      ASSERT_TRUE(dialogue);
    } else if (op == "teach") {
      answer =
          TeachCommand(*memory, W(s["memo2"].get<std::string>()), W(s["memo3"].get<std::string>()));
      EXPECT_EQ(memory->State().PhraseLength, s["phrase_length_after"].get<int>());
    } else if (op == "probe") {
      // A probe must answer without storing anything, so the archive is compared before and after
      // it.
      const std::string before = contents(kArchiveFileName);
      answer = ProbeCommand(*memory, W(s["memo2"].get<std::string>()));
      EXPECT_EQ(contents(kArchiveFileName), before);
    } else if (op == "rebuild") {
      answer = RebuildCommand(*memory);
    } else {
      FAIL() << "unknown step " << op;
    }
    EXPECT_EQ(answer, W(s["answer"].get<std::string>()));
  }
  const std::string arx = contents(kArchiveFileName);
  const std::string fc = contents(kIndexFileName);
  EXPECT_EQ(arx, ReadDataFile("vectors/" + script["arx"].get<std::string>()));
  EXPECT_EQ(fc, ReadDataFile("vectors/" + script["fc"].get<std::string>()));
  EXPECT_EQ(arx.size(), script["arx_bytes"].get<size_t>());
  EXPECT_EQ(fc.size(), script["fc_records"].get<size_t>() * kIndexNodeSize);
}

}  // namespace zhuvi::test
