// The file list kept on disk: the program killed during a batch (a child
// process running the real windows and conversions), then started again,
// brings its rows back with their formats, presets and output names, and
// leaves the rows that had finished out of the next start.
#include "tests/ui/vantro_test_support.h"

#include "catalogue/formats.h"
#include "frontend/run_start.h"
#include "jobs/job_manager.h"
#include "tests/support/fixtures.h"
#include "ui/office_combo.h"
#include "ui/options_window.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *kRootVariable = "ZV_KEPT_LIST_ROOT";

void ChooseFormat(TForm1 &AForm, int32_t AKey) {
  const TFormatPosition at = *FindFormatByKey(AKey);
  Child<TOfficeComboBox>(&AForm, "bsSkinOfficeComboBox2")->setCurrentIndex(at.CategoryIndex);
  Child<TOfficeComboBox>(&AForm, "bsSkinOfficeComboBox1")->setCurrentIndex(at.FormatIndex);
}

// The program as the parent test runs it in a process of its own: three
// rows (two short MP3 ones, then a long one as MP2 at 22050 Hz; choosing MP2
// also turns the selected second row into MP2), converted one at a time
// until the parent kills it.
TEST(KeptListChild, DISABLED_ConvertsUntilKilled) {
  const QString root = qEnvironmentVariable(kRootVariable);
  ASSERT_FALSE(root.isEmpty());
  TScriptedDialogs dialogs;
  TRecordedActions actions;
  StartRun((root + "/option.ini").toStdString()); // as the program starts
  TApplicationWindows windows = CreateApplicationWindows(root + "/option.ini", root);
  TForm1 &form = *windows.Form1;
  TJobFileAdder adder(form.Vantro(), DefaultLibraryPath());
  form.SetFileAdder(&adder);
  form.show();
  form.Vantro().SetProgressInterval(100);
  dialogs.FileAnswers.push_back({root + "/in/b.wav", root + "/in/a.wav"}); // taken last to first
  form.Button8Click();
  ChooseFormat(form, 209); // MP2
  Child<QComboBox>(&form, "bsSkinComboBox10")->setCurrentText(QStringLiteral("22050"));
  dialogs.FileAnswers.push_back({root + "/in/c.wav"});
  form.Button8Click();
  form.btnStartClick();
  QTest::qWait(120000); // the parent kills it long before
}

class KeptList : public TVantroWindowTest {};

QJsonArray KeptRows(const QString &APath) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("rows")).toArray();
}

