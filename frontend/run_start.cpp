#include "frontend/run_start.h"

#include "platform/open_files.h"
#include "platform/temp_outputs.h"

std::string TemporaryJournalFolderOf(const std::string &ASettingsFile) {
  const size_t slash = ASettingsFile.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : ASettingsFile.substr(0, slash);
  return folder + "/.zelvora-temp";
}

int StartRun(const std::string &ASettingsFile) {
  RaiseOpenFileLimit();
  SetTemporaryJournalFolder(TemporaryJournalFolderOf(ASettingsFile));
  return RemoveLeftTemporaryOutputs();
}

void EndRun() { CloseTemporaryJournal(); }
