// Files opened from outside the window: the paths on the program's command
// line (a file manager's "open with"), and the one window per settings file
// to which a later start of the program hands its paths.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;
class QWidget;
class TForm1;

// The files and folders a command line names, made absolute against the
// current folder: every argument of AArguments (the program's name left
// out) that is not an option. Options in AValueOptions take the argument
// after them; "--" ends the options.
QStringList CommandLinePaths(const QStringList &AArguments, const QStringList &AValueOptions);

// Adds APaths (absolute) to AForm's list as the add operations do: each run
// of files as "添加多个文件" takes them (last to first), each folder as
// "添加整个目录". Paths that do not exist are named in one message and left
// out. While the add operations are disabled (a conversion was started and
// the list not cleared since) nothing is added and a message says why.
// Main thread. A call that arrives while one is adding, or while a modal
// window is open, is carried out after it.
void AddOpenedPaths(TForm1 &AForm, const QStringList &APaths);

// Shows AWindow in front of the others: restored when minimised, raised,
// activated.
void BringToFront(QWidget &AWindow);

enum TWindowClaim {
  wcFirst,      // no window runs for the settings file: this program is it
  wcHandedOver, // the running window took the paths; this program ends
  wcNoAnswer,   // a window runs but did not take the paths in time
};

// One window per settings file, so two programs never write one option.ini
// at once. The first program to claim listens on a local socket named after
// the settings file, in $XDG_RUNTIME_DIR (the temporary folder when that is
// not set); a later one hands its paths over and ends. A lock file around
// the claim keeps two programs that start together from both listening.
class TSingleWindow : public QObject {
public:
  explicit TSingleWindow(const QString &ASettingsPath, QObject *AParent = nullptr);
  ~TSingleWindow() override;

  // The local socket's path.
  const QString &ServerName() const { return FServerName; }

  // Hands APaths to the running window and waits up to ATimeoutMs for it to
  // confirm; without a running window this object listens from now on
  // (a socket a crashed program left behind is replaced) and answers wcFirst.
  TWindowClaim Claim(const QStringList &APaths, int ATimeoutMs = 10000);

  // Called on the main thread with the paths of each later program (none
  // when it was started without files). Paths that came before the receiver
  // was set are delivered now.
  void SetReceiver(std::function<void(const QStringList &)> AReceiver);

private:
  void Accept();
  void Read(QLocalSocket *ASocket);
  void Deliver(const QStringList &APaths);

  QString FServerName;
  QLocalServer *FServer = nullptr;
  std::function<void(const QStringList &)> FReceiver;
  QList<QStringList> FPending; // arrived before the receiver was set
};
