// zelvora-cli's --from, --to and --join: the times it reads, what it
// refuses, and the files it writes.
#include "tests/app/cli_run.h"
#include "tests/app/media_facts.h"

#include "app/cli_convert.h"
#include "app/cli_request.h"
#include "frontend/cut_range.h"
#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Times as users write them, and what they are in µs (-1: refused).
TEST(CutTimes, TextsUsersWrite) {
  const struct {
    const char *Text;
    int64_t Micros;
  } cases[] = {
      {"90", 90000000},       {"12.5", 12500000},      {"0.001", 1000},        {"00:00:10", 10000000},
      {"00:00:25.000", 25000000}, {"1:02:03.5", 3723500000}, {"01:30", 90000000}, {" 7 ", 7000000},
      {"100:00:00", 360000000000},
      {"", -1},               {"abc", -1},             {"1:75", -1},           {"1:60:00", -1},
      {"-5", -1},             {"1:2:3:4", -1},         {"10.", -1},            {"1,5", -1},
      {"1e3", -1},            {":30", -1},             {"1.5:00", -1},
  };
  for (const auto &c : cases) {
    int64_t micros = 0;
    std::string error;
    const bool ok = ParseTimeText(c.Text, micros, error);
    if (c.Micros < 0) {
      EXPECT_FALSE(ok) << c.Text;
      EXPECT_EQ(error, "\"" + std::string(c.Text) + "\" is not a time (hh:mm:ss[.ms] or seconds)");
    } else {
      EXPECT_TRUE(ok) << c.Text << ": " << error;
      EXPECT_EQ(micros, c.Micros) << c.Text;
    }
  }
}

// The row's text, the output record's fields and the checks of a part.
TEST(CutTimes, RangeTextsRecordsAndProblems) {
  EXPECT_EQ(CutTimeText(10000000), "00:00:10.000");
  EXPECT_EQ(CutTimeText(3723500999), "01:02:03.500");
  EXPECT_EQ(CutTimeText(360000000000), "100:00:00.000");
  EXPECT_EQ(CutRangeText({10000000, 25000000}, 30000000), "00:00:10.000\u201300:00:25.000");
  EXPECT_EQ(CutRangeText({10000000, kTimeNotSet}, 30000000), "00:00:10.000\u201300:00:30.000");
  EXPECT_EQ(CutRangeText({kTimeNotSet, 5000000}, 0), "00:00:00.000\u201300:00:05.000");
  EXPECT_EQ(CutRangeText({}, 30000000), "");

  const struct {
    TCutRange Range;
    int64_t Duration;
    TCutProblem Problem;
    int64_t TimeStart, TimeLength;
  } cases[] = {
      {{10000000, 25000000}, 30000000, cpNone, 10000000, 15000000},
      {{kTimeNotSet, 5000000}, 30000000, cpNone, kTimeNotSet, 5000000},
      {{10000000, kTimeNotSet}, 30000000, cpNone, 10000000, kTimeNotSet},
      {{25000000, 10000000}, 30000000, cpStartNotBeforeEnd, 25000000, -15000000},
      {{10000000, 10000000}, 0, cpStartNotBeforeEnd, 10000000, 0},
      {{30000000, kTimeNotSet}, 30000000, cpStartBeyondFile, 30000000, kTimeNotSet},
      {{40000000, 50000000}, 0, cpNone, 40000000, 10000000}, // an unknown length cannot be checked
      {{}, 30000000, cpNone, kTimeNotSet, kTimeNotSet},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CutProblemOf(c.Range, c.Duration), c.Problem) << CutRangeText(c.Range, c.Duration);
    if (c.Problem == cpStartNotBeforeEnd)
      continue;
    TOutputOptions record;
    InitOutputOptions(record);
    ApplyCutRange(c.Range, record);
    EXPECT_EQ(record.TimeStart, c.TimeStart);
    EXPECT_EQ(record.TimeLength, c.TimeLength);
    EXPECT_EQ(CutRangeOf(record), c.Range);
  }

  // The engine options a file gets: an open end is the file's own.
  std::string options, error;
  EXPECT_TRUE(CutOptionsFor({10000000, 25000000}, 30000000, options, error));
  EXPECT_EQ(options, "ss=10.000000\nt=15.000000\n");
  EXPECT_TRUE(CutOptionsFor({10000000, kTimeNotSet}, 30000000, options, error));
  EXPECT_EQ(options, "ss=10.000000\nt=20.000000\n");
  EXPECT_TRUE(CutOptionsFor({kTimeNotSet, 40000000}, 30000000, options, error));
  EXPECT_EQ(options, "t=30.000000\n");
  EXPECT_FALSE(CutOptionsFor({40000000, kTimeNotSet}, 30000000, options, error));
  EXPECT_EQ(error, "the part starts at 00:00:40.000, after the end of the file (00:00:30.000)");
}

