// The window as people use it: a row converts with what the panel shows,
// a new start leaves converted rows alone, progress stays with its file
// when rows move, refused files and unwritable folders are named, drops,
// keys, skins readable in every control, a large add with a progress
// window, the previewer during conversion, and signals that end the program.
#include "tests/ui/vantro_test_support.h"

#include "catalogue/formats.h"
#include "jobs/job_manager.h"
#include "platform/paths.h"
#include "playback/av_probe.h"
#include "tests/support/fixtures.h"
#include "ui/office_combo.h"
#include "ui/options_window.h"
#include "ui/path_delegate.h"
#include "ui/quit_signals.h"
#include "ui/settings_file.h"
#include "ui/skins.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <csignal>
#include <map>

namespace {

// WCAG's contrast ratio of two colours, 1 to 21.
double Contrast(const QColor &A, const QColor &B) {
  const auto luminance = [](const QColor &C) {
    const auto channel = [](double V) { return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(C.redF()) + 0.7152 * channel(C.greenF()) + 0.0722 * channel(C.blueF());
  };
  const double a = luminance(A), b = luminance(B);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// How readable a picture of text or a mark is: its commonest colour is the
// ground, and the pixel that stands out most from it the figure.
double FigureContrast(const QImage &APicture) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < APicture.height(); ++y)
    for (int x = 0; x < APicture.width(); ++x)
      ++counts[APicture.pixel(x, y) | 0xff000000u];
  QRgb ground = 0;
  int most = -1;
  for (const auto &[colour, count] : counts)
    if (count > most) {
      most = count;
      ground = colour;
    }
  double best = 1.0;
  for (const auto &[colour, count] : counts)
    best = std::max(best, Contrast(QColor(colour), QColor(ground)));
  return best;
}

class WindowUse : public TVantroWindowTest {
protected:
  void SetUp() override {
    TVantroWindowTest::SetUp();
    Form1().Vantro().SetProgressInterval(100);
    Child<QRadioButton>(&Form5(), "rbDoNothing")->setChecked(true);
  }
  void ChooseFormat(int32_t AKey) {
    const TFormatPosition at = *FindFormatByKey(AKey);
    Child<TOfficeComboBox>(&Form1(), "bsSkinOfficeComboBox2")->setCurrentIndex(at.CategoryIndex);
    Child<TOfficeComboBox>(&Form1(), "bsSkinOfficeComboBox1")->setCurrentIndex(at.FormatIndex);
  }
  QStringList AddCopies(const std::string &AFixture, const QStringList &ANames) {
    QStringList files;
    for (const QString &name : ANames)
      files.prepend(CopyOf(AFixture, QStringLiteral("media/") + name));
    AddFiles(files);
    return Column(0);
  }
  QString StatusText() { return Child<QLabel>(&Form1(), "lblBatchStatus")->text(); }
  bool WaitForEnd(int AMs = 60000) {
    return QTest::qWaitFor([&] { return StatusText().startsWith(QStringLiteral("转换结束")); }, AMs);
  }
  QString OutputOf(int ARow) { return Out() + '/' + CellText(ARow, 3); }
  double FrameRateOf(const QString &AFile) {
    TAVProbe probe;
    if (!probe.LoadFile(AFile.toStdString()))
      return -1;
    const AVRational rate = probe.FirstVideoStreamInfo().FrameRate;
    return rate.den > 0 ? static_cast<double>(rate.num) / rate.den : -1;
  }
};

TEST_F(WindowUse, EveryRowConvertsWithTheValuesThePanelShows) {
  ChooseFormat(1104); // "MP4 H264编码视频"
  auto *frameRate = Child<QComboBox>(&Form1(), "bsSkinComboBox9");
  ASSERT_EQ(frameRate->currentText(), "29.97");
  AddCopies(TestMovie(1.0), {"a.avi", "b.avi"}); // 25 pictures a second
  // Selecting rows (the last one is selected after the add) rewrote their
  // option columns from the format's own values.
  ClickRow(0);
  ClickRow(1);
  EXPECT_EQ(frameRate->currentText(), "29.97");
  Child<QToolButton>(&Form1(), "btnStart")->click();
  ASSERT_TRUE(WaitForEnd());
  for (int row = 0; row < 2; ++row)
    EXPECT_NEAR(FrameRateOf(OutputOf(row)), 29.97, 0.01) << "row " << row;
}

TEST_F(WindowUse, MovedRowsKeepTheirProgressAndANewStartLeavesConvertedRowsAlone) {
  ChooseFormat(302); // H.264 1280*720: slow enough to watch
  Child<QComboBox>(&Form5(), "cboThreadCount")->setCurrentText("1");
  const QStringList files = AddCopies(TestMovie(2.0), {"a.avi", "b.avi", "c.avi"});
  Child<QToolButton>(&Form1(), "btnStart")->click();
  // a converted, b under way: hold it there.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return CellText(0, 4) == "100%" && !CellText(1, 4).isEmpty() && CellText(1, 4) != "100%"; }, 60000));
  Child<QToolButton>(&Form1(), "btnPause")->click();
  const QDateTime aWritten = QFileInfo(OutputOf(0)).lastModified();

  // Clicking a row during work keeps the lists disabled; double-clicking
  // it renames nothing.
  ClickRow(2);
  for (const char *name : {"bsSkinComboBox1", "bsSkinComboBox3", "bsSkinComboBox9", "bsSkinComboBox10",
                           "bsSkinOfficeComboBox1", "bsSkinOfficeComboBox2"})
    EXPECT_FALSE(Child<QWidget>(&Form1(), name)->isEnabled()) << name;
  auto *list = List();
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
  EXPECT_FALSE(Child<QLineEdit>(&Form1(), "edt")->isVisible());

  // b moves below c; its progress follows it, c's row stays untouched.
  ClickRow(1);
  Child<QToolButton>(&Form1(), "btnMoveDown")->click();
  ASSERT_EQ(Column(0), QStringList({files[0], files[2], files[1]}));
  const QString before = CellText(2, 4);
  Child<QToolButton>(&Form1(), "btnResume")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return CellText(2, 4) != before; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return CellText(2, 4) == "100%"; }, 60000));
  Child<QToolButton>(&Form1(), "btnStop")->click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_NE(CellText(1, 4), "100%");
  const QDateTime bWritten = QFileInfo(OutputOf(2)).lastModified();

  // Only c is converted again; a's and b's files stay as they were.
  QTest::qWait(20); // a rewrite would show in the times
  Child<QToolButton>(&Form1(), "btnStart")->click();
  EXPECT_EQ(TaskInputs(), QStringList{files[2]});
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Column(4), QStringList({"100%", "100%", "100%"}));
  EXPECT_EQ(QFileInfo(OutputOf(0)).lastModified(), aWritten);
  EXPECT_EQ(QFileInfo(OutputOf(2)).lastModified(), bWritten);
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(OutputOf(1).toStdString())) << probe.LastErrMsg();
}

