#include "app/cli_report.h"

#include "catalogue/output_name.h"
#include "frontend/failure_reason.h"
#include "frontend/row_texts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Title(const TBatchFile &AFile) {
  return FileNamePart(AFile.Input) + " -> " + (AFile.Output.empty() ? std::string("-") : AFile.Output);
}

std::string EndText(const TBatchFile &AFile) {
  switch (AFile.Verdict) {
  case fvConverted:
    return "100%  converted";
  case fvNotConvertible:
    return "not convertible: " + ExplainedFailure(AFile.Message);
  case fvFailed:
    break;
  }
  // A stopped file is no file that cannot be converted.
  return "failed: " + (AFile.Message == "stopped" ? AFile.Message : ExplainedFailure(AFile.Message));
}

class TPlainReport : public TCliBatchReport {
public:
  explicit TPlainReport(std::FILE *AOut) : FOut(AOut) {}

  void Refused(const TBatchFile &AFile) override { Line(FileNamePart(AFile.Input) + ": " + EndText(AFile)); }
  void Queued(int32_t, const TBatchFile &AFile) override { FFiles.push_back(AFile); }
  void Started(int32_t AFileCount) override { Line("converting " + std::to_string(AFileCount) + " file(s)"); }
  void Progress(int32_t ATask, const TProgressInfo &AInfo) override {
    Line(ProgressLine(FFiles.at(ATask), AInfo));
  }
  void Ended(int32_t, const TBatchFile &AFile) override { Line(Title(AFile) + "  " + EndText(AFile)); }
  void WriteAside(int AFd, const std::string &ALine) override {
    std::lock_guard<std::mutex> g(FWriteLock);
    WriteWhole(AFd, ALine + "\n");
  }

private:
  void Line(const std::string &AText) {
    std::lock_guard<std::mutex> g(FWriteLock);
    std::fprintf(FOut, "%s\n", AText.c_str());
    std::fflush(FOut);
  }
  std::FILE *FOut;
  std::vector<TBatchFile> FFiles;
  std::mutex FWriteLock; // one writer at a time: the report's thread or a logging one
};

// Whether two descriptors write to the same terminal.
bool SameTerminal(int AFd, int BFd) {
  struct stat a {}, b {};
  return fstat(AFd, &a) == 0 && fstat(BFd, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) &&
         a.st_rdev == b.st_rdev && isatty(AFd);
}

