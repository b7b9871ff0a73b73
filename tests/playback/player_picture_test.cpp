// What the preview shows: the right picture after opening, seeking and the
// end, upright, in time with a late sound, with text subtitles, and
// snapshots at the picture's display shape. The clips carry their picture
// number in their top rows (clip_fixtures.h), so a test reads what is shown.
#include "platform/main_thread.h"
#include "playback/custom_player.h"
#include "tests/playback/clip_fixtures.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr int64_t kSecond = 1000000;

bool WaitFor(const std::function<bool()> &APred, double ASeconds) {
  const auto start = steady_clock::now();
  while (!APred()) {
    if (duration<double>(steady_clock::now() - start).count() > ASeconds)
      return false;
    PumpMainThread();
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

void Pump(double ASeconds) { WaitFor([] { return false; }, ASeconds); }

double Luma(const TBitmap &ABmp, int AX, int AY) {
  const uint8_t *p = ABmp.ScanLine(AY) + static_cast<ptrdiff_t>(AX) * 3;
  return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
}

// The picture number the counted clips carry; -1 when the code is unreadable.
int PictureNumber(const TBitmap &ABmp) {
  if (ABmp.Width() < 16 || ABmp.Height() < 16)
    return -1;
  int n = 0;
  const int y = ABmp.Height() / 16;
  for (int bit = 0; bit < 8; ++bit) {
    const double l = Luma(ABmp, (2 * bit + 1) * ABmp.Width() / 16, y);
    if (l > 170)
      n |= 1 << bit;
    else if (l > 85)
      return -1;
  }
  return n & 128 ? n & 127 : -1;
}

// Waits until a picture is on screen (CurrentFrame is black before).
bool WaitShown(RIVEvidir &APlayer) {
  return WaitFor(
      [&] {
        int64_t pts = -1;
        APlayer.CurrentFrame(pts);
        return APlayer.PlayState() == psPause && pts >= 0;
      },
      5);
}

// The number of the picture on screen once it has settled.
int ShownNumber(RIVEvidir &APlayer) {
  Pump(0.15);
  return PictureNumber(APlayer.CurrentFrame());
}

const int kRate = 25;
std::string Counted(const std::string &AName, const std::string &ACodec, int AGop = 12) {
  return Clip({.Name = AName, .Video = CountedSource(160, 120, kRate, 4), .VideoCodec = ACodec, .Gop = AGop});
}

class PlayerPictureTest : public ::testing::Test {
protected:
  void SetUp() override {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_PLAYER | LIBS_CONVERT)) << FFLoader().LastErrMsg();
    Dir = fs::temp_directory_path() / ("zv-picture-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", (Dir / "audio.raw").c_str(), 1);
  }
  void TearDown() override {
    WaitFor([] { return TCustomPlayer::RunningReadThreads() == 0; }, 5);
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  fs::path Dir;
};

} // namespace

