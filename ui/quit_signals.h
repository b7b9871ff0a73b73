// SIGTERM, SIGINT and SIGHUP as a request to quit, delivered in the event
// loop: the signal handler only writes the signal's number into a pipe,
// whose reading end the event loop watches. SDL is told to leave these
// signals alone (the player sets SDL_HINT_NO_SIGNAL_HANDLERS), so they reach
// us also once the preview has started SDL.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TQuitSignals : public QObject {
public:
  // Installs the handlers; AOnSignal runs on the main thread with the
  // signal's number, once per signal. One object at a time.
  explicit TQuitSignals(std::function<void(int)> AOnSignal, QObject *AParent = nullptr);
  // Puts the previous handlers back.
  ~TQuitSignals() override;

private:
  std::function<void(int)> FOnSignal;
  QSocketNotifier *FNotifier = nullptr;
  int FPipe[2] = {-1, -1};
};
