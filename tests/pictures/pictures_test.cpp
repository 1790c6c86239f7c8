// Checks the committed portraits, the main icon, the desktop icons and the user's guide as
// the window, the resource compiler and the desktop will read them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the picture files and the guide as raw bytes and checks them against their formats without
// an image library. Small readers fetch numbers at fixed offsets and throw past the end, which
// fails the test that called them. Portraits and the icon are checked first by their header fields
// and sizes, then by decoded pixels, so that a well-formed but blank picture fails too; PNG files
// are checked chunk by chunk without unpacking the pixels. Size checks come before the loops that
// index the bytes directly, and that order must be kept. The paths come from the macros
// ZHUVI_PICTURES_DIR and ZHUVI_README_FILE, which the build has to define.
const std::filesystem::path kPictures = ZHUVI_PICTURES_DIR;

// The image boxes are 65x57 and cut the bitmaps there.
constexpr int kBoxWidth = 65;
// A portrait must be at least as large as the box, because the comparisons below read every pixel
// of it. Two only just are: image8 is 65 wide and image5 is 57 high.
constexpr int kBoxHeight = 57;

Bytes ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line breaks as they are on every platform, which the checks of CR LF and of
  // file sizes rely on.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot open");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian and big-endian readers that refuse to read past the end, so that a
// truncated file fails the test instead of reading garbage.
std::uint32_t Le(const Bytes& data, std::size_t at, int size) {
  if (at + size > data.size()) throw std::out_of_range("read past the end of the file");
  std::uint32_t value = 0;
  // Goes from the last byte to the first, so the last one ends up most significant: 28 00 00 00
  // gives 0x28, which is 40. The value has 32 bits, so size may be at most 4.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | data[at + i];
  return value;
}
std::uint16_t U16(const Bytes& data, std::size_t at) {
  return static_cast<std::uint16_t>(Le(data, at, 2));
}
std::uint32_t U32(const Bytes& data, std::size_t at) {
  return Le(data, at, 4);
}
// Keeps the sign, so the negative height of a bitmap stored top-down is seen as negative and not
// as a huge number.
std::int32_t I32(const Bytes& data, std::size_t at) {
  return static_cast<std::int32_t>(Le(data, at, 4));
}
std::uint32_t Be32(const Bytes& data, std::size_t at) {
  if (at + 4 > data.size()) throw std::out_of_range("read past the end of the file");
  // The bytes are widened to unsigned before the shift; as plain int, a first byte of 0x80 or more
  // would be shifted into the sign bit.
  return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
         std::uint32_t{data[at + 2]} << 8 | data[at + 3];
}

// Bitmap rows are padded to a multiple of four bytes. For 69 pixels of 24 bits that is (1656 + 31)
// / 32 = 52 words, or 208 bytes, one more than the 207 that the pixels need.
std::size_t Stride(int width, int bitsPerPixel) {
  return static_cast<std::size_t>((width * bitsPerPixel + 31) / 32 * 4);
}

// ---------------------------------------------------------------------------
// Portraits: uncompressed 24-bit bitmaps.

struct PortraitCase {
  const char* file;
  int width;
  int height;
};

const PortraitCase kPortraits[] = {
    {"image1.bmp", 69, 59}, {"image2.bmp", 66, 58}, {"image3.bmp", 66, 61}, {"image4.bmp", 68, 64},
    {"image5.bmp", 67, 57}, {"image6.bmp", 66, 62}, {"image7.bmp", 68, 62}, {"image8.bmp", 65, 58},
};

using Rgb = std::array<std::uint8_t, 3>;

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // top row first

  // Does not check its arguments; callers make sure that x and y lie inside the picture.
  const Rgb& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Decodes a bottom-up 24-bit bitmap; throws when the file cannot be such a bitmap.
