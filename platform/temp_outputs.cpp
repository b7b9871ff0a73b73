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
#include <set>
#include <sstream>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *kSuffix = ".zvpart";
constexpr const char *kBootTag = "#boot ";

std::mutex JournalLock; // guards JournalFolder, OwnPid and OwnName
std::string JournalFolder;
pid_t OwnPid = 0;    // the process OwnName was made for (a forked child makes its own)
std::string OwnName; // this process's journal, without the folder

// What /proc/<pid>/stat tells of a process (or of a thread: its id answers
// there too): its state (field 3) and its start time (field 22). The fields
// are counted after the name in parentheses, which may hold anything.
struct TProcessStat {
  bool Read = false;
  char State = 0;
  unsigned long long Start = 0;
};

TProcessStat StatOf(const std::string &AProcess) {
  TProcessStat stat;
  std::ifstream file("/proc/" + AProcess + "/stat");
  std::string line;
  if (!std::getline(file, line))
    return stat;
  const size_t close = line.rfind(')');
  if (close == std::string::npos)
    return stat;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int number = 3; fields >> field && number <= 22; ++number) {
    if (number == 3)
      stat.State = field[0];
    else if (number == 22)
      stat.Start = std::strtoull(field.c_str(), nullptr, 10);
  }
  stat.Read = stat.State != 0;
  return stat;
}

const std::string &BootId() {
  static const std::string id = [] {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string text;
    std::getline(file, text);
    return text;
  }();
  return id;
}

// Called with JournalLock held.
const std::string &OwnNameLocked() {
  if (OwnPid != ::getpid()) {
    OwnPid = ::getpid();
    OwnName = std::to_string(OwnPid) + "-" + std::to_string(StatOf("self").Start) + ".list";
  }
  return OwnName;
}

// Makes a new folder entry (a file, a folder) last through a crash.
void SyncFolder(const std::string &AFolder) {
  const int fd = ::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

std::string AbsolutePath(const std::string &APath) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(APath, ec);
  return ec ? APath : absolute.lexically_normal().string();
}

