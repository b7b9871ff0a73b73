// Zelvora视频转MP3格式转换器: the desktop program.
//
// Creates the windows in the product's order and runs the event loop. Files
// and folders named as arguments are added to the list; while a window runs
// for the same settings, a second start hands them to it and ends
// (ui/open_with.h). "--version" and "--help" need no display. With
// "--screenshot-dir DIR" (for `make screenshots` only) it uses DIR/option.ini
// as its settings file, makes two clips from the libraries' test sources,
// adds them, saves pictures of its windows into DIR (also a conversion's
// previewer, the preview panel showing a clip, playing it, taking a
// snapshot and showing an audio file's spectrum, a portrait clip and a
// subtitled film in the panel, the main window while converting the clips
// and when done, an open preset list in every skin and the list after a
// drop) and quits. With "--startup-time" (for
// `make bench`) it prints the monotonic clock in nanoseconds when the main
// window first paints, and quits.
#include "jobs/job_manager.h"
#include "media/ffmpeg_loader.h"
#include "media/previewer.h"
#include "platform/allocator.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "playback/av_probe.h"
#include "ui/about_window.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "ui/main_thread_adapter.h"
#include "frontend/job_file_adder.h"
#include "frontend/run_start.h"
#include "ui/main_window.h"
#include "ui/open_with.h"
#include "ui/options_window.h"
#include "ui/pictures.h"
#include "ui/preview_window.h"
#include "ui/quit_signals.h"
#include "ui/product.h"
#include "ui/settings_file.h"
#include "ui/skins.h"
#include "frontend/settings_paths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QToolButton>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdio>
#include <cstring>
#include <thread>
#include <ctime>

namespace {

// Prints the monotonic clock at the watched window's first paint and quits:
// the start-up a user waits for, measured by whoever started the process.
class TFirstPaintReport : public QObject {
public:
  explicit TFirstPaintReport(QWidget *AWindow) : FWindow(AWindow) {}
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::Paint && !FDone && AWatched->isWidgetType() &&
        static_cast<QWidget *>(AWatched)->window() == FWindow) {
      FDone = true;
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("first paint %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(AWatched, AEvent);
  }

private:
  QWidget *FWindow;
  bool FDone = false;
};

void ProcessEventsFor(int AMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(AMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The caption bars below stand in for the window manager's: the screenshots
// are taken without one.
constexpr int CaptionHeight = 26;
constexpr int ToolCaptionHeight = 20;

// A window's caption bar in ABar: icon and title, or for a tool window a
// smaller title and its only button, the close box.
void DrawCaptionBar(QPainter &p, const QRect &ABar, QWidget &AWindow, bool ATool) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(ABar.topLeft(), ABar.bottomLeft());
  g.setColorAt(0, QColor(74, 128, 196));
  g.setColorAt(1, QColor(38, 86, 150));
  p.fillRect(ABar, g);
  QFont font = AWindow.font();
  font.setBold(true);
  int textLeft = ABar.left() + 28, textRight = ABar.left() + ABar.width() - 6;
  if (ATool) {
    textLeft = ABar.left() + 6;
    const QRect box(ABar.right() - ABar.height() + 3, ABar.top() + 3, ABar.height() - 6, ABar.height() - 6);
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(box.topLeft() + QPoint(3, 3), box.bottomRight() - QPoint(3, 3));
    p.drawLine(box.topRight() + QPoint(-3, 3), box.bottomLeft() + QPoint(3, -3));
    textRight = box.left() - 4;
  } else {
    AWindow.windowIcon().paint(&p, QRect(ABar.left() + 6, ABar.top() + 5, 16, 16));
  }
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(textLeft, ABar.top(), textRight - textLeft, ABar.height()), Qt::AlignLeft | Qt::AlignVCenter,
             AWindow.windowTitle());
  p.restore();
}

// A window's picture under its caption bar.
QPixmap WithCaption(QWidget &AWindow) {
  const QPixmap content = AWindow.grab();
  QPixmap shot(content.width(), content.height() + CaptionHeight);
  QPainter p(&shot);
  DrawCaptionBar(p, QRect(0, 0, shot.width(), CaptionHeight), AWindow, false);
  p.drawPixmap(0, CaptionHeight, content);
  return shot;
}

// The main window as the screen shows it, caption bar added: unlike grab(),
// this includes what the preview's player drew into Panel6.
QPixmap ScreenWithCaption(QWidget &AWindow) {
  const QRect area = AWindow.geometry();
  const QPixmap content = AWindow.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  QPixmap shot(content.width(), content.height() + CaptionHeight);
  QPainter p(&shot);
  DrawCaptionBar(p, QRect(0, 0, shot.width(), CaptionHeight), AWindow, false);
  p.drawPixmap(0, CaptionHeight, content);
  return shot;
}

QPixmap ShowAndGrab(QWidget &AWindow) {
  AWindow.show();
  ProcessEventsFor(300);
  QPixmap shot = WithCaption(AWindow);
  AWindow.hide();
  return shot;
}

// main.png, options.png, about.png, and skins.png: the main window in each of
// the eleven skins with the skin dialog in the last place.
bool SaveScreenshots(TApplicationWindows &AWindows, const QString &ADir) {
  TForm1 &main = *AWindows.Form1;
  bool ok = WithCaption(main).save(ADir + QStringLiteral("/main.png"));
  ok = ShowAndGrab(*AWindows.Form5).save(ADir + QStringLiteral("/options.png")) && ok;
  ok = ShowAndGrab(*AWindows.Form2).save(ADir + QStringLiteral("/about.png")) && ok;

  constexpr int columns = 3;
  const QSize cell(main.width() / 2 + 1, (main.height() + 26) / 2 + 20);
  QPixmap sheet(cell.width() * columns + 8 * (columns + 1), (cell.height() + 8) * 4 + 8);
  sheet.fill(QColor(90, 90, 96));
  QPainter p(&sheet);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  auto place = [&](int AIndex, const QPixmap &APicture, const QString &ALabel) {
    const QPoint at(8 + (AIndex % columns) * (cell.width() + 8), 8 + (AIndex / columns) * (cell.height() + 8));
    p.setPen(Qt::white);
    p.drawText(QRect(at, QSize(cell.width(), 18)), Qt::AlignLeft | Qt::AlignVCenter, ALabel);
    const QPixmap scaled = APicture.scaled(cell.width(), cell.height() - 20, Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation);
    p.drawPixmap(at + QPoint(0, 20), scaled);
  };
  for (int i = 0; i < SkinCount; ++i) {
    ApplySkin(i);
    ProcessEventsFor(150);
    place(i, WithCaption(main), QStringLiteral("%1  %2").arg(i).arg(SkinName(i)));
  }
  ApplySkin(main.SkinIndex());
  TSkinDialog dialog(main.SkinIndex(), &main);
  place(SkinCount, ShowAndGrab(dialog), QStringLiteral("Select skin"));
  p.end();
  ok = sheet.save(ADir + QStringLiteral("/skins.png")) && ok;
  return ok;
}

// Runs the event loop until APredicate holds or AMilliseconds have passed.
bool ProcessEventsUntil(const std::function<bool()> &APredicate, int AMilliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!APredicate()) {
    if (clock.elapsed() > AMilliseconds)
      return false;
    ProcessEventsFor(20);
  }
  return true;
}

