// Every format whose title names a device or a device family against what
// that device is published to play (the table of
// tests/catalogue/device_table.h, from what the makers publish). Each format
// is converted with its defaults, with every other value of each of its
// lists (one list changed at a time, the others at their defaults), and with
// the highest value of every list at once; each output is read back with the
// probe for codec, profile, level, picture size, frame rate, sample rate and
// channels, and the changed value must be the one the file has. The formats
// of no device whose lists were cut to what their encoder or muxer takes
// (MP3 in MP4, the MPEG files) convert each value of those lists.
//
// The conversions are many (some four thousand), so they run in worker
// processes forked from this one, each taking every n-th case; the outputs
// stay on disk and are probed here afterwards.
#include "tests/app/stream_facts.h"
#include "tests/catalogue/device_table.h"

#include "catalogue/profiles.h"
#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Describe(const TStreamFacts &F) {
  return F.VideoCodec + " " + F.VideoProfile + " level " + std::to_string(F.Level) + " " + std::to_string(F.Width) +
         "x" + std::to_string(F.Height) + " " + std::to_string(F.FrameRate) + " fps, " + F.AudioCodec + " " +
         std::to_string(F.SampleRate) + " Hz " + std::to_string(F.Channels) + " ch";
}

void ExpectPlays(const TDeviceFamily &ADevice, const TStreamFacts &F) {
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
    if (F.VideoCodec == "mpeg2video") {
      EXPECT_EQ(F.VideoProfile, "Main") << "MPEG-2 profile";
      EXPECT_GE(F.Level, ADevice.Mpeg2Level) << "MPEG-2 level";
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

// The changed list's value is the one the file has: a list value that the
// encoder or the muxer silently turns into another is a wrong entry.
void ExpectChosenValue(TPresetKind AKind, const std::string &AShown, const TStreamFacts &F) {
  int w = 0, h = 0;
  switch (AKind) {
  case pkResolution:
    if (std::sscanf(AShown.c_str(), "%d*%d", &w, &h) == 2) {
      EXPECT_EQ(F.Width, w) << "width";
      EXPECT_EQ(F.Height, h) << "height";
    }
    return;
  case pkFrameRate:
    if (const double fps = std::strtod(AShown.c_str(), nullptr); fps > 0) {
      EXPECT_NEAR(F.FrameRate, fps, 0.011) << "frame rate";
    }
    return;
  case pkSampleRate:
    EXPECT_EQ(F.SampleRate, std::atoi(AShown.c_str())) << "sample rate";
    return;
  default:
    return;
  }
}

struct TCase {
  const TDeviceFamily *Device;
  int32_t Key;
  std::string Name; // "defaults", "highest" or the changed list and value
  std::array<std::string, PresetKindCount> Shown;
  std::optional<TPresetKind> Changed;
  std::string Folder; // its own output folder
};

// The entry of a list with the largest number (for sizes: the largest
// picture); texts without a number ("保持原分辨率") count as nothing.
std::string Highest(TPresetKind AKind, const TPresetValues &AEntries) {
  const auto size = [&](const char *AText) {
    int w = 0, h = 0;
    if (AKind == pkResolution)
      return std::sscanf(AText, "%d*%d", &w, &h) == 2 ? static_cast<double>(w) * h : -1.0;
    return std::strtod(AText, nullptr);
  };
  const char *best = AEntries.front();
  for (const char *e : AEntries)
    if (size(e) > size(best))
      best = e;
  return best;
}

// The smallest picture a resolution list offers, for the cases that change
// only the audio or the display aspect: the value needs no large picture.
std::string Smallest(const TPresetValues &AEntries, const std::string &AFallback) {
  std::string best = AFallback;
  long area = -1;
  for (const char *e : AEntries) {
    int w = 0, h = 0;
    if (std::sscanf(e, "%d*%d", &w, &h) == 2 && (area < 0 || static_cast<long>(w) * h < area)) {
      area = static_cast<long>(w) * h;
      best = e;
    }
  }
  return best;
}

std::vector<TCase> AllCases(const fs::path &ARoot) {
  std::vector<TCase> cases;
  const auto add = [&](const TDeviceFamily &ADevice, int32_t AKey, std::string AName,
                       const std::array<std::string, PresetKindCount> &AShown, std::optional<TPresetKind> AChanged) {
    const std::string folder = (ARoot / std::to_string(AKey) / std::to_string(cases.size())).string();
    cases.push_back({&ADevice, AKey, std::move(AName), AShown, AChanged, folder});
  };
  for (const TDeviceFamily &device : Devices)
    for (int32_t key : device.Keys) {
      const TPresetLists lists = PresetListsOf(key);
      const auto defaults = lists.ShownTexts();
      add(device, key, "defaults", defaults, std::nullopt);
      std::array<std::string, PresetKindCount> highest;
      for (int32_t k = 0; k < PresetKindCount; ++k) {
        const auto kind = static_cast<TPresetKind>(k);
        highest[k] = Highest(kind, lists[kind].Entries);
        for (int32_t i = 0; i < static_cast<int32_t>(lists[kind].Entries.size()); ++i) {
          if (i == lists[kind].ItemIndex)
            continue;
          auto shown = defaults;
          shown[k] = lists[kind].Entries[i];
          if (kind == pkAudioBitrate || kind == pkSampleRate || kind == pkScaling)
            shown[pkResolution] = Smallest(lists[pkResolution].Entries, defaults[pkResolution]);
          add(device, key, std::string(PresetKindInfo(kind).Label) + " " + shown[k], shown, kind);
        }
      }
      if (highest != defaults)
        add(device, key, "highest", highest, std::nullopt);
    }
  // Formats of no device whose lists were cut to what their encoder or
  // muxer takes: each value of those lists, at a small picture.
  const struct {
    std::vector<int32_t> Keys;
    std::vector<TPresetKind> Kinds;
  } plain[] = {
      {{101, 302, 303, 1101, 1102, 1104, 1403, 1405}, {pkSampleRate}}, // MP3 in MP4
      {{209, 106, 107, 307, 308, 1400, 1401, 1402, 1404, 1406, 1407}, {pkFrameRate, pkAudioBitrate, pkSampleRate}},
  };
  for (const auto &p : plain)
    for (int32_t key : p.Keys) {
      const TPresetLists lists = PresetListsOf(key);
      auto defaults = lists.ShownTexts();
      defaults[pkResolution] = Smallest(lists[pkResolution].Entries, defaults[pkResolution]);
      for (TPresetKind kind : p.Kinds)
        for (const char *value : lists[kind].Entries) {
          auto shown = defaults;
          shown[kind] = value;
          const std::string folder = (ARoot / std::to_string(key) / std::to_string(cases.size())).string();
          cases.push_back({nullptr, key, std::string(PresetKindInfo(kind).Label) + " " + value, shown, kind, folder});
        }
    }
  return cases;
}

// What a worker left for a case: whether it converted, the output, the reason.
struct TOutcome {
  bool Converted = false;
  std::string Output, Message;
};

std::string StatusFile(const TCase &ACase) { return ACase.Folder + ".status"; }

void WriteOutcome(const TCase &ACase, const TConversion &AConversion) {
  std::ofstream out(StatusFile(ACase));
  out << (AConversion.Converted ? 1 : 0) << '\n' << AConversion.Output << '\n' << AConversion.Message << '\n';
}

TOutcome ReadOutcome(const TCase &ACase) {
  TOutcome outcome;
  std::ifstream in(StatusFile(ACase));
  std::string converted;
  if (!std::getline(in, converted)) {
    outcome.Message = "the worker left no result";
    return outcome;
  }
  outcome.Converted = converted == "1";
  std::getline(in, outcome.Output);
  std::stringstream rest;
  rest << in.rdbuf();
  outcome.Message = rest.str();
  return outcome;
}

// Converts every AWorkers-th case from AFirst on; the child's only job.
[[noreturn]] void RunWorker(const std::vector<TCase> &ACases, size_t AFirst, size_t AWorkers,
                            const std::string &AClip) {
  for (size_t i = AFirst; i < ACases.size(); i += AWorkers) {
    const TCase &c = ACases[i];
    WriteOutcome(c, ConvertInto(c.Key, c.Shown, AClip, c.Folder));
  }
  std::fflush(nullptr);
  ::_exit(0);
}

size_t WorkerCount() {
  if (const char *env = std::getenv("ZV_TEST_JOBS"); env && std::atoi(env) > 0)
    return static_cast<size_t>(std::atoi(env));
  // A conversion this short waits on its threads more than it computes.
  return std::clamp<size_t>(2 * std::thread::hardware_concurrency(), 2, 16);
}

class DeviceConversions : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
  }
};