TEST_F(WindowUse, TheOptionShowsThePreviewerWhileConvertingAndKeysWork) {
  Child<QCheckBox>(&Form5(), "chkShowPreview")->setChecked(true);
  AddCopies(TestMovie(2.0), {"movie.avi"});
  ChooseFormat(302);
  // Enter plays the selected row's preview; its snapshot says so.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1().LogLines().contains("Pause"); }, 10000));
  QTest::keyClick(List(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1().LogLines().contains("Resume"); }, 10000));
  Child<QToolButton>(&Form1(), "btnPreviewPause")->click();
  Child<QToolButton>(&Form1(), "btnSnapshot")->click();
  EXPECT_EQ(StatusText(), QStringLiteral("快照已保存：movie_1.bmp"));

  // Ctrl+Enter starts; the previewer shows the conversion's pictures.
  QTest::keyClick(List(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(Form1().Converting());
  const auto previewer = [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("Previewer") && w->isVisible())
        return w;
    return static_cast<QWidget *>(nullptr);
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return previewer() != nullptr; }, 30000));

  // Esc asks before it stops; "No" goes on.
  QString asked;
  QStringList buttons;
  FDialogs.ExecAnswers.push_back([&](QDialog &ABox) {
    auto &box = static_cast<QMessageBox &>(ABox);
    asked = box.text();
    for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No})
      buttons << (box.button(b) ? box.button(b)->text() : QString());
    return int(QMessageBox::No);
  });
  // The offscreen platform activates every window it shows, the previewer
  // too; a window manager leaves the main window active.
  QApplication::setActiveWindow(&Form1());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form1()));
  QTest::keyClick(List(), Qt::Key_Escape);
  EXPECT_EQ(asked, QStringLiteral("确定要停止转换吗？"));
  // Qt's buttons speak the window's language.
  EXPECT_EQ(buttons, QStringList({QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}));
  EXPECT_TRUE(Form1().Converting());
  FDialogs.ExecAnswers.push_back([](QDialog &) { return int(QMessageBox::Yes); });
  QTest::keyClick(List(), Qt::Key_Escape);
  EXPECT_FALSE(Form1().Converting());
  EXPECT_TRUE(WaitForEnd());
}