// A file made from the libraries' own sources (the "lavfi" graph AGraph,
// outputs labelled out0, out1), by a job manager of its own.
QString MakeMedia(const QString &ADir, const QString &AName, const QString &AGraph, TOutputOptions AOutput) {
  const QString path = ADir + '/' + AName;
  TJobManager maker;
  TJobFileAdder adder(maker, DefaultLibraryPath());
  std::string error;
  // "lavfi" is a device of the device library, which the conversion set
  // leaves out.
  if (!adder.LoadLibraries(error) || !FFLoader().Load(avDevice))
    return {};
  TInputOptions input;
  InitInputOptions(input);
  input.FileFormat = "lavfi";
  const int32_t task = maker.AddTask(AGraph.toStdString(), &input);
  if (task < 0 || !maker.SetOutputFile(task, path.toStdString(), &AOutput)) {
    std::printf("%s: %s\n", path.toLocal8Bit().constData(), maker.LastErrMsg().c_str());
    return {};
  }
  maker.Start(0); // on this thread, until the file is written
  return path;
}

// A clip of the libraries' own test picture and tone.
QString MakeClip(const QString &ADir, const QString &AName, int ASeconds) {
  TOutputOptions output;
  InitOutputOptions(output);
  output.VideoCodec = "mpeg4";
  output.VideoBitrate = 1500000;
  output.AudioCodec = "mp2";
  return MakeMedia(ADir, AName,
                   QStringLiteral("testsrc2=size=640x360:rate=25:duration=%1[out0];"
                                  "sine=frequency=523:sample_rate=44100:duration=%1[out1]")
                       .arg(ASeconds),
                   output);
}

