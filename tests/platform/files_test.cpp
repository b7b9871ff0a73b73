// The open-file limit and the journal of temporary outputs.
#include "platform/open_files.h"
#include "platform/temp_outputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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
// one starts: it is dead all the same. The next start may work in another
// folder than the killed one did.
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
  // A child notes a temporary and dies without removing it. It names it
  // from the folder it works in; the next start works elsewhere.
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir((dir / "out").c_str()) != 0)
      _exit(1);
    NoteTemporaryOutput(".a.mp3.zvpart");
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
  std::set<std::string> journals;
  for (const auto &entry : fs::directory_iterator(dir / "journal"))
    journals.insert(entry.path().string());
  EXPECT_EQ(journals, std::set<std::string>{OwnTemporaryJournal()}) << "the child's went";
  CloseTemporaryJournal();
  EXPECT_FALSE(fs::exists(OwnTemporaryJournal()));
  SetTemporaryJournalFolder("");
  fs::remove_all(dir);
  if (!reaped)
    waitpid(pid, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(ReapedOrNot, TemporaryOutputsOfADeadProcess, ::testing::Bool());

std::string FirstLineOf(const std::string &APath) {
  std::ifstream file(APath);
  std::string line;
  std::getline(file, line);
  return line;
}

// Field 22 of /proc/<pid>/stat: when the process started, in ticks since boot.
unsigned long long StartOf(pid_t APid) {
  const std::string line = FirstLineOf("/proc/" + std::to_string(APid) + "/stat");
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number) {
  }
  return std::stoull(field);
}

// Process ids come round again: a journal is its writer's only while a
// process with that id and that start time runs in this boot. Journals of
// earlier versions carry the id alone.
TEST(TemporaryOutputs, AJournalBelongsToItsWriterNotToItsId) {
  const fs::path dir = fs::temp_directory_path() / ("zv-journal-ids-" + std::to_string(getpid()));
  const std::string boot = "#boot " + FirstLineOf("/proc/sys/kernel/random/boot_id");
  const std::string self = std::to_string(getpid()), parent = std::to_string(getppid());
  const unsigned long long selfStart = StartOf(getpid()), parentStart = StartOf(getppid());
  const std::string parentsOwn = parent + "-" + std::to_string(parentStart) + ".list";
  const std::string earlierSelf = self + "-" + std::to_string(selfStart + 1) + ".list";
  const std::string otherBoot = "#boot 00000000-0000-0000-0000-000000000000";
  struct TJournal {
    std::string Name, FirstLine;
    bool WriterRuns; // then it stays
  };
  const struct {
    const char *Case;
    std::vector<TJournal> Journals; // each lists the same temporary
    bool Removed;
  } cases[] = {
      {"an earlier holder of our id", {{earlierSelf, boot, false}}, true},
      {"the id held now by another process",
       {{parent + "-" + std::to_string(parentStart + 1) + ".list", boot, false}},
       true},
      {"a running process", {{parentsOwn, boot, true}}, false},
      {"a running process's id and start, of an earlier boot", {{parentsOwn, otherBoot, false}}, true},
      {"an earlier version's, of a running process", {{parent + ".list", "", true}}, false},
      {"an earlier version's, of our id", {{self + ".list", "", false}}, true},
      {"a dead writer's, named again by a running one", {{earlierSelf, boot, false}, {parentsOwn, boot, true}}, false},
  };
  for (const auto &c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    SetTemporaryJournalFolder((dir / "journal").string());
    const std::string temporary = (dir / "out/.a.mp3.zvpart").string();
    std::ofstream(temporary) << "half";
    for (const TJournal &j : c.Journals)
      std::ofstream(dir / "journal" / j.Name) << (j.FirstLine.empty() ? "" : j.FirstLine + "\n") << temporary << "\n";
    EXPECT_EQ(RemoveLeftTemporaryOutputs(), c.Removed ? 1 : 0) << c.Case;
    EXPECT_EQ(fs::exists(temporary), !c.Removed) << c.Case;
    for (const TJournal &j : c.Journals)
      EXPECT_EQ(fs::exists(dir / "journal" / j.Name), j.WriterRuns) << c.Case << ": " << j.Name;
  }
  SetTemporaryJournalFolder("");
  fs::remove_all(dir);
}

} // namespace
