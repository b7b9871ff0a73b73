#include "app/cli_log.h"

#include "app/cli_report.h"
#include "media/ff_logger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

struct TCliLog::TState {
  std::mutex Lock; // guards what follows
  bool ToStandardError = false;
  int File = -1;
  TCliBatchReport *Report = nullptr;

  void Write(uint32_t AThreadID, TLogLevel ALevel, const std::string &AMessage) {
    // A message of several lines (or one the engine ends with "\r\n")
    // becomes whole lines of its own, each with the thread and level: a
    // terminal row is a line, and a file gets no stray "\r".
    const std::string prefix = "#" + std::to_string(AThreadID) + "." + std::to_string(static_cast<int>(ALevel)) + ": ";
    std::vector<std::string> lines;
    const size_t end = AMessage.find_last_not_of("\r\n");
    const std::string text = AMessage.substr(0, end == std::string::npos ? 0 : end + 1);
    for (size_t at = 0;;) {
      const size_t next = text.find('\n', at);
      std::string line = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      lines.push_back(prefix + line);
      if (next == std::string::npos)
        break;
      at = next + 1;
    }
    std::lock_guard<std::mutex> g(Lock);
    for (const std::string &line : lines) {
      if (File >= 0)
        WriteWhole(File, line + "\n");
      if (!ToStandardError)
        continue;
      if (Report)
        Report->WriteAside(STDERR_FILENO, line);
      else
        WriteWhole(STDERR_FILENO, line + "\n");
    }
  }
};

TCliLog::TCliLog() : FState(std::make_shared<TState>()) {}

TCliLog::~TCliLog() {
  FFLogger().SetOnLog(nullptr);
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->ToStandardError = false;
  FState->Report = nullptr;
  if (FState->File >= 0)
    ::close(FState->File);
  FState->File = -1;
}

bool TCliLog::OpenFile(const std::string &AFile, std::string &AError) {
  const int fd = ::open(AFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    AError = std::strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> g(FState->Lock);
  if (FState->File >= 0)
    ::close(FState->File);
  FState->File = fd;
  return true;
}

void TCliLog::Start(bool AToStandardError) {
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->ToStandardError = AToStandardError;
    if (!AToStandardError && FState->File < 0)
      return;
  }
  TFFLogger &logger = FFLogger();
  logger.SetLogLevel(llInfo); // the window's
  // The main thread is busy serving the batch, or not serving at all: a
  // line is written by the thread that logs it.
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([state = FState](TObject *, uint32_t AThreadID, TLogLevel ALevel, const std::string &AMessage) {
    state->Write(AThreadID, ALevel, AMessage);
  });
}

void TCliLog::SetReport(TCliBatchReport *AReport) {
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->Report = AReport;
}
