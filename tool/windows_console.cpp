/*
 * Connects the program's standard streams to the Windows console, or to the plain byte streams
 * when they are redirected. WindowsConsole chooses for each stream separately. Console output
 * gathers as bytes in ConsoleOutBuf, is turned into UTF-16 by ConsoleText and leaves through
 * WriteConsoleAll; console input arrives line by line from ReadConsoleLine, through ConsoleInBuf
 * or ConsoleEditLine. A character split between two flushes is held back until its remaining bytes
 * come.
 */
#ifdef _WIN32
#include "tool/windows_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "text/wide.h"

namespace zhuvi::tool {
namespace {

// The length of the UTF-8 sequence that starts at s[i], 0 when none does.
size_t SequenceAt(const std::string& s, size_t i, bool& unfinished) {
  unfinished = false;
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  char32_t min;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  // Keeps the payload bits of the lead byte: five for n = 2, four for 3, three for 4. For D0 98
  // this gives 0x10, and the loop makes (0x10 << 6) | 0x18 = 0x418, the letter И.
  char32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    // Reached only when the bytes so far fit a sequence, so more input could still complete it; a
    // wrong byte in the middle returns 0 without setting unfinished.
    if (i + k >= s.size()) {
      unfinished = true;
      return 0;
    }
    const auto f = static_cast<unsigned char>(s[i + k]);
    if ((f & 0xC0) != 0x80) return 0;
    c = (c << 6) | (f & 0x3F);
  }
  // Refuses overlong forms (C0 80 would give 0, below min 0x80), surrogates and values past the
  // end of Unicode.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

void WriteConsoleAll(HANDLE console, const std::wstring& text) {
  for (size_t at = 0; at < text.size();) {
    DWORD put = 0;
    const DWORD n = static_cast<DWORD>(std::min<size_t>(text.size() - at, 8192));
    // The console may take fewer units than offered, so the loop advances by what was put; a
    // failure or a zero count ends it, as it could not advance.
    if (!::WriteConsoleW(console, text.data() + at, n, &put, nullptr) || put == 0) return;
    at += put;
  }
}

// Output to a console: bytes gathered, then shown as text at each flush.
class ConsoleOutBuf : public std::streambuf {
 public:
  explicit ConsoleOutBuf(HANDLE console) : console_(console) {}
  // Nothing more can arrive, so a held-back lead byte is now shown as a Windows-1251 letter.
  ~ConsoleOutBuf() override { Flush(true); }

 protected:
  // No put area is ever set, so single characters come here and longer writes go to xsputn.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    if (pending_.size() >= 4096) Flush(false);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (pending_.size() >= 4096) Flush(false);
    return n;
  }
  int sync() override {
    Flush(false);
    return 0;
  }

