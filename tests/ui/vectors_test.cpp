// The golden dialogues, typed into the window and keyed as a person would,
// on files on disk; the files must come out byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "memory/engine_state.h"
#include "storage/disk_file_system.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// Replays a scripted dialogue through the window and compares the results at two levels. Each
// script names a header and a list of steps; the steps run in order on one archive and index in a
// temporary directory, so each builds on what the earlier ones stored. Answers are checked after
// each step, and the two files only at the end, against the expected bytes the script names.
class WindowDialogue : public ::testing::TestWithParam<std::string> {};

TEST_P(WindowDialogue, ReplaysToTheExactFiles) {
  const std::string name = GetParam();
  const auto script = nlohmann::json::parse(ReadDataFile("vectors/" + name + ".json"));
  zhuvi::test::TempDir dir;
  const std::string header = W(script["header"].get<std::string>());
  ASSERT_EQ(header.size(), 101u);
  zhuvi::test::WriteFileBytes(dir / kArchiveFileName, header);
  zhuvi::test::WriteFileBytes(dir / kIndexFileName, EmptyIndex(2));
  DiskFileSystem disk(dir.Path());
  ErrorLog errors;
  const std::string firstRun =
      W("При первом запуске программы нужно перезаписать файл FC.Нажмите кнопку \"Перезапись\".\r\n"
        "\r\n");

  // Declared after the disk, so that an early return from a failed assertion still destroys the
  // program first.
  std::unique_ptr<Program> program;
  int step = 0;
  for (const auto& s : script["steps"]) {
    const std::string op = s["op"];
    SCOPED_TRACE("step " + std::to_string(step++) + ": " + op);
    std::string answer;
    if (op == "start" || op == "restart") {
      if (program) {
        program->Restart();
      } else {
        program = std::make_unique<Program>(disk);
      }
      TForm1& form = program->Form();
      // A null answer marks a start that shows the first-run notice in Memo1 instead of a
      // dialogue; the comparison below would throw on null, hence the continue.
      if (s["answer"].is_null()) {
        EXPECT_EQ(GetMemoText(form.Memo1), firstRun);
        continue;
      }
      answer = GetMemoText(form.Memo2);
    } else if (op == "teach") {
      TForm1& form = program->Form();
      program->Type(form.Memo2, s["memo2"].get<std::string>());
      program->Type(form.Memo3, s["memo3"].get<std::string>());
      form.Memo3->setFocus();
      program->Key(Qt::Key_Escape);
      EXPECT_EQ(GetMemoText(form.Memo3), "");
      EXPECT_EQ(program->Memory().State().PhraseLength, s["phrase_length_after"].get<int>());
      // Escape puts the next answer in Memo2, whereas F1 below leaves it in Memo3.
      answer = GetMemoText(form.Memo2);
    } else if (op == "probe") {
      TForm1& form = program->Form();
      program->Type(form.Memo2, s["memo2"].get<std::string>());
      program->Key(Qt::Key_F1);
      answer = GetMemoText(form.Memo3);
    } else if (op == "rebuild") {
      program->Click(program->Form().Button1);
      answer = GetMemoText(program->Form().Memo2);
    } else {
      FAIL() << "unknown step " << op;
    }
    EXPECT_EQ(answer, W(s["answer"].get<std::string>()));
  }
  ASSERT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join("\n").toStdString();
  // Destroyed before the files are read, so that whatever its destruction still writes is compared
  // too.
  program.reset();
  EXPECT_EQ(dir.File(kArchiveFileName),
            ReadDataFile("vectors/" + script["arx"].get<std::string>()));
  EXPECT_EQ(dir.File(kIndexFileName), ReadDataFile("vectors/" + script["fc"].get<std::string>()));
}

INSTANTIATE_TEST_SUITE_P(Vectors, WindowDialogue,
                         ::testing::Values("dialogue-a", "dialogue-b", "dialogue-c"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // GoogleTest allows no hyphen in a test name: "dialogue-a" becomes
                           // "dialoguea". A name without a hyphen would make erase throw, as find
                           // returns npos.
                           n.erase(n.find('-'), 1);
                           return n;
                         });

}  // namespace
}  // namespace zhuvi::uitest
