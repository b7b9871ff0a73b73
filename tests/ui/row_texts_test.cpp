// The plain pieces under the windows: row texts, the output record a row is
// added with, the dialogs' filters, folder listing, the main-thread adapter.
#include "platform/main_thread.h"
#include "ui/dialogs.h"
#include "frontend/file_names.h"
#include "frontend/open_filters.h"
#include "frontend/output_record.h"
#include "frontend/row_texts.h"
#include "tests/ui/ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <thread>

namespace {

// SecToDate writes hours, minutes and seconds as two digits each, and puts a day count in front
// only from 86400 seconds on, so the hours stay below 24. For example, 11*86400 + 2*3600 + 3*60 +
// 4 is 11 days and 7384 seconds, which gives "11天 02:03:04".
TEST(RowTexts, DurationsShowDaysFromADayOn) {
  const struct {
    int64_t Sec;
    const char *Text;
  } cases[] = {{0, "00:00:00"},
               {59, "00:00:59"},
               {61, "00:01:01"},
               {3600 * 23 + 59 * 60 + 59, "23:59:59"},
               {86400, "1天 00:00:00"},
               {25 * 3600, "1天 01:00:00"},
               {48 * 3600 + 5, "2天 00:00:05"},
               {11 * 86400 + 2 * 3600 + 3 * 60 + 4, "11天 02:03:04"}};
  for (const auto &c : cases)
    EXPECT_EQ(SecToDate(c.Sec), c.Text) << c.Sec;
}

// SizeText divides the byte count by 1024*1024, rounds to hundredths and drops trailing zeros. For
// example, MiB*7/10 + MiB/10 is 734003 + 104857 = 838860 bytes, about 0.79999, which rounds to
// 0.80 and is shown as "0.8MB".
TEST(RowTexts, SizesInMebibytesShortestWithHalfToEven) {
  constexpr int64_t MiB = 1024 * 1024;
  const struct {
    int64_t Bytes;
    const char *Text;
  } cases[] = {
      {0, "0MB"},
      {5 * MiB, "5MB"},
      {5 * MiB + MiB / 2, "5.5MB"},
      {12 * MiB + MiB * 35 / 100 + 1, "12.35MB"},
      {MiB / 100 * 1 + 1, "0.01MB"},
      // Exactly half a hundredth goes to the even neighbour: 12.5 → 12, 37.5 → 38 hundredths.
      {MiB / 8, "0.12MB"},
      {MiB * 3 / 8, "0.38MB"},
      {MiB * 7 / 10 + MiB / 10, "0.8MB"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SizeText(c.Bytes), c.Text) << c.Bytes;
}

// Initialising before filling gives every field its default first, so any field the profile leaves
// empty or marks keeps that default instead of an unset value.
TOutputOptions Filled(const TCurrentProfile &AProfile) {
  TOutputOptions record;
  InitOutputOptions(record);
  FillOutputOptions(record, AProfile);
  return record;
}

TEST(OutputRecord, ProfileFieldsLeaveDefaultsWhereTheyAreEmptyOrMarkers) {
  TCurrentProfile mp3; // the MP3 profile after the default presets
  mp3.Video_AudioCodec = "libmp3lame";
  mp3.Video_AudioChannels = "2";
  mp3.Video_AudioSampleRate = "44100";
  mp3.Video_AudioBitrate = 128000;
  mp3.Video_VideoBitrate = BitrateNotGiven;
  mp3.Video_DisableVideo = true;
  // This profile sets no video codec and no volume, so the record keeps an empty codec and the
  // default volume of 256.
  const TOutputOptions r = Filled(mp3);
  EXPECT_EQ(r.VideoCodec, "");
  EXPECT_EQ(r.AudioCodec, "libmp3lame");
  EXPECT_EQ(r.AudioChannels, 2);
  EXPECT_EQ(r.AudioSampleRate, 44100);
  EXPECT_EQ(r.AudioBitrate, 128000);
  EXPECT_EQ(r.VideoBitrate, -1); // -1000 leaves the default
  EXPECT_EQ(r.AudioVolume, 256);
  EXPECT_TRUE(r.DisableVideo);
  // The fourteen row texts are empty where the record kept a default, except for one column that
  // shows -1. The numbers the profile gave appear as digits, and the set flag appears as "True".
  const std::array<std::string, 14> columns = {"", "libmp3lame", "2", "", "", "", "-1", "", "128000", "44100", "",
                                               "True", "", ""};
  EXPECT_EQ(RowOptionTexts(r, mp3), columns);

  TCurrentProfile dvd;
  dvd.Video_VideoCodec = "libx264";
  dvd.Video_AudioCodec = "AUTO";
  dvd.Video_AudioSampleRate = "AUTO";
  dvd.Video_AudioBitrate = -2000;
  dvd.Video_VideoTag = "XVID";
  dvd.Video_TargetType = "dvd";
  dvd.Video_NormType = "NTSC";
  dvd.Video_AudioVolume = "100";
  // The "AUTO" markers and the negative audio bitrate act like empty fields, leaving an empty
  // codec and -1. The target and norm strings become enum values.
  const TOutputOptions d = Filled(dvd);
  EXPECT_EQ(d.VideoCodec, "libx264");
  // Giving a video codec also fills in a preset named after it with "-default" appended.
  EXPECT_EQ(d.VideoPreset, "libx264-default");
  EXPECT_EQ(d.AudioCodec, "");
  EXPECT_EQ(d.AudioSampleRate, -1);
  EXPECT_EQ(d.AudioBitrate, -1);
  EXPECT_EQ(d.VideoTag, "XVID");
  EXPECT_EQ(d.TargetType, ttDVD);
  EXPECT_EQ(d.NormType, ntNTSC);
  EXPECT_EQ(d.AudioVolume, 100);

  const struct {
    const char *Target, *Norm;
    TOptionTargetType ExpectedTarget;
    TOptionNormType ExpectedNorm;
  } kinds[] = {{"vcd", "PAL", ttVCD, ntPAL}, {"svcd", "", ttSVCD, ntAuto}, {"film", "SECAM", ttIgnore, ntAuto},
               {"", "", ttIgnore, ntAuto}};
  for (const auto &k : kinds) {
    TCurrentProfile p;
    p.Video_TargetType = k.Target;
    p.Video_NormType = k.Norm;
    const TOutputOptions o = Filled(p);
    EXPECT_EQ(o.TargetType, k.ExpectedTarget) << k.Target;
    EXPECT_EQ(o.NormType, k.ExpectedNorm) << k.Norm;
  }
}

// OpenDialogFilter returns description and pattern pairs, each followed by a pipe, so the string
// ends with one. Its 42 pairs therefore give 84 pipes.
TEST(OpenFilters, ProductFilterTextAndItsQtForm) {
  const QString filter = OpenDialogFilter();
  EXPECT_TRUE(filter.startsWith(QStringLiteral("所有文件格式 (*.*)|*.*|支持的视频/音频文件格式|*.AVI;*.ASF;")));
  // The two halves of the media pattern list meet without a separator of their own.
  EXPECT_TRUE(filter.contains(QStringLiteral("*.CDA;*.SWF;*.FLAC;*.M4A;")));
  EXPECT_TRUE(filter.contains(QStringLiteral("|Flac无损压缩音频格式\u3000(*.flac)|*.flac|")));
  EXPECT_TRUE(filter.endsWith(QStringLiteral("|AIFF音频编码格式(*.aif; *.aiff)|*.aif; *.aiff|")));
  EXPECT_EQ(filter.count('|'), 2 * 42);

  // QtNameFilters turns each pair into one Qt filter, so there are as many filters as pairs. Each
  // filter is the description up to its own bracket, one plain space, and the patterns separated
  // by spaces. The catch-all "*.*" becomes "*", "(*.aif; *.aiff)" becomes "(*.aif *.aiff)", and
  // the full-width space before the Flac bracket becomes a plain one.
  const QStringList qt = QtNameFilters(filter);
  ASSERT_EQ(qt.size(), 42);
  EXPECT_EQ(qt[0], QStringLiteral("所有文件格式 (*)"));
  EXPECT_EQ(qt[4], QStringLiteral("AVI文件 (*.avi)"));
  EXPECT_EQ(qt[5], QStringLiteral("Real视频文件格式 (*.rm *.rmvb)"));
  EXPECT_EQ(qt[26], QStringLiteral("微软数字视频格式 (*.dvr-ms)"));
  EXPECT_EQ(qt[37], QStringLiteral("Flac无损压缩音频格式 (*.flac)"));
  EXPECT_EQ(qt[41], QStringLiteral("AIFF音频编码格式 (*.aif *.aiff)"));
}

// GetFilenames returns full paths of the files directly in the folder, hidden ones included. The
// subfolder and its contents are left out.
TEST(FileNames, EveryPlainEntryInNaturalNameOrder) {
  TTempHome temp;
  const QString folder = temp.Root() + QStringLiteral("/media");
  // Enough names that the file system's own order is not this one.
  for (const char *name : {"f10.avi", "f2.avi", "F1.avi", ".hidden.mp3", "noext", "视频.mkv", "f091.avi", "f66.avi",
                           "f094.avi"})
    temp.MakeFile(QStringLiteral("media/") + QString::fromUtf8(name));
  temp.MakeFile(QStringLiteral("media/sub/inner.avi"));

  // In natural order ".hidden.mp3" sorts first, "F1" comes before "f2" regardless of case, and 10,
  // 66, 091 and 094 sort by value. The non-ASCII name comes last.
  std::vector<std::string> expected;
  for (const char *name : {".hidden.mp3", "F1.avi", "f2.avi", "f10.avi", "f66.avi", "f091.avi", "f094.avi", "noext",
                           "视频.mkv"})
    expected.push_back(folder.toStdString() + "/" + name);
  EXPECT_EQ(GetFilenames(folder.toStdString()), expected);
  // A trailing slash yields the same paths with no doubled separator, and a folder that does not
  // exist yields an empty list.
  EXPECT_EQ(GetFilenames(folder.toStdString() + "/"), expected);
  EXPECT_TRUE(GetFilenames(folder.toStdString() + "/missing").empty());
}

TEST(FileNames, NaturalOrder) {
  struct TCase {
    const char *A, *B;
    bool Less;
  };
  // Digit runs compare by value, so "f2" is less than "f10". When the values are equal, the run
  // with more leading zeros sorts first, so "x007" is less than "x7". Letters compare without
  // case, a string sorts before a longer string it starts, and a string is never less than itself.
  const TCase cases[] = {
      {"f2", "f10", true},       {"f10", "f2", false},     {"a", "B", true},         {"B", "a", false},
      {"x007", "x7", true},      {"x7", "x007", false},    {"x7", "x7", false},      {"ep1b", "ep1c", true},
      {"ep9.mp4", "ep10.mp4", true}, {"a", "a1", true},   {"track 2", "track 10", true},
      {"99999999999999999999998", "99999999999999999999999", true}, // longer than any integer type
  };
  for (const TCase &c : cases)
    EXPECT_EQ(NaturalLess(c.A, c.B), c.Less) << c.A << " < " << c.B;
}

TEST(MainThreadAdapter, WorkerCallsRunInTheEventLoopAndPumpingProcessesEvents) {
  std::atomic<bool> ranOnMain{false};
  // The worker thread hands the lambda to the main thread, and the flag records whether the lambda
  // ran there.
  std::thread worker([&] { RunOnMainThread([&] { ranOnMain = IsMainThread(); }); });
  QEventLoop loop;
  // The single-shot timer ends the loop after five seconds if the call never arrives, so a failure
  // shows up in the final expectation instead of hanging the test.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (ranOnMain)
      loop.quit();
  });
  // The loop polls the flag every 5 ms and quits as soon as the call has run on the main thread.
  poll.start(5);
  loop.exec();
  // The worker is joined only after the loop, so the main thread was free to run the posted call
  // while the worker waited.
  worker.join();
  EXPECT_TRUE(ranOnMain);

  // A wait outside the loop pumps: posted window events are processed too.
  bool posted = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { posted = true; }, Qt::QueuedConnection);
  PumpMainThread();
  EXPECT_TRUE(posted);
}

} // namespace
