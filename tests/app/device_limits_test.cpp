// Every format whose title names a device or a device family against what
// that device is published to play (the table of
// tests/catalogue/device_table.h, from what the makers publish): each
// format is converted with its defaults and with the lowest and the highest
// value of each of its lists, and the output read back with the probe. The
// catalogue's tests check every other value the lists offer.
#include "tests/app/stream_facts.h"
#include "tests/catalogue/device_table.h"

#include "catalogue/profiles.h"
#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Describe(const TStreamFacts &F) {
  return F.VideoCodec + " " + F.VideoProfile + " level " + std::to_string(F.Level) + " " + std::to_string(F.Width) +
         "x" + std::to_string(F.Height) + " " + std::to_string(F.FrameRate) + " fps, " + F.AudioCodec + " " +
         std::to_string(F.SampleRate) + " Hz " + std::to_string(F.Channels) + " ch";
}

void ExpectPlays(const TDeviceFamily &ADevice, const TStreamFacts &F) {
  SCOPED_TRACE(Describe(F));
  if (!F.VideoCodec.empty()) {
    EXPECT_TRUE(ADevice.VideoCodecs.count(F.VideoCodec)) << "video codec";
    if (F.VideoCodec == "h264") {
      EXPECT_TRUE(ADevice.H264Profiles.count(F.VideoProfile)) << "H.264 profile";
      EXPECT_LE(F.Level, ADevice.MaxH264Level) << "H.264 level";
      EXPECT_GT(F.Level, 0) << "H.264 level";
    }
    if (F.VideoCodec == "mpeg4" && !ADevice.Mpeg4Profiles.empty()) {
      EXPECT_TRUE(ADevice.Mpeg4Profiles.count(F.VideoProfile)) << "MPEG-4 profile";
    }
    EXPECT_LE(F.Width, ADevice.MaxWidth);
    EXPECT_LE(F.Height, ADevice.MaxHeight);
    EXPECT_LE(F.FrameRate, ADevice.MaxFrameRate + 0.01);
  }
  EXPECT_TRUE(ADevice.AudioCodecs.count(F.AudioCodec)) << "audio codec";
  if (F.AudioCodec == "aac") {
    EXPECT_EQ(F.AudioProfile, "LC");
  }
  EXPECT_TRUE(ADevice.SampleRates.count(F.SampleRate)) << "sample rate";
  EXPECT_LE(F.Channels, ADevice.MaxChannels);
  EXPECT_GE(F.Channels, 1);
}

class DeviceConversions : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
  }
};

// A clip larger and faster than most devices take (1280x720 at 50 frames a
// second, 48 kHz), so a value that keeps the input's shows.
TEST_F(DeviceConversions, EveryDeviceFormatWritesWhatItsDevicePlays) {
  const std::string clip = Fixture({"hd50_1s.mkv", "testsrc=size=1280x720:rate=50:duration=1",
                                    "sine=frequency=440:sample_rate=48000:duration=1", "mpeg4", "mp2"});
  const fs::path root = fs::temp_directory_path() / ("zv-devices-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const TDeviceFamily &device : Devices)
    for (int32_t key : device.Keys) {
      const TPresetLists lists = PresetListsOf(key);
      std::array<std::string, PresetKindCount> lowest, highest;
      for (int32_t k = 0; k < PresetKindCount; ++k) {
        const TPresetValues entries = lists[static_cast<TPresetKind>(k)].Entries;
        lowest[k] = entries.front();
        highest[k] = entries.back();
      }
      const struct {
        const char *Name;
        std::array<std::string, PresetKindCount> Shown;
      } choices[] = {{"defaults", lists.ShownTexts()}, {"lowest", lowest}, {"highest", highest}};
      for (const auto &choice : choices) {
        SCOPED_TRACE(std::string(device.Family) + ", format " + std::to_string(key) + ", " + choice.Name);
        const TConversion c = ConvertInto(key, choice.Shown, clip, (root / std::to_string(key)).string());
        const TStreamFacts facts = c.Converted ? StreamFactsOf(c.Output) : TStreamFacts{};
        if (!c.Converted || !facts.Loaded) {
          ADD_FAILURE() << c.Message << facts.Error;
          continue;
        }
        ExpectPlays(device, facts);
      }
    }
  if (!HasFailure())
    fs::remove_all(root);
}

} // namespace
