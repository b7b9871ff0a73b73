// zelvora-cli --burn-subtitles: a Chinese SubRip stream drawn into an MP4,
// compared with the same conversion without it; the refusals.
#include "tests/app/cli_run.h"

#include "media/ffmpeg_loader.h"
#include "tests/support/real_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The luma planes of the first video stream's pictures, at most AMax.
std::vector<std::vector<uint8_t>> Lumas(const std::string &APath, int &AWidth, int &AHeight, int AMax = 100) {
  std::vector<std::vector<uint8_t>> lumas;
  AVFormatContext *ic = nullptr;
  if (AV.avformat_open_input(&ic, APath.c_str(), nullptr, nullptr) < 0)
    return lumas;
  AV.avformat_find_stream_info(ic, nullptr);
  const int index = AV.av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec *codec = index >= 0 ? AV.avcodec_find_decoder(ic->streams[index]->codecpar->codec_id) : nullptr;
  AVCodecContext *dec = codec ? AV.avcodec_alloc_context3(codec) : nullptr;
  if (dec && (AV.avcodec_parameters_to_context(dec, ic->streams[index]->codecpar) < 0 ||
              AV.avcodec_open2(dec, codec, nullptr) < 0))
    AV.avcodec_free_context(&dec);
  AVPacket *pkt = AV.av_packet_alloc();
  AVFrame *frame = AV.av_frame_alloc();
  const auto receive = [&] {
    while (AV.avcodec_receive_frame(dec, frame) == 0) {
      AWidth = frame->width;
      AHeight = frame->height;
      std::vector<uint8_t> luma;
      for (int y = 0; y < frame->height; ++y)
        luma.insert(luma.end(), frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0] + frame->width);
      if (static_cast<int>(lumas.size()) < AMax)
        lumas.push_back(std::move(luma));
      AV.av_frame_unref(frame);
    }
  };
  while (dec && AV.av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == index && AV.avcodec_send_packet(dec, pkt) >= 0)
      receive();
    AV.av_packet_unref(pkt);
  }
  if (dec) {
    AV.avcodec_send_packet(dec, nullptr);
    receive();
  }
  AV.av_frame_free(&frame);
  AV.av_packet_free(&pkt);
  AV.avcodec_free_context(&dec);
  AV.avformat_close_input(&ic);
  return lumas;
}

// The largest mean luma difference of one row, for the rows from AFrom to
// ATo (fractions of the height).
double Difference(const std::vector<uint8_t> &A, const std::vector<uint8_t> &B, int AWidth, int AHeight,
                  double AFrom, double ATo) {
  double most = 0;
  for (int y = static_cast<int>(AHeight * AFrom); y < static_cast<int>(AHeight * ATo); ++y) {
    double sum = 0;
    for (int x = 0; x < AWidth; ++x)
      sum += std::abs(A[static_cast<size_t>(y * AWidth + x)] - B[static_cast<size_t>(y * AWidth + x)]);
    most = std::max(most, sum / AWidth);
  }
  return most;
}

class CliSubtitles : public ::testing::Test {
protected:
  void SetUp() override {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
    FDir = fs::temp_directory_path() / ("zv-cli-subtitles-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    fs::copy_file(MakeMedia({"cli_subtitles_film.mkv",
                             {{"video", "testsrc2=size=320x240:rate=25:duration=3", "mpeg4", {{"b", "2M"}}},
                              {"subtitle", "1.0,2.0,你好，世界", "subrip", {}, 0, 2, {}, "chi"}}}),
                  FDir / "film.mkv");
  }
  void TearDown() override { fs::remove_all(FDir); }
  TCliRun Run(const std::vector<std::string> &AArgs) { return RunCli(FDir.string(), AArgs); }
  fs::path FDir;
};

TEST_F(CliSubtitles, TheStreamIsDrawnWhileItsCueIsShown) {
  // MP4 (101), once plain and once with the first subtitle stream drawn.
  const TCliRun plain = Run({"convert", "-f", "101", "-o", "plain", "--ext", "qscale=2", "film.mkv"});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Out << plain.Err;
  const TCliRun burned =
      Run({"convert", "-f", "101", "-o", "burned", "--ext", "qscale=2", "--burn-subtitles", "1", "film.mkv"});
  ASSERT_EQ(burned.ExitCode, 0) << burned.Out << burned.Err;
  int w = 0, h = 0;
  const auto a = Lumas((FDir / "plain/film.mp4").string(), w, h);
  const auto b = Lumas((FDir / "burned/film.mp4").string(), w, h);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 60u);
  // Output pictures come at the format's rate; their time says where the cue is.
  const double rate = static_cast<double>(a.size()) / 3.0;
  for (const double t : {0.5, 1.5, 2.6}) {
    const size_t i = static_cast<size_t>(t * rate);
    const bool cue = t > 1.0 && t < 2.0;
    const double bottom = Difference(a[i], b[i], w, h, 0.7, 1.0);
    EXPECT_EQ(bottom > 8.0, cue) << "at " << t << " s the bottom differs by " << bottom;
    EXPECT_LT(Difference(a[i], b[i], w, h, 0.0, 0.5), 3.0) << "at " << t << " s";
  }
}

TEST_F(CliSubtitles, Refusals) {
  const struct {
    std::vector<std::string> Args;
    int Exit;
    const char *Says;
  } cases[] = {
      {{"convert", "-o", "OUT", "--burn-subtitles", "0", "film.mkv"}, 2,
       "zelvora-cli: --burn-subtitles: subtitle streams are counted from 1, got \"0\"\n"},
      {{"convert", "-o", "OUT", "--burn-subtitles"}, 2, "zelvora-cli: --burn-subtitles needs a value\n"},
      {{"convert", "-f", "101", "-o", "OUT", "--burn-subtitles", "3", "film.mkv"}, 1, "has no subtitle stream 3 (it has 1)"},
      {{"convert", "-f", "101", "-o", "OUT", "--burn-subtitles", "missing.srt", "film.mkv"}, 1,
       "The subtitles chosen to be burned into the picture cannot be read. (Cannot read the subtitle file "
       "missing.srt: No such file or directory)"},
  };
  const TCliRun help = Run({"--help"});
  EXPECT_NE(help.Out.find("--burn-subtitles N|FILE"), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("counted from 1"), std::string::npos) << help.Out;
  for (const auto &c : cases) {
    const TCliRun run = Run(c.Args);
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Says << "\n" << run.Out << run.Err;
    EXPECT_NE((run.Err + run.Out).find(c.Says), std::string::npos) << run.Out << run.Err;
  }
}

} // namespace