TEST(CutJoinCommandLine, FlagsAndRefusals) {
  const TCliRequest cut = ParseCommandLine({"convert", "--from", "00:00:10", "--to=25.5", "a.mp4"});
  EXPECT_EQ(cut.Cut.Start, 10000000);
  EXPECT_EQ(cut.Cut.End, 25500000);
  EXPECT_FALSE(cut.Join);
  const TCliRequest join = ParseCommandLine({"convert", "--join", "a.mp4", "b.mp4"});
  EXPECT_TRUE(join.Join);
  EXPECT_TRUE(join.Cut.Whole());

  const struct {
    std::vector<std::string> Args;
    const char *Message;
  } refused[] = {
      {{"convert", "--from", "25", "--to", "10", "a.mp4"},
       "--from 00:00:25.000 is not before --to 00:00:10.000"},
      {{"convert", "--from", "10", "--to", "00:00:10", "a.mp4"},
       "--from 00:00:10.000 is not before --to 00:00:10.000"},
      {{"convert", "--to", "0", "a.mp4"}, "--to needs a time after the start"},
      {{"convert", "--from", "1:75", "a.mp4"}, "--from: \"1:75\" is not a time (hh:mm:ss[.ms] or seconds)"},
      {{"convert", "--to", "a.mp4"}, "--to: \"a.mp4\" is not a time (hh:mm:ss[.ms] or seconds)"},
      {{"convert", "a.mp4", "--from"}, "--from needs a value"},
      {{"convert", "--join", "--from", "5", "a.mp4", "b.mp4"}, "--from and --to cannot be used with --join"},
  };
  for (const auto &r : refused) {
    try {
      ParseCommandLine(r.Args);
      ADD_FAILURE() << "accepted: " << r.Message;
    } catch (const EUsageError &e) {
      EXPECT_EQ(e.Message(), r.Message);
    }
  }
}

