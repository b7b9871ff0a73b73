// A row's part set from the preview ("开始点", "结束点"), its marks on the
// slider, its text in the row, its place in the kept list and in the task;
// "合并为一个文件" on the window's own job manager.
#include "tests/ui/vantro_test_support.h"

#include "jobs/job_manager.h"
#include "playback/av_probe.h"
#include "tests/support/fixtures.h"
#include "ui/slider_marks.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace {

constexpr int64_t kSecond = 1000000;

class CutJoin : public TVantroWindowTest {
protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    TVantroWindowTest::SetUp();
    Form1().Vantro().SetProgressInterval(100);
  }

  RIVEvidir &Player() { return Form1().VURadori(); }
  TSliderMarks *Marks() { return Child<TSliderMarks>(&Form1(), "sliderCutMarks"); }

  // Adds a copy of AFixture as media/AName through "添加一个文件", which
  // selects its row and opens it paused in the preview.
  QString AddAndOpen(const std::string &AFixture, const QString &AName) {
    const QString file = CopyOf(AFixture, QStringLiteral("media/") + AName);
    FDialogs.FileAnswers.push_back({file});
    Child<QAction>(&Form1(), "mnuAddFile")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownPTS() >= 0 && Player().Paused(); }, 10000));
    return file;
  }
  int64_t ShownPTS() {
    int64_t pts = -1;
    Player().CurrentFrame(pts);
    return pts;
  }
  // An exact seek of the paused preview; returns once its picture is shown.
  void ShowAt(int64_t AMicros) {
    Player().Seek(AMicros, 0, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::llabs(ShownPTS() - AMicros) < 20000; }, 5000))
        << "shown " << ShownPTS() << " for " << AMicros;
  }
  QJsonArray KeptRows() {
    QFile file(Form1().ListFilePath());
    if (!file.open(QIODevice::ReadOnly))
      return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("rows")).toArray();
  }
  bool WaitForBatchEnd(int AMs = 60000) {
    return QTest::qWaitFor(
        [&] { return Child<QLabel>(&Form1(), "lblBatchStatus")->text().startsWith(QStringLiteral("转换结束")); },
        AMs);
  }
  int64_t DurationOf(const QString &AFile) {
    TAVProbe probe;
    return probe.LoadFile(AFile.toStdString()) ? probe.FileStreamInfo().Duration : -1;
  }
};

