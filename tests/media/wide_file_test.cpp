/*
 * Tests turning file names into library URLs and back, and opening files through the program's own
 * wide-name I/O. Under the "C" locale, a local name the locale cannot express gets
 * kUnicodeURLPrefix, and URLToWideFileName strips it again. Network URLs, drive-letter paths and
 * already prefixed names pass through unchanged. The fixture loads the conversion libraries and
 * makes a per-process folder before OpenInputFormat, OpenWideIO and the close calls are tried on
 * it. The last test checks which open errors get the program's own text and which get the system's
 * words after the number.
 */
#include "media/error_text.h"
#include "media/ffmpeg_loader.h"
#include "media/wide_file.h"
#include "platform/convert.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Runs the body under a locale and restores "C" afterwards.
struct TLocale {
  // ok records whether setlocale accepted the name, so an unavailable locale fails the test
  // instead of silently running under the previous one.
  explicit TLocale(const char *name) { ok = std::setlocale(LC_ALL, name) != nullptr; }
  // Runs even when an ASSERT returns early, so later cases and tests always start from "C".
  ~TLocale() { std::setlocale(LC_ALL, "C"); }
  bool ok;
};

TEST(WideFileName, NamesTheLocaleCannotExpressGoThroughUnicodePrefix) {
  const struct {
    const char *Locale, *Name, *URL, *Back;
  } cases[] = {
      {"C", "/tmp/plain movie.avi", "/tmp/plain movie.avi", "/tmp/plain movie.avi"},
      {"C", "/tmp/视频.avi", "unicode:utf8:/tmp/视频.avi", "/tmp/视频.avi"},
      {"C", "http://host/视频.avi", "http://host/视频.avi", "http://host/视频.avi"},
      {"C", "unicode:utf8:/tmp/a.avi", "unicode:utf8:/tmp/a.avi", "/tmp/a.avi"},
      {"C", "c:/x.avi", "c:/x.avi", "c:/x.avi"},
      {"C.UTF-8", "/tmp/视频.avi", "/tmp/视频.avi", "/tmp/视频.avi"},
  };
  for (const auto &c : cases) {
    TLocale locale(c.Locale);
    ASSERT_TRUE(locale.ok) << c.Locale;
    // Each row is checked both ways: the name to its URL, and that URL back to the name in Back.
    EXPECT_EQ(WideFileNameToURL(c.Name), c.URL) << c.Locale << " " << c.Name;
    EXPECT_EQ(URLToWideFileName(c.URL), c.Back) << c.Locale << " " << c.URL;
  }
}

class WideIOTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The libraries must be loaded before any AV call or wide-name open in the tests below.
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
    // The process id keeps parallel test runs out of each other's folders.
    dir = fs::temp_directory_path() / ("zv-wide-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(WideIOTest, InputWithChineseNameOpensThroughOwnStream) {
  const fs::path file = dir / "音乐 测试.wav";
  fs::copy_file(ToneWav(1.0), file);
  TLocale locale("C");
  const std::string url = WideFileNameToURL(file.string());
  // rfind at position 0 is a starts-with check: the test only exercises the program's own stream
  // if the name really got the prefix.
  ASSERT_EQ(url.rfind(kUnicodeURLPrefix, 0), 0u);
  AVFormatContext *ic = nullptr;
  ASSERT_EQ(OpenInputFormat(&ic, url, nullptr, nullptr), 0);
  ASSERT_GE(AV.avformat_find_stream_info(ic, nullptr), 0);
  EXPECT_EQ(ic->nb_streams, 1u);
  // duration is in microseconds, so a one-second tone gives about 1.0 here.
  EXPECT_NEAR(ic->duration / 1e6, 1.0, 0.05);
  CloseInputFormat(&ic);
  EXPECT_EQ(ic, nullptr);
}

TEST_F(WideIOTest, OutputStreamCreatesAndTruncates) {
  const fs::path file = dir / "输出.bin";
  // The old content is longer than "new", so reading back exactly "new" shows the file was
  // truncated, not overwritten in place.
  std::ofstream(file) << "old content that must go";
  AVIOContext *pb = nullptr;
  ASSERT_EQ(OpenWideIO(&pb, kUnicodeURLPrefix + file.string(), AVIO_FLAG_WRITE), 0);
  AV.avio_write(pb, reinterpret_cast<const unsigned char *>("new"), 3);
  CloseWideIO(&pb);
  EXPECT_EQ(pb, nullptr);
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "new");
}

TEST_F(WideIOTest, MissingFileGivesNoSuchFile) {
  AVIOContext *pb = nullptr;
  EXPECT_EQ(OpenWideIO(&pb, kUnicodeURLPrefix + (dir / "无.wav").string(), AVIO_FLAG_READ), -2);
  EXPECT_EQ(pb, nullptr);
  AVFormatContext *ic = nullptr;
  // The same missing file gives the same code through the format layer, and no half-made context
  // is left behind.
  EXPECT_EQ(OpenInputFormat(&ic, kUnicodeURLPrefix + (dir / "无.wav").string(), nullptr, nullptr), -2);
  EXPECT_EQ(ic, nullptr);
}

} // namespace

namespace {

// Example: AVERROR(EMFILE) gives "Error number -24 occurred (Too many open files)", while -4000
// and AVERROR_BUG, which have no system words, give the number alone.
TEST(OpenErrorTexts, OwnTextsThenTheSystemsWords) {
  const struct {
    int Code;
    std::string Text;
  } cases[] = {
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR(EMFILE), "Error number -24 occurred (Too many open files)"},
      {AVERROR(EACCES), "Error number -13 occurred (Permission denied)"},
      {-4000, "Error number -4000 occurred"}, // no error number of the system
      {AVERROR_BUG, Format("Error number %d occurred", AVERROR_BUG)}, // a library code
  };
  for (const auto &c : cases)
    EXPECT_EQ(OpenErrorText(c.Code), c.Text) << c.Code;
}

} // namespace
