#include "session.h"

namespace zhuvi::tool {

Session::ShowResult Session::ShowHandler() {
  FilesScope scope(memory_);
  ShowResult result;
  memory_.OpenArchive();
  memory_.OpenIndex();
  result.dialogue = memory_.IndexRecords() >= IndexRecordsForDialogue;
  if (result.dialogue) result.tail = memory_.Show();
  memory_.CloseArchive();
  memory_.CloseIndex();
  return result;
}

bool Session::OpenBelowLimit() {
  memory_.OpenArchive();
  const int32_t size = memory_.ArchiveBytes();
  if (size > ArchiveSizeLimit - 1) {
    refusedSize_ = size;
    memory_.CloseArchive();
    return false;
  }
  memory_.OpenIndex();
  return true;
}

bool Session::TeachKey(const std::string& program, const std::string& human) {
  FilesScope scope(memory_);
  if (!OpenBelowLimit()) return false;
  memory_.Teach(program, human);
  memory_.CloseArchive();
  memory_.CloseIndex();
  return true;
}

bool Session::ProbeKey(const std::string& program) {
  FilesScope scope(memory_);
  if (!OpenBelowLimit()) return false;
  memory_.Probe(program);
  memory_.CloseArchive();
  memory_.CloseIndex();
  return true;
}

int32_t Session::ArchiveBytes() {
  FilesScope scope(memory_);
  memory_.OpenArchive();
  const int32_t size = memory_.ArchiveBytes();
  memory_.CloseArchive();
  return size;
}

int32_t Session::RewriteCommand(const PhraseMemory::ProgressHook& hook) {
  FilesScope scope(memory_);
  memory_.OpenArchive();
  memory_.Rewrite(hook);
  const int32_t records = memory_.IndexRecords();
  memory_.CloseIndex();
  memory_.CloseArchive();
  return records;
}

}  // namespace zhuvi::tool
