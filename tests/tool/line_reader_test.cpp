// The import's lines: their ends, their numbers, and the bound that keeps an
// endless line from filling memory.
#include "tool/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tool/commands.h"
#include "tool_test_support.h"

namespace zhuvi::tool {
namespace {

// The lines given, as "number:phrase" separated by blanks, and the error that
// ended them.
std::string Read(LineReader& reader, int64_t most) {
  std::string got;
  try {
    for (LineReader::Line line; reader.Next(line, most);) {
      got += (got.empty() ? "" : " ") + std::to_string(line.number) + ":" + line.phrase;
    }
  } catch (const ToolError& e) {
    got += std::string(got.empty() ? "" : " ") + "error: " + e.what();
  }
  return got;
}

TEST(LineReaderTest, LinesTheirNumbersAndTheirBound) {
  struct Case {
    const char* name;
    std::string input;
    int64_t most;
    size_t firstLine;
    std::string got;
  } const cases[] = {
      {"every line end", "ab\n\ncd\r\nxyz\rq", 3, 1, "1:ab 3:cd 4:xyz 5:q"},
      {"a line of the bound, then one past it", "abc\r\nabcd\nnever", 3, 1,
       "1:abc error: input: line 2: longer than the 3 bytes that arx.pas can still take (its "
       "positions end at 2 GiB)"},
      {"a line that ends the input past the bound", "a\nabcd", 3, 1,
       "1:a error: input: line 2: longer than the 3 bytes that arx.pas can still take (its "
       "positions end at 2 GiB)"},
      {"lines before the first one", "a\nb\n\nc\n", 3, 3, "4:c"},
      {"a line passed over is bounded too", "abcd\nb\nc\n", 3, 3,
       "error: input: line 1: longer than the 3 bytes that arx.pas can still take (its "
       "positions end at 2 GiB)"},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "ab\ncd",
       3, 1, "1:ab 2:cd"},
      {"a byte-order mark alone on the first line", "\xEF\xBB\xBF\nab", 3, 1, "2:ab"},
      {"nothing", "", 3, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    LineReader reader("-", in, "input", Encoding::kUtf8, c.firstLine);
    EXPECT_EQ(Read(reader, c.most), c.got);
  }
}

// An endless line is refused once it is longer than the bound, having read
// no more than that and one buffer; a line is found without being read, so
// that what follows a line never to be stored is not read at all.
TEST(LineReaderTest, AnEndlessLineEndsTheReadingAtItsBound) {
  constexpr int64_t kMost = int64_t{1} << 20;
  constexpr int64_t kBuffer = int64_t{1} << 16;
  test::EndlessInput zeros("one\ntwo\n", '\0');
  std::istream in(&zeros);
  LineReader reader("-", in, "standard input", Encoding::kUtf8);
  LineReader::Line line;
  ASSERT_TRUE(reader.Next(line, kMost));
  ASSERT_TRUE(reader.Next(line, kMost));
  EXPECT_EQ(line.phrase, "two");
  ASSERT_TRUE(reader.AtLine(kMost));
  EXPECT_EQ(reader.NextNumber(), 3u);
  EXPECT_LE(reader.Consumed(), 8);
  try {
    reader.Next(line, kMost);
    ADD_FAILURE() << "an endless line was taken";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(),
                 "standard input: line 3: longer than the 1048576 bytes that arx.pas can still "
                 "take (its positions end at 2 GiB)");
  }
  EXPECT_GT(reader.Consumed(), 8 + kMost - kBuffer);
  EXPECT_LE(reader.Consumed(), 8 + kMost);
}

}  // namespace
}  // namespace zhuvi::tool