TEST_F(WindowUse, ASignalStopsTheWorkAndClosesWithTheSettingsSaved) {
  QFile::remove(FHome.SettingsPath());
  AddCopies(TestMovie(2.0), {"a.avi"});
  ChooseFormat(302);
  // The preview has started SDL; its own signal handlers would swallow these.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form1().LogLines().contains("Pause"); }, 10000));
  int received = 0;
  TQuitSignals quitSignals([&](int ASignal) {
    received = ASignal;
    Form1().QuitOnSignal();
  });
  Child<QToolButton>(&Form1(), "btnStart")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !CellText(0, 4).isEmpty(); }, 30000));
  std::raise(SIGTERM);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Form1().isVisible(); }, 5000));
  EXPECT_EQ(received, SIGTERM);
  EXPECT_TRUE(Form1().Vantro().Terminated());
  EXPECT_TRUE(FDialogs.ExecTitles.empty()); // no question
  EXPECT_EQ(ReadSetting("OutPath", "OutPath"), Out());
  EXPECT_EQ(ReadSetting("Skin", "SetSkin"), "0");
}

// The program itself, in a folder of its own so its option.ini goes there:
// each of the three signals ends it within five seconds, settings written.
TEST(Program, EndsOnSigtermSigintAndSighupWithinFiveSeconds) {
  TTempHome home;
  const QString program = home.Root() + QStringLiteral("/zelvora");
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZV_PROGRAM), program));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    QFile::remove(home.Root() + QStringLiteral("/option.ini"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted());
    // Running once its settings exist (the window writes them at start).
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.Root() + "/option.ini"); }, 20000));
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(process.processId()), signal);
    const bool ended = process.waitForFinished(5000);
    if (!ended)
      process.kill();
    EXPECT_TRUE(ended) << "signal " << signal;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "signal " << signal;
    EXPECT_EQ(process.exitCode(), 0) << "signal " << signal;
    EXPECT_FALSE(TSettingsFile(home.Root() + "/option.ini").Read("Skin", "SetSkin").isEmpty());
  }
}

// ---------------------------------------------------------------- with the job manager's stand-in

class WindowUseQuick : public TWindowTest {
protected:
  void SetUp() override { Start(); }
  TRecordedActions FActions;
  QTableWidget *List() { return Child<QTableWidget>(&Form1(), "lvFiles"); }
  QString Media(const QString &AName) const { return FHome.MakeFile(QStringLiteral("media/") + AName); }
  // A drop of APaths on AOn as the window system delivers it.
  void Drop(QWidget *AOn, const QStringList &APaths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : APaths)
      urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // The widget under the mouse passes the drop to the nearest one that takes drops.
    QWidget *target = AOn;
    while (target && !target->acceptDrops())
      target = target->parentWidget();
    ASSERT_NE(target, nullptr);
    const QPointF at = AOn->mapTo(target, AOn->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }
};

