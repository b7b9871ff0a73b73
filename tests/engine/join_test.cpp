// Cutting a part out of a file (start and recording time as output options)
// and joining several files into one (join mode), read back from the files
// written: where the part starts and how long it is, and whether picture and
// sound stay together at every joint.
#include "tests/engine/conversion_support.h"
#include "tests/playback/clip_fixtures.h"
#include "tests/support/real_media.h"

#include <cmath>

namespace {

class JoinTest : public ConversionTest {};

// A 30 s clip whose pictures carry their own number (seven bits, so the
// number read is the picture's index modulo 128), with sound all along.
std::string CountedClip() {
  return MakeMedia({.Name = "join_test_counted.mp4",
                    .Tracks = {{"video", CountedSource(320, 240, 25, 30), "mpeg4", {{"b", "2000000"}}},
                               {"audio", "sine=frequency=440:sample_rate=44100:duration=30", "aac"}}});
}

// A clip with a flash and a burst at AMarkAt: the joint tests' inputs.
struct TJoinClip {
  int Width, Height;
  const char *Rate;
  int SampleRate;
  double VideoSeconds, AudioSeconds, MarkAt;
};

std::string MarkedClip(const std::string &AName, const TJoinClip &AClip) {
  return MakeMedia(
      {.Name = AName,
       .Tracks = {{"video", FlashVideo(AClip.Width, AClip.Height, AClip.Rate, AClip.VideoSeconds, AClip.MarkAt),
                   "mpeg4"},
                  {"audio", BurstAudio(AClip.SampleRate, AClip.AudioSeconds, AClip.MarkAt), "aac"}}});
}

} // namespace

// 00:00:10 to 00:00:25: fifteen seconds, within one picture, whose first
// picture is the one shown at 10 s (number 250, read modulo 128).
TEST_F(JoinTest, CutStartsAtItsPictureAndLastsItsLength) {
  const std::string input = CountedClip();
  const std::string output = Out("cut.mp4");
  Setup({{"<in>", input},
         {"ss", "10"},
         {"t", "15"},
         {"vcodec", "mpeg4"},
         {"qscale", "2"},
         {"acodec", "aac"},
         {"<out>", output}});
  Run();
  const TDecodedFacts facts = DecodeFacts(output);
  ASSERT_EQ(facts.Error, "");
  const TStreamFacts *video = facts.First("video");
  const TStreamFacts *audio = facts.First("audio");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(facts.FirstNumber, 250 % 128);
  EXPECT_NEAR(video->First, 0.0, 0.001);
  EXPECT_NEAR(video->Last - video->First, 15.0, 0.04);
  EXPECT_EQ(video->Frames, 15 * 25);
  EXPECT_NEAR(audio->Last, 15.0, 0.05);
  // The progress counts the part, not the file.
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back().TotalDuration, 15000000);
}

// Three clips of different sizes, picture rates and sample rates, the first
// with its sound 0.5 s shorter than its pictures: the output has the sum of
// their lengths at its own size and rates, and each clip's flash and burst
// still come together.
TEST_F(JoinTest, JoinedClipsOfDifferentSizesKeepSyncAtEveryJoint) {
  const TJoinClip clips[] = {
      {320, 240, "25", 44100, 3.0, 2.5, 1.0},
      {640, 360, "30", 48000, 2.0, 2.0, 0.5},
      {176, 144, "25", 22050, 2.0, 2.0, 1.0},
  };
  TSteps steps;
  for (size_t i = 0; i < std::size(clips); ++i)
    steps.push_back({"<in>", MarkedClip("join_test_part" + std::to_string(i) + ".mp4", clips[i])});
  const std::string output = Out("joined.mp4");
  steps.insert(steps.end(), {{"vcodec", "mpeg4"},
                             {"qscale", "3"},
                             {"s", "320x240"},
                             {"r", "25"},
                             {"acodec", "aac"},
                             {"ar", "44100"},
                             {"ac", "2"},
                             {"<join>", output}});
  Setup(steps);
  Run();

  const TDecodedFacts facts = DecodeFacts(output);
  ASSERT_EQ(facts.Error, "");
  const TStreamFacts *video = facts.First("video");
  const TStreamFacts *audio = facts.First("audio");
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->Width, 320);
  EXPECT_EQ(video->Height, 240);
  EXPECT_EQ(audio->SampleRate, 44100);
  EXPECT_EQ(audio->Channels, 2);
  EXPECT_NEAR(video->Last, 7.0, 0.05);
  EXPECT_NEAR(audio->Last, 7.0, 0.1);
  // Sound all along: the first clip's missing half second is silence, not a
  // hole (the encoder's own framing adds up to a few frames).
  EXPECT_NEAR(static_cast<double>(audio->Frames) / audio->SampleRate, 7.0, 0.1);
  EXPECT_NEAR(video->Frames, 7 * 25, 1);

  ASSERT_EQ(facts.Flashes.size(), 3u);
  ASSERT_EQ(facts.Bursts.size(), 3u);
  double start = 0;
  for (size_t i = 0; i < std::size(clips); ++i) {
    EXPECT_NEAR(facts.Flashes[i], start + clips[i].MarkAt, 0.045) << "flash of clip " << i;
    EXPECT_NEAR(facts.Bursts[i], facts.Flashes[i], 0.045) << "sync of clip " << i;
    start += clips[i].VideoSeconds;
  }
}