 private:
  void Flush(bool final) {
    size_t done = 0;
    WriteConsoleAll(console_, ConsoleText(pending_, done, final));
    // Keeps the unfinished tail, at most three bytes, for the next flush.
    pending_.erase(0, done);
  }
  HANDLE console_;
  std::string pending_;
};

// Reads one line from the console as UTF-8 with "\n" at its end; false at
// the end of input (Ctrl-Z at the start of a line, Ctrl-C, or a failure).
bool ReadConsoleLine(std::string& line) {
  const HANDLE console = ::GetStdHandle(STD_INPUT_HANDLE);
  std::wstring wide;
  for (;;) {
    wchar_t buffer[1024];
    DWORD got = 0;
    if (!::ReadConsoleW(console, buffer, 1024, &got, nullptr) || got == 0) {
      // A read that ends after part of a line still delivers that part; only an empty one counts
      // as the end of input.
      if (wide.empty()) return false;
      break;
    }
    wide.append(buffer, got);
    if (wide.back() == L'\n') break;
  }
  if (!wide.empty() && wide.front() == L'\x1A') return false;  // Ctrl-Z
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  // The line break is cut and one "\n" put back, so an empty line is "\n" and differs from the
  // end.
  line = windows::Narrow(wide) + "\n";
  return true;
}

// Input from a console, line by line.
class ConsoleInBuf : public std::streambuf {
 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The end is remembered, so a later read does not wait at the console again.
    if (ended_ || !ReadConsoleLine(line_)) {
      ended_ = true;
      return traits_type::eof();
    }
    // The get area points into line_, so it is set anew after each read, which may have moved the
    // string's storage.
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string line_;
  bool ended_ = false;
};

bool IsConsole(DWORD which) {
  // The mode itself is not used: the call succeeds only for a console handle, not for a file or
  // pipe.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

std::wstring ConsoleText(const std::string& text, size_t& done, bool final) {
  std::wstring wide;
  size_t i = 0;
  while (i < text.size()) {
    bool unfinished = false;
    const size_t n = SequenceAt(text, i, unfinished);
    if (unfinished && !final) break;
    // Only one byte is used up, so the next gets its own chance as UTF-8. For CF F0, CF has no
    // valid continuation and becomes П; F0 could begin a sequence, so it waits with done = 1, or
    // becomes р when final.
    if (n == 0) {
      // Not UTF-8: a Windows-1251 letter.
      wchar_t c = 0;
      ::MultiByteToWideChar(1251, 0, text.data() + i, 1, &c, 1);
      wide += c;
      ++i;
      continue;
    }
    // A four-byte sequence needs two UTF-16 units, a surrogate pair; shorter ones need one.
    wchar_t units[2];
    const int m = ::MultiByteToWideChar(CP_UTF8, 0, text.data() + i, static_cast<int>(n), units, 2);
    wide.append(units, static_cast<size_t>(m));
    i += n;
  }
  done = i;
  return wide;
}

bool ConsoleEditLine(const std::string& prompt, std::string& line) {
  size_t done = 0;
  // Writes to the console directly, past ConsoleOutBuf, so output still gathered there must be
  // flushed beforehand to appear above the prompt.
  WriteConsoleAll(::GetStdHandle(STD_OUTPUT_HANDLE), ConsoleText(prompt, done, true));
  if (!ReadConsoleLine(line)) return false;
  line.pop_back();  // its "\n"
  return true;
}

WindowsConsole::WindowsConsole() {
  inConsole_ = IsConsole(STD_INPUT_HANDLE);
  outConsole_ = IsConsole(STD_OUTPUT_HANDLE);
  errConsole_ = IsConsole(STD_ERROR_HANDLE);
  // Files and pipes carry the bytes as they are.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  if (inConsole_) {
    inBuf_ = std::make_unique<ConsoleInBuf>();
    in_ = std::make_unique<std::istream>(inBuf_.get());
  } else {
    in_ = std::make_unique<std::istream>(std::cin.rdbuf());
  }
  if (outConsole_) {
    outBuf_ = std::make_unique<ConsoleOutBuf>(::GetStdHandle(STD_OUTPUT_HANDLE));
    out_ = std::make_unique<std::ostream>(outBuf_.get());
  } else {
    out_ = std::make_unique<std::ostream>(std::cout.rdbuf());
  }
  if (errConsole_) {
    errBuf_ = std::make_unique<ConsoleOutBuf>(::GetStdHandle(STD_ERROR_HANDLE));
    err_ = std::make_unique<std::ostream>(errBuf_.get());
  } else {
    err_ = std::make_unique<std::ostream>(std::cerr.rdbuf());
  }
  // This flag belongs to a stream, not to its buffer, so the new stream does not inherit it from
  // std::cerr.
  err_->setf(std::ios::unitbuf);
}

// Matters for redirected streams, whose buffers belong to std::cout and std::cerr. The console
// buffers are destroyed after this body and then do their own final flush.
WindowsConsole::~WindowsConsole() {
  out_->flush();
  err_->flush();
}

std::vector<std::string> WindowsConsole::Arguments() {
  int count = 0;
  // The array and its strings are one block, released by a single LocalFree once the words have
  // been converted.
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(windows::Narrow(words[i]));
  ::LocalFree(words);
  return args;
}

}  // namespace zhuvi::tool
#endif
