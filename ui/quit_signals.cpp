#include "ui/quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end for the handler; -1 while no object is installed.
volatile sig_atomic_t WriteEnd = -1;
struct sigaction Previous[3];

void OnQuitSignal(int ASignal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(ASignal);
  if (WriteEnd >= 0)
    (void)!::write(WriteEnd, &number, 1); // only async-signal-safe calls here
  errno = saved;
}

} // namespace

TQuitSignals::TQuitSignals(std::function<void(int)> AOnSignal, QObject *AParent)
    : QObject(AParent), FOnSignal(std::move(AOnSignal)) {
  if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  WriteEnd = FPipe[1];
  FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    unsigned char number = 0;
    while (::read(FPipe[0], &number, 1) == 1)
      if (FOnSignal)
        FOnSignal(number);
  });
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(QuitSignals); ++i)
    sigaction(QuitSignals[i], &action, &Previous[i]);
}

TQuitSignals::~TQuitSignals() {
  if (FPipe[0] < 0)
    return;
  for (size_t i = 0; i < std::size(QuitSignals); ++i)
    sigaction(QuitSignals[i], &Previous[i], nullptr);
  WriteEnd = -1;
  delete FNotifier;
  ::close(FPipe[0]);
  ::close(FPipe[1]);
}