// One clip for all: larger and faster than most devices take (1280x720 at
// 50 frames a second, 48 kHz), half a second long.
std::string DeviceClip() {
  return Fixture({"device_limits_hd50_half.mkv", "testsrc=size=1280x720:rate=50:duration=0.5",
                  "sine=frequency=440:sample_rate=48000:duration=0.5", "mpeg4", "mp2"});
}

TEST_F(DeviceConversions, EveryValueOfEveryDeviceFormatWritesWhatItsDevicePlays) {
  const std::string clip = DeviceClip();
  const fs::path root = fs::temp_directory_path() / ("zv-devices-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const std::vector<TCase> cases = AllCases(root);
  for (const TCase &c : cases)
    fs::create_directories(fs::path(c.Folder).parent_path());

  const size_t workers = std::min(WorkerCount(), cases.size());
  std::vector<pid_t> children;
  for (size_t w = 0; w < workers; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork";
    if (pid == 0)
      RunWorker(cases, w, workers, clip);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << pid << " ended with " << status;
  }

  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device ? c.Device->Family : "no device") + ", format " + std::to_string(c.Key) + ", " +
                 c.Name);
    const TOutcome outcome = ReadOutcome(c);
    const TStreamFacts facts = outcome.Converted ? StreamFactsOf(outcome.Output) : TStreamFacts{};
    if (!outcome.Converted || !facts.Loaded) {
      ADD_FAILURE() << outcome.Message << facts.Error;
      continue;
    }
    SCOPED_TRACE(Describe(facts));
    if (c.Device)
      ExpectPlays(*c.Device, facts);
    if (c.Changed)
      ExpectChosenValue(*c.Changed, c.Shown[*c.Changed], facts);
  }
  std::printf("%zu conversions in %zu workers\n", cases.size(), workers);
  if (!HasFailure())
    fs::remove_all(root);
}

} // namespace
