#include "ui/open_with.h"

#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/product.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <unistd.h>
#include <utility>

namespace {

// The running window's answer once it holds the paths.
constexpr char TakenByte = 'k';
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

// Answers the add operations' dialogs with the paths given, and leaves every
// other dialog to the dialogs installed before it. Installed for its life.
class TAnsweredDialogs : public IDialogs {
public:
  TAnsweredDialogs() : FPrevious(&Dialogs()) { SetDialogs(this); }
  ~TAnsweredDialogs() override { SetDialogs(FPrevious); }
  TAnsweredDialogs(const TAnsweredDialogs &) = delete;
  TAnsweredDialogs &operator=(const TAnsweredDialogs &) = delete;

  QStringList Files;
  QString Folder;

  void ShowMessage(QWidget *AParent, const QString &ATitle, const QString &AText) override {
    FPrevious->ShowMessage(AParent, ATitle, AText);
  }
  QStringList OpenFiles(QWidget *, const TOpenDialogSpec &) override { return std::exchange(Files, {}); }
  QString ChooseFolder(QWidget *, const QString &, const QString &) override { return std::exchange(Folder, {}); }
  QString SaveFile(QWidget *AParent, const QString &ATitle, const QString &AStartPath,
                   const QString &AFilter) override {
    return FPrevious->SaveFile(AParent, ATitle, AStartPath, AFilter);
  }
  int Exec(QDialog &ADialog) override { return FPrevious->Exec(ADialog); }
  void OpenExternal(const QUrl &AUrl) override { FPrevious->OpenExternal(AUrl); }

private:
  IDialogs *FPrevious;
};

bool Adding = false;

} // namespace

QStringList CommandLinePaths(const QStringList &AArguments, const QStringList &AValueOptions) {
  QStringList paths;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < AArguments.size(); ++i) {
    const QString &arg = AArguments[i];
    if (!optionsEnded && arg == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && arg.startsWith('-') && arg.size() > 1) {
      if (AValueOptions.contains(arg))
        ++i;
    } else if (!arg.isEmpty()) {
      paths << QFileInfo(arg).absoluteFilePath();
    }
  }
  return paths;
}

void AddOpenedPaths(TForm1 &AForm, const QStringList &APaths) {
  if (APaths.isEmpty())
    return;
  // Adding runs the event loop between files, and a message box runs one of
  // its own: paths that arrive meanwhile wait for their turn.
  if (Adding || QApplication::activeModalWidget()) {
    QTimer::singleShot(200, &AForm, [form = QPointer<TForm1>(&AForm), APaths] {
      if (form)
        AddOpenedPaths(*form, APaths);
    });
    return;
  }
  const auto *addFiles = AForm.findChild<QAction *>(QStringLiteral("mnuAddFiles"));
  if (addFiles && !addFiles->isEnabled()) {
    Dialogs().ShowMessage(&AForm, MessageTitle,
                          QStringLiteral("转换开始后不能再添加文件，请在转换结束并清空文件列表后再添加。"));
    return;
  }

  Adding = true;
  QStringList missing;
  {
    TAnsweredDialogs answers;
    QStringList files;
    const auto addFilesRun = [&] {
      if (files.isEmpty())
        return;
      answers.Files = std::exchange(files, {});
      AForm.Button8Click();
    };
    for (const QString &path : APaths) {
      const QFileInfo info(path);
      if (!info.exists()) {
        missing << path;
      } else if (info.isDir()) {
        addFilesRun();
        answers.Folder = path;
        AForm.Button12Click();
      } else {
        files << path;
      }
    }
    addFilesRun();
  }
  Adding = false;
  if (!missing.isEmpty())
    Dialogs().ShowMessage(&AForm, MessageTitle,
                          QStringLiteral("以下文件或目录不存在，没有添加：\n") + missing.join('\n'));
}

void BringToFront(QWidget &AWindow) {
  if (AWindow.isMinimized())
    AWindow.showNormal();
  else
    AWindow.show();
  AWindow.raise();
  AWindow.activateWindow();
}

// ---------------------------------------------------------------- one window

namespace {

// The socket of the window that uses ASettingsPath: per user and settings
// file, in the user's runtime folder.
QString ServerNameFor(const QString &ASettingsPath) {
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
    folder = QDir::tempPath();
  const QByteArray hash =
      QCryptographicHash::hash(QFileInfo(ASettingsPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
  return folder + QStringLiteral("/zelvora-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash.toHex().left(16)));
}

} // namespace

TSingleWindow::TSingleWindow(const QString &ASettingsPath, QObject *AParent)
    : QObject(AParent), FServerName(ServerNameFor(ASettingsPath)) {}

TSingleWindow::~TSingleWindow() = default;

TWindowClaim TSingleWindow::Claim(const QStringList &APaths, int ATimeoutMs) {
  QLockFile lock(FServerName + QStringLiteral(".lock"));
  // Without the lock (a folder not writable, a program hanging in its claim)
  // the claim goes on unguarded rather than not at all.
  lock.tryLock(ATimeoutMs);

  QLocalSocket socket;
  socket.connectToServer(FServerName);
  if (socket.waitForConnected(1000)) {
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << APaths;
    socket.write(message);
    while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState)
      if (!socket.waitForReadyRead(ATimeoutMs))
        break;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == TakenByte ? wcHandedOver : wcNoAnswer;
  }

  // Nobody listens: a socket file left by a program that crashed goes.
  QLocalServer::removeServer(FServerName);
  FServer = new QLocalServer(this);
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TSingleWindow::Accept);
  if (!FServer->listen(FServerName))
    qWarning("zelvora: cannot listen on %s: %s", qPrintable(FServerName), qPrintable(FServer->errorString()));
  return wcFirst;
}

void TSingleWindow::SetReceiver(std::function<void(const QStringList &)> AReceiver) {
  FReceiver = std::move(AReceiver);
  for (const QStringList &paths : std::exchange(FPending, {}))
    FReceiver(paths);
}

void TSingleWindow::Accept() {
  while (QLocalSocket *socket = FServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    Read(socket); // the message may be there already
  }
}

void TSingleWindow::Read(QLocalSocket *ASocket) {
  QDataStream in(ASocket);
  in.setVersion(StreamVersion);
  in.startTransaction();
  QStringList paths;
  in >> paths;
  if (!in.commitTransaction())
    return; // more to come
  ASocket->write(&TakenByte, 1);
  ASocket->flush();
  ASocket->disconnectFromServer();
  // The sender is answered before the paths are added, which may take a while.
  QTimer::singleShot(0, this, [this, paths] { Deliver(paths); });
}

void TSingleWindow::Deliver(const QStringList &APaths) {
  if (FReceiver)
    FReceiver(APaths);
  else
    FPending << APaths;
}