Bitmap DecodeBitmap(const Bytes& data) {
  // 54 bytes are the 14 of the file header and the 40 of the info header, which hold all the
  // fields read below.
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') throw std::runtime_error("not a BMP");
  Bitmap bmp;
  bmp.width = I32(data, 18);
  bmp.height = I32(data, 22);
  // Sizes of zero or less are refused before they are converted to unsigned sizes in the
  // arithmetic that follows.
  if (bmp.width <= 0 || bmp.height <= 0 || U16(data, 28) != 24 || U32(data, 30) != 0) {
    throw std::runtime_error("not a bottom-up uncompressed 24-bit BMP");
  }
  const std::size_t offset = U32(data, 10);
  const std::size_t stride = Stride(bmp.width, 24);
  // The loop below indexes data without checks and depends on this one.
  if (offset + stride * bmp.height > data.size()) throw std::runtime_error("pixel data cut short");
  bmp.pixels.resize(static_cast<std::size_t>(bmp.width) * bmp.height);
  for (int y = 0; y < bmp.height; ++y) {
    // The file starts with the bottom row, so row 0 of the result is taken from the last one
    // stored.
    const std::size_t row = offset + stride * (bmp.height - 1 - y);
    for (int x = 0; x < bmp.width; ++x) {
      const std::size_t at = row + 3 * static_cast<std::size_t>(x);
      // The file stores blue, green, red; the result is red, green, blue.
      bmp.pixels[static_cast<std::size_t>(y) * bmp.width + x] = {data[at + 2], data[at + 1],
                                                                 data[at]};
    }
  }
  return bmp;
}

Bitmap LoadPortrait(const std::string& file) {
  return DecodeBitmap(ReadFile(kPictures / file));
}

// Sums the three channels, from 0 for equal colours to 765 between black and white. The bytes are
// promoted to int, so the differences can be negative before abs.
int ColourDistance(const Rgb& a, const Rgb& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// Mean absolute difference per channel (0..255) over the part that the image box shows.
double VisibleDifference(const Bitmap& a, const Bitmap& b) {
  long total = 0;
  for (int y = 0; y < kBoxHeight; ++y) {
    for (int x = 0; x < kBoxWidth; ++x) total += ColourDistance(a.At(x, y), b.At(x, y));
  }
  // Divides by 65 * 57 * 3 = 11115 channel values, which brings the sum back to the scale of one
  // channel.
  return static_cast<double>(total) / (kBoxWidth * kBoxHeight * 3);
}

class PortraitFile : public testing::TestWithParam<PortraitCase> {};

TEST_P(PortraitFile, HeadersDescribeAnUncompressed24BitBitmapOfItsSize) {
  const PortraitCase& c = GetParam();
  const Bytes data = ReadFile(kPictures / c.file);
  ASSERT_GE(data.size(), 54u);
  EXPECT_EQ(data[0], 'B');
  EXPECT_EQ(data[1], 'M');
  EXPECT_EQ(U32(data, 2), data.size()) << "file size field";
  EXPECT_EQ(U32(data, 6), 0u) << "reserved fields";
  EXPECT_EQ(U32(data, 14), 40u) << "BITMAPINFOHEADER";
  EXPECT_EQ(I32(data, 18), c.width);
  EXPECT_EQ(I32(data, 22), c.height) << "positive: rows stored bottom-up";
  EXPECT_EQ(U16(data, 26), 1) << "planes";
  EXPECT_EQ(U16(data, 28), 24) << "bits per pixel";
  EXPECT_EQ(U32(data, 30), 0u) << "BI_RGB";
  EXPECT_EQ(U32(data, 46), 0u) << "no palette";

  const std::size_t offset = U32(data, 10);
  // Taken from the expected width, not from the file. For image1 it is 208 * 59 = 12272 bytes, so
  // with its headers that file must have 12326.
  const std::size_t pixelBytes = Stride(c.width, 24) * c.height;
  EXPECT_EQ(offset, 54u) << "pixels follow the headers";
  EXPECT_EQ(U32(data, 34), pixelBytes) << "image size field";
  EXPECT_EQ(data.size(), offset + pixelBytes);
}

TEST_P(PortraitFile, VisibleBoxHoldsAPictureNotAPlainFill) {
  const Bitmap bmp = LoadPortrait(GetParam().file);
  // Fatal, because the loops read the whole box through At, which has no bounds check.
  ASSERT_GE(bmp.width, kBoxWidth);
  ASSERT_GE(bmp.height, kBoxHeight);
  std::set<Rgb> colours;
  int unlikeCorner = 0;
  for (int y = 0; y < kBoxHeight; ++y) {
    for (int x = 0; x < kBoxWidth; ++x) {
      colours.insert(bmp.At(x, y));
      // The top left pixel stands for the background, and a summed distance up to 30 still counts
      // as background. A quarter of the 3705 pixels in the box has to differ by more.
      if (ColourDistance(bmp.At(x, y), bmp.At(0, 0)) > 30) ++unlikeCorner;
    }
  }
  EXPECT_GE(colours.size(), 64u);
  // The figure, not the background, fills a good part of the box.
  EXPECT_GE(unlikeCorner, kBoxWidth * kBoxHeight / 4);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PortraitFile, testing::ValuesIn(kPortraits),
                         [](const testing::TestParamInfo<PortraitCase>& info) {
                           std::string name = info.param.file;
                           // Cuts the name at the dot, which GoogleTest does not allow in a test
                           // name: "image1.bmp" becomes "image1".
                           return name.substr(0, name.find('.'));
                         });

TEST(Portraits, AllEightDifferFromEachOtherInTheVisibleBox) {
  // Catches a portrait copied over another, or one drawn with another's settings.
  std::vector<Bitmap> images;
  // The order of the table is kept, so one index serves both the images and the file names in the
  // message.
  for (const PortraitCase& c : kPortraits) images.push_back(LoadPortrait(c.file));
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::size_t j = i + 1; j < images.size(); ++j) {
      // An exact copy gives 0; the limit of 20 is on the scale of 0 to 255 and also catches
      // portraits that are merely similar.
      EXPECT_GT(VisibleDifference(images[i], images[j]), 20.0)
          << kPortraits[i].file << " vs " << kPortraits[j].file;
    }
  }
}