TEST_F(WindowUseQuick, DroppedFilesAndFoldersAreAddedInNaturalOrderUnlessConverting) {
  const QString folder = FHome.Root() + QStringLiteral("/album");
  for (const char *name : {"t10.mp3", "t2.mp3", "t1.mp3"})
    FHome.MakeFile(QStringLiteral("album/") + name);
  const QString z = Media("z.avi"), b = Media("B.avi");
  // On the empty-list picture, as the list shows at first.
  Drop(Child<QWidget>(&Form1(), "imgEmpty"), {folder, z, b});
  EXPECT_EQ(Column(0), QStringList({b, z, folder + "/t1.mp3", folder + "/t2.mp3", folder + "/t10.mp3"}));
  EXPECT_EQ(SelectedRowIndex(), 4);
  EXPECT_TRUE(FDialogs.Messages.empty());

  // On the list itself, after a conversion: refused with the reason.
  Drop(List()->viewport(), {Media("late.avi")});
  EXPECT_EQ(RowCount(), 6);
  Child<QToolButton>(&Form1(), "btnStart")->click(); // the stand-in's tasks end at once
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Child<QToolButton>(&Form1(), "btnAdd")->isEnabled(); }, 5000));
  Drop(List()->viewport(), {Media("later.avi")});
  EXPECT_EQ(RowCount(), 6);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Text, QStringLiteral("正在转换或转换已结束：请先清空列表再添加文件。"));
}

TEST_F(WindowUseQuick, AReadOnlyOutputFolderIsNamedWhenChosenAddingAndStarting) {
  // /proc takes no new files, not even from root.
  FDialogs.FolderAnswers.push_back(QStringLiteral("/proc"));
  Form1().ChooseOutputFolder();
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_TRUE(FDialogs.Messages[0].Text.startsWith(QStringLiteral("不能使用这个目录：输出目录“/proc”不能写入")))
      << FDialogs.Messages[0].Text.toStdString();
  EXPECT_NE(Form1().FileOutPutPath(), "/proc");

  AddFiles({Media("a.avi")});
  ASSERT_EQ(RowCount(), 1);
  // The folder turns read-only after the add: the start names it.
  const QString out = Form1().FileOutPutPath();
  ASSERT_TRUE(QDir(out).removeRecursively());
  ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), out));
  Child<QToolButton>(&Form1(), "btnStart")->click();
  ASSERT_EQ(FDialogs.Messages.size(), 2u);
  EXPECT_TRUE(FDialogs.Messages[1].Text.startsWith(QStringLiteral("无法开始转换：输出目录“%1”不能写入").arg(out)));
  EXPECT_TRUE(Child<QToolButton>(&Form1(), "btnAdd")->isEnabled()); // still Ready

  // And adding says so before any dialog.
  const size_t dialogs = FDialogs.OpenSpecs.size();
  Form1().Button8Click();
  EXPECT_EQ(FDialogs.OpenSpecs.size(), dialogs);
  ASSERT_EQ(FDialogs.Messages.size(), 3u);
  EXPECT_TRUE(FDialogs.Messages[2].Text.startsWith(QStringLiteral("不能添加文件：输出目录“%1”不能写入").arg(out)));
  QFile::remove(out);
}