// A song for the spectrum: a tone rising from 1 kHz on the left, one
// falling from 16 kHz on the right, and a steady 6 kHz and 220 Hz on both.
QString MakeSong(const QString &ADir, const QString &AName, int ASeconds) {
  TOutputOptions output;
  InitOutputOptions(output);
  output.DisableVideo = true;
  output.AudioCodec = "pcm_s16le";
  return MakeMedia(ADir, AName,
                   QStringLiteral("aevalsrc=exprs="
                                  "0.3*sin(2*PI*(1000+750*t)*t)+0.15*sin(2*PI*6000*t)+0.2*sin(2*PI*220*t)|"
                                  "0.3*sin(2*PI*(16000-600*t)*t)+0.15*sin(2*PI*6000*t)+0.2*sin(2*PI*220*t):"
                                  "sample_rate=44100:duration=%1[out0]")
                       .arg(ASeconds),
                   output);
}

// previewer.png: a conversion's previewer showing a picture of AClip that a
// worker thread painted, as the engine does, with the screen around it.
bool SavePreviewScreenshot(const QString &AClip, const QString &ADir) {
  TAVProbe probe;
  TBitmap bitmap;
  bool decoded = probe.LoadFile(AClip.toStdString()) && probe.Seek(5000000);
  while (decoded && probe.FrameInfo().PTS < 5000000)
    decoded = probe.Decode();
  if (!decoded || !probe.CopyToBitmap(bitmap)) {
    std::printf("%s: %s\n", AClip.toLocal8Bit().constData(), probe.LastErrMsg().c_str());
    return false;
  }
  const int64_t pts = probe.FrameInfo().PTS;
  TPreviewer previewer;
  std::atomic<bool> painted{false};
  bool shown = false;
  std::thread worker([&] {
    shown = previewer.PaintFrame(&bitmap, static_cast<int32_t>(pts / 40000), pts); // 25 pictures a second
    painted = true;
  });
  // The worker waits for the paint, which the event loop runs.
  while (!painted)
    ProcessEventsFor(20);
  worker.join();
  ProcessEventsFor(300);
  QWidget *window = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("Previewer") && w->isVisible())
      window = w;
  if (!shown || !window) {
    std::printf("The previewer showed no window.\n");
    return false;
  }
  // Its client area with the caption bar above it, and a margin of screen.
  QRect frame = window->geometry().adjusted(0, -ToolCaptionHeight, 0, 0);
  const QRect area = frame.adjusted(-60, -60, 60, 60).intersected(window->screen()->geometry());
  QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  QPainter p(&shot);
  frame.translate(-area.topLeft());
  DrawCaptionBar(p, QRect(frame.topLeft(), QSize(frame.width(), ToolCaptionHeight)), *window, true);
  p.setPen(QColor(38, 86, 150));
  p.drawRect(frame.adjusted(0, 0, -1, -1));
  p.end();
  return shot.save(ADir + QStringLiteral("/previewer.png"));
}

// The screenshots' dialogs: the add dialog is answered with the clips; the
// folder the end of the conversion opens is not.
class TScreenshotDialogs : public IDialogs {
public:
  QStringList Files;
  void ShowMessage(QWidget *, const QString &, const QString &AText) override {
    std::printf("message: %s\n", AText.toLocal8Bit().constData());
  }
  QStringList OpenFiles(QWidget *, const TOpenDialogSpec &) override { return Files; }
  QString ChooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
  int Exec(QDialog &) override { return QDialog::Rejected; }
  void OpenExternal(const QUrl &) override {}
};

// The preview panel on the screen. preview.png: the second row's first
// picture, paused; snapshot.png: the snapshot the panel saved of it as PNG;
// player.png: the clip playing after the window moved; spectrum.png: an
// audio file's spectrum. The audio file's row is removed again.
bool SavePreviewPanelScreenshots(TForm1 &AMain, const QString &ADir, TScreenshotDialogs &ADialogs) {
  auto *list = AMain.findChild<QTableWidget *>(QStringLiteral("lvFiles"));
  const auto click = [&AMain](const char *AName) { AMain.findChild<QToolButton *>(QLatin1String(AName))->click(); };
  const auto logged = [&AMain](qsizetype AFrom, const QString &ALine) {
    return AMain.LogLines().mid(AFrom).contains(ALine);
  };
  const int rows = list->rowCount();
  qsizetype mark = AMain.LogLines().size();
  list->clearSelection();
  list->selectRow(1);
  bool ok = ProcessEventsUntil([&] { return logged(mark, QStringLiteral("Pause")); }, 10000);
  ProcessEventsFor(500);
  ok = ScreenWithCaption(AMain).save(ADir + QStringLiteral("/preview.png")) && ok;

  AMain.findChild<QAction *>(QStringLiteral("mnuPicturePNG"))->trigger();
  const QString shots = AMain.LoadSnapshotFolder();
  const QString name = QFileInfo(AMain.T_Movie_PLayer_FileName()).completeBaseName() + QStringLiteral("_1.png");
  QFile::remove(shots + '/' + name);
  click("btnSnapshot");
  QFile::remove(ADir + QStringLiteral("/snapshot.png"));
  if (!QFile::copy(shots + '/' + name, ADir + QStringLiteral("/snapshot.png"))) {
    std::printf("The panel saved no snapshot %s.\n", name.toLocal8Bit().constData());
    ok = false;
  }

  click("btnPlay");
  ProcessEventsFor(1500);
  AMain.move(AMain.pos() + QPoint(40, 30));
  ProcessEventsFor(1000);
  ok = ScreenWithCaption(AMain).save(ADir + QStringLiteral("/player.png")) && ok;
  click("btnPreviewPause");

  const QString song = MakeSong(ADir, QStringLiteral("夜曲.wav"), 12);
  AMain.VURadori().SetShowAudio(saRDFT);
  ADialogs.Files = {song};
  mark = AMain.LogLines().size();
  AMain.btnAddClick();
  ok = !song.isEmpty() && list->rowCount() == rows + 1 && ok;
  ok = ProcessEventsUntil([&] { return logged(mark, QStringLiteral("Pause")); }, 10000) && ok;
  click("btnPlay");
  // The spectrum draws a column every 20 ms: the panel is full after about
  // four and a half seconds, before it starts again at the left.
  ProcessEventsFor(4400);
  ok = ScreenWithCaption(AMain).save(ADir + QStringLiteral("/spectrum.png")) && ok;
  click("btnPreviewPause");
  AMain.btnRemoveClick();
  ProcessEventsFor(500);
  return ok && list->rowCount() == rows;
}

