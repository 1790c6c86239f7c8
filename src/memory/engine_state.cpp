/*
 * Turns index records into stored bytes and back by shifts, so the layout is the same whatever the
 * machine's byte order.
 */
#include "memory/engine_state.h"

namespace zhuvi {
namespace {

// Each cast keeps the low eight bits: 0x01020304 becomes 04 03 02 01.
void Put32(unsigned char* out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t Get32(const unsigned char* in) {
  // Widened before shifting, so that a top byte of 0x80 or more does not reach an int's sign bit.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace

void EncodeIndexNode(const IndexNode& node, unsigned char out[kIndexNodeSize]) {
  Put32(out, node.Key);
  Put32(out + 4, static_cast<uint32_t>(node.Left));
  Put32(out + 8, static_cast<uint32_t>(node.Right));
  Put32(out + 12, static_cast<uint32_t>(node.Down));
  Put32(out + 16, static_cast<uint32_t>(node.ReplyPos));
}

IndexNode DecodeIndexNode(const unsigned char in[kIndexNodeSize]) {
  // Offsets must match EncodeIndexNode's; a link of -1, stored as FF FF FF FF, comes back as -1.
  return IndexNode{Get32(in), static_cast<int32_t>(Get32(in + 4)),
                   static_cast<int32_t>(Get32(in + 8)), static_cast<int32_t>(Get32(in + 12)),
                   static_cast<int32_t>(Get32(in + 16))};
}

}  // namespace zhuvi
