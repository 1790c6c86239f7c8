// Fuzzes the Windows-1251 conversions that carry every text between the
// window or the tool and the engine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/cp1251.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zhuvi;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto fail = [](const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
  };

  // As Windows-1251: every byte comes back, 0x98 too.
  if (Utf8ToCp1251(Cp1251ToUtf8(bytes)) != bytes) fail("Windows-1251 round trip");

  // As UTF-8: one byte at most per character, and '?' for each character
  // counted as unrepresentable; the result is stable (composing what is
  // composed changes nothing).
  size_t missing = 0;
  const std::string loose = Utf8ToCp1251(bytes, &missing);
  if (loose.size() > bytes.size()) fail("conversion grew the text");
  if (static_cast<size_t>(std::count(loose.begin(), loose.end(), '?')) < missing) {
    fail("more characters counted than replaced");
  }
  if (Utf8ToCp1251(Cp1251ToUtf8(loose)) != loose) fail("conversion is not stable");
  if (const auto strict = Utf8ToCp1251Strict(bytes)) {
    if (*strict != loose || missing != 0) fail("strict and loose conversions differ");
  }
  return 0;
}
