// zelvora-cli's view of the log bridge (-v, --log FILE): every line the
// engine and the media libraries log, as the window's log shows it
// ("#<thread>.<level>: <message>"), written whole on standard error and/or
// appended to a file.
#pragma once

#include <memory>
#include <string>

class TCliBatchReport;

class TCliLog {
public:
  TCliLog();
  // Lets go of the log bridge; a line being written is finished first.
  ~TCliLog();
  TCliLog(const TCliLog &) = delete;
  TCliLog &operator=(const TCliLog &) = delete;

  // Opens AFile for appending (made when missing). False, with the reason
  // in AError, when it cannot be.
  bool OpenFile(const std::string &AFile, std::string &AError);
  // From now on the log bridge's lines, at the window's level, go to
  // standard error when AToStandardError and to the opened file, each
  // written by the thread that logs it. Nothing is shown without either.
  void Start(bool AToStandardError);
  // The report whose lines share the terminal: lines for standard error go
  // through it (nullptr: straight). Set before the report goes away.
  void SetReport(TCliBatchReport *AReport);

  struct TState; // shared with the bridge's handler, which may outlive a call

private:
  std::shared_ptr<TState> FState;
};
