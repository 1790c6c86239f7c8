// What the fuzz targets share: their input read field by field, and how a
// broken promise ends the run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zhuvi::fuzz {

// Reads past the end give zeros and empty texts: every input is a case.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // 16 bits, little-endian.
  uint16_t Word() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  std::string Bytes(size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  // A length byte and that many bytes.
  std::string Text() { return Bytes(Byte()); }
  std::string Rest() { return Bytes(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A broken promise: said on stderr, and the run ends as a crash does, so
// that libFuzzer keeps the input.
[[noreturn]] inline void Finding(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "FINDING: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace zhuvi::fuzz