// ---------------------------------------------------------------------------
// The main icon: five BMP-in-ICO images.

struct IconImage {
  int size;
  int bitsPerPixel;
  // Orders by size and then by depth, which is the order of the expected list that the sorted
  // entries are compared with.
  bool operator<(const IconImage& o) const {
    return std::pair(size, bitsPerPixel) < std::pair(o.size, o.bitsPerPixel);
  }
  bool operator==(const IconImage& o) const = default;
};

struct IconEntry {
  IconImage image;
  int colourCount;
  // Length of the image data, counted from offset, which in turn counts from the start of the
  // file.
  std::uint32_t bytes;
  std::uint32_t offset;
};

std::vector<IconEntry> ReadIconDirectory(const Bytes& data) {
  std::vector<IconEntry> entries;
  const int count = U16(data, 4);
  for (int i = 0; i < count; ++i) {
    // The directory is a header of 6 bytes followed by entries of 16. If the count promises more
    // entries than the file holds, the checked reads throw.
    const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
    IconEntry e;
    // The width has a single byte, in which 256 does not fit, so the format writes it as 0.
    const int width = data.at(at) == 0 ? 256 : data.at(at);
    e.image = {width, U16(data, at + 6)};
    e.colourCount = data.at(at + 2);
    e.bytes = U32(data, at + 8);
    e.offset = U32(data, at + 12);
    entries.push_back(e);
  }
  return entries;
}

class MainIcon : public testing::Test {
 protected:
  void SetUp() override {
    data = ReadFile(kPictures / "zhuvi.ico");
    // The count in the directory header ends at byte 6. A fatal failure in SetUp also keeps the
    // test body from running.
    ASSERT_GE(data.size(), 6u);
    entries = ReadIconDirectory(data);
  }
  Bytes data;
  std::vector<IconEntry> entries;
};

TEST_F(MainIcon, HoldsTheFiveSizesAndColourDepths) {
  EXPECT_EQ(U16(data, 0), 0) << "reserved";
  EXPECT_EQ(U16(data, 2), 1) << "type: icon";
  std::vector<IconImage> found;
  for (const IconEntry& e : entries) found.push_back(e.image);
  // Sorted so that the images may stand in the file in any order.
  std::sort(found.begin(), found.end());
  const std::vector<IconImage> expected = {{16, 4}, {16, 8}, {32, 4}, {32, 8}, {99, 8}};
  EXPECT_EQ(found, expected);
}

