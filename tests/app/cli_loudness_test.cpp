// zelvora-cli --loudness: two songs 12 dB apart come out at the asked
// loudness; a target out of the sane range is refused before any work.
#include "tests/app/cli_run.h"

#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class CliLoudness : public ::testing::Test {
protected:
  void SetUp() override {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
    FDir = fs::temp_directory_path() / ("zv-cli-loudness-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }
  fs::path FDir;
};

TEST_F(CliLoudness, TwoSongsComeOutAtTheAskedLoudness) {
  fs::copy_file(MusicWav("cli_loud", 0, 20), FDir / "loud.wav");
  fs::copy_file(MusicWav("cli_quiet", -12, 20), FDir / "quiet.wav");
  const TCliRun run = RunCli(FDir.string(), {"convert", "-o", "OUT", "--loudness", "-18", "loud.wav", "quiet.wav"});
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  for (const char *name : {"OUT/loud.mp3", "OUT/quiet.mp3"}) {
    const TLoudnessFacts facts = LoudnessFacts((FDir / name).string());
    ASSERT_TRUE(facts.Measured) << name;
    EXPECT_NEAR(facts.Integrated, -18.0, 1.0) << name;
    EXPECT_LE(facts.TruePeak, -1.0) << name;
  }
}

TEST_F(CliLoudness, RefusesATargetOutOfRange) {
  fs::copy_file(ToneWav(1.0), FDir / "tone.wav");
  for (const char *value : {"-80", "0", "-3", "loud", "-16dB", ""}) {
    const TCliRun run = RunCli(FDir.string(), {"convert", "-o", "OUT", "--loudness", value, "tone.wav"});
    EXPECT_EQ(run.ExitCode, 2) << value;
    const std::string message =
        std::string("zelvora-cli: --loudness: \"") + value + "\" is no loudness from -70 to -5 LUFS (e.g. --loudness -16)\n";
    EXPECT_EQ(run.Err.rfind(message, 0), 0u) << run.Err;
  }
  EXPECT_FALSE(fs::exists(FDir / "OUT"));
}

} // namespace