// The buttons take the picture on screen; the slider shows both marks, the
// row its part, the task its start and length; a start after the end is
// refused; the context menu clears it all.
TEST_F(CutJoin, ButtonsSetThePartShownOnTheSliderAndInTheRow) {
  AddAndOpen(TestMovie(4.0), QStringLiteral("clip.avi"));
  EXPECT_EQ(CellText(0, 1), "00:00:04");
  EXPECT_TRUE(Marks()->isHidden());
  QToolButton *start = Child<QToolButton>(&Form1(), "btnCutStart");
  QToolButton *end = Child<QToolButton>(&Form1(), "btnCutEnd");
  EXPECT_EQ(start->toolTip(), QStringLiteral("开始点"));
  EXPECT_EQ(end->toolTip(), QStringLiteral("结束点"));

  ShowAt(1 * kSecond);
  start->click();
  // An open end is the file's own.
  const int64_t length = Form1().Duration();
  EXPECT_EQ(CellText(0, 1),
            QStringLiteral("00:00:01.000–") + QString::fromStdString(CutTimeText(length)));
  EXPECT_EQ(Form1().OO1()[0].TimeStart, 1 * kSecond);
  EXPECT_EQ(Form1().OO1()[0].TimeLength, length - 1 * kSecond);
  ASSERT_TRUE(Marks()->Start());
  EXPECT_FALSE(Marks()->End());
  EXPECT_FALSE(Marks()->isHidden());

  ShowAt(3 * kSecond);
  end->click();
  EXPECT_EQ(CellText(0, 1), QStringLiteral("00:00:01.000–00:00:03.000"));
  EXPECT_EQ(List()->item(0, 1)->toolTip(), QStringLiteral("转换部分：00:00:01.000–00:00:03.000"));
  EXPECT_EQ(Form1().RowCut(0), (TCutRange{1 * kSecond, 3 * kSecond}));
  EXPECT_EQ(Form1().OO1()[0].TimeStart, 1 * kSecond);
  EXPECT_EQ(Form1().OO1()[0].TimeLength, 2 * kSecond);
  const double duration = static_cast<double>(Form1().Duration());
  ASSERT_TRUE(Marks()->Start() && Marks()->End());
  EXPECT_NEAR(*Marks()->Start(), kSecond / duration, 1e-9);
  EXPECT_NEAR(*Marks()->End(), 3 * kSecond / duration, 1e-9);
  // Drawn where the handle stands at those positions.
  QSlider *slider = Child<QSlider>(&Form1(), "bsSkinSlider1");
  EXPECT_LT(Marks()->MarkX(*Marks()->Start()), Marks()->MarkX(*Marks()->End()));
  EXPECT_EQ(Marks()->geometry(), slider->rect());

  // Kept with the list, in µs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return KeptRows().size() == 1; }, 2000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return KeptRows()[0].toObject().value(QStringLiteral("cut")).toArray()[1].toInteger() > 0; }, 2000));
  const QJsonArray kept = KeptRows()[0].toObject().value(QStringLiteral("cut")).toArray();
  EXPECT_EQ(kept[0].toInteger(), 1 * kSecond);
  EXPECT_EQ(kept[1].toInteger(), 3 * kSecond);

  // An end before the start, a start after the end: refused, nothing changes.
  ShowAt(480000);
  end->click();
  ShowAt(3520000);
  start->click();
  ASSERT_EQ(FDialogs.Messages.size(), 2u);
  EXPECT_EQ(FDialogs.Messages[0].Text, QStringLiteral("结束点必须在开始点之后：开始点是 00:00:01.000。"));
  EXPECT_EQ(FDialogs.Messages[1].Text, QStringLiteral("开始点必须在结束点之前：结束点是 00:00:03.000。"));
  EXPECT_EQ(Form1().RowCut(0), (TCutRange{1 * kSecond, 3 * kSecond}));

  QAction *clear = Child<QAction>(&Form1(), "mnuClearCut");
  EXPECT_EQ(clear->text(), QStringLiteral("清除开始点和结束点"));
  clear->trigger();
  EXPECT_EQ(CellText(0, 1), "00:00:04");
  EXPECT_EQ(List()->item(0, 1)->toolTip(), QString());
  EXPECT_TRUE(Form1().RowCut(0).Whole());
  EXPECT_EQ(Form1().OO1()[0].TimeStart, kTimeNotSet);
  EXPECT_EQ(Form1().OO1()[0].TimeLength, kTimeNotSet);
  EXPECT_TRUE(Marks()->isHidden());
}

// A cut row's column shows its range, not a length: the free space a start
// asks for counts the row's part (1 s of MP3 at 128 kbit/s, 16000 bytes)
// beside the whole second row (48000 bytes).
TEST_F(CutJoin, TheFreeSpaceAStartNeedsCountsACutRowsPart) {
  AddAndOpen(TestMovie(4.0), QStringLiteral("first.avi"));
  AddAndOpen(TestMovie(3.0), QStringLiteral("second.avi"));
  Form1().SetRowCut(0, {kSecond, 2 * kSecond});
  FActions.Free = 1000;
  QString asked;
  FDialogs.ExecAnswers.push_back([&](QDialog &ABox) {
    asked = static_cast<QMessageBox &>(ABox).text();
    return static_cast<int>(QMessageBox::No);
  });
  Child<QToolButton>(&Form1(), "btnStart")->click();
  EXPECT_TRUE(asked.contains(QStringLiteral("预计需要 0.06MB"))) << asked.toStdString();
  EXPECT_FALSE(Form1().Vantro().Working());
}

