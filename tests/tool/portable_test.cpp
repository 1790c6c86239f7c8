// The memory that the portable Windows folder ships (packaging/portable,
// which scripts/build-windows puts beside zhuvi.exe): an archive as start-up
// makes it, which marks the folder portable, and no index, which start-up
// makes. Every command works there from the first.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Shipped() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(ZHUVI_PORTABLE_DIR)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A folder unpacked from the zip: what it adds to the programs.
void Unpack(const TempDir& folder) {
  for (const std::string& name : Shipped()) {
    fs::copy_file(fs::path(ZHUVI_PORTABLE_DIR) / name, folder / name);
  }
}

TEST(PortableFolderTest, HoldsTheArchiveStartUpMakesAndNoIndex) {
  EXPECT_EQ(Shipped(), std::set<std::string>{kArchiveFileName});
  MemoryFileSystem made;
  PhraseMemory memory(made);
  zhuvi::test::StartUpCommand(memory);
  EXPECT_EQ(ReadFile((fs::path(ZHUVI_PORTABLE_DIR) / kArchiveFileName).string()),
            made.Contents(kArchiveFileName));
}

TEST(PortableFolderTest, EveryCommandWorksOnItFromTheFirst) {
  TempDir folder;
  Unpack(folder);
  const std::string dir = folder.Path();
  Program p = RunProgram({"-C", dir, "export"});
  EXPECT_EQ(p.code, 0) << p.output;
  EXPECT_EQ(p.output, "");
  // Without an index: said so, with what makes it.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"ask", "Привет"}, {"check"}}) {
    std::vector<std::string> run{"-C", dir};
    run.insert(run.end(), args.begin(), args.end());
    p = RunProgram(run);
    EXPECT_EQ(p.code, 1) << args[0];
    EXPECT_NE(p.output.find("fc.pas is missing"), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("zhuvi-tool rebuild"), std::string::npos) << p.output;
  }
  p = RunProgram({"-C", dir, "stats"});
  EXPECT_EQ(p.code, 0) << p.output;
  EXPECT_NE(p.output.find("phrases: 0\n"), std::string::npos) << p.output;
  // A command that stores makes the index as start-up does.
  p = RunProgram({"-C", dir, "import", "-"}, "Привет\nЗдравствуй\n");
  EXPECT_EQ(p.code, 0) << p.output;
  EXPECT_EQ(RunProgram({"-C", dir, "check"}).code, 0);
  EXPECT_EQ(RunProgram({"-C", dir, "ask", "Привет"}).output, "Здравствуй\n");
}

#ifdef _WIN32
// The tool in the folder, started without -C, keeps its memory there: the
// archive beside it marks the folder portable.
TEST(PortableFolderTest, TheToolBesideItsArchiveKeepsItsMemoryThere) {
  TempDir folder;
  Unpack(folder);
  const fs::path copy = folder / "zhuvi-tool.exe";
  fs::copy_file(ZHUVI_TOOL_PATH, copy);
  Program p = RunCopy(copy.string(), {"ask", "Привет"});
  EXPECT_EQ(p.code, 1) << p.output;
  EXPECT_NE(p.output.find("fc.pas is missing in "), std::string::npos) << p.output;
  p = RunCopy(copy.string(), {"import", "-"}, "Привет\nЗдравствуй\n");
  EXPECT_EQ(p.code, 0) << p.output;
  EXPECT_TRUE(fs::exists(folder / kIndexFileName));
  EXPECT_EQ(RunCopy(copy.string(), {"ask", "Привет"}).output, "Здравствуй\n");
}
#endif

}  // namespace
}  // namespace zhuvi::tool::test