// cut.png: the first clip in the panel with its part set by "开始点" at 3 s
// and "结束点" at 9 s: both marks on the slider, the part in the row's
// duration column. The part is cleared again.
bool SaveCutScreenshot(TForm1 &AMain, const QString &ADir) {
  auto *list = AMain.findChild<QTableWidget *>(QStringLiteral("lvFiles"));
  const auto click = [&AMain](const char *AName) { AMain.findChild<QToolButton *>(QLatin1String(AName))->click(); };
  const qsizetype mark = AMain.LogLines().size();
  list->clearSelection();
  list->selectRow(0);
  bool ok = ProcessEventsUntil([&] { return AMain.LogLines().mid(mark).contains(QStringLiteral("Pause")); }, 10000);
  ProcessEventsFor(500);
  const std::pair<int64_t, const char *> marks[] = {{3000000, "btnCutStart"}, {9000000, "btnCutEnd"}};
  for (const auto &[at, button] : marks) {
    AMain.VURadori().Seek(at, 0, false);
    ProcessEventsFor(800);
    click(button);
  }
  ProcessEventsFor(300);
  const TCutRange part = AMain.RowCut(0);
  if (part.Start == kTimeNotSet || part.End == kTimeNotSet) {
    std::printf("The part was not set.\n");
    ok = false;
  }
  ok = ScreenWithCaption(AMain).save(ADir + QStringLiteral("/cut.png")) && ok;
  AMain.SetRowCut(0, {});
  return ok;
}

// A copy of ASource's streams in ATarget (its container from the name), the
// video stream with a display matrix turning it by ARotation degrees
// clockwise, and with a SubRip stream of one cue over the first ASeconds
// when ACue is not empty: the portrait phone clip and the subtitled film of
// the screenshots.
bool CopyWithExtras(const QString &ASource, const QString &ATarget, int ARotation, const QString &ACue,
                    int ASeconds) {
  AVFormatContext *in = nullptr;
  if (AV.avformat_open_input(&in, ASource.toUtf8().constData(), nullptr, nullptr) < 0)
    return false;
  AVFormatContext *out = nullptr;
  bool ok = AV.avformat_find_stream_info(in, nullptr) >= 0 &&
            AV.avformat_alloc_output_context2(&out, nullptr, nullptr, ATarget.toUtf8().constData()) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
    AVStream *st = AV.avformat_new_stream(out, nullptr);
    ok = st && AV.avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) >= 0;
    if (!ok)
      break;
    st->codecpar->codec_tag = 0;
    st->time_base = in->streams[i]->time_base;
    if (ARotation && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      const double r = ARotation * M_PI / 180.0;
      const auto c = static_cast<int32_t>(std::lround(std::cos(r) * 65536));
      const auto n = static_cast<int32_t>(std::lround(std::sin(r) * 65536));
      const int32_t m[9] = {c, n, 0, -n, c, 0, 0, 0, 1 << 30};
      auto *sd = static_cast<AVPacketSideData *>(AV.av_mallocz(sizeof(AVPacketSideData)));
      sd->data = static_cast<uint8_t *>(AV.av_malloc(sizeof m));
      std::memcpy(sd->data, m, sizeof m);
      sd->size = sizeof m;
      sd->type = AV_PKT_DATA_DISPLAYMATRIX;
      st->side_data = sd;
      st->nb_side_data = 1;
    }
  }
  AVStream *subs = nullptr;
  if (ok && !ACue.isEmpty()) {
    subs = AV.avformat_new_stream(out, nullptr);
    subs->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    subs->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    subs->time_base = AVRational{1, 1000};
  }
  ok = ok && AV.avio_open(&out->pb, ATarget.toUtf8().constData(), AVIO_FLAG_WRITE) >= 0 &&
       AV.avformat_write_header(out, nullptr) >= 0;
  AVPacket *pkt = AV.av_packet_alloc();
  if (ok && subs) {
    const QByteArray text = ACue.toUtf8();
    ok = AV.av_new_packet(pkt, static_cast<int>(text.size())) >= 0;
    if (ok) {
      std::memcpy(pkt->data, text.constData(), static_cast<size_t>(text.size()));
      pkt->stream_index = subs->index;
      pkt->pts = pkt->dts = 0;
      pkt->duration = ASeconds * 1000;
      ok = AV.av_interleaved_write_frame(out, pkt) >= 0;
    }
  }
  while (ok && AV.av_read_frame(in, pkt) >= 0) {
    AV.av_packet_rescale_ts(pkt, in->streams[pkt->stream_index]->time_base,
                            out->streams[pkt->stream_index]->time_base);
    pkt->pos = -1;
    ok = AV.av_interleaved_write_frame(out, pkt) >= 0;
  }
  ok = ok && AV.av_write_trailer(out) >= 0;
  AV.av_packet_free(&pkt);
  if (out && out->pb)
    AV.avio_closep(&out->pb);
  if (out)
    AV.avformat_free_context(out);
  AV.avformat_close_input(&in);
  return ok;
}