bool WriteAll(int AFd, const std::string &AText) {
  for (size_t done = 0; done < AText.size();) {
    const ssize_t n = ::write(AFd, AText.data() + done, AText.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A journal's name: "<pid>-<start>.list", or "<pid>.list" as earlier
// versions named them (their process is told by its id alone).
struct TJournalName {
  bool Valid = false;
  long Pid = 0;
  bool HasStart = false;
  unsigned long long Start = 0;
};

TJournalName ParseJournalName(const std::string &AName) {
  TJournalName parsed;
  const std::string ext = ".list";
  if (AName.size() <= ext.size() || AName.compare(AName.size() - ext.size(), ext.size(), ext) != 0)
    return parsed;
  const std::string stem = AName.substr(0, AName.size() - ext.size());
  const size_t dash = stem.find('-');
  const std::string pid = stem.substr(0, dash);
  const std::string start = dash == std::string::npos ? std::string() : stem.substr(dash + 1);
  const auto digits = [](const std::string &AText) {
    return !AText.empty() && AText.size() < 20 && AText.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(pid) || (dash != std::string::npos && !digits(start)))
    return parsed;
  parsed.Valid = true;
  parsed.Pid = std::strtol(pid.c_str(), nullptr, 10);
  parsed.HasStart = dash != std::string::npos;
  parsed.Start = parsed.HasStart ? std::strtoull(start.c_str(), nullptr, 10) : 0;
  return parsed;
}

// Whether the process that wrote a journal named AName whose first line is
// AFirstLine still runs. A process that has ended but is not yet reaped (a
// zombie) is dead; so is the holder of a reused id (another start time).
bool WriterRuns(const TJournalName &AName, const std::string &AFirstLine) {
  if (AName.Pid <= 0)
    return false;
  if (AFirstLine.rfind(kBootTag, 0) == 0 && AFirstLine.substr(std::strlen(kBootTag)) != BootId())
    return false;
  const TProcessStat stat = StatOf(std::to_string(AName.Pid));
  if (!stat.Read) // no such process, or one /proc does not show: ask the kernel
    return ::kill(static_cast<pid_t>(AName.Pid), 0) == 0 || errno == EPERM;
  if (stat.State == 'Z' || stat.State == 'X')
    return false;
  return !AName.HasStart || stat.Start == AName.Start;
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
  if (!AFolder.empty() && std::filesystem::create_directories(AFolder, ec)) {
    const std::filesystem::path parent = std::filesystem::path(AFolder).lexically_normal().parent_path();
    SyncFolder(parent.empty() ? "." : parent.string());
  }
  std::lock_guard<std::mutex> g(JournalLock);
  JournalFolder = AFolder;
}

std::string OwnTemporaryJournal() {
  std::lock_guard<std::mutex> g(JournalLock);
  return JournalFolder.empty() ? std::string() : JournalFolder + "/" + OwnNameLocked();
}

bool NoteTemporaryOutput(const std::string &APath) {
  std::lock_guard<std::mutex> g(JournalLock);
  if (JournalFolder.empty())
    return true;
  // Opened for each line: a batch of many files must not keep one more
  // descriptor. The line is on the disk before the caller makes the file,
  // so neither a kill nor a crash at any moment leaves a temporary unlisted.
  const std::string path = JournalFolder + "/" + OwnNameLocked();
  bool created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  if (fd < 0)
    return false;
  // Absolute: a relative name means the folder this process works in, and
  // whoever reads the journal later works in another.
  const std::string text = (created ? kBootTag + BootId() + "\n" : std::string()) + AbsolutePath(APath) + "\n";
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (created)
    SyncFolder(JournalFolder);
  return written;
}

int RemoveLeftTemporaryOutputs() {
  std::string folder, own;
  {
    std::lock_guard<std::mutex> g(JournalLock);
    folder = JournalFolder;
    own = folder.empty() ? std::string() : OwnNameLocked();
  }
  if (folder.empty())
    return 0;
  // Every journal is read first: a temporary that a running process lists
  // (it chose the same name again, with --overwrite) is that process's now.
  struct TJournal {
    std::filesystem::path Path;
    bool Dead = false;
    std::vector<std::string> Lines;
  };
  std::vector<TJournal> journals;
  std::set<std::string> running;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const TJournalName parsed = ParseJournalName(name);
    if (!parsed.Valid)
      continue;
    TJournal journal{entry.path(), false, {}};
    std::ifstream file(entry.path());
    for (std::string line; std::getline(file, line);)
      journal.Lines.push_back(line);
    // Our own id under another name: an earlier holder of the id wrote it.
    const std::string first = journal.Lines.empty() ? std::string() : journal.Lines[0];
    journal.Dead = name != own && (parsed.Pid == ::getpid() || !WriterRuns(parsed, first));
    if (!journal.Dead)
      running.insert(journal.Lines.begin(), journal.Lines.end());
    journals.push_back(std::move(journal));
  }
  int removed = 0;
  for (const TJournal &journal : journals) {
    if (!journal.Dead)
      continue;
    for (const std::string &path : journal.Lines) {
      std::error_code rec;
      // Only our own temporaries: a damaged journal must not cost a user's
      // file. A relative name (journals of earlier versions) is relative to
      // a folder nobody knows now: it is left alone.
      if (!path.empty() && path[0] == '/' && IsTemporaryOutputName(path) && !running.count(path) &&
          std::filesystem::is_regular_file(path, rec) && std::filesystem::remove(path, rec))
        ++removed;
    }
    std::filesystem::remove(journal.Path, ec);
  }
  return removed;
}

void CloseTemporaryJournal() {
  std::lock_guard<std::mutex> g(JournalLock);
  if (JournalFolder.empty())
    return;
  std::error_code ec;
  std::filesystem::remove(JournalFolder + "/" + OwnNameLocked(), ec);
}