TEST_F(KeptList, KilledDuringABatchTheListComesBack) {
  CopyOf(ToneWav(0.5), "in/a.wav");
  CopyOf(ToneWav(0.5), "in/b.wav");
  CopyOf(ToneWav(120.0), "in/c.wav");
  const QString list = Form1().ListFilePath();

  const pid_t child = fork();
  if (child == 0) {
    setenv(kRootVariable, FHome.Root().toLocal8Bit().constData(), 1);
    const char *self = "/proc/self/exe";
    execl(self, self, "--gtest_also_run_disabled_tests", "--gtest_filter=KeptListChild.DISABLED_ConvertsUntilKilled",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  // Killed once the two short rows have finished and the long one runs.
  const auto doneRows = [&] {
    QList<bool> done;
    for (const QJsonValue &row : KeptRows(list))
      done << row.toObject().value(QStringLiteral("done")).toBool();
    return done;
  };
  const bool reached = QTest::qWaitFor([&] { return doneRows() == QList<bool>{true, true, false}; }, 60000);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(reached) << "the child's list never showed two finished rows";
  const QJsonArray kept = KeptRows(list);
  const QString out = FHome.Home() + QStringLiteral("/Zelvora视频软件/输出");
  EXPECT_TRUE(QFile::exists(out + "/.c.mp2.zvpart"));

  // The next start: what the killed run left under a temporary name goes,
  // the list is offered and taken.
  EXPECT_GE(StartRun(FHome.SettingsPath().toStdString()), 1);
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.mp3", "b.mp2"}));
  FVantroAdder.reset();
  Restart();
  FVantroAdder = std::make_unique<TJobFileAdder>(Form1().Vantro(), DefaultLibraryPath());
  Form1().SetFileAdder(FVantroAdder.get());
  Form1().Vantro().SetProgressInterval(100);
  ASSERT_TRUE(QFile::exists(list)) << "a window that did not write the list leaves it";
  QString asked;
  FDialogs.ExecAnswers.push_back([&](QDialog &ABox) {
    asked = static_cast<QMessageBox &>(ABox).text();
    return static_cast<int>(QMessageBox::Yes);
  });
  Form1().OfferListRestore();
  EXPECT_EQ(asked, QStringLiteral("恢复上次未完成的转换列表？"));
  ASSERT_EQ(RowCount(), 3);
  EXPECT_EQ(Column(0), (QStringList{FHome.Root() + "/in/a.wav", FHome.Root() + "/in/b.wav",
                                    FHome.Root() + "/in/c.wav"}));
  EXPECT_EQ(Column(3), (QStringList{"a.mp3", "b.mp2", "c.mp2"})) << "finished outputs do not turn the names into _1";
  EXPECT_EQ(Column(4), (QStringList{"100%", "100%", ""}));
  for (int r = 0; r < 3; ++r) {
    const QJsonObject row = kept[r].toObject();
    EXPECT_EQ(CellText(r, 9), row.value(QStringLiteral("format")).toString()) << r;
    EXPECT_EQ(CellText(r, 10), row.value(QStringLiteral("presets")).toString()) << r;
  }
  EXPECT_NE(CellText(0, 9), CellText(2, 9)) << "rows keep their own formats";
  EXPECT_EQ(CellText(2, 11 + 9), QStringLiteral("22050")); // the sample rate column
  // Only the unfinished row takes its name; the finished ones hold no
  // hidden "_1", so another a.wav gets the first free name.
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{".c.mp2.zvpart", "a.mp3", "b.mp2"}));
  CopyOf(ToneWav(0.5), "in2/a.wav");
  ChooseFormat(Form1(), 200); // MP3; the selected first row is MP3 already
  FDialogs.FileAnswers.push_back({FHome.Root() + "/in2/a.wav"});
  Form1().Button8Click();
  ASSERT_EQ(RowCount(), 4);
  EXPECT_EQ(CellText(3, 3), QStringLiteral("a_1.mp3"));
  EXPECT_EQ(CellText(0, 3), QStringLiteral("a.mp3"));

  // A start converts the unfinished rows only; the finished ones stay marked.
  Form1().btnStartClick();
  EXPECT_EQ(TaskInputs(), (QStringList{FHome.Root() + "/in/c.wav", FHome.Root() + "/in2/a.wav"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !CellText(2, 4).isEmpty(); }, 30000));
  EXPECT_EQ(CellText(0, 4), "100%");
  EXPECT_EQ(CellText(1, 4), "100%");
  Form1().btnStopClick();
  // A normal end takes the list away.
  Form1().close();
  FWindows = TApplicationWindows();
  EXPECT_FALSE(QFile::exists(list));
}

// A full list converts within the usual limit of 1024 open files: a task
// waiting for its turn holds its input only, its output is opened when it runs.
TEST_F(KeptList, FiveHundredOneRowsUnderTheUsualOpenFileLimit) {
  const QString folder = FHome.Root() + "/many";
  QDir().mkpath(folder);
  const std::string tiny = ToneWav(0.05);
  for (int i = 0; i < MaxListedFiles; ++i)
    ASSERT_TRUE(QFile::link(QString::fromStdString(tiny), folder + QString::asprintf("/t%03d.wav", i)) ||
                QFile::copy(QString::fromStdString(tiny), folder + QString::asprintf("/t%03d.wav", i)));
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  const rlimit usual{std::min<rlim_t>(1024, saved.rlim_max), saved.rlim_max};
  setrlimit(RLIMIT_NOFILE, &usual);
  Child<QComboBox>(&Form5(), "cboThreadCount")->setCurrentText(QStringLiteral("2"));
  FDialogs.FolderAnswers.push_back(folder);
  Form1().Button12Click();
  EXPECT_EQ(RowCount(), MaxListedFiles);
  Form1().btnStartClick();
  const bool ended = QTest::qWaitFor(
      [&] { return Child<QLabel>(&Form1(), "lblBatchStatus")->text().startsWith(QStringLiteral("转换结束")); },
      180000);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(ended);
  EXPECT_EQ(Column(4), QStringList(MaxListedFiles, QStringLiteral("100%")));
  EXPECT_TRUE(FDialogs.Messages.empty()) << FDialogs.Messages.front().Text.toStdString();
}

} // namespace