// The rows a line takes on the terminal of AFd (a long line wraps).
size_t RowsOn(int AFd, const std::string &ALine) {
  winsize size{};
  if (ioctl(AFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return 1;
  size_t columns = 0;
  std::mbstate_t state{};
  for (size_t at = 0; at < ALine.size();) {
    wchar_t c = 0;
    const size_t n = std::mbrtowc(&c, ALine.data() + at, ALine.size() - at, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      state = {};
      ++columns;
      ++at;
      continue;
    }
    const int width = wcwidth(c);
    columns += width > 0 ? static_cast<size_t>(width) : 0;
    at += n;
  }
  return columns == 0 ? 1 : (columns + size.ws_col - 1) / size.ws_col;
}

// Every queued file owns one line at the bottom of the output, drawn when
// the batch starts or, for files queued later, when they are queued; an
// update moves the cursor up to that line, rewrites it and comes back. The
// files that run are the last ones queued, so their lines stay in sight.
// A line of the log on the same terminal goes above the lines of the files
// not yet ended, which are drawn again below it.
class TLiveReport : public TCliBatchReport {
public:
  explicit TLiveReport(std::FILE *AOut) : FOut(AOut) {}

  void Refused(const TBatchFile &AFile) override {
    std::lock_guard<std::mutex> g(FWriteLock);
    Append(FileNamePart(AFile.Input) + ": " + EndText(AFile), -1);
  }
  void Queued(int32_t, const TBatchFile &AFile) override {
    std::lock_guard<std::mutex> g(FWriteLock);
    FFiles.push_back(AFile);
    if (FStarted)
      Draw(FFiles.size() - 1);
  }
  void Started(int32_t) override {
    std::lock_guard<std::mutex> g(FWriteLock);
    FStarted = true;
    for (size_t i = 0; i < FFiles.size(); ++i)
      Draw(i);
  }
  void Progress(int32_t ATask, const TProgressInfo &AInfo) override {
    std::lock_guard<std::mutex> g(FWriteLock);
    Rewrite(ATask, ProgressLine(FFiles.at(ATask), AInfo));
  }
  void Ended(int32_t ATask, const TBatchFile &AFile) override {
    std::lock_guard<std::mutex> g(FWriteLock);
    Rewrite(ATask, Title(AFile) + "  " + EndText(AFile));
    FEnded.at(static_cast<size_t>(ATask)) = true;
  }
  void WriteAside(int AFd, const std::string &ALine) override {
    std::lock_guard<std::mutex> g(FWriteLock);
    if (!SameTerminal(AFd, fileno(FOut))) {
      WriteWhole(AFd, ALine + "\n");
      return;
    }
    // Every write of the report leaves the cursor at the start of the row
    // below its lines.
    size_t first = FRows.size();
    for (size_t f = 0; f < FRowOfFile.size(); ++f)
      if (!FEnded[f])
        first = std::min(first, FRowOfFile[f]);
    const size_t rows = RowsOn(AFd, ALine);
    if (first == FRows.size()) {
      WriteWhole(AFd, ALine + "\n");
      FBottom += rows;
      return;
    }
    const size_t up = FBottom - FRows[first].At;
    WriteWhole(AFd, "\x1b[" + std::to_string(up) + "A\r\x1b[J" + ALine + "\n");
    for (size_t r = first; r < FRows.size(); ++r) {
      FRows[r].At += rows;
      std::fprintf(FOut, "%s\n", FRows[r].Text.c_str());
    }
    std::fflush(FOut);
    FBottom += rows;
  }

private:
  struct TRow {
    std::string Text;
    size_t At; // its row, counted from the first one drawn
  };
  void Append(const std::string &AText, int AFile) {
    if (AFile >= 0)
      FRowOfFile.push_back(FRows.size());
    FRows.push_back({AText, FBottom++});
    std::fprintf(FOut, "%s\n", AText.c_str());
    std::fflush(FOut);
  }
  void Draw(size_t AFile) {
    FEnded.push_back(false);
    Append(Title(FFiles[AFile]) + "  waiting", static_cast<int>(AFile));
  }
  void Rewrite(int32_t ATask, const std::string &AText) {
    TRow &row = FRows.at(FRowOfFile.at(static_cast<size_t>(ATask)));
    row.Text = AText;
    const int up = static_cast<int>(FBottom - row.At);
    std::fprintf(FOut, "\x1b[%dA\r\x1b[2K%s\x1b[%dB\r", up, AText.c_str(), up);
    std::fflush(FOut);
  }
  std::FILE *FOut;
  std::mutex FWriteLock; // guards what follows, and the terminal between two writes
  std::vector<TBatchFile> FFiles;
  std::vector<TRow> FRows;         // the report's lines, in the order drawn
  std::vector<size_t> FRowOfFile;  // the line of each drawn file in FRows
  std::vector<bool> FEnded;        // per drawn file
  size_t FBottom = 0;              // the row of the cursor, below everything written
  bool FStarted = false;
};

} // namespace

std::string ProgressLine(const TBatchFile &AFile, const TProgressInfo &AInfo) {
  const TProgressTexts t = ProgressTextsOf(AInfo);
  std::string line = Title(AFile) + "  " + t.Percent;
  if (!t.Fps.empty())
    line += "  " + t.Fps + " fps";
  return line + "  " + t.Time + "  " + t.Size;
}

std::unique_ptr<TCliBatchReport> MakeBatchReport(std::FILE *AOut, bool ALive) {
  if (ALive)
    return std::make_unique<TLiveReport>(AOut);
  return std::make_unique<TPlainReport>(AOut);
}

bool IsLiveTerminal(std::FILE *AOut) {
  const char *term = std::getenv("TERM");
  return isatty(fileno(AOut)) && !(term && std::strcmp(term, "dumb") == 0);
}

void WriteWhole(int AFd, const std::string &AText) {
  for (size_t done = 0; done < AText.size();) {
    const ssize_t n = ::write(AFd, AText.data() + done, AText.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}
