// Batches of many files: what a file costs beyond its conversion when
// zelvora-cli converts a folder of 1000 one-second files, against the
// shortest program that converts the same files one by one (the work each
// file needs whoever converts it: opening it, starting and flushing the
// encoder) and against one file of the same 1000 seconds; the peak memory of
// that batch against one file's; and the memory a queued file takes in the
// window (the rows of a folder add through the real window, job manager and
// probe).
#include "bench/bench_util.h"
#include "bench/minimal_pipeline.h"
#include "jobs/job_manager.h"
#include "media/ffmpeg_loader.h"
#include "platform/allocator.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "tests/support/fixtures.h"
#include "ui/app_windows.h"
#include "ui/dialogs.h"
#include "frontend/job_file_adder.h"
#include "ui/main_thread_adapter.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDialog>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>

namespace fs = std::filesystem;

namespace {

// zelvora-cli with its output into /dev/null; wall time and peak memory.
TRunStats RunQuiet(const std::vector<std::string> &AArgv) {
  TRunStats stats;
  std::vector<char *> argv;
  for (const std::string &a : AArgv)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return stats;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  stats.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stats.CpuSeconds = CpuSecondsOf(usage);
  stats.MaxRssKiB = usage.ru_maxrss;
  stats.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return stats;
}

// One "Rss…:" line of /proc/self/status, in KiB.
long StatusKiB(const std::string &AKey) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(AKey + ":", 0) == 0)
      return std::atol(line.c_str() + AKey.size() + 1);
  return -1;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class TFolderAnswer : public IDialogs {
public:
  explicit TFolderAnswer(QString AFolder) : FFolder(std::move(AFolder)) {}
  void ShowMessage(QWidget *, const QString &ATitle, const QString &AText) override {
    std::fprintf(stderr, "message: %s: %s\n", ATitle.toStdString().c_str(), AText.toStdString().c_str());
  }
  QStringList OpenFiles(QWidget *, const TOpenDialogSpec &) override { return {}; }
  QString ChooseFolder(QWidget *, const QString &, const QString &) override { return FFolder; }
  int Exec(QDialog &) override { return QDialog::Rejected; }
  void OpenExternal(const QUrl &) override {}

private:
  QString FFolder;
};

// KiB of resident memory per row after adding AFolder's AFiles files to
// the window (the first add, of another folder, warms the libraries up).
double KiBPerQueuedFile(const std::string &AWarmFolder, const std::string &AFolder, int AFiles) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  TApplicationWindows windows = CreateApplicationWindows(home.path() + QStringLiteral("/option.ini"),
                                                         QString::fromStdString(ExecutableDir()));
  TJobFileAdder adder(windows.Form1->Vantro(), DefaultLibraryPath());
  windows.Form1->SetFileAdder(&adder);
  windows.Form1->show();
  QCoreApplication::processEvents();
  auto *list = windows.Form1->findChild<QTableWidget *>(QStringLiteral("lvFiles"));
  TFolderAnswer warm(QString::fromStdString(AWarmFolder));
  SetDialogs(&warm);
  windows.Form1->Button12Click();
  QCoreApplication::processEvents();
  const int warmRows = list->rowCount();
  const long before = ResidentKiB();
  const struct mallinfo2 infoBefore = mallinfo2();
  const long anonBefore = StatusKiB("RssAnon"), fileBefore = StatusKiB("RssFile");
  TFolderAnswer dialogs(QString::fromStdString(AFolder));
  SetDialogs(&dialogs);
  windows.Form1->Button12Click();
  QCoreApplication::processEvents();
  const long after = ResidentKiB();
  // Resident memory against what the heap hands out: the difference is
  // memory freed but not given back (fragments between rows).
  std::printf("#   per row: heap in use %.1f KiB, anonymous %.1f KiB, file pages %.1f KiB\n",
              static_cast<double>(mallinfo2().uordblks - infoBefore.uordblks) / 1024 / AFiles,
              static_cast<double>(StatusKiB("RssAnon") - anonBefore) / AFiles,
              static_cast<double>(StatusKiB("RssFile") - fileBefore) / AFiles);
  std::printf("#   per row: main heap grew %.1f KiB, of which %.1f KiB lie free between what stays\n",
              (static_cast<double>(mallinfo2().arena) - infoBefore.arena) / 1024 / AFiles,
              (static_cast<double>(mallinfo2().fordblks) - infoBefore.fordblks) / 1024 / AFiles);
  SetDialogs(nullptr);
  if (list->rowCount() != warmRows + AFiles)
    return -1;
  return static_cast<double>(after - before) / AFiles;
}

void PrintKiBRow(const std::string &AFigure, double AKiB, double AGoalKiB) {
  std::printf("| %-62s | %5.1f KiB | <= %2.0f KiB | %-7s |\n", AFigure.c_str(), AKiB, AGoalKiB,
              AKiB >= 0 && AKiB <= AGoalKiB ? "met" : "NOT MET");
  std::fflush(stdout);
}

fs::path FolderOfLinks(const std::string &AName, const std::string &AFile, int ACount, const char *AExt) {
  const fs::path folder = fs::temp_directory_path() / AName;
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < ACount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d%s", i, AExt);
    fs::create_hard_link(AFile, folder / name);
  }
  return folder;
}

