// Even loudness: songs of different levels come out at the target loudness
// with their true peaks under the ceiling, measured on the written files by
// the libraries' own EBU R128 meter; no sample is lost to the limiter's
// look-ahead; pass 1 pauses and stops like the loop.
#include "engine/loudness.h"
#include "platform/main_thread.h"
#include "tests/engine/conversion_support.h"
#include "tests/support/fixtures.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The two songs, 12 dB apart, as WAV; with a picture too as MP4.
std::string Song(bool ALoud) { return MusicWav(ALoud ? "loud" : "quiet", ALoud ? 0 : -12); }
std::string Clip(bool ALoud) {
  return MusicWav(ALoud ? "loud_clip" : "quiet_clip", ALoud ? 0 : -12, 24.0, "testsrc=size=160x120:rate=25:duration=24",
                  "mp4");
}

using LoudnessMeter = EngineTest;

// The test's own meter against the figures EBU Tech 3341 gives for a 997 Hz
// sine on both channels: its loudness in LUFS is its level in dBFS.
TEST_F(LoudnessMeter, ReadsASineAtItsLevel) {
  for (const double level : {-23.0, -6.0}) {
    const std::string amplitude = std::to_string(std::pow(10.0, level / 20.0));
    const std::string sine = amplitude + "*sin(2*PI*997*t)";
    const std::string path = Fixture({"loudness_sine_" + std::to_string(static_cast<int>(-level)) + ".wav", "",
                                      "aevalsrc=exprs='" + sine + "|" + sine + "':s=48000:d=10", "", "pcm_s16le"});
    const TLoudnessFacts m = LoudnessFacts(path);
    ASSERT_TRUE(m.Measured) << path;
    EXPECT_NEAR(m.Integrated, level, 0.1);
    EXPECT_NEAR(m.TruePeak, level, 0.1);
  }
}

TEST(LoudnessPlan, GainAndLimiter) {
  struct TCase {
    TLoudnessReading Reading;
    bool Apply, Limit;
    double Gain;
  };
  const TCase cases[] = {
      {{true, -26.0, -13.0}, true, false, 10.0}, // quiet with room for the gain
      {{true, -10.0, -0.1}, true, false, -6.0},  // loud: turned down, peaks fall with it
      {{true, -26.0, -4.0}, true, true, 10.0},   // peaks would pass the ceiling
      {{true, -75.0, -60.0}, false, false, 0.0}, // silence to the meter: nothing to bring up
      {{false, -20.0, -3.0}, false, false, 0.0}, // not measured
  };
  for (const TCase &c : cases) {
    const TLoudnessGain g = PlanLoudnessGain(c.Reading, -16.0, CodecPeakMargin(AV_CODEC_ID_MP3));
    EXPECT_EQ(g.Apply, c.Apply) << c.Reading.Integrated;
    EXPECT_EQ(g.Limit, c.Limit) << c.Reading.Integrated;
    if (c.Apply) {
      EXPECT_NEAR(g.GainDB, c.Gain, 1e-9);
    }
    if (c.Limit) {
      EXPECT_LT(g.LimitDB, kLoudnessCeiling);
    }
  }
}

using LoudnessOption = EngineTest;

TEST_F(LoudnessOption, TakesLUFSInASaneRange) {
  const std::pair<const char *, double> good[] = {{"-16", -16}, {"-70", -70}, {"-5", -5}, {"-23.5", -23.5},
                                                  {"0", 0},     {"off", 0},   {"", 0}};
  for (const auto &[text, value] : good) {
    EXPECT_NO_THROW(Engine->SetOption("loudness", text)) << text;
    EXPECT_EQ(Engine->Loudness(), value) << text;
  }
  for (const char *text : {"-71", "-4", "16", "abc", "-16LUFS"}) {
    try {
      Engine->SetOption("loudness", text);
      ADD_FAILURE() << text << " was taken";
    } catch (const FFmpegException &e) {
      EXPECT_EQ(e.Message(), "Invalid loudness target " + std::string(text) + ": give LUFS from -70 to -5") << text;
    }
  }
}

struct TSongCase {
  const char *Name;
  const char *Output;
  bool Video;
  const char *AudioCodec;
  std::string Limit; // the limiter's sample-peak limit for the encoder
};

class LoudnessConversion : public ConversionTest {
protected:
  // A line that starts with AStart (and ends with AEnd) was logged.
  bool LoggedStart(const std::string &AStart, const std::string &AEnd = {}) const {
    for (const auto &l : Logged_)
      if (l.Msg.rfind(AStart, 0) == 0 && l.Msg.size() >= AEnd.size() &&
          l.Msg.compare(l.Msg.size() - AEnd.size(), AEnd.size(), AEnd) == 0)
        return true;
    return false;
  }
};

class EvenLoudness : public LoudnessConversion, public ::testing::WithParamInterface<TSongCase> {};