// rotated.png: a portrait phone clip (stored lying down with a display
// matrix) in the panel, upright; subtitles-preview.png: a film with a
// Chinese SubRip cue, paused on its first picture with the cue drawn. Both
// rows are removed again.
bool SaveRotatedAndSubtitleScreenshots(TForm1 &AMain, const QString &ADir, TScreenshotDialogs &ADialogs) {
  auto *list = AMain.findChild<QTableWidget *>(QStringLiteral("lvFiles"));
  const int rows = list->rowCount();
  TOutputOptions output;
  InitOutputOptions(output);
  output.VideoCodec = "mpeg4";
  output.VideoBitrate = 1500000;
  output.AudioCodec = "mp2";
  const QString lying = MakeMedia(ADir, QStringLiteral("lying.avi"),
                                  QStringLiteral("testsrc2=size=360x640:rate=25:duration=6,transpose=cclock[out0];"
                                                 "sine=frequency=523:sample_rate=44100:duration=6[out1]"),
                                  output);
  const QString portrait = ADir + QStringLiteral("/竖屏手机.mp4");
  const QString film = ADir + QStringLiteral("/字幕电影.mkv");
  QFile::remove(portrait);
  QFile::remove(film);
  if (lying.isEmpty() || !CopyWithExtras(lying, portrait, 90, {}, 0) ||
      !CopyWithExtras(MakeClip(ADir, QStringLiteral("film.avi"), 6), film, 0,
                      QStringLiteral("海边的日落 · Sunset by the sea"), 6)) {
    std::printf("The rotated and subtitled clips could not be made.\n");
    return false;
  }
  const auto logged = [&AMain](qsizetype AFrom, const QString &ALine) {
    return AMain.LogLines().mid(AFrom).contains(ALine);
  };
  bool ok = true;
  const struct {
    QString File, Shot;
  } shots[] = {{portrait, QStringLiteral("/rotated.png")}, {film, QStringLiteral("/subtitles-preview.png")}};
  for (const auto &shot : shots) {
    ADialogs.Files = {shot.File};
    const qsizetype mark = AMain.LogLines().size();
    AMain.btnAddClick();
    ok = ProcessEventsUntil([&] { return logged(mark, QStringLiteral("Pause")); }, 10000) && ok;
    ProcessEventsFor(500);
    ok = ScreenWithCaption(AMain).save(ADir + shot.Shot) && ok;
    AMain.btnRemoveClick();
    ProcessEventsFor(300);
  }
  return ok && list->rowCount() == rows;
}