// Opening paused shows the file's first picture; seeks land on the picture
// at their target, in files whose key pictures are far apart too.
TEST_F(PlayerPictureTest, OpensOnTheFirstPictureAndSeeksExactly) {
  const struct {
    const char *Name;
    std::string File;
  } cases[] = {
      {"mp4", Counted("counted.mp4", "mpeg4")},
      {"h264 mp4 with b-pictures", Counted("counted_h264.mp4", "libx264", 50)},
      {"mkv", Counted("counted.mkv", "mpeg4")},
      {"transport stream", Counted("counted.ts", "mpeg2video")},
      {"one key picture", Counted("counted_onekey.mkv", "mpeg4", 1000)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    RIVEvidir player;
    ASSERT_TRUE(player.Open(c.File, 0, true)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(player));
    EXPECT_EQ(ShownNumber(player), 0);
    EXPECT_EQ(player.CurrentPTS(), 0);
    for (const double share : {0.25, 0.5, 0.75}) {
      SCOPED_TRACE(share);
      const int64_t target = std::llround(4 * kSecond * share);
      player.Seek(target, 0, true);
      ASSERT_TRUE(WaitFor([&] { return !player.Seeking(); }, 5));
      const int want = static_cast<int>(target * kRate / kSecond);
      EXPECT_NEAR(ShownNumber(player), want, 1);
      EXPECT_NEAR(static_cast<double>(player.CurrentPTS()), static_cast<double>(target), 40000.0);
    }
    player.Stop(true);
  }
}

// The end rests on the first picture at position 0, as the panel asks
// (paused, then an exact seek to 0).
TEST_F(PlayerPictureTest, AFinishedFileRestsOnItsFirstPicture) {
  const std::string file = Clip({.Name = "counted_2s.mp4",
                                 .Video = CountedSource(160, 120, kRate, 2),
                                 .VideoCodec = "mpeg4",
                                 .Audio = "sine=frequency=440:duration=2",
                                 .AudioCodec = "aac"});
  RIVEvidir player;
  std::vector<int64_t> positions;
  bool ended = false;
  player.SetOnPosition([&](TObject *, int64_t APTS) { positions.push_back(APTS); });
  player.SetOnState([&](TObject *, TPlayState AState) {
    if (AState != psEnd)
      return;
    ended = true;
    player.Pause();
    player.Seek(int64_t{0}, 0, false);
  });
  ASSERT_TRUE(player.Open(file)) << player.LastErrMsg();
  ASSERT_TRUE(WaitFor([&] { return ended; }, 8));
  ASSERT_TRUE(WaitFor([&] { return !positions.empty() && positions.back() == 0; }, 3))
      << (positions.empty() ? -1 : positions.back());
  EXPECT_TRUE(player.Paused());
  EXPECT_EQ(ShownNumber(player), 0);
  EXPECT_EQ(player.CurrentPTS(), 0);
  player.Stop(true);
}

// A phone's portrait clip is stored lying down with a matrix that turns it:
// the white bar on the stored picture's left is the top of what is shown.
TEST_F(PlayerPictureTest, APortraitClipIsShownUpright) {
  const std::string file = Clip({.Name = "portrait_bar_black.mp4",
                                 .Video = "color=c=black:size=160x120:rate=25:duration=1,"
                                          "drawbox=x=0:y=0:w=16:h=ih:color=white:t=fill",
                                 .VideoCodec = "mpeg4",
                                 .Rotation = 90});
  RIVEvidir player;
  int32_t frameW = 0, frameH = 0;
  player.SetOnFileOpen([&](TObject *, int64_t, int32_t AW, int32_t AH, int32_t &, int32_t &) {
    frameW = AW;
    frameH = AH;
  });
  ASSERT_TRUE(player.Open(file, 0, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitShown(player));
  EXPECT_EQ(frameW, 120);
  EXPECT_EQ(frameH, 160);
  for (const TBitmap *shown : {&player.CurrentFrame(), &player.SnapshotFrame()}) {
    ASSERT_EQ(shown->Width(), 120);
    ASSERT_EQ(shown->Height(), 160);
    double top = 0, bottom = 0;
    for (int x = 0; x < 120; ++x) {
      top += Luma(*shown, x, 5) / 120;
      bottom += Luma(*shown, x, 150) / 120;
    }
    EXPECT_GT(top, 230);
    EXPECT_LT(bottom, 40);
  }
  player.Stop(true);
}

// The sound starts two seconds after the pictures: the pictures play from
// the start at their pace, with silence until the sound comes.
TEST_F(PlayerPictureTest, ALateSoundIsPrecededBySilence) {
  const std::string file = Clip({.Name = "player_late_sound.mkv",
                                 .Video = CountedSource(160, 120, kRate, 4),
                                 .VideoCodec = "mpeg4",
                                 .Audio = "sine=frequency=440:duration=2",
                                 .AudioCodec = "pcm_s16le",
                                 .AudioDelay = 2});
  RIVEvidir player;
  ASSERT_TRUE(player.Open(file)) << player.LastErrMsg();
  const auto start = steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return player.CurrentPTS() > 0; }, 3));
  Pump(1.0 - duration<double>(steady_clock::now() - start).count());
  const int shown = PictureNumber(player.CurrentFrame());
  EXPECT_GE(shown, 15) << "pictures wait";
  EXPECT_LE(shown, 35) << "pictures jump ahead to the sound";
  Pump(2.5);
  player.Stop(true);

  // What the device played: silence, then the tone about two seconds in.
  std::ifstream in(Dir / "audio.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  size_t first = samples.size();
  for (size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > 1000) {
      first = i;
      break;
    }
  ASSERT_LT(first, samples.size()) << "no tone heard";
  EXPECT_NEAR(static_cast<double>(first) / (2 * 48000), 2.0, 0.35);
}

