#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "cp1251.h"

namespace zhuvi::test {

std::string W(std::string_view utf8) {
  return Utf8ToCp1251(utf8);
}

std::string ReadDataFile(const std::string& relative) {
  const std::string path = std::string(ZHUVI_DATA_DIR) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<IndexNode> Nodes(const std::string& fcBytes) {
  std::vector<IndexNode> nodes;
  for (size_t at = 0; at + IndexNodeSize <= fcBytes.size(); at += IndexNodeSize) {
    nodes.push_back(DecodeIndexNode(reinterpret_cast<const unsigned char*>(fcBytes.data() + at)));
  }
  return nodes;
}

std::string NodesBytes(const std::vector<IndexNode>& nodes) {
  std::string out;
  unsigned char record[IndexNodeSize];
  for (const auto& node : nodes) {
    EncodeIndexNode(node, record);
    out.append(reinterpret_cast<const char*>(record), IndexNodeSize);
  }
  return out;
}

std::string Header(const std::string& tail) {
  return std::string(ArchiveHeaderLength - tail.size(), 'h') + tail;
}

std::vector<uint32_t> KeysOf(const std::string& window28) {
  std::vector<uint32_t> keys(8, 0);
  for (int level = 1; level <= 7; ++level) {
    uint32_t key = 0;
    for (int j = 0; j < 4; ++j) {
      auto b = static_cast<uint8_t>(window28[28 - 4 * level + j]);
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
    return e.what();
  }
  return "";
}

Files::Files(const std::string& archive) {
  fs.SetContents(ArchiveFileName, archive);
  fs.SetContents(IndexFileName, std::string(2 * IndexNodeSize, '\0'));
}

std::string TeachCommand(PhraseMemory& memory, const std::string& program,
                         const std::string& human) {
  FilesScope scope(memory);
  memory.OpenArchive();
  if (memory.ArchiveBytes() > ArchiveSizeLimit - 1) throw std::runtime_error("size limit");
  memory.OpenIndex();
  memory.Teach(program, human);
  memory.CloseArchive();
  memory.CloseIndex();
  return memory.State().WorkText;
}

std::string ProbeCommand(PhraseMemory& memory, const std::string& program) {
  FilesScope scope(memory);
  memory.OpenArchive();
  if (memory.ArchiveBytes() > ArchiveSizeLimit - 1) throw std::runtime_error("size limit");
  memory.OpenIndex();
  memory.Probe(program);
  memory.CloseArchive();
  memory.CloseIndex();
  return memory.State().WorkText;
}

bool ShowCommand(PhraseMemory& memory, std::string& answer) {
  FilesScope scope(memory);
  memory.OpenArchive();
  memory.OpenIndex();
  const bool dialogue = memory.IndexRecords() >= IndexRecordsForDialogue;
  if (dialogue) {
    memory.Show();
    answer = memory.State().WorkText;
  }
  memory.CloseArchive();
  memory.CloseIndex();
  return dialogue;
}

std::string RebuildCommand(PhraseMemory& memory, std::vector<int32_t>* hookPositions) {
  FilesScope scope(memory);
  memory.OpenArchive();
  memory.Rewrite([&](int32_t replyStart) {
    if (hookPositions) hookPositions->push_back(replyStart);
  });
  memory.CloseIndex();
  memory.CloseArchive();
  return memory.State().WorkText;
}

std::string DialogueHeader(const std::string& name) {
  const auto script = nlohmann::json::parse(ReadDataFile("vectors/" + name + ".json"));
  return W(script["header"].get<std::string>());
}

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
      if (op == "restart") memory = std::make_unique<PhraseMemory>(fs);
      const bool dialogue = ShowCommand(*memory, answer);
      if (s["answer"].is_null()) {
        EXPECT_FALSE(dialogue);
        continue;
      }
      ASSERT_TRUE(dialogue);
    } else if (op == "teach") {
      answer =
          TeachCommand(*memory, W(s["memo2"].get<std::string>()), W(s["memo3"].get<std::string>()));
      EXPECT_EQ(memory->State().PhraseLength, s["phrase_length_after"].get<int>());
    } else if (op == "probe") {
      const std::string before = contents(ArchiveFileName);
      answer = ProbeCommand(*memory, W(s["memo2"].get<std::string>()));
      EXPECT_EQ(contents(ArchiveFileName), before);
    } else if (op == "rebuild") {
      answer = RebuildCommand(*memory);
    } else {
      FAIL() << "unknown step " << op;
    }
    EXPECT_EQ(answer, W(s["answer"].get<std::string>()));
  }
  const std::string arx = contents(ArchiveFileName);
  const std::string fc = contents(IndexFileName);
  EXPECT_EQ(arx, ReadDataFile("vectors/" + script["arx"].get<std::string>()));
  EXPECT_EQ(fc, ReadDataFile("vectors/" + script["fc"].get<std::string>()));
  EXPECT_EQ(arx.size(), script["arx_bytes"].get<size_t>());
  EXPECT_EQ(fc.size(), script["fc_records"].get<size_t>() * IndexNodeSize);
}

}  // namespace zhuvi::test