// subtitles.png: a film converted to MP4 with the SubRip file beside it
// burned in (as the "烧录字幕" list hands it to the job manager), then
// opened in the preview panel, paused on its first picture with the cue in
// it, and the film's own row selected again to show its choice. Both rows
// are removed again.
bool SaveBurnedSubtitleScreenshot(TForm1 &AMain, const QString &ADir, TScreenshotDialogs &ADialogs) {
  auto *list = AMain.findChild<QTableWidget *>(QStringLiteral("lvFiles"));
  auto *choice = AMain.findChild<QComboBox *>(QStringLiteral("cboBurnSubtitles"));
  const int rows = list->rowCount();
  const QString film = MakeClip(ADir, QStringLiteral("海边日落.avi"), 6);
  const QString side = ADir + QStringLiteral("/海边日落.srt");
  const QString burned = ADir + QStringLiteral("/海边日落_字幕.mp4");
  QFile cues(side);
  if (film.isEmpty() || !choice || !cues.open(QIODevice::WriteOnly)) {
    std::printf("The subtitled film could not be made.\n");
    return false;
  }
  cues.write("1\n00:00:00,000 --> 00:00:06,000\n海边的日落\nSunset by the sea\n\n");
  cues.close();
  QFile::remove(burned);
  TJobManager maker; // the libraries are loaded: the clip was made
  TOutputOptions output;
  InitOutputOptions(output);
  output.VideoCodec = "mpeg4";
  output.VideoBitrate = 1500000;
  output.AudioCodec = "aac";
  output.ExtOptions = "burn_subtitles=" + side.toStdString();
  const int32_t task = maker.AddTask(film.toStdString(), static_cast<TInputOptions *>(nullptr));
  if (task < 0 || !maker.SetOutputFile(task, burned.toStdString(), &output)) {
    std::printf("%s: %s\n", burned.toLocal8Bit().constData(), maker.LastErrMsg().c_str());
    return false;
  }
  maker.Start(0);
  const auto logged = [&AMain](qsizetype AFrom, const QString &ALine) {
    return AMain.LogLines().mid(AFrom).contains(ALine);
  };
  // The film with its choice, then the converted file in the panel.
  ADialogs.Files = {film};
  const qsizetype added = AMain.LogLines().size();
  AMain.btnAddClick();
  ProcessEventsUntil([&] { return logged(added, QStringLiteral("Pause")); }, 10000);
  choice->setCurrentIndex(choice->findText(QStringLiteral("海边日落.srt")));
  ADialogs.Files = {burned};
  const qsizetype mark = AMain.LogLines().size();
  AMain.btnAddClick();
  bool ok = ProcessEventsUntil([&] { return logged(mark, QStringLiteral("Pause")); }, 10000);
  // The paused picture reaches the panel a moment after the state does.
  ProcessEventsFor(2500);
  // The film's row selected shows its choice; the panel keeps the picture.
  list->blockSignals(true);
  list->selectRow(rows);
  list->blockSignals(false);
  AMain.FillSubtitleChoice();
  ProcessEventsFor(200);
  ok = ScreenWithCaption(AMain).save(ADir + QStringLiteral("/subtitles.png")) && ok;
  for (int i = 0; i < 2; ++i) {
    list->selectRow(list->rowCount() - 1);
    AMain.btnRemoveClick();
    ProcessEventsFor(300);
  }
  return ok && list->rowCount() == rows;
}

// The list with two clips added, shown in the main picture.
bool AddClips(TForm1 &AMain, const QString &ADir, TScreenshotDialogs &ADialogs) {
  ADialogs.Files = {MakeClip(ADir, QStringLiteral("海边.avi"), 12), MakeClip(ADir, QStringLiteral("city.avi"), 12)};
  if (ADialogs.Files.contains(QString())) {
    std::printf("The clips could not be made.\n");
    return false;
  }
  AMain.Button8Click();
  return AMain.findChild<QTableWidget *>(QStringLiteral("lvFiles"))->rowCount() == 2;
}

// converting.png with both rows under way, finished.png when both are done:
// the clips into H.264 1280*720 MP4, two at once.
bool SaveConversionScreenshots(TForm1 &AMain, const QString &ADir) {
  auto *categories = AMain.findChild<QComboBox *>(QStringLiteral("bsSkinOfficeComboBox2"));
  auto *formats = AMain.findChild<QComboBox *>(QStringLiteral("bsSkinOfficeComboBox1"));
  auto *list = AMain.findChild<QTableWidget *>(QStringLiteral("lvFiles"));
  if (list->rowCount() != 2)
    return false;
  // Each row takes the format chosen while it is selected.
  for (int row = 0; row < 2; ++row) {
    list->selectRow(row);
    categories->setCurrentIndex(7); // "高清视频"
    formats->setCurrentIndex(2);    // MP4 H.264 1280*720
  }
  list->clearSelection();
  // Both at once (the options window is a child of the main window).
  AMain.findChild<QComboBox *>(QStringLiteral("cboThreadCount"))->setCurrentText(QStringLiteral("2"));
  AMain.Vantro().SetProgressInterval(100);
  AMain.btnStartClick();
  const auto percent = [list](int ARow) { return list->item(ARow, 4)->text().chopped(1).toInt(); };
  const bool underWay = ProcessEventsUntil(
      [&] { return percent(0) >= 30 && percent(1) >= 20 && percent(0) < 100 && percent(1) < 100; }, 120000);
  bool ok = underWay && WithCaption(AMain).save(ADir + QStringLiteral("/converting.png"));
  const bool done = ProcessEventsUntil([&] { return AMain.Vantro().Terminated(); }, 300000);
  ProcessEventsFor(300);
  ok = done && WithCaption(AMain).save(ADir + QStringLiteral("/finished.png")) && ok;
  return ok;
}

