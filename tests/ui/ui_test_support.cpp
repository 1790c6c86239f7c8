#include "ui_test_support.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cp1251.h"
#include "engine_state.h"
#include "startup.h"

namespace zhuvi::uitest {

std::string EmptyIndex(int records) {
  return std::string(static_cast<size_t>(records) * IndexNodeSize, '\0');
}

ErrorLog::ErrorLog()
    : previous_(SetErrorReporter(
          [this](QWidget*, const QString& message) { messages_.push_back(message); })) {}

ErrorLog::~ErrorLog() {
  SetErrorReporter(previous_);
}

Program::Program(FileSystem& fs) : fs_(fs) {
  Start();
}

Program::~Program() = default;

void Program::Start() {
  form_.reset();
  memory_ = std::make_unique<PhraseMemory>(fs_);
  ModuleStartup(*memory_);
  form_ = std::make_unique<TForm1>(*memory_);
  form_->show();
}

void Program::Restart() {
  form_.reset();
  memory_.reset();
  Start();
}

void Program::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = form_->focusWidget() ? form_->focusWidget() : form_.get();
  QTest::keyClick(target, key, modifiers);
}

void Program::Click(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

void Program::Type(QPlainTextEdit* memo, std::string_view utf8) {
  memo->setPlainText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string Program::Text(const QPlainTextEdit* memo) const {
  return GetMemoText(memo);
}

MemoryProgram::MemoryProgram(const std::string& arx, const std::string& fc) {
  fs.SetContents(ArchiveFileName, arx);
  fs.SetContents(IndexFileName, fc);
  program = std::make_unique<Program>(fs);
}

std::string MemoryProgram::Arx() const {
  return fs.Contents(ArchiveFileName);
}
std::string MemoryProgram::Fc() const {
  return fs.Contents(IndexFileName);
}

// ---------------------------------------------------------------- failing files

namespace {

class FailingFile : public RecordFile {
 public:
  using Operation = FailingFileSystem::Operation;
  FailingFile(std::unique_ptr<RecordFile> base, const FailingFileSystem& fs)
      : base_(std::move(base)), fs_(fs) {}

  const std::string& Name() const override { return base_->Name(); }
  int RecordSize() const override { return base_->RecordSize(); }
  int64_t Size() override { return base_->Size(); }
  int64_t Position() override { return base_->Position(); }
  void Seek(int64_t n) override {
    Check(Operation::kSeek, "seek");
    base_->Seek(n);
  }
  void Read(void* record) override {
    Check(Operation::kRead, "read");
    base_->Read(record);
  }
  void Write(const void* record) override {
    Check(Operation::kWrite, "write");
    base_->Write(record);
  }
  void Truncate() override {
    Check(Operation::kTruncate, "truncate");
    base_->Truncate();
  }
  void Close() override { base_->Close(); }

 private:
  void Check(Operation operation, const char* what) {
    if (fs_.Fails(Name(), operation)) throw MakeIoError(Name(), what, "injected failure");
  }
  std::unique_ptr<RecordFile> base_;
  const FailingFileSystem& fs_;
};

}  // namespace

void FailingFileSystem::Arm(const std::string& file, Operation operation) {
  armed_ = true;
  file_ = file;
  operation_ = operation;
}

std::unique_ptr<RecordFile> FailingFileSystem::Wrap(std::unique_ptr<RecordFile> file) {
  return std::make_unique<FailingFile>(std::move(file), *this);
}

std::unique_ptr<RecordFile> FailingFileSystem::Create(const std::string& name, int recordSize) {
  return Wrap(base_.Create(name, recordSize));
}

std::unique_ptr<RecordFile> FailingFileSystem::Open(const std::string& name, int recordSize) {
  return Wrap(base_.Open(name, recordSize));
}

}  // namespace zhuvi::uitest
