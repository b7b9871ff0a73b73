// Frame-rate sync with sparse pictures: a slide show of one picture a second
// with flashes and tone bursts at the same known times, converted to 25
// pictures a second as format 101 does. Each gap is filled with the picture
// already shown and the last one lasts its second, so every flash comes out
// with its burst.
#include "tests/engine/conversion_support.h"

#include "tests/support/fixtures.h"
#include "tests/support/real_media.h"

#include <cmath>

namespace {

// The slides at which the picture flashes white and the tone sounds.
constexpr int kFlashes[] = {2, 5, 9};

std::string SlideShow() {
  return Fixture({"slides_1fps.mkv",
                  "color=c=black:size=160x120:rate=1:duration=10,"
                  "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n,2)+eq(n,5)+eq(n,9)'",
                  "aevalsrc=exprs='0.8*sin(2*PI*1000*t)*(between(t,2,2.1)+between(t,5,5.1)+between(t,9,9.1))':"
                  "sample_rate=44100:duration=10",
                  "mpeg4", "pcm_s16le", 1});
}

// The times (s) at which the first audio stream gets loud after at least
// half a second of quiet.
std::vector<double> BurstStarts(const std::string &APath) {
  std::vector<double> starts;
  AVFormatContext *ic = nullptr;
  if (AV.avformat_open_input(&ic, APath.c_str(), nullptr, nullptr) < 0)
    return starts;
  AV.avformat_find_stream_info(ic, nullptr);
  const int index = AV.av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVCodecContext *dec = nullptr;
  if (index >= 0) {
    const AVCodec *codec = AV.avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
    dec = AV.avcodec_alloc_context3(codec);
    AV.avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
    dec->pkt_timebase = ic->streams[index]->time_base;
    if (AV.avcodec_open2(dec, codec, nullptr) < 0)
      AV.avcodec_free_context(&dec);
  }
  AVPacket *pkt = AV.av_packet_alloc();
  AVFrame *frame = AV.av_frame_alloc();
  double lastLoud = -1e9;
  int64_t decoded = 0; // samples so far: the clock when frames carry no stamp
  const auto receive = [&] {
    while (AV.avcodec_receive_frame(dec, frame) == 0) {
      const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
      const double start = frame->best_effort_timestamp != AV_NOPTS_VALUE
                               ? static_cast<double>(frame->best_effort_timestamp) * av_q2d(ic->streams[index]->time_base)
                               : static_cast<double>(decoded) / frame->sample_rate;
      const int step = AV.av_sample_fmt_is_planar(format) ? 1 : frame->ch_layout.nb_channels;
      for (int i = 0; i < frame->nb_samples; ++i) {
        double v = 0;
        if (format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_FLT)
          v = reinterpret_cast<const float *>(frame->extended_data[0])[i * step];
        else if (format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S16)
          v = reinterpret_cast<const int16_t *>(frame->extended_data[0])[i * step] / 32768.0;
        const double t = start + static_cast<double>(i) / frame->sample_rate;
        if (std::fabs(v) > 0.3) {
          if (t - lastLoud > 0.5)
            starts.push_back(t);
          lastLoud = t;
        }
      }
      decoded += frame->nb_samples;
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
  AV.avcodec_free_context(&dec);
  AV.av_frame_free(&frame);
  AV.av_packet_free(&pkt);
  AV.avformat_close_input(&ic);
  return starts;
}

using FrameRateSync = ConversionTest;

TEST_F(FrameRateSync, SlideShowKeepsEachPictureInPlaceAndTheLastOneItsSecond) {
  const std::string output = Out("slides.mp4");
  Setup({{"<in>", SlideShow()}, {"vcodec", "mpeg4"}, {"b", "816000"}, {"r", "25"}, {"acodec", "libmp3lame"},
         {"ab", "128000"}, {"ar", "44100"}, {"ac", "2"}, {"<out>", output}});
  Run();

  const std::vector<TBitmap> pictures = DecodePictures(output);
  ASSERT_EQ(pictures.size(), 250u);
  // The first picture of each white run, and each run one slide long.
  std::vector<int> flashStarts;
  int run = 0;
  for (size_t i = 0; i <= pictures.size(); ++i) {
    const bool white = i < pictures.size() && PixelAt(pictures[i], 80, 60).G > 128;
    if (white && run++ == 0)
      flashStarts.push_back(static_cast<int>(i));
    if (!white && run) {
      EXPECT_EQ(run, 25) << "flash at picture " << flashStarts.back();
      run = 0;
    }
  }
  const std::vector<double> bursts = BurstStarts(output);
  ASSERT_EQ(flashStarts.size(), std::size(kFlashes));
  ASSERT_EQ(bursts.size(), std::size(kFlashes));
  for (size_t k = 0; k < std::size(kFlashes); ++k) {
    SCOPED_TRACE(kFlashes[k]);
    EXPECT_EQ(flashStarts[k], kFlashes[k] * 25); // its time in the source
    EXPECT_NEAR(flashStarts[k] / 25.0, bursts[k], 1.0 / 25);
  }
}

// Outputs that keep each picture's own time (Matroska) get the slides
// themselves, not copies, and the last one still lasts its second.
TEST_F(FrameRateSync, VariableRateOutputHoldsTheLastSlideToItsEnd) {
  const std::string output = Out("slides.mkv");
  Setup({{"<in>", SlideShow()}, {"vcodec", "mpeg4"}, {"r", "25"}, {"acodec", "libvorbis"}, {"<out>", output}});
  Run();
  const TDecodedFacts out = DecodeFacts(output);
  ASSERT_TRUE(out.Error.empty()) << out.Error;
  const TStreamFacts *video = out.First("video");
  ASSERT_NE(video, nullptr);
  EXPECT_LE(video->Frames, 12);
  EXPECT_NEAR(video->Last, 10.0, 0.05);
  EXPECT_NEAR(out.FlashAt, 2.0, 1.0 / 25);
}

} // namespace