// "--version" and "--help", answered before a display is needed; -1 for
// any other command line.
int AnswerInformationOptions(int argc, char **argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zelvora %s\n", ZV_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("Usage: zelvora [FILE | FOLDER]...\n"
                  "Opens the window of Zelvora视频转MP3格式转换器 and adds the files and the media files\n"
                  "directly inside the folders to its list. When the window is open already, it\n"
                  "takes them and comes to the front.\n"
                  "  --version   prints the version\n"
                  "  -h, --help  this text\n");
      return 0;
    }
  }
  return -1;
}

// combos.png: in each skin, the frame-rate list open over the window, side
// by side, so the current entry's colours can be judged in every skin.
bool SaveComboScreenshot(TForm1 &AMain, const QString &ADir) {
  auto *list = AMain.findChild<QComboBox *>(QStringLiteral("bsSkinComboBox9"));
  if (!list)
    return false;
  constexpr int columns = 4;
  std::vector<QPixmap> shots;
  for (int i = 0; i < SkinCount; ++i) {
    ApplySkin(i);
    ProcessEventsFor(150);
    list->showPopup();
    ProcessEventsFor(250);
    // The list and its open popup, with a little of the window around.
    QRect area(list->mapToGlobal(QPoint(0, 0)), list->size());
    if (QWidget *popup = list->view()->window(); popup->isVisible())
      area = area.united(popup->geometry());
    area = area.adjusted(-90, -40, 20, 20).intersected(AMain.screen()->geometry());
    shots.push_back(AMain.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()));
    list->hidePopup();
  }
  ApplySkin(AMain.SkinIndex());
  int cellWidth = 0, cellHeight = 0;
  for (const QPixmap &shot : shots) {
    cellWidth = std::max(cellWidth, shot.width());
    cellHeight = std::max(cellHeight, shot.height());
  }
  const int rows = (SkinCount + columns - 1) / columns;
  QPixmap sheet(8 + columns * (cellWidth + 8), 8 + rows * (cellHeight + 28));
  sheet.fill(QColor(90, 90, 96));
  QPainter p(&sheet);
  for (int i = 0; i < SkinCount; ++i) {
    const QPoint at(8 + (i % columns) * (cellWidth + 8), 8 + (i / columns) * (cellHeight + 28));
    p.setPen(Qt::white);
    p.drawText(QRect(at, QSize(cellWidth, 18)), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1  %2").arg(i).arg(SkinName(i)));
    p.drawPixmap(at + QPoint(0, 20), shots[static_cast<size_t>(i)]);
  }
  p.end();
  return sheet.save(ADir + QStringLiteral("/combos.png"));
}

// drop.png: the list emptied, then a folder of episodes (with a text file
// the add refuses) and a loose clip dropped on it, as the window shows it.
bool SaveDropScreenshot(TForm1 &AMain, const QString &ADir) {
  const QString folder = ADir + QStringLiteral("/剧集");
  QDir().mkpath(folder);
  for (const char *name : {"第10集.avi", "第2集.avi", "第1集.avi"})
    if (MakeClip(folder, QString::fromUtf8(name), 2).isEmpty())
      return false;
  QFile notes(folder + QStringLiteral("/说明.txt"));
  if (notes.open(QIODevice::WriteOnly))
    notes.write("not a video\n");
  notes.close();
  const QString loose = MakeClip(ADir, QStringLiteral("片头.avi"), 2);
  AMain.btnClearClick();
  AMain.AddDropped({folder, loose});
  ProcessEventsFor(500);
  auto *list = AMain.findChild<QTableWidget *>(QStringLiteral("lvFiles"));
  const bool ok = WithCaption(AMain).save(ADir + QStringLiteral("/drop.png"));
  return ok && list->rowCount() == 4;
}

} // namespace

