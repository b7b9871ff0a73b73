// Every format whose title names a device or a device family against what
// that device is published to play. The figures of the table below come from
// the makers' own specifications:
// - Apple, per generation: the first video iPod decodes H.264 Baseline up to
//   level 1.3 at 320x240 (768 kbit/s), the later iPods and the first iPod
//   touch and iPhones Baseline up to level 3.0 at 640x480; MPEG-4 Part 2 only
//   in Simple Profile at 640x480 and 2.5 Mbit/s; iPhone 4 and the first iPads
//   Main up to level 3.1 at 720p, iPhone 4S and the third iPad High up to
//   level 4.1 at 1080p; all at 30 frames a second at most, with AAC-LC up to
//   160 kbit/s, 48 kHz, two channels;
// - Android's compatibility definition: phones and tablets decode H.264
//   Baseline and Main up to level 3.1 (720p, 30 frames a second), TVs High up
//   to level 4.2 at 1080p; AAC-LC and MP3 at 8 to 48 kHz;
// - 3GPP's codecs for phones: H.263 Profile 0 level 45 and MPEG-4 Simple
//   Profile at QCIF (176x144), 15 frames a second at most; AAC-LC, AMR-NB;
// - Adobe's FLV and SWF formats: MP3 at 11025, 22050 or 44100 Hz only.
// Each format is converted with its defaults and with the lowest and the
// highest value of each of its lists, and the output read back with the
// probe; every value a list offers is checked against the table as well.
#include "tests/app/stream_facts.h"

#include "catalogue/formats.h"
#include "catalogue/profiles.h"
#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TDeviceFamily {
  const char *Family;
  std::vector<int32_t> Keys;
  std::set<std::string> VideoCodecs;   // what the device decodes
  std::set<std::string> H264Profiles;  // as the decoder names them
  int32_t MaxH264Level;                // 31 is level 3.1
  std::set<std::string> Mpeg4Profiles; // MPEG-4 Part 2
  int32_t MaxWidth, MaxHeight;
  double MaxFrameRate;
  std::set<std::string> AudioCodecs;
  std::set<int32_t> SampleRates;
  int32_t MaxChannels;
};

constexpr int32_t Unlimited = 1 << 14;
const std::set<int32_t> Rates8To48 = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

const std::vector<TDeviceFamily> Devices = {
    {"iPod (5th generation), 320x240", {400, 401, 402}, {"h264", "mpeg4"}, {"Baseline", "Constrained Baseline"}, 13,
     {"Simple Profile"}, 320, 240, 30, {"aac"}, Rates8To48, 2},
    {"iPod classic, iPod touch, 640x480", {403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413}, {"h264", "mpeg4"},
     {"Baseline", "Constrained Baseline"}, 30, {"Simple Profile"}, 640, 480, 30, {"aac"}, Rates8To48, 2},
    {"iPhone, iPad: MPEG-4", {500, 501, 505, 507, 508, 1300, 1302, 1304, 1305}, {"mpeg4"}, {}, 0, {"Simple Profile"},
     640, 480, 30, {"aac"}, Rates8To48, 2},
    {"iPhone 4, iPad: 720p H.264", {502, 503, 506, 509, 510, 1301, 1303, 1307, 1308}, {"h264"},
     {"Baseline", "Constrained Baseline", "Main"}, 31, {}, 1280, 720, 30, {"aac"}, Rates8To48, 2},
    {"iPhone 4S, iPad (3rd generation): 1080p H.264", {504, 1306}, {"h264"},
     {"Baseline", "Constrained Baseline", "Main", "High"}, 41, {}, 1920, 1080, 30, {"aac"}, Rates8To48, 2},
    {"3GP phones", {109, 212, 3209}, {"h263", "mpeg4"}, {}, 0, {"Simple Profile"}, 176, 144, 15, {"aac", "amr_nb"},
     Rates8To48, 2},
    {"Android phones and tablets",
     {3200, 3201, 3202, 3203, 3206, 3207, 3214, 3215, 3302, 3303, 3304, 3305, 3307, 3308, 3309, 3312},
     {"h264", "mpeg4"}, {"Baseline", "Constrained Baseline", "Main"}, 31,
     {"Simple Profile", "Advanced Simple Profile"}, 1280, 720, 30, {"aac", "mp3"}, Rates8To48, 2},
    {"Smart TVs", {3400, 3401, 3402, 3403, 3404, 3405, 3406, 3407, 3408, 3409, 3410, 3411},
     {"h264", "mpeg4", "msmpeg4v3", "wmv2", "mpeg2video", "flv1"}, {"Baseline", "Constrained Baseline", "Main", "High"},
     42, {"Simple Profile", "Advanced Simple Profile"}, 1920, 1080, 60, {"aac", "mp3", "wmav2", "mp2"}, Rates8To48, 2},
    {"Flash players", {1200, 1201, 1202, 1203, 3208, 3310, 3408}, {"flv1", "h264"}, {}, 0, {}, Unlimited, Unlimited, Unlimited,
     {"mp3"}, {11025, 22050, 44100}, 2},
};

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

// The values a list offers, checked without converting: a size inside the
// device's picture, a rate it shows.
TEST(DeviceFormats, ListsOfferOnlyWhatTheDevicePlays) {
  for (const TDeviceFamily &device : Devices)
    for (int32_t key : device.Keys) {
      SCOPED_TRACE(std::string(device.Family) + ", format " + std::to_string(key));
      const TPresetLists lists = PresetListsOf(key);
      // "保持原分辨率" and "保持原帧速率" keep the input's, which only a
      // device without a limit of its own takes.
      const bool sizeLimit = device.MaxWidth < Unlimited, rateLimit = device.MaxFrameRate < Unlimited;
      for (const char *size : lists[pkResolution].Entries) {
        int w = 0, h = 0;
        if (std::sscanf(size, "%d*%d", &w, &h) != 2) {
          EXPECT_TRUE(!sizeLimit || std::string(size) == "该格式无视频") << size;
          continue;
        }
        EXPECT_LE(w, device.MaxWidth) << size;
        EXPECT_LE(h, device.MaxHeight) << size;
      }
      for (const char *rate : lists[pkFrameRate].Entries) {
        const double fps = std::strtod(rate, nullptr);
        if (fps <= 0) {
          EXPECT_TRUE(!rateLimit || std::string(rate) == "无视频") << rate;
          continue;
        }
        EXPECT_LE(fps, device.MaxFrameRate) << rate;
      }
      for (const char *rate : lists[pkSampleRate].Entries)
        EXPECT_TRUE(device.SampleRates.count(std::atoi(rate))) << rate;
    }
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
  std::set<int32_t> done;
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
      done.insert(key);
    }
  // Every format whose title names a device of the table is in it.
  for (const TFormat &format : AllFormats()) {
    const int32_t key = FormatKey(format.CategoryCode, format.FormatIndex);
    const std::string title = format.Title;
    const bool apple = title.find("iPod") != std::string::npos || title.find("iPhone") != std::string::npos ||
                       title.find("iPad") != std::string::npos;
    const bool avi = title.find("(*.avi)") != std::string::npos || title.find("(*.wmv)") != std::string::npos;
    if (apple && !avi) {
      EXPECT_TRUE(done.count(key)) << key << " " << title;
    }
  }
  if (!HasFailure())
    fs::remove_all(root);
}

} // namespace
