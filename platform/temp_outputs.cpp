#include "platform/temp_outputs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *kSuffix = ".zvpart";

std::mutex JournalLock; // guards JournalFolder
std::string JournalFolder;

std::string OwnJournal() { return JournalFolder + "/" + std::to_string(::getpid()) + ".list"; }

// A process that has ended but is not yet reaped (a zombie, "Z" in its
// stat line after the name in parentheses) still answers kill(0).
bool Ended(long APid) {
  std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

bool ProcessRuns(long APid) {
  return APid > 0 && (::kill(static_cast<pid_t>(APid), 0) == 0 || errno == EPERM) && !Ended(APid);
}

} // namespace

std::string TemporaryOutputName(const std::string &AFinal) {
  const size_t slash = AFinal.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = AFinal.substr(start);
  // A name near the file system's limit of 255 bytes has no room for the
  // dot and the suffix: its head (whole characters) and a hash of it all.
  constexpr size_t kNameMax = 255;
  const size_t extra = 1 + std::strlen(kSuffix);
  if (name.size() + extra > kNameMax) {
    uint32_t hash = 2166136261u;
    for (const unsigned char c : name)
      hash = (hash ^ c) * 16777619u;
    size_t keep = kNameMax - extra - 9;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
      --keep;
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x", hash);
    name = name.substr(0, keep) + tail;
  }
  return AFinal.substr(0, start) + "." + name + kSuffix;
}

bool IsTemporaryOutputName(const std::string &APath) {
  const size_t slash = APath.rfind('/');
  const std::string name = APath.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string suffix = kSuffix;
  return name.size() > suffix.size() + 1 && name[0] == '.' &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void SetTemporaryJournalFolder(const std::string &AFolder) {
  std::error_code ec;
  if (!AFolder.empty())
    std::filesystem::create_directories(AFolder, ec);
  std::lock_guard<std::mutex> g(JournalLock);
  JournalFolder = AFolder;
}

void NoteTemporaryOutput(const std::string &APath) {
  std::lock_guard<std::mutex> g(JournalLock);
  if (JournalFolder.empty())
    return;
  // Opened for each line: a batch of many files must not keep one more
  // descriptor, and a line written by one call survives a kill right after.
  const int fd = ::open(OwnJournal().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  const std::string line = APath + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

int RemoveLeftTemporaryOutputs() {
  std::string folder;
  {
    std::lock_guard<std::mutex> g(JournalLock);
    folder = JournalFolder;
  }
  if (folder.empty())
    return 0;
  int removed = 0;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".list")
      continue;
    char *end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    if (end != name.c_str() + name.size() - 5 || pid == ::getpid() || ProcessRuns(pid))
      continue;
    std::ifstream journal(entry.path());
    for (std::string path; std::getline(journal, path);) {
      std::error_code rec;
      // Only our own temporaries: a damaged journal must not cost a user's file.
      if (IsTemporaryOutputName(path) && std::filesystem::is_regular_file(path, rec) &&
          std::filesystem::remove(path, rec))
        ++removed;
    }
    std::filesystem::remove(entry.path(), ec);
  }
  return removed;
}

void CloseTemporaryJournal() {
  std::lock_guard<std::mutex> g(JournalLock);
  if (JournalFolder.empty())
    return;
  std::error_code ec;
  std::filesystem::remove(OwnJournal(), ec);
}