// The yardstick's process: every file of AFolder into AOut by the minimal
// pipeline, one after another, in name order as zelvora-cli takes them.
int ConvertEachMinimally(const fs::path &AFolder, const fs::path &AOut) {
  if (!FFLoader().Load(LIBS_CONVERT))
    return 1;
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(AFolder))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  fs::create_directories(AOut);
  for (const fs::path &file : files)
    if (!MinimalAudioToMp3(file.string(), (AOut / file.stem()).string() + ".mp3"))
      return 1;
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // "minimal FOLDER OUT": the yardstick's own process.
  if (argc == 4 && std::string(argv[1]) == "minimal") {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    return ConvertEachMinimally(argv[2], argv[3]);
  }
  // The window program's allocator, as its main sets it first.
  KeepLargeBlocksOffTheHeap();
  const int runs = std::min(3, std::max(1, argc > 1 ? std::atoi(argv[1]) : 3));
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  SetMainThread();
  QApplication app(argc, argv);
  InstallQtMainThreadAdapter();
  const std::string cli = ExecutableDir() + "/zelvora-cli";
  FFLoader().SetLibraryPath(DefaultLibraryPath());
  if (!FFLoader().Load(LIBS_CONVERT)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }

  // The window's memory per row: 500 rows added as a folder, each run in a
  // fresh process of its own (a second window in the same process would
  // reuse what the first one freed); the median of the runs.
  constexpr int queued = 500;
  const std::string self = ExecutableDir() + "/bench_batch";
  const auto perQueuedRow = [&] {
    std::vector<double> kib;
    for (int i = 0; i < runs; ++i) {
      double value = -1;
      if (FILE *child = popen((self + " 1 queue-once 2>/dev/null").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, child))
          if (std::sscanf(line, "queued row KiB %lf", &value) != 1 && line[0] == '#')
            std::fputs(line, stdout);
        if (pclose(child) != 0)
          value = -1;
      }
      if (value < 0)
        return -1.0;
      kib.push_back(value);
    }
    return Median(kib);
  };
  if (argc > 2 && std::string(argv[2]) == "queue-once") {
    const fs::path warm = FolderOfLinks("zv-bench-queue-warm", ToneWav(1.0), 1, ".wav");
    const fs::path rows = FolderOfLinks("zv-bench-queue", ToneWav(1.0), queued, ".wav");
    const double kib = KiBPerQueuedFile(warm.string(), rows.string(), queued);
    fs::remove_all(warm);
    fs::remove_all(rows);
    std::printf("queued row KiB %.3f\n", kib);
    return kib >= 0 ? 0 : 1;
  }
  // "queue" as second argument measures that alone.
  if (argc > 2 && std::string(argv[2]) == "queue") {
    const double perRow = perQueuedRow();
    std::printf("# the window: %.1f KiB resident per queued row (%d rows)\n", perRow, queued);
    PrintKiBRow("memory per queued file in the window (500 rows)", perRow, 16);
    return perRow >= 0 ? 0 : 1;
  }

  constexpr int files = 1000;
  const fs::path many = FolderOfLinks("zv-bench-batch", ToneWav(1.0), files, ".wav");
  const fs::path one = fs::temp_directory_path() / "zv-bench-batch-one";
  fs::remove_all(one);
  fs::create_directories(one);
  fs::copy_file(ToneWav(1000.0), one / "long.wav");
  const fs::path out = fs::temp_directory_path() / "zv-bench-batch-out";
  const auto convert = [&](const fs::path &AFolder) {
    fs::remove_all(out);
    return RunQuiet({cli, "convert", "-j", "1", "--overwrite", "-o", out.string(), AFolder.string()});
  };
  const TPairStats batch = MeasurePair([&] { return convert(many); }, [&] { return convert(one); }, runs);
  const TPairStats yardstick = MeasurePair([&] { return convert(many); },
                                           [&] {
                                             fs::remove_all(out);
                                             return RunQuiet({self, "minimal", many.string(), out.string()});
                                           },
                                           runs);
  fs::remove_all(out);
  if (!batch.Ok || !yardstick.Ok) {
    std::fprintf(stderr, "a batch run failed\n");
    return 1;
  }

  const double perRow = perQueuedRow();
  fs::remove_all(many);
  fs::remove_all(one);

  std::printf("# zelvora-cli -j 1, medians of %d runs: %d one-second WAVs -> MP3 %.1f s (peak %.0f MiB), one "
              "%d-second WAV %.1f s (peak %.0f MiB)\n",
              runs, files, batch.WallA, batch.RssA / 1024, files, batch.WallB, batch.RssB / 1024);
  // Against one long file the batch also pays what every file costs the
  // codecs themselves (the encoder's start and flush, a header and trailer):
  // shown, but the goal is the cost beyond that, against the minimal pipeline.
  std::printf("#   CPU time (user + system): the files %.1f s, the one file %.1f s, ratio %.2f; load average %.1f "
              "on %ld cores\n",
              batch.CpuA, batch.CpuB, batch.CpuB > 0 ? batch.CpuA / batch.CpuB : 0.0, LoadAverage(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("#   the same files one by one through the minimal pipeline: %.1f s wall, %.1f s CPU\n",
              yardstick.WallB, yardstick.CpuB);
  std::printf("# the window: %.1f KiB resident per queued row (%d rows)\n", perRow, queued);
  PrintRow("1000 one-second files, zelvora-cli / minimal pipeline, CPU", yardstick.CpuA / yardstick.CpuB, "<=", 1.2);
  PrintRow("1000 one-second files / one file, zelvora-cli, peak memory", batch.RssA / batch.RssB, "<=", 1.2);
  PrintKiBRow("memory per queued file in the window (500 rows)", perRow, 16);
  return 0;
}
