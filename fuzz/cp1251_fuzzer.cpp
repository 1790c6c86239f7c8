// Fuzzes the Windows-1251 conversions that carry every text between the
// window and the engine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cp1251.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zhuvi;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto fail = [](const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
  };

  // As Windows-1251: every byte comes back, but the one unassigned byte,
  // which becomes '?'.
  std::string expected = bytes;
  for (char& c : expected) c = c == '\x98' ? '?' : c;
  if (Utf8ToCp1251(Cp1251ToUtf8(bytes)) != expected) fail("Windows-1251 round trip");

  // As UTF-8: one byte at most per character; a text that converts strictly
  // comes back unchanged.
  const std::string loose = Utf8ToCp1251(bytes);
  if (loose.size() > bytes.size()) fail("conversion grew the text");
  if (const auto strict = Utf8ToCp1251Strict(bytes)) {
    if (*strict != loose) fail("strict and loose conversions differ");
    if (Cp1251ToUtf8(*strict) != bytes) fail("UTF-8 round trip");
  }
  return 0;
}