TEST_F(WindowUseQuick, KeysOfTheListAndTheWindow) {
  AddFiles({Media("b.avi"), Media("a.avi")});
  auto *list = List();
  list->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 2000));
  ASSERT_EQ(SelectedRowIndex(), 1);

  // F2 renames; Esc keeps the old name.
  auto *edt = Child<QLineEdit>(&Form1(), "edt");
  QTest::keyClick(list, Qt::Key_F2);
  ASSERT_TRUE(edt->isVisible());
  QTest::keyClick(edt, Qt::Key_Escape);
  EXPECT_FALSE(edt->isVisible());
  EXPECT_EQ(CellText(1, 3), "b.mp3");

  // Delete removes the selected row.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(Column(0), QStringList{FHome.Root() + "/media/a.avi"});

  // Tab leaves the list for the next control, and the toolbar takes the focus.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_FALSE(list->hasFocus());
  EXPECT_EQ(Child<QToolButton>(&Form1(), "btnStart")->focusPolicy() & Qt::TabFocus, Qt::TabFocus);

  // Ctrl+O adds files, Ctrl+Shift+O a folder.
  FDialogs.FileAnswers.push_back({});
  QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(FDialogs.OpenSpecs.size(), 2u);
  EXPECT_TRUE(FDialogs.OpenSpecs[1].MultiSelect);
  FDialogs.FolderAnswers.push_back({});
  QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(FDialogs.FolderTitles, std::vector<QString>{QStringLiteral("选择目录")});

  // The selected row keeps its mark while another control has the focus.
  list->selectRow(0);
  Child<QWidget>(&Form1(), "btnBrowse")->setFocus();
  const QRect cell = list->visualRect(list->model()->index(0, 1));
  const QImage shown = list->viewport()->grab().toImage();
  const QColor selected = shown.pixelColor(cell.left() + 3, cell.center().y());
  const QColor plain = shown.pixelColor(cell.left() + 3, cell.bottom() + 8); // below the only row
  EXPECT_GT(Contrast(selected, plain), 1.3) << selected.name().toStdString() << " on " << plain.name().toStdString();
}

TEST_F(WindowUseQuick, TheRenameBoxSitsOverTheOutputColumnWhereverTheListIsScrolled) {
  AddFiles({Media("a_file_with_a_rather_long_name.avi")});
  auto *list = List();
  list->setColumnWidth(0, 420); // wider than the list: it scrolls sideways
  list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
  Child<QAction>(&Form1(), "mnuRename")->trigger();
  auto *edt = Child<QLineEdit>(&Form1(), "edt");
  ASSERT_TRUE(edt->isVisible());
  const QRect cell = list->visualRect(list->model()->index(0, 3));
  EXPECT_EQ(edt->x(), list->x() + list->viewport()->x() + cell.x());
  EXPECT_EQ(edt->width(), list->columnWidth(3));
}

TEST_F(WindowUseQuick, ALargeFolderAddShowsItsProgressAndCancelKeepsTheRowsAdded) {
  for (int i = 1; i <= 30; ++i)
    FHome.MakeFile(QStringLiteral("big/clip%1.avi").arg(i));
  QString label;
  FAdder.OnProbe = [&](const std::string &AFile) {
    if (AFile.ends_with("/clip10.avi"))
      if (auto *progress = Form1().findChild<QProgressDialog *>("dlgAddProgress")) {
        label = progress->labelText();
        progress->cancel();
      }
  };
  FDialogs.FolderAnswers.push_back(FHome.Root() + QStringLiteral("/big"));
  Form1().Button12Click();
  EXPECT_TRUE(label.startsWith(QStringLiteral("正在添加第 10 个文件，共 30 个"))) << label.toStdString();
  ASSERT_EQ(RowCount(), 10);
  EXPECT_EQ(CellText(9, 0), FHome.Root() + "/big/clip10.avi");
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST(PathColumn, ShowsTheFileNameAndShortensTheFolder) {
  const QFontMetrics metrics(QApplication::font());
  const QString path = QStringLiteral("/home/someone/Videos/holiday.mp4");
  const int whole = metrics.horizontalAdvance(path);
  const int named = metrics.horizontalAdvance(QStringLiteral("…/holiday.mp4"));
  EXPECT_EQ(ElidedPath(path, metrics, whole), path);
  EXPECT_EQ(ElidedPath(path, metrics, whole - 1), QStringLiteral("…/holiday.mp4"));
  EXPECT_EQ(ElidedPath(path, metrics, named), QStringLiteral("…/holiday.mp4"));
  EXPECT_EQ(ElidedPath(path, metrics, named - 1), QStringLiteral("holiday.mp4"));
  const QString tight = ElidedPath(path, metrics, metrics.horizontalAdvance(QStringLiteral("holiday.mp4")) - 1);
  EXPECT_TRUE(tight.startsWith('h') && tight.endsWith(QStringLiteral("mp4")) && tight.contains(QChar(0x2026)))
      << tight.toStdString();
}

TEST(HelpPage, LiesBesideTheProgram) {
  QFile page(QString::fromStdString(ExecutableDir()) + QStringLiteral("/help/index.html"));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
  const QString text = QString::fromUtf8(page.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("<html lang=\"zh-CN\">")));
  EXPECT_TRUE(text.contains(QStringLiteral("Zelvora视频转MP3格式转换器")));
}