// Two songs 12 dB apart meet within 1 LU of the target, peaks under the
// ceiling: into MP3, into an MP4 with its picture, into PCM (which must also
// keep every sample: the limiter's look-ahead comes out at the end).
TEST_P(EvenLoudness, TwoSongsTwelveDecibelsApartMeetAtTheTarget) {
  const TSongCase &c = GetParam();
  for (const bool loud : {true, false}) {
    const std::string input = c.Video ? Clip(loud) : Song(loud);
    const TLoudnessFacts before = LoudnessFacts(input);
    ASSERT_TRUE(before.Measured);
    const std::string output = Out(std::string(loud ? "loud" : "quiet") + c.Output);
    // The bit rate the catalogue's formats give their sound.
    Setup({{"<in>", input}, {"loudness", "-16"}, {"acodec", c.AudioCodec}, {"ab", "128000"}, {"<out>", output}});
    Run();
    const TLoudnessFacts after = LoudnessFacts(output);
    ASSERT_TRUE(after.Measured) << output;
    SCOPED_TRACE(std::string(loud ? "loud" : "quiet") + ": before " + std::to_string(before.Integrated) +
                 " LUFS / " + std::to_string(before.TruePeak) + " dBTP");
    EXPECT_NEAR(after.Integrated, -16.0, 1.0);
    EXPECT_LE(after.TruePeak, kLoudnessCeiling);
    if (std::string(c.AudioCodec) == "pcm_s16le") {
      EXPECT_EQ(after.Samples, before.Samples);
    }
    if (c.Video) {
      const TMediaSummary summary = Inspect(output);
      ASSERT_NE(summary.Find(AVMEDIA_TYPE_VIDEO), nullptr);
      EXPECT_NEAR(summary.AudioSeconds(), 24.0, 0.1);
    }
    EXPECT_TRUE(LoggedStart("Loudness of input stream #0.")) << "pass 1 reports what it measured";
    EXPECT_TRUE(LoggedStart("Output stream #0.", ", limited to " + c.Limit + " dBFS"))
        << "the drums' peaks need the limiter at either level";
    Engine->ResetSession();
    Logged_.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, EvenLoudness,
                         ::testing::Values(TSongCase{"MP3", ".mp3", false, "libmp3lame", "-3.0"},
                                           TSongCase{"MP4", ".mp4", true, "aac", "-5.0"},
                                           TSongCase{"WAV", ".wav", false, "pcm_s16le", "-1.5"}),
                         [](const ::testing::TestParamInfo<TSongCase> &AInfo) { return AInfo.param.Name; });

using EvenLoudnessEdges = LoudnessConversion;

// Nothing to even: a file without sound converts as it would without the
// option, and copied sound is left as it is, with a word in the log.
TEST_F(EvenLoudnessEdges, NoSoundOrCopiedSoundConvertsAsBefore) {
  const std::string silent =
      Fixture({"loudness_video_only.avi", "testsrc=size=160x120:rate=25:duration=2", "", "mpeg4", ""});
  Setup({{"<in>", silent}, {"loudness", "-16"}, {"<out>", Out("silent.avi")}});
  Run();
  ASSERT_NE(Inspect(Out("silent.avi")).Find(AVMEDIA_TYPE_VIDEO), nullptr);
  EXPECT_FALSE(LoggedStart("Loudness of input stream"));

  Engine->ResetSession();
  const std::string quiet = Song(false);
  Setup({{"<in>", quiet}, {"loudness", "-16"}, {"acodec", "copy"}, {"<out>", Out("copied.wav")}});
  Run();
  EXPECT_TRUE(Logged("Output stream #0.0 copies its audio: its loudness is left as it is (encode it to even it)"));
  EXPECT_NEAR(LoudnessFacts(Out("copied.wav")).Integrated, LoudnessFacts(quiet).Integrated, 0.1);
}

// Pass 1 on a worker: the progress reports take the first share of the task
// and pause holds them; stop during pass 1 ends the run with no output.
class LoudnessRun : public ConversionTest {
protected:
  // Waits, serving the main thread, until ACondition holds (at most 30 s).
  template <typename F> bool WaitUntil(F ACondition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ACondition()) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      PumpMainThread();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void Start(const std::string &AOutput) {
    Engine->ReportInterval = 1000;
    Engine->SetOnProgress([this](TObject *, int32_t, int32_t, int32_t, float, float, int64_t, int64_t ADuration,
                                 int64_t ATotal) {
      ++Reports;
      LastDuration = ADuration;
      Total = ATotal;
      if (ADuration > 0 && OnFirst) {
        OnFirst();
        OnFirst = nullptr;
      }
    });
    Engine->SetOnTerminate([this](TObject *) { ++Terminated; });
    Setup({{"<in>", Song(false)}, {"loudness", "-16"}, {"acodec", "libmp3lame"}, {"<out>", AOutput}});
    TConvertThread *thread = Engine->StartConvert(true, tpNormal);
    ASSERT_NE(thread, nullptr);
    thread->Start();
  }
  std::atomic<int> Reports{0}, Terminated{0};
  std::atomic<int64_t> LastDuration{0}, Total{0};
  std::function<void()> OnFirst;
};

TEST_F(LoudnessRun, PauseHoldsPassOneAndStopEndsItWithoutAFile) {
  // Paused at the first report of pass 1: the reports stop while paused,
  // and the share of pass 1 is below the whole.
  OnFirst = [this] { Engine->Pause(); };
  Start(Out("paused.mp3"));
  ASSERT_TRUE(WaitUntil([&] { return Engine->Paused(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int held = Reports;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Reports, held);
  EXPECT_GT(Total.load(), 0);
  EXPECT_LT(LastDuration.load(), Total.load() / 2) << "pass 1 reports within its share of the task";
  Engine->Resume();
  ASSERT_TRUE(WaitUntil([&] { return Terminated == 1; }));
  EXPECT_TRUE(Engine->Finished());
  EXPECT_TRUE(fs::exists(Out("paused.mp3")));
  EXPECT_NEAR(LastDuration.load(), Total.load(), Total.load() / 50) << "pass 2 ends the bar at its end";

  Engine->ResetSession();
  Reports = 0;
  Terminated = 0;
  OnFirst = [this] { Engine->Stop(false); };
  Start(Out("stopped.mp3"));
  ASSERT_TRUE(WaitUntil([&] { return Terminated == 1; }));
  EXPECT_FALSE(Engine->Finished());
  EXPECT_FALSE(fs::exists(Out("stopped.mp3")));
}

} // namespace