TEST_F(MainIcon, EveryEntryIsAWellFormedBitmapWithMask) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IconEntry& e = entries[i];
    const int size = e.image.size;
    const int bpp = e.image.bitsPerPixel;
    SCOPED_TRACE(testing::Message()
                 << "entry " << i << ": " << size << "x" << size << " " << bpp << " bpp");
    const std::size_t dir = 6 + 16 * i;
    EXPECT_EQ(data[dir + 1], data[dir]) << "square";
    // The field is one byte: 16 colours fit, while 256 do not and are written as 0.
    EXPECT_EQ(e.colourCount, bpp == 4 ? 16 : 0);
    EXPECT_EQ(data[dir + 3], 0) << "reserved";
    EXPECT_EQ(U16(data, dir + 4), 1) << "planes";
    // Widened before the addition, so that where size_t has 64 bits a large offset cannot wrap
    // round and seem to lie inside the file.
    ASSERT_LE(std::size_t{e.offset} + e.bytes, data.size()) << "image inside the file";
    ASSERT_GE(e.bytes, 40u);
    spans.emplace_back(e.offset, e.offset + e.bytes);

    const std::size_t at = e.offset;
    EXPECT_EQ(U32(data, at), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(I32(data, at + 4), size);
    EXPECT_EQ(I32(data, at + 8), 2 * size) << "height counts the XOR bitmap and the AND mask";
    EXPECT_EQ(U16(data, at + 12), 1) << "planes";
    EXPECT_EQ(U16(data, at + 14), bpp);
    EXPECT_EQ(U32(data, at + 16), 0u) << "BI_RGB";
    const std::uint32_t used = U32(data, at + 32);
    // A count of 0 means the full palette, 16 colours at 4 bits and 256 at 8.
    const std::size_t paletteSize = used == 0 ? std::size_t{1} << bpp : used;
    ASSERT_LE(paletteSize, std::size_t{1} << bpp);
    const std::size_t xorBytes = Stride(size, bpp) * size;
    const std::size_t andBytes = Stride(size, 1) * size;
    // For the 99-pixel image with a full palette this is 40 + 1024 + 100 * 99 + 16 * 99 = 12548.
    // Once it holds, the reads of palette, pixels and mask below stay inside the image.
    ASSERT_EQ(e.bytes, 40 + 4 * paletteSize + xorBytes + andBytes);

    // Decode: every index within the palette; transparent pixels black, as the AND mask needs;
    // the visible pixels a picture of several colours.
    const std::size_t palette = at + 40;
    const std::size_t xorAt = palette + 4 * paletteSize;
    const std::size_t andAt = xorAt + xorBytes;
    std::set<std::uint32_t> opaqueColours;
    int opaque = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // Rows are taken in file order, bottom row first, for pixels and mask alike. The y in a
        // failure message therefore counts from the bottom.
        const std::size_t row = xorAt + Stride(size, bpp) * y;
        // At 4 bits a byte holds two pixels, the left one in the high half: 0xA3 is index 10 and
        // then index 3.
        const unsigned index =
            bpp == 8 ? data[row + x] : (data[row + x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
        ASSERT_LT(index, paletteSize);
        // A palette entry has four bytes, and the mask drops the reserved last one.
        const std::uint32_t colour = U32(data, palette + 4 * index) & 0xFFFFFF;
        // The mask has one bit per pixel, the leftmost in the highest bit, and a set bit means
        // transparent.
        const bool transparent =
            (data[andAt + Stride(size, 1) * y + x / 8] >> (7 - x % 8) & 1) != 0;
        if (transparent) {
          // Where the mask bit is set the background is kept and the colour is XORed onto it, so
          // only black leaves it unchanged.
          EXPECT_EQ(colour, 0u) << "transparent pixel " << x << "," << y << " not black";
        } else {
          ++opaque;
          opaqueColours.insert(colour);
        }
      }
    }
    EXPECT_GE(opaque, size * size / 2);
    EXPECT_GE(opaqueColours.size(), 5u);
  }
  // Sorted by offset, so comparing neighbours is enough to find an overlap. The ends are
  // exclusive, and images may touch.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    EXPECT_LE(spans[i - 1].second, spans[i].first) << "images overlap";
  }
  // An empty list has no front to read. With five entries the directory takes 6 + 16 * 5 = 86
  // bytes, and no image may start before that.
  if (!spans.empty()) {
    EXPECT_GE(spans.front().first, 6 + 16 * entries.size()) << "image over the directory";
  }
}

// ---------------------------------------------------------------------------
// Desktop icons: PNG files.

std::uint32_t Crc32(const Bytes& data, std::size_t from, std::size_t to) {
  // Computes the CRC of PNG chunks bit by bit, without a table, over the bytes from "from" up to
  // but not including "to". The caller has to make sure that the range lies inside data.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < to; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only when a one is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc ^ 0xFFFFFFFFu;
}

class DesktopIcon : public testing::TestWithParam<int> {};