// A slide show of one picture a second: each slide comes with its second of
// sound, and the position moves smoothly in between.
TEST_F(PlayerPictureTest, ASlideShowKeepsTimeWithItsSound) {
  const std::string file = Clip({.Name = "slides.mkv",
                                 .Video = CountedSource(160, 120, 1, 4),
                                 .VideoCodec = "mpeg4",
                                 .Audio = "sine=frequency=440:duration=4",
                                 .AudioCodec = "pcm_s16le"});
  RIVEvidir player;
  std::vector<int64_t> positions;
  player.SetOnPosition([&](TObject *, int64_t APTS) { positions.push_back(APTS); });
  ASSERT_TRUE(player.Open(file)) << player.LastErrMsg();
  int late = 0, samples = 0;
  int run = 0, longestRun = 0; // samples in a row at one position
  int64_t last = -1;
  const auto start = steady_clock::now();
  while (duration<double>(steady_clock::now() - start).count() < 3.5) {
    Pump(0.05);
    int64_t shownAt = -1;
    const int shown = PictureNumber(player.CurrentFrame(shownAt));
    const int64_t position = player.CurrentPTS();
    if (shown < 0 || position < 0)
      continue;
    ++samples;
    run = position == last ? run + 1 : 0;
    longestRun = std::max(longestRun, run);
    last = position;
    // The slide of the position, give or take the moment of a change.
    const int64_t within = position % kSecond;
    if (within > 150000 && within < 850000 && shown != position / kSecond)
      ++late;
  }
  player.Stop(true);
  EXPECT_GT(samples, 40);
  // A busy machine may show a slide a little late now and then.
  EXPECT_LE(late, samples / 5) << "slides shown away from their second";
  EXPECT_LE(longestRun, 4) << "the position stands while a slide is shown";
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  EXPECT_GT(positions.size(), 30u) << "the position moves in steps";
}

// Text subtitles are drawn onto the picture while their cue lasts.
TEST_F(PlayerPictureTest, TextSubtitlesAreDrawnWhileTheirCueLasts) {
  const std::string file = Clip({.Name = "subtitled.mkv",
                                 .Video = "color=c=0x406080:size=320x240:rate=25:duration=3",
                                 .VideoCodec = "mpeg4",
                                 .Subtitles = {{1.0, 2.0, "中文字幕测试"}}});
  RIVEvidir player;
  ASSERT_TRUE(player.Open(file, 0, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitShown(player));
  // Pixels far from the background's colour.
  auto marked = [&](int64_t APTS) {
    player.Seek(APTS, 0, true);
    WaitFor([&] { return !player.Seeking(); }, 5);
    Pump(0.2);
    const TBitmap &bmp = player.CurrentFrame();
    const TBitmap *ref = &bmp;
    int count = 0;
    const double background = Luma(*ref, 4, 4);
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x)
        count += std::fabs(Luma(bmp, x, y) - background) > 60;
    return count;
  };
  EXPECT_GT(marked(1500000), 200) << "the cue's text";
  EXPECT_LT(marked(2500000), 20) << "after the cue";
  EXPECT_LT(marked(500000), 20) << "before the cue";
  player.Stop(true);
}

// Snapshots have the picture's display shape: anamorphic pixels made
// square, an odd size kept, and no black row or column at the edge.
TEST_F(PlayerPictureTest, SnapshotsHaveTheDisplayShape) {
  const struct {
    const char *Name;
    TClipSpec Wanted;
    int Width, Height;
  } cases[] = {
      {"anamorphic 16:11",
       {.Name = "anamorphic.mkv", .Video = "color=c=0x808080:size=176x144:rate=25:duration=1,setsar=16/11",
        .VideoCodec = "mpeg4"},
       256, 144},
      {"odd size",
       {.Name = "odd321x241.mkv", .Video = "color=c=0x808080:size=320x240:rate=25:duration=1,scale=321:241",
        .VideoCodec = "ffv1"},
       321, 241},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    RIVEvidir player;
    ASSERT_TRUE(player.Open(Clip(c.Wanted), 0, true)) << player.LastErrMsg();
    ASSERT_TRUE(WaitShown(player));
    const TBitmap &snap = player.SnapshotFrame();
    ASSERT_EQ(snap.Width(), c.Width);
    ASSERT_EQ(snap.Height(), c.Height);
    for (int x = 0; x < snap.Width(); ++x)
      EXPECT_NEAR(Luma(snap, x, snap.Height() - 1), 128, 12) << "last row at " << x;
    for (int y = 0; y < snap.Height(); ++y)
      EXPECT_NEAR(Luma(snap, snap.Width() - 1, y), 128, 12) << "last column at " << y;
    player.Stop(true);
  }
}