class CliCutJoin : public ::testing::Test {
protected:
  void SetUp() override {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg(); // the fixtures encode
    FDir = fs::temp_directory_path() / ("zv-cli-cut-join-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string Place(const std::string &AFixture, const std::string &AName) {
    fs::copy_file(AFixture, FDir / AName, fs::copy_options::overwrite_existing);
    return (FDir / AName).string();
  }
  TCliRun Run(const std::vector<std::string> &AArgs) { return RunCli(FDir.string(), AArgs); }
  std::string At(const std::string &ARelative) const { return (FDir / ARelative).string(); }

  fs::path FDir;
};

std::string Quoted(const TCliRun &ARun) { return "exit " + std::to_string(ARun.ExitCode) + "\n" + ARun.Out + ARun.Err; }

// A clip of ASeconds at the given size, with sound: the cache name says so.
std::string SizedClip(int AWidth, int AHeight, double ASeconds) {
  const std::string size = std::to_string(AWidth) + "x" + std::to_string(AHeight);
  const std::string seconds = std::to_string(ASeconds);
  return Fixture({.Name = "cli_cut_join_" + size + "_" + std::to_string(static_cast<int>(ASeconds * 10)) + ".avi",
                  .Video = "testsrc=size=" + size + ":rate=25:duration=" + seconds,
                  .Audio = "sine=frequency=440:sample_rate=44100:duration=" + seconds,
                  .VideoCodec = "mpeg4",
                  .AudioCodec = "mp2"});
}

// Each input's part; one that ends before the part starts is named with
// why, and the others still convert.
TEST_F(CliCutJoin, FromAndToCutEveryInput) {
  Place(SizedClip(320, 240, 4.0), "long.avi");
  Place(SizedClip(320, 240, 1.0), "short.avi");
  const TCliRun run = Run({"convert", "-f", "101", "-o", "OUT", "--from", "00:00:02", "--to", "3.5", "long.avi",
                           "short.avi"});
  EXPECT_EQ(run.ExitCode, 1) << Quoted(run);
  const TMediaFacts part = FactsOf(At("OUT/long.mp4"));
  ASSERT_TRUE(part.Loaded) << part.Error;
  EXPECT_NEAR(part.Seconds, 1.5, 0.1);
  EXPECT_FALSE(fs::exists(At("OUT/short.mp4")));
  EXPECT_NE(run.Err.find("short.avi: failed: "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("the part starts at 00:00:02.000, after the end of the file (00:00:01."),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Out.find("1 converted, 1 not converted\n"), std::string::npos) << run.Out;

  // Only a start: to the file's end, and the progress reaches 100%.
  const TCliRun tail = Run({"convert", "-f", "101", "-o", "TAIL", "--from", "3", "long.avi"});
  ASSERT_EQ(tail.ExitCode, 0) << Quoted(tail);
  EXPECT_NEAR(FactsOf(At("TAIL/long.mp4")).Seconds, 1.0, 0.1);
  EXPECT_NE(tail.Out.find("100%  converted"), std::string::npos) << tail.Out;
}

// Three clips of different sizes in the order given, into one file named
// after the first, at the first's size; its name is taken, so "_1".
TEST_F(CliCutJoin, JoinMakesOneFileNamedAfterTheFirst) {
  Place(SizedClip(320, 240, 1.0), "b_first.avi");
  Place(SizedClip(640, 360, 2.0), "a_second.avi");
  Place(SizedClip(176, 144, 1.0), "c_third.avi");
  fs::create_directories(At("OUT"));
  { std::ofstream(At("OUT/b_first.mkv")) << "taken"; }
  // MKV (key 105).
  const TCliRun run = Run({"convert", "--join", "-f", "105", "-o", "OUT", "b_first.avi", "a_second.avi",
                           "c_third.avi"});
  ASSERT_EQ(run.ExitCode, 0) << Quoted(run);
  EXPECT_NE(run.Out.find("b_first.avi -> OUT/b_first_1.mkv  100%  converted"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("1 converted, 0 not converted\n"), std::string::npos) << run.Out;
  const TMediaFacts joined = FactsOf(At("OUT/b_first_1.mkv"));
  ASSERT_TRUE(joined.Loaded) << joined.Error;
  EXPECT_NEAR(joined.Seconds, 4.0, 0.15);
  EXPECT_EQ(joined.Width, 320);
  EXPECT_EQ(joined.Height, 240);
  EXPECT_EQ(fs::file_size(At("OUT/b_first.mkv")), 5u);

  // A file that is no media joins nothing and is named.
  { std::ofstream(At("notes.txt")) << "no media here"; }
  const TCliRun refused = Run({"convert", "--join", "-o", "NONE", "b_first.avi", "notes.txt"});
  EXPECT_EQ(refused.ExitCode, 1) << Quoted(refused);
  EXPECT_NE(refused.Err.find("notes.txt: not convertible: "), std::string::npos) << refused.Err;
  EXPECT_TRUE(!fs::exists(At("NONE")) || fs::is_empty(At("NONE")));
}

} // namespace