TEST_P(DesktopIcon, IsAWholePngOfItsSize) {
  const int size = GetParam();
  const Bytes data = ReadFile(kPictures / "icons" / ("zhuvi-" + std::to_string(size) + ".png"));
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GE(data.size(), signature.size());
  ASSERT_TRUE(std::equal(signature.begin(), signature.end(), data.begin()));

  std::vector<std::string> chunks;
  std::size_t at = signature.size();
  while (at < data.size()) {
    const std::uint32_t length = Be32(data, at);
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC, hence 12 + length. This
    // check covers the direct reads that follow.
    ASSERT_LE(at + 12 + length, data.size()) << "chunk cut short";
    const std::string type(data.begin() + at + 4, data.begin() + at + 8);
    // The CRC covers the type and the data but not the length field.
    EXPECT_EQ(Be32(data, at + 8 + length), Crc32(data, at + 4, at + 8 + length))
        << "CRC of " << type;
    if (chunks.empty()) {
      ASSERT_EQ(type, "IHDR");
      // Fatal, since the fields below are read at fixed offsets inside these 13 bytes.
      ASSERT_EQ(length, 13u);
      EXPECT_EQ(Be32(data, at + 8), static_cast<std::uint32_t>(size)) << "width";
      EXPECT_EQ(Be32(data, at + 12), static_cast<std::uint32_t>(size)) << "height";
      EXPECT_EQ(data[at + 16], 8) << "bit depth";
      EXPECT_TRUE(data[at + 17] == 6 || data[at + 17] == 2) << "RGBA or RGB";
      EXPECT_EQ(data[at + 18], 0) << "compression";
      EXPECT_EQ(data[at + 19], 0) << "filter method";
      EXPECT_EQ(data[at + 20], 0) << "no interlace";
    }
    chunks.push_back(type);
    at += 12 + length;
    // Stops after at has moved past the chunk, so any bytes that follow leave at short of the file
    // size and fail the check below.
    if (type == "IEND") break;
  }
  EXPECT_EQ(at, data.size()) << "bytes after IEND";
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back(), "IEND");
  EXPECT_NE(std::find(chunks.begin(), chunks.end(), "IDAT"), chunks.end());
}

INSTANTIATE_TEST_SUITE_P(Pictures, DesktopIcon, testing::Values(16, 32, 48, 64, 128, 256));

// ---------------------------------------------------------------------------
// The user's guide that the greeting names: Windows-1251 text with CR LF line breaks.

TEST(Readme, IsWindows1251TextWithCrLfLineBreaks) {
  const Bytes text = ReadFile(ZHUVI_README_FILE);
  ASSERT_FALSE(text.empty());
  int lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // Together with the check of CR below this admits the two bytes only as a pair; the index
      // tests come first so that neither end of the text is overrun.
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
      ++lines;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
    }
    EXPECT_NE(text[i], 0x98) << "byte " << i << " is no Windows-1251 character";
    // Tabs are refused too, as CR and LF are the only control bytes let through.
    EXPECT_FALSE(text[i] < 0x20 && text[i] != '\r' && text[i] != '\n') << "control byte " << i;
  }
  EXPECT_EQ(text.back(), '\n');
  EXPECT_GE(lines, 40);
  // UTF-8 Cyrillic would show up as the lead bytes D0/D1 before a continuation byte over and
  // over; in Windows-1251 that pair means "Р"/"С" before a rare punctuation sign.
  int utf8Pairs = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if ((text[i] == 0xD0 || text[i] == 0xD1) && text[i + 1] >= 0x80 && text[i + 1] <= 0xBF) {
      ++utf8Pairs;
    }
  }
  // A few such pairs may occur by chance and are tolerated; Cyrillic text in UTF-8 would have one
  // for nearly every letter.
  EXPECT_LT(utf8Pairs, 5);
}

TEST(Readme, NamesTheProgramItsKeysAndFiles) {
  const Bytes bytes = ReadFile(ZHUVI_README_FILE);
  const std::string text(bytes.begin(), bytes.end());
  // The Cyrillic words are Windows-1251 bytes; the labels keep failure messages readable.
  const std::pair<const char*, const char*> words[] = {
      {"\xC6\xD3\xC2\xC8 2.9", "ZhUVI 2.9"},
      {"\xCF\xC5\xD0\xC5\xC7\xC0\xCF\xC8\xD1\xDC", "PEREZAPIS'"},
      {"\xD7\xE5\xEB\xEE\xE2\xE5\xEA", "Chelovek"},
      {"arx 1 \xCC\xC1", "arx 1 MB"},
      {"Esc", "Esc"},
      {"F1", "F1"},
      {"arx.pas", "arx.pas"},
      {"fc.pas", "fc.pas"},
      {"1005027", "1005027"},
      {"zhuvi-tool", "zhuvi-tool"},
  };
  // The search compares bytes, so upper and lower case count as different.
  for (const auto& [word, label] : words) {
    EXPECT_NE(text.find(word), std::string::npos) << "missing: " << label;
  }
}

}  // namespace
