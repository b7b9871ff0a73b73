// Files opened from outside the window: the command line's files and
// folders added as the add operations add them, a second program handing its
// file to the window that runs, and what a claim makes of a socket left
// behind or of a window that does not answer.
#include "tests/ui/vantro_test_support.h"

#include "frontend/file_names.h"
#include "platform/paths.h"
#include "tests/support/fixtures.h"
#include "ui/open_with.h"
#include "ui/settings_file.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Runs the event loop, as the window's own does, until APredicate holds or
// AMilliseconds have passed.
bool ServeUntil(const std::function<bool()> &APredicate, int AMilliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!APredicate()) {
    if (clock.elapsed() > AMilliseconds)
      return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// XDG_RUNTIME_DIR set to a folder of the test's own for the object's life,
// so its sockets meet no other program's.
class TRuntimeFolder {
public:
  explicit TRuntimeFolder(const QString &AFolder) : FOld(qgetenv("XDG_RUNTIME_DIR")) {
    QDir().mkpath(AFolder);
    qputenv("XDG_RUNTIME_DIR", AFolder.toUtf8());
  }
  ~TRuntimeFolder() {
    if (FOld.isNull())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", FOld);
  }

private:
  QByteArray FOld;
};

// A Unix socket at APath, listening (never accepting) or closed again: what
// a hanging or a crashed program leaves. -1 when closed or on failure.
int UnixSocketAt(const QString &APath, bool AListen) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = APath.toLocal8Bit();
  std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                  (!AListen || listen(fd, 4) == 0);
  EXPECT_TRUE(ok) << APath.toStdString() << ": " << std::strerror(errno);
  if (!ok || !AListen) {
    if (fd >= 0)
      close(fd);
    return -1;
  }
  return fd;
}

class OpenWith : public TVantroWindowTest {};

TEST_F(OpenWith, TwoFilesAtStartThenAThirdFromASecondProgram) {
  const QString first = CopyOf(TestMovie(1.0), QStringLiteral("media/first.avi"));
  const QString second = CopyOf(ToneWav(1.0), QStringLiteral("media/second.wav"));
  const QString third = CopyOf(ToneWav(1.0), QStringLiteral("media/third.wav"));
  const TRuntimeFolder runtime(FHome.Root() + QStringLiteral("/run"));

  // Started as the program in bin/ starts, with the settings it uses there.
  TSingleWindow single(SettingsFilePathFor(QString::fromStdString(ExecutableDir())));
  ASSERT_EQ(single.Claim({}), wcFirst);
  single.SetReceiver([this](const QStringList &APaths) { AddOpenedPaths(Form1(), APaths); });
  AddOpenedPaths(Form1(), CommandLinePaths({first, second}, {}));
  // Taken last to first, as "添加多个文件" takes them.
  EXPECT_EQ(Column(0), (QStringList{second, first}));

  // The program started again with a third file, named relative to its
  // folder: this window takes it while serving its event loop, and the
  // program ends.
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(FHome.Root() + QStringLiteral("/media"));
  program.start(QStringLiteral(ZV_DESKTOP_PATH), {QStringLiteral("third.wav")});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(ServeUntil([&] { return program.state() == QProcess::NotRunning; }, 30000))
      << "the second program did not end";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  ASSERT_TRUE(ServeUntil([&] { return RowCount() == 3; }, 10000)) << RowCount() << " rows";
  EXPECT_EQ(Column(0), (QStringList{second, first, third}));
  EXPECT_EQ(TaskInputs(), Column(0));
}

