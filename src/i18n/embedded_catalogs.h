// The message catalogs compiled into the program, one for each po/*.po.
#pragma once

#include <cstddef>

namespace zhuvi::catalogs {

struct Embedded {
  const char* language;        // "ru", "uk", …
  const unsigned char* bytes;  // the compiled catalog (.mo)
  size_t size;
};

extern const Embedded kEmbedded[];
extern const size_t kEmbeddedCount;

}  // namespace zhuvi::catalogs
