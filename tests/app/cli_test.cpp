// zelvora-cli run as a user runs it: the files it writes, what it prints,
// its exit codes.
#include "tests/app/cli_run.h"
#include "tests/app/media_facts.h"
#include "tests/jobs/batch_checks.h"

#include "catalogue/categories.h"
#include "catalogue/formats.h"
#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"
#include "frontend/settings_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <csignal>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

class Cli : public ::testing::Test {
protected:
  void SetUp() override {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg(); // the fixtures encode
    FDir = fs::temp_directory_path() / ("zv-cli-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  // A copy of a fixture at ARelative under the test's folder.
  std::string Place(const std::string &AFixture, const std::string &ARelative) {
    const fs::path to = FDir / ARelative;
    fs::create_directories(to.parent_path());
    fs::copy_file(AFixture, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  TCliRun Run(const std::vector<std::string> &AArgs) { return RunCli(FDir.string(), AArgs); }
  std::string At(const std::string &ARelative) const { return (FDir / ARelative).string(); }

  fs::path FDir;
};

std::string Quoted(const TCliRun &ARun) { return "exit " + std::to_string(ARun.ExitCode) + "\n" + ARun.Out + ARun.Err; }

TEST_F(Cli, Mp3ThenANumberedNameThenOverwriting) {
  Place(TestMovie(1.0), "some.mp4");
  const TCliRun first = Run({"convert", "-f", "200", "-o", "OUT", "some.mp4"});
  ASSERT_EQ(first.ExitCode, 0) << Quoted(first);
  const TMediaFacts mp3 = FactsOf(At("OUT/some.mp3"));
  ASSERT_TRUE(mp3.Loaded) << mp3.Error;
  EXPECT_EQ(mp3.Container, "mp3");
  EXPECT_EQ(mp3.AudioCodec, "mp3");
  EXPECT_EQ(mp3.AudioBitRate, 128000);
  EXPECT_EQ(mp3.SampleRate, 44100);
  EXPECT_EQ(mp3.Channels, 2);
  EXPECT_EQ(mp3.VideoCodec, "");
  EXPECT_NEAR(mp3.Seconds, 1.0, 0.1);
  // Not a terminal: plain lines, the last one for the file its verdict.
  EXPECT_NE(first.Out.find("some.mp4 -> OUT/some.mp3  100%  converted\n"), std::string::npos) << first.Out;
  EXPECT_NE(first.Out.find("1 converted, 0 not converted\n"), std::string::npos) << first.Out;
  EXPECT_EQ(first.Out.find('\x1b'), std::string::npos);

  const TCliRun second = Run({"convert", "-f", "200", "-o", "OUT", "some.mp4"});
  ASSERT_EQ(second.ExitCode, 0) << Quoted(second);
  EXPECT_TRUE(FactsOf(At("OUT/some_1.mp3")).Loaded);
  EXPECT_NE(second.Out.find("OUT/some_1.mp3  100%  converted"), std::string::npos) << second.Out;

  fs::resize_file(At("OUT/some.mp3"), 0);
  const TCliRun third = Run({"convert", "--overwrite", "-f", "200", "-o", "OUT", "some.mp4"});
  ASSERT_EQ(third.ExitCode, 0) << Quoted(third);
  EXPECT_FALSE(fs::exists(At("OUT/some_2.mp3")));
  EXPECT_NEAR(FactsOf(At("OUT/some.mp3")).Seconds, 1.0, 0.1);
}

TEST_F(Cli, AFolderOfThreeMediaFilesAndAText) {
  Place(ToneWav(1.0), "in/a.wav");
  Place(TestMovie(1.0), "in/b.avi");
  Place(TestMovie(1.0), "in/c.mp4");
  std::ofstream(At("in/notes.txt")) << "shopping list\n";
  const TCliRun run = Run({"convert", "-o", "OUT", "in"});
  EXPECT_EQ(run.ExitCode, 1) << Quoted(run); // not every file converted
  for (const char *name : {"a", "b", "c"}) {
    const TMediaFacts f = FactsOf(At(std::string("OUT/") + name + ".mp3"));
    EXPECT_TRUE(f.Loaded) << name << ": " << f.Error;
    EXPECT_EQ(f.AudioCodec, "mp3") << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(At("OUT")), fs::directory_iterator()), 3);
  EXPECT_NE(run.Out.find("notes.txt: not convertible: "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("3 converted, 1 not converted"), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find("notes.txt: not convertible: "), std::string::npos) << run.Err;
}

TEST_F(Cli, EveryConvertFlag) {
  // MP4 (key 101): mpeg4 video and MP3 audio; each preset flag names a value
  // of the format's own lists, two files at once, and a further option
  // cutting the outputs to half a second.
  Place(TestMovie(1.0), "one.avi");
  Place(TestMovie(1.0), "two.avi");
  const TCliRun run = Run({"convert", "-f", "101", "-o", "OUT", "-j", "2", "--resolution", "352*288",
                           "--video-bitrate", "528 kbps", "--frame-rate=15.00", "--audio-bitrate", "96 kbps",
                           "--sample-rate", "22050", "--scaling", "宽屏视频16:9模式", "--ext", "t=0.5", "one.avi",
                           "two.avi"});
  ASSERT_EQ(run.ExitCode, 0) << Quoted(run);
  for (const char *name : {"OUT/one.mp4", "OUT/two.mp4"}) {
    const TMediaFacts f = FactsOf(At(name));
    ASSERT_TRUE(f.Loaded) << name << ": " << f.Error;
    EXPECT_EQ(f.Container, "mov,mp4,m4a,3gp,3g2,mj2") << name;
    EXPECT_EQ(f.VideoCodec, "mpeg4") << name;
    EXPECT_EQ(f.Width, 352) << name;
    EXPECT_EQ(f.Height, 288) << name;
    EXPECT_EQ(f.AudioCodec, "mp3") << name;
    EXPECT_EQ(f.SampleRate, 22050) << name;
    EXPECT_NEAR(f.Seconds, 0.5, 0.15) << name;
  }
}

TEST_F(Cli, RefusalsAndTheirExitCodes) {
  Place(TestMovie(1.0), "some.mp4");
  const struct {
    std::vector<std::string> Args;
    int Exit;
    const char *Message;
  } cases[] = {
      {{"convert", "-o", "OUT", "missing.mp4"}, 1, "zelvora-cli: no such file or folder: missing.mp4\n"},
      {{"convert", "-f", "999", "some.mp4"}, 2, "zelvora-cli: unknown format key 999 (zelvora-cli formats lists the keys)\n"},
      {{"convert", "-f", "abc", "some.mp4"}, 2, "zelvora-cli: -f: \"abc\" is not a number\n"},
      {{"convert", "--sample-rate", "12345", "some.mp4"}, 2,
       "zelvora-cli: --sample-rate: \"12345\" is not a value of format 200; allowed: \"11025\", \"16000\", "
       "\"22050\", \"32000\", \"44100\", \"48000\"\n"},
      {{"convert", "--speed", "2", "some.mp4"}, 2, "zelvora-cli: unknown option \"--speed\"\n"},
      {{"convert", "-o"}, 2, "zelvora-cli: -o needs a value\n"},
      {{"convert", "-j", "0", "some.mp4"}, 2, "zelvora-cli: -j: files at once must be 1 to 19\n"},
      {{"convert", "--ext", "novalue", "some.mp4"}, 2, "zelvora-cli: --ext needs NAME=VALUE, got \"novalue\"\n"},
      {{"convert"}, 2, "zelvora-cli: convert needs at least one file or folder\n"},
      {{"transcode", "some.mp4"}, 2, "zelvora-cli: unknown command \"transcode\"\n"},
      {{}, 2, "zelvora-cli: no command given (formats, probe or convert)\n"},
      {{"--version", "some.mp4"}, 2, "zelvora-cli: --version takes no arguments\n"},
      {{"convert", "--log"}, 2, "zelvora-cli: --log needs a value\n"},
      {{"convert", "--log", "nodir/x.log", "-o", "OUT", "some.mp4"}, 2,
       "zelvora-cli: --log: cannot open \"nodir/x.log\": No such file or directory\n"},
      {{"convert", "--log=.", "-o", "OUT", "some.mp4"}, 2, "zelvora-cli: --log: cannot open \".\": Is a directory\n"},
  };
  for (const auto &c : cases) {
    const TCliRun run = Run(c.Args);
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Message;
    EXPECT_EQ(run.Err.rfind(c.Message, 0), 0u) << run.Err;
  }
  EXPECT_FALSE(fs::exists(At("OUT"))); // nothing was converted
}

TEST_F(Cli, LiveLinesOnATerminal) {
  Place(TestMovie(1.0), "some.mp4");
  const TCliRun run = RunCliOnTerminal(FDir.string(), {"convert", "-o", "OUT", "some.mp4"});
  ASSERT_EQ(run.ExitCode, 0) << run.Out;
  // The file's line is drawn, then rewritten in place (cursor up, erase).
  EXPECT_NE(run.Out.find("some.mp4 -> OUT/some.mp3  waiting"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\x1b[1A\r\x1b[2Ksome.mp4 -> OUT/some.mp3  100%  converted\x1b[1B\r"), std::string::npos)
      << run.Out;
  EXPECT_TRUE(FactsOf(At("OUT/some.mp3")).Loaded);
}

TEST_F(Cli, FormatsProbeAndHelp) {
  const TCliRun formats = Run({"formats"});
  ASSERT_EQ(formats.ExitCode, 0);
  std::istringstream lines(formats.Out);
  std::string line;
  size_t count = 0;
  for (size_t c = 0; c < Categories().size(); ++c)
    for (const TFormat &f : FormatsOf(static_cast<int32_t>(c))) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line, std::to_string(FormatKey(f.CategoryCode, f.FormatIndex)) + "\t" + Categories()[c].Caption +
                          "\t" + f.Title);
      ++count;
    }
  EXPECT_EQ(count, 165u);
  EXPECT_FALSE(std::getline(lines, line));

  const std::string tone = Place(ToneWav(1.0), "tone.wav");
  std::ofstream(At("notes.txt")) << "text\n";
  const TCliRun probe = Run({"probe", "tone.wav", "notes.txt"});
  EXPECT_EQ(probe.ExitCode, 1);
  EXPECT_EQ(probe.Out.rfind("File Name: tone.wav\nFormat Name: wav\n", 0), 0u) << probe.Out;
  EXPECT_EQ(probe.Out.find('\r'), std::string::npos);
  EXPECT_NE(probe.Err.find("notes.txt"), std::string::npos) << probe.Err;

  const TCliRun help = Run({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  for (const char *flag : {"-f,", "-o,", "-j,", "--overwrite", "--resolution", "--video-bitrate", "--frame-rate",
                           "--audio-bitrate", "--sample-rate", "--scaling", "--ext", "-v, --verbose", "--log FILE",
                           "Exit codes"})
    EXPECT_NE(help.Out.find(flag), std::string::npos) << flag;
  EXPECT_EQ(Run({"convert", "--help"}).Out, help.Out);
}

// The output folder is the input's and overwriting is on: the output takes
// the next free name and the input keeps every byte.
TEST_F(Cli, NeverOverItsOwnInput) {
  Place(TestMovie(1.0), "DIR/a.mp4");
  Place(TestMovie(1.0), "DIR/a_1.mp4"); // an input of the same batch
  const auto bytes = [this](const char *AName) {
    std::ifstream f(At(AName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const std::string before = bytes("DIR/a.mp4"), before1 = bytes("DIR/a_1.mp4");
  const TCliRun run = Run({"convert", "-f", "503", "--overwrite", "-o", "DIR", "DIR/a.mp4", "./DIR/a_1.mp4"});
  ASSERT_EQ(run.ExitCode, 0) << Quoted(run);
  EXPECT_EQ(bytes("DIR/a.mp4"), before);
  EXPECT_EQ(bytes("DIR/a_1.mp4"), before1);
  EXPECT_NE(run.Out.find("a.mp4 -> DIR/a_2.mp4  100%  converted"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("a_1.mp4 -> DIR/a_1_1.mp4  100%  converted"), std::string::npos) << run.Out;
  for (const char *out : {"DIR/a_2.mp4", "DIR/a_1_1.mp4"}) {
    const TMediaFacts f = FactsOf(At(out));
    ASSERT_TRUE(f.Loaded) << out << ": " << f.Error;
    EXPECT_EQ(f.VideoCodec, "h264") << out;
  }
}

TEST_F(Cli, AFailureSaysWhyInTheUsersTerms) {
  // Pictures only, into MP3: nothing the format can take.
  Place(Fixture({"pictures_only.avi", "testsrc=size=160x120:rate=25:duration=0.5", "", "mpeg4"}), "silent.avi");
  const TCliRun run = Run({"convert", "-f", "200", "-o", "OUT", "silent.avi"});
  EXPECT_EQ(run.ExitCode, 1) << Quoted(run);
  EXPECT_NE(run.Out.find("failed: The file holds no stream this format can take (no sound for a sound format, "
                         "neither picture nor sound for a video format). (Output file #0 does not contain any "
                         "stream)"),
            std::string::npos)
      << run.Out;
}

// The log lines as the window shows them: "#<thread>.<level>: <message>".
const std::regex LogLine(R"(#[0-9]+\.[0-7]: )");

// The rows a terminal shows after AText, for the few controls the program
// writes: CR, LF, cursor up and down (ESC[nA, ESC[nB), erase the row
// (ESC[2K) and erase below (ESC[J). No wrapping: a pseudo-terminal made
// without a size has none.
std::vector<std::string> ScreenOf(const std::string &AText) {
  std::vector<std::string> rows(1);
  size_t row = 0, col = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      col = 0;
      if (++row == rows.size())
        rows.emplace_back();
    } else if (c == '\x1b' && i + 1 < AText.size() && AText[i + 1] == '[') {
      size_t n = 0, j = i + 2;
      for (; j < AText.size() && std::isdigit(static_cast<unsigned char>(AText[j])); ++j)
        n = n * 10 + static_cast<size_t>(AText[j] - '0');
      if (j == AText.size())
        break;
      i = j;
      if (AText[j] == 'A')
        row -= std::min(row, n == 0 ? 1 : n);
      else if (AText[j] == 'B')
        rows.resize(std::max(rows.size(), (row += n == 0 ? 1 : n) + 1));
      else if (AText[j] == 'K' && n == 2)
        rows[row].clear();
      else if (AText[j] == 'J')
        rows.resize(row + 1), rows[row].resize(std::min(col, rows[row].size()));
    } else {
      std::string &r = rows[row];
      if (r.size() <= col)
        r.resize(col + 1, ' ');
      r[col++] = c;
    }
  }
  return rows;
}

// -v shows the engine's log, the libraries' own words first: before the
// summary, on a pipe and on a terminal, and never inside a progress line;
// --log FILE appends the same lines to FILE; without either, no log.
TEST_F(Cli, TheLogOnRequest) {
  Place(TestMovie(1.0), "clip.avi");
  ASSERT_EQ(Run({"convert", "-f", "101", "-o", "made", "clip.avi"}).ExitCode, 0);
  // A cut-off MP4: its index, written last, is missing.
  fs::create_directories(At("in"));
  fs::copy_file(At("made/clip.mp4"), At("in/broken.mp4"));
  fs::resize_file(At("in/broken.mp4"), fs::file_size(At("made/clip.mp4")) / 2);
  const std::regex librariesWord(R"(#[0-9]+\.3: \[mov,mp4,m4a,3gp,3g2,mj2 @ 0x[0-9a-f]+\] ?moov atom not found)");
  const std::string summary = "0 converted, 1 not converted";

  const struct {
    const char *Case;
    std::vector<std::string> Flags;
    bool Terminal;
    bool Shown;      // the log on the program's output
    bool ToTheFile;  // the log in log.txt
  } cases[] = {
      {"-v, on a pipe", {"-v"}, false, true, false},
      {"--verbose, on a terminal", {"--verbose"}, true, true, false},
      {"no flag", {}, false, false, false},
      {"--log", {"--log", "log.txt"}, false, false, true},
      {"-v and --log=", {"-v", "--log=log.txt"}, false, true, true},
  };
  for (const auto &c : cases) {
    fs::remove(At("log.txt"));
    std::vector<std::string> args = {"convert", "-o", "OUT"};
    args.insert(args.end(), c.Flags.begin(), c.Flags.end());
    args.push_back("in/broken.mp4");
    std::string out; // stdout and stderr as the user sees them, in order
    int exit = -1;
    if (c.Terminal) {
      const TCliRun run = RunCliOnTerminal(FDir.string(), args);
      exit = run.ExitCode;
      out = run.Out;
    } else {
      TCliChild child = StartCli(FDir.string(), args);
      const TCliRun run = FinishCli(child);
      exit = run.ExitCode;
      out = run.Out;
    }
    EXPECT_EQ(exit, 1) << c.Case << "\n" << out;
    std::smatch word;
    EXPECT_EQ(std::regex_search(out, word, librariesWord), c.Shown) << c.Case << "\n" << out;
    if (c.Shown) {
      EXPECT_LT(static_cast<size_t>(word.position()), out.find(summary)) << c.Case << "\n" << out;
      EXPECT_TRUE(word.position() == 0 || out[static_cast<size_t>(word.position()) - 1] == '\n') << c.Case;
    } else {
      EXPECT_FALSE(std::regex_search(out, LogLine)) << c.Case << "\n" << out;
    }
    EXPECT_NE(out.find(summary), std::string::npos) << c.Case << "\n" << out;
    std::ifstream file(At("log.txt"));
    const std::string logged((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(std::regex_search(logged, librariesWord), c.ToTheFile) << c.Case << "\n" << logged;
  }

  // Appended: a second run adds its lines after the first's.
  fs::remove(At("log.txt"));
  for (int run = 0; run < 2; ++run)
    Run({"convert", "--log", "log.txt", "-o", "OUT", "in/broken.mp4"});
  std::ifstream file(At("log.txt"));
  const std::string logged((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(std::distance(std::sregex_iterator(logged.begin(), logged.end(), librariesWord), std::sregex_iterator()),
            2)
      << logged;

  // A conversion logs while its progress line is rewritten: on the screen
  // each log line is a row of its own above the file's one final line.
  const TCliRun live = RunCliOnTerminal(FDir.string(), {"convert", "-v", "-f", "101", "-o", "OUT", "clip.avi"});
  ASSERT_EQ(live.ExitCode, 0) << live.Out;
  const std::vector<std::string> screen = ScreenOf(live.Out);
  std::string shown;
  for (const std::string &row : screen)
    shown += row + "\n";
  int fileRows = 0, logRowsAbove = 0;
  for (const std::string &row : screen) {
    std::smatch m;
    if (std::regex_search(row, m, LogLine)) {
      EXPECT_EQ(m.position(), 0) << "a log line inside a row:\n" << shown;
      logRowsAbove += fileRows == 0;
    }
    if (row.rfind("clip.avi -> ", 0) == 0) {
      ++fileRows;
      EXPECT_EQ(row, "clip.avi -> OUT/clip.mp4  100%  converted") << shown;
    }
  }
  EXPECT_EQ(fileRows, 1) << shown;
  EXPECT_GT(logRowsAbove, 0) << shown;
  EXPECT_NE(std::find(screen.begin(), screen.end(), "1 converted, 0 not converted"), screen.end()) << shown;
}

TEST_F(Cli, WithoutAnOutputFolderItUsesTheDesktopProgramsOne) {
  const std::string settings = SettingsFilePathIn(fs::path(ZV_CLI_PATH).parent_path().string());
  if (fs::exists(settings))
    GTEST_SKIP() << "a settings file beside the program decides: " << settings;
  Place(ToneWav(1.0), "tone.wav");
  const std::string home = At("home");
  fs::create_directories(home);
  const TCliRun run = RunCli(FDir.string(), {"convert", "tone.wav"}, {"HOME=" + home});
  ASSERT_EQ(run.ExitCode, 0) << Quoted(run);
  EXPECT_TRUE(FactsOf(home + "/Zelvora视频软件/输出/tone.mp3").Loaded);
}

// The names in a folder, hidden ones apart.
std::pair<std::set<std::string>, std::set<std::string>> FilesIn(const std::string &AFolder) {
  std::set<std::string> shown, hidden;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(AFolder, ec)) {
    const std::string name = entry.path().filename().string();
    (name[0] == '.' ? hidden : shown).insert(name);
  }
  return {shown, hidden};
}

// Far more files than open files allowed: the tasks are handed over a few
// at a time, so every file converts, and the names follow the inputs.
TEST_F(Cli, ThousandsOfFilesUnderALowOpenFileLimit) {
  const std::string tiny = ToneWav(0.05);
  fs::create_directories(At("in"));
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "in/f%04d.wav", i);
    fs::create_hard_link(tiny, At(name));
  }
  TCliChild child = StartCli(FDir.string(), {"convert", "-j", "2", "-o", "OUT", "in"}, 256);
  const TCliRun run = FinishCli(child);
  ASSERT_EQ(run.ExitCode, 0) << run.Out.substr(run.Out.size() > 3000 ? run.Out.size() - 3000 : 0);
  EXPECT_NE(run.Out.find("converting 2000 file(s)\n"), std::string::npos);
  EXPECT_NE(run.Out.find("2000 converted, 0 not converted\n"), std::string::npos);
  EXPECT_EQ(run.Out.find("failed"), std::string::npos);
  const auto [shown, hidden] = FilesIn(At("OUT"));
  EXPECT_EQ(shown.size(), static_cast<size_t>(kFiles));
  EXPECT_TRUE(hidden.empty());
  for (const char *name : {"OUT/f0000.mp3", "OUT/f1999.mp3"})
    EXPECT_TRUE(FactsOf(At(name)).Loaded) << name;
}

// SIGKILL at any moment of an MP4 conversion: whatever carries a final name
// decodes to its end; the next run removes what the killed ones left.
TEST_F(Cli, KilledAtAnyMomentLeavesNoBrokenFile) {
  Place(TestMovie(3.0), "clip.avi");
  const auto started = std::chrono::steady_clock::now();
  const TCliRun reference = Run({"convert", "-f", "101", "-o", "REF", "clip.avi"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(reference.ExitCode, 0) << Quoted(reference);
  const int frames = DecodedFrames(At("REF/clip.mp4"));
  ASSERT_GT(frames, 100);

  // Every other kill the program also starts in another folder (as the
  // window started from the desktop does) while the killed one named its
  // output relative to its own (-o OUT): that start must remove what was
  // left, or leave it listed for the next.
  fs::create_directories(At("elsewhere"));
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  std::uniform_real_distribution<double> moment(0.0, seconds * 1.1);
  int kills = 0, leftovers = 0, whole = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  while (std::chrono::steady_clock::now() < until) {
    TCliChild child = StartCli(FDir.string(), {"convert", "-f", "101", "-o", "OUT", "clip.avi"});
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    kill(child.Pid, SIGKILL);
    FinishCli(child);
    ++kills;
    const auto [shown, hidden] = FilesIn(At("OUT"));
    leftovers += hidden.empty() ? 0 : 1;
    if (kills % 2 == 0) {
      ASSERT_EQ(RunCli(At("elsewhere"), {"--version"}).ExitCode, 0);
    }
    for (const std::string &name : shown)
      ASSERT_EQ(DecodedFrames(At("OUT/" + name)), frames) << name << " after kill " << kills;
    whole = static_cast<int>(shown.size());
  }
  std::printf("%d kills, %d left a temporary file, %d complete outputs\n", kills, leftovers, whole);
  const TCliRun after = Run({"convert", "-f", "101", "-o", "OUT", "clip.avi"});
  ASSERT_EQ(after.ExitCode, 0) << Quoted(after);
  const auto [shown, hidden] = FilesIn(At("OUT"));
  EXPECT_TRUE(hidden.empty()) << *hidden.begin();
  for (const std::string &name : shown)
    EXPECT_EQ(DecodedFrames(At("OUT/" + name)), frames) << name;
}

// The first SIGINT or SIGTERM stops as the window's stop does: the summary,
// the stopped file kept playable, 130 or 143 within two seconds. A second
// SIGINT ends at once, with no broken file under a final name.
TEST_F(Cli, SignalsStopTheBatch) {
  const std::string tone = ToneWav(120.0);
  fs::copy_file(tone, At("a.wav"));
  fs::copy_file(tone, At("b.wav"));
  const struct {
    int Signal;
    bool Twice;
    int Exit;
  } cases[] = {{SIGINT, false, 130}, {SIGTERM, false, 143}, {SIGINT, true, 130}};
  for (const auto &c : cases) {
    const std::string out = "OUT" + std::to_string(c.Signal) + (c.Twice ? "x2" : "");
    TCliChild child = StartCli(FDir.string(), {"convert", "-o", out, "a.wav", "b.wav"});
    std::string seen;
    ASSERT_TRUE(ReadUntil(child, "a.wav -> " + out + "/a.mp3  ", 60, seen)) << seen;
    const auto signalled = std::chrono::steady_clock::now();
    kill(child.Pid, c.Signal);
    if (c.Twice)
      kill(child.Pid, c.Signal);
    const TCliRun run = FinishCli(child, seen);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(run.ExitCode, c.Exit) << run.Out;
    EXPECT_LT(took, 2.0) << c.Signal;
    const auto [shown, hidden] = FilesIn(At(out));
    for (const std::string &name : shown)
      EXPECT_GT(DecodedFrames(At(out + "/" + name)), 0) << name;
    if (!c.Twice) {
      EXPECT_NE(run.Out.find("0 converted, 2 not converted\n"), std::string::npos) << run.Out;
      EXPECT_NE(run.Out.find(": failed: stopped"), std::string::npos) << run.Out;
      EXPECT_EQ(shown, (std::set<std::string>{"a.mp3"}));
      EXPECT_TRUE(hidden.empty());
    }
  }
}

} // namespace
