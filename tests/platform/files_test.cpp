// The open-file limit and the journal of temporary outputs.
#include "platform/open_files.h"
#include "platform/temp_outputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(OpenFiles, SoftLimitRaisedToTheHardOne) {
  // In a child: the lowered limit must not stay with the test process.
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max <= 64)
      _exit(2);
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &limit);
    const uint64_t now = RaiseOpenFileLimit();
    rlimit after{};
    getrlimit(RLIMIT_NOFILE, &after);
    _exit(now == after.rlim_cur && after.rlim_cur == limit.rlim_max ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "hard limit too low to lower";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TemporaryOutputs, NamesAreHiddenBesideTheFinalOne) {
  const struct {
    const char *Final, *Temporary;
  } cases[] = {{"/out/a.mp3", "/out/.a.mp3.zvpart"}, {"a.mp3", ".a.mp3.zvpart"}, {"/o.d/x", "/o.d/.x.zvpart"}};
  for (const auto &c : cases) {
    EXPECT_EQ(TemporaryOutputName(c.Final), c.Temporary);
    EXPECT_TRUE(IsTemporaryOutputName(c.Temporary)) << c.Temporary;
    EXPECT_FALSE(IsTemporaryOutputName(c.Final)) << c.Final;
  }
  EXPECT_FALSE(IsTemporaryOutputName("/out/.zvpart"));
  // Names near the 255-byte limit stay within it, and two of them apart.
  std::string chinese;
  while (chinese.size() < 246)
    chinese += "长";
  const std::string longNames[] = {"/o/" + std::string(246, 'n') + ".mp3", "/o/" + chinese + ".mp3",
                                   "/o/" + std::string(245, 'n') + "m.mp3"};
  std::set<std::string> made;
  for (const std::string &final : longNames) {
    const std::string temporary = TemporaryOutputName(final);
    EXPECT_LE(temporary.size() - 3, 255u) << temporary;
    EXPECT_TRUE(IsTemporaryOutputName(temporary)) << temporary;
    made.insert(temporary);
  }
  EXPECT_EQ(made.size(), 3u);
}

// A killed program's process may linger unreaped (a zombie) when the next
// one starts: it is dead all the same.
class TemporaryOutputsOfADeadProcess : public ::testing::TestWithParam<bool> {};

TEST_P(TemporaryOutputsOfADeadProcess, GoOurOwnStay) {
  const bool reaped = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("zv-journal-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  SetTemporaryJournalFolder((dir / "journal").string());
  const std::string left = (dir / "out/.a.mp3.zvpart").string();
  const std::string users = (dir / "out/a.mp3").string();      // listed by a damaged journal: never removed
  const std::string ours = (dir / "out/.b.mp3.zvpart").string(); // this process's, still being written
  // A child notes a temporary and dies without removing it.
  const pid_t pid = fork();
  if (pid == 0) {
    NoteTemporaryOutput(left);
    NoteTemporaryOutput(users);
    std::ofstream(left) << "half";
    _exit(0);
  }
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (reaped ? 0 : WNOWAIT));
  std::ofstream(users) << "music";
  NoteTemporaryOutput(ours);
  std::ofstream(ours) << "half";

  EXPECT_EQ(RemoveLeftTemporaryOutputs(), 1);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(users));
  EXPECT_TRUE(fs::exists(ours));
  EXPECT_FALSE(fs::exists(dir / "journal" / (std::to_string(pid) + ".list")));
  EXPECT_TRUE(fs::exists(dir / "journal" / (std::to_string(getpid()) + ".list")));
  CloseTemporaryJournal();
  EXPECT_FALSE(fs::exists(dir / "journal" / (std::to_string(getpid()) + ".list")));
  SetTemporaryJournalFolder("");
  fs::remove_all(dir);
  if (!reaped)
    waitpid(pid, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(ReapedOrNot, TemporaryOutputsOfADeadProcess, ::testing::Bool());

} // namespace