// The part goes with its row when rows move, comes back with the kept list,
// and is what the conversion writes.
TEST_F(CutJoin, ThePartMovesWithItsRowComesBackWithTheListAndIsConverted) {
  const QString first = AddAndOpen(TestMovie(4.0), QStringLiteral("first.avi"));
  const QString second = AddAndOpen(TestMovie(3.0), QStringLiteral("second.avi"));
  Form1().SetRowCut(1, {kSecond, 2500000});
  EXPECT_EQ(CellText(1, 1), QStringLiteral("00:00:01.000–00:00:02.500"));
  Form1().MoveUpClick();
  EXPECT_EQ(CellText(0, 0), second);
  EXPECT_EQ(CellText(0, 1), QStringLiteral("00:00:01.000–00:00:02.500"));
  EXPECT_EQ(CellText(1, 1), "00:00:04");
  EXPECT_EQ(Form1().OO1()[0].TimeLength, 1500000);
  EXPECT_EQ(Form1().OO1()[1].TimeStart, kTimeNotSet);

  // A killed run leaves its list; the next start brings the part back.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return KeptRows().size() == 2 && KeptRows()[0].toObject().contains(QStringLiteral("cut")); }, 2000));
  const QString list = Form1().ListFilePath();
  const QString aside = list + QStringLiteral(".aside");
  QFile::remove(aside);
  ASSERT_TRUE(QFile::copy(list, aside));
  FVantroAdder.reset();
  Restart();
  ASSERT_TRUE(QFile::copy(aside, list));
  FVantroAdder = std::make_unique<TJobFileAdder>(Form1().Vantro(), DefaultLibraryPath());
  Form1().SetFileAdder(FVantroAdder.get());
  Form1().Vantro().SetProgressInterval(100);
  FDialogs.ExecAnswers.push_back([](QDialog &) { return static_cast<int>(QMessageBox::Yes); });
  Form1().OfferListRestore();
  ASSERT_EQ(RowCount(), 2);
  EXPECT_EQ(Column(0), (QStringList{second, first}));
  EXPECT_EQ(Column(1), (QStringList{QStringLiteral("00:00:01.000–00:00:02.500"), "00:00:04"}));
  EXPECT_EQ(Form1().RowCut(0), (TCutRange{kSecond, 2500000}));

  // MP3, the default format: the part's 1.5 s of sound.
  Form1().btnStartClick();
  ASSERT_TRUE(WaitForBatchEnd());
  EXPECT_EQ(Column(4), (QStringList{"100%", "100%"}));
  const QString out = Form1().FileOutPutPath();
  EXPECT_NEAR(DurationOf(out + QStringLiteral("/second.mp3")) / 1e6, 1.5, 0.1);
  EXPECT_NEAR(DurationOf(out + QStringLiteral("/first.mp3")) / 1e6, 4.0, 0.1);
}

// "合并为一个文件": the chosen rows, in list order, into one file named after
// the first; every row it covers shows its progress; one row is no join.
TEST_F(CutJoin, JoinConvertsTheChosenRowsIntoOneFile) {
  QAction *join = Child<QAction>(&Form1(), "mnuJoin");
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(join->text(), QStringLiteral("合并为一个文件"));
  EXPECT_EQ(join->parent()->objectName(), QStringLiteral("mnuAction"));

  const std::string small = Fixture({.Name = "cut_join_ui_small.avi",
                                     .Video = "testsrc=size=176x144:rate=15:duration=2",
                                     .Audio = "sine=frequency=440:sample_rate=22050:duration=2",
                                     .VideoCodec = "mpeg4",
                                     .AudioCodec = "mp2",
                                     .AudioChannels = 1});
  const QString a = AddAndOpen(TestMovie(1.0), QStringLiteral("a.avi"));
  AddAndOpen(TestMovie(3.0), QStringLiteral("b.avi"));
  const QString c = AddAndOpen(small, QStringLiteral("c.avi"));

  // One row chosen: told how to choose more, nothing starts.
  join->trigger();
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_TRUE(FDialogs.Messages[0].Text.contains(QStringLiteral("两个或更多文件")));
  EXPECT_FALSE(Form1().Converting());

  QItemSelectionModel *selection = List()->selectionModel();
  selection->select(List()->model()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  selection->select(List()->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  join->trigger();
  EXPECT_EQ(TaskInputs(), QStringList{a});
  EXPECT_EQ(Form1().Vantro().Task(0)->nb_input_files(), 2);
  ASSERT_TRUE(WaitForBatchEnd());
  EXPECT_EQ(FDialogs.Messages.size(), 1u) << FDialogs.Messages.back().Text.toStdString();
  EXPECT_EQ(Column(4), (QStringList{"100%", "", "100%"}));
  const QString out = Form1().FileOutPutPath();
  EXPECT_NEAR(DurationOf(out + QStringLiteral("/a.mp3")) / 1e6, 3.0, 0.15);
  EXPECT_FALSE(QFile::exists(out + QStringLiteral("/c.mp3")));
  (void)c;
  // The joined row names the file that holds it, not an output it never
  // wrote; no row keeps a name taken by a hidden temporary.
  EXPECT_EQ(Column(3), (QStringList{"a.mp3", "b.mp3", "a.mp3"}));
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.mp3"});

  // A later start converts the row the join left out.
  Form1().btnStartClick();
  EXPECT_EQ(TaskInputs(), QStringList{CellText(1, 0)});
  ASSERT_TRUE(WaitForBatchEnd());
  EXPECT_EQ(Column(4), (QStringList{"100%", "100%", "100%"}));
}

} // namespace