int main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  KeepLargeBlocksOffTheHeap();
  if (const int answered = AnswerInformationOptions(argc, argv); answered >= 0)
    return answered;
  SetMainThread();
  QApplication app(argc, argv);
  QApplication::setApplicationName(ProductTitle);
  QApplication::setDesktopFileName(QStringLiteral("example.zelvora.Zelvora"));
  QApplication::setWindowIcon(ApplicationIcon());
  InstallQtChineseTexts();
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Sans Serif")});
  font.setPixelSize(12);
  QApplication::setFont(font);
  InstallQtMainThreadAdapter();
  InstallQtPreviewWindows();

  QString screenshotDir;
  const QStringList args = QApplication::arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--screenshot-dir"));
  if (at >= 0 && at + 1 < args.size())
    screenshotDir = QDir(args[at + 1]).absolutePath();

  // An installed program finds its sounds and help under share/zelvora.
  const QString appDir = QString::fromStdString(ProgramDataFolder(ExecutableDir()));
  QString settingsPath = SettingsFilePathFor(QString::fromStdString(ExecutableDir()));
  if (!screenshotDir.isEmpty()) {
    QDir().mkpath(screenshotDir);
    settingsPath = screenshotDir + QStringLiteral("/option.ini");
    // The virtual X server comes without a sound device; the preview's
    // player then plays into SDL's silent driver.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
      qputenv("SDL_AUDIODRIVER", "dummy");
  }

  // Before anything is converted: the open-file limit, and what a killed
  // run left under temporary names.
  StartRun(settingsPath.toStdString());

  // "Open with": the window already running on these settings takes the
  // paths, and this program ends.
  const QStringList opened = CommandLinePaths(args.mid(1), {QStringLiteral("--screenshot-dir")});
  TSingleWindow singleWindow(settingsPath);
  if (screenshotDir.isEmpty() && !args.contains(QStringLiteral("--startup-time"))) {
    const TWindowClaim claim = singleWindow.Claim(opened);
    if (claim == wcHandedOver)
      return 0;
    if (claim == wcNoAnswer) {
      std::fprintf(stderr, "zelvora: the window that is already open does not answer\n");
      return 1;
    }
  }

  // A signal to end ends the work as closing does, settings saved. Installed
  // before the windows exist, so a signal during start-up (the settings file
  // already written, the window not yet shown) still ends the program
  // cleanly: it is delivered once the event loop runs.
  TApplicationWindows *shown = nullptr;
  TQuitSignals quitSignals([&shown](int) {
    if (shown)
      shown->Form1->QuitOnSignal();
    // Windows of their own (a previewer, a countdown) must not keep it alive.
    QApplication::quit();
  });
  TApplicationWindows windows = CreateApplicationWindows(settingsPath, appDir);
  shown = &windows;
  // The file list adds through the window's own job manager.
  TJobFileAdder adder(windows.Form1->Vantro(), DefaultLibraryPath());
  windows.Form1->SetFileAdder(&adder);
  TFirstPaintReport firstPaint(windows.Form1.get());
  if (args.contains(QStringLiteral("--startup-time")))
    app.installEventFilter(&firstPaint);
  windows.Form1->show();
  singleWindow.SetReceiver([&windows](const QStringList &APaths) {
    BringToFront(*windows.Form1);
    AddOpenedPaths(*windows.Form1, APaths);
  });
  if (!opened.isEmpty())
    QTimer::singleShot(0, windows.Form1.get(), [&windows, &opened] { AddOpenedPaths(*windows.Form1, opened); });

  if (!screenshotDir.isEmpty()) {
    int result = 0;
    TScreenshotDialogs dialogs;
    SetDialogs(&dialogs);
    QTimer::singleShot(500, [&] {
      bool ok = AddClips(*windows.Form1, screenshotDir, dialogs);
      ok = SaveScreenshots(windows, screenshotDir) && ok;
      ok = SavePreviewScreenshot(dialogs.Files.value(0), screenshotDir) && ok;
      ok = SavePreviewPanelScreenshots(*windows.Form1, screenshotDir, dialogs) && ok;
      ok = SaveCutScreenshot(*windows.Form1, screenshotDir) && ok; // cut and join
      ok = SaveRotatedAndSubtitleScreenshots(*windows.Form1, screenshotDir, dialogs) && ok;
      ok = SaveBurnedSubtitleScreenshot(*windows.Form1, screenshotDir, dialogs) && ok;
      ok = SaveConversionScreenshots(*windows.Form1, screenshotDir) && ok;
      ok = SaveComboScreenshot(*windows.Form1, screenshotDir) && ok;
      ok = SaveDropScreenshot(*windows.Form1, screenshotDir) && ok;
      result = ok ? 0 : 1;
      std::printf("Screenshots in %s\n", screenshotDir.toLocal8Bit().constData());
      QApplication::quit();
    });
    app.exec();
    SetDialogs(nullptr);
    return result;
  }
  // A list a killed run left is offered once the window shows.
  QTimer::singleShot(0, windows.Form1.get(), [&windows] { windows.Form1->OfferListRestore(); });
  const int result = app.exec();
  EndRun();
  return result;
}