// Each skin, reached from a dark one, draws text and marks that stand out
// from their ground: an open list's current entry, a chosen radio button,
// the site link.
TEST_F(WindowUseQuick, EverySkinIsReadableInEveryControlAfterAnyOther) {
  auto *preset = Child<QComboBox>(&Form1(), "bsSkinComboBox1");
  auto *formats = Child<QComboBox>(&Form1(), "bsSkinOfficeComboBox1");
  auto *link = Child<QLabel>(&Form1(), "lblSiteLink");
  auto *radio = Child<QRadioButton>(&Form5(), "rbDoNothing");
  // A video format: its preset lists are enabled (a disabled list's grey
  // entry need not stand out).
  const TFormatPosition video = *FindFormatByKey(1104);
  Child<TOfficeComboBox>(&Form1(), "bsSkinOfficeComboBox2")->setCurrentIndex(video.CategoryIndex);
  formats->setCurrentIndex(video.FormatIndex);
  ASSERT_TRUE(preset->isEnabled());
  Form5().show();
  radio->setChecked(true);
  for (int skin = 0; skin < SkinCount; ++skin) {
    for (int previous : {6, 8, skin}) { // Ampix and deep blue are dark
      ApplySkin(previous);
      QApplication::processEvents();
    }
    ApplySkin(skin);
    QApplication::processEvents();
    const std::string name = SkinName(skin).toStdString();
    for (QComboBox *list : {preset, formats}) {
      list->showPopup();
      QAbstractItemView *view = list->view();
      ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 2000));
      const QRect current = view->visualRect(view->currentIndex());
      EXPECT_GE(FigureContrast(view->viewport()->grab(current).toImage()), 3.0)
          << name << " " << list->objectName().toStdString();
      list->hidePopup();
    }
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect mark = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    // Grabbed from their windows, so the ground behind them is there too.
    const QImage radioShown = Form5().grab(QRect(radio->mapTo(&Form5(), mark.topLeft()), mark.size())).toImage();
    EXPECT_GE(FigureContrast(radioShown), 3.0) << name << " radio";
    const QImage shown = Form1().grab(QRect(link->mapTo(&Form1(), QPoint(0, 0)), link->size())).toImage();
    EXPECT_GE(FigureContrast(shown), 3.0) << name << " link";
    // The link's own colour is this skin's, not the one before.
    const QColor own = link->palette().color(QPalette::Link);
    bool found = false;
    for (int y = 0; y < shown.height() && !found; ++y)
      for (int x = 0; x < shown.width() && !found; ++x)
        found = Contrast(shown.pixelColor(x, y), own) < 1.15;
    EXPECT_TRUE(found) << name << " link colour " << own.name().toStdString();
  }
  ApplySkin(0);
}

} // namespace