TEST_F(OpenWith, FoldersAsTheFolderAddTakesThemAndMissingPathsInOneMessage) {
  const std::string tone = ToneWav(1.0);
  for (const char *name : {"a.wav", "b.wav"})
    CopyOf(tone, QStringLiteral("album/") + name);
  const QString single = CopyOf(tone, QStringLiteral("single.wav"));
  const QString folder = FHome.Root() + QStringLiteral("/album");
  const QString gone = FHome.Root() + QStringLiteral("/gone.wav"), away = FHome.Root() + QStringLiteral("/away");

  AddOpenedPaths(Form1(), {gone, folder, away, single});
  QStringList expected;
  for (const std::string &name : GetFilenames(folder.toStdString()))
    expected.append(QString::fromStdString(name));
  expected << single;
  EXPECT_EQ(Column(0), expected);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Title, QStringLiteral("提示"));
  EXPECT_EQ(FDialogs.Messages[0].Text, QStringLiteral("以下文件或目录不存在，没有添加：\n") + gone + '\n' + away);

  // Once a conversion has started, the list takes no more files until it
  // is cleared, from outside no more than from the menus.
  Child<QAction>(&Form1(), "mnuAddFiles")->setEnabled(false);
  AddOpenedPaths(Form1(), {single});
  EXPECT_EQ(RowCount(), expected.size());
  ASSERT_EQ(FDialogs.Messages.size(), 2u);
  EXPECT_EQ(FDialogs.Messages[1].Text,
            QStringLiteral("转换开始后不能再添加文件，请在转换结束并清空文件列表后再添加。"));
}

TEST(CommandLinePaths, AbsolutePathsWithoutOptions) {
  const QString here = QDir::currentPath();
  const struct {
    QStringList Arguments;
    QStringList Paths;
  } cases[] = {
      {{}, {}},
      {{QStringLiteral("a.mp4"), QStringLiteral("/media/b c.avi")},
       {here + QStringLiteral("/a.mp4"), QStringLiteral("/media/b c.avi")}},
      // An option with a value takes it along; others stand alone.
      {{QStringLiteral("--screenshot-dir"), QStringLiteral("shots"), QStringLiteral("--startup-time"),
        QStringLiteral("x.wav")},
       {here + QStringLiteral("/x.wav")}},
      // After "--" a name that starts with a dash is a file.
      {{QStringLiteral("--"), QStringLiteral("-odd.mp3")}, {here + QStringLiteral("/-odd.mp3")}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CommandLinePaths(c.Arguments, {QStringLiteral("--screenshot-dir")}), c.Paths)
        << c.Arguments.join(' ').toStdString();
}

TEST(SingleWindow, ASocketLeftBehindIsTakenOverAndASilentWindowIsNoAnswer) {
  QTemporaryDir dir;
  const TRuntimeFolder runtime(dir.path());
  const QString settings = dir.path() + QStringLiteral("/option.ini");

  // A program that crashed left its socket: nobody listens, so this claim
  // is the first and listens there itself; a later claim hands over to it.
  {
    TSingleWindow crashed(settings);
    UnixSocketAt(crashed.ServerName(), false);
    TSingleWindow window(settings);
    ASSERT_EQ(window.Claim({}), wcFirst);
    QStringList received;
    window.SetReceiver([&](const QStringList &APaths) { received = APaths; });
    // The later program is served from this process's event loop, so it
    // runs as another process would: on a thread of its own.
    TWindowClaim later = wcFirst;
    std::thread other([&] {
      TSingleWindow second(settings);
      later = second.Claim({QStringLiteral("/x/y.mp4")}, 5000);
    });
    ServeUntil([&] { return !received.isEmpty(); }, 10000);
    other.join();
    EXPECT_EQ(later, wcHandedOver);
    EXPECT_EQ(received, QStringList{QStringLiteral("/x/y.mp4")});
  }

  // A window that hangs: its socket accepts but nothing answers.
  TSingleWindow probe(settings);
  const int silent = UnixSocketAt(probe.ServerName(), true);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(probe.Claim({QStringLiteral("/x/y.mp4")}, 300), wcNoAnswer);
  EXPECT_LT(clock.elapsed(), 5000);
  close(silent);
}

} // namespace
