// A whole conversion with the "dvd" target: what a DVD player needs of the file.
#include "tests/engine/conversion_support.h"
#include "tests/support/fixtures.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

using DvdOutput = ConversionTest;

uint32_t StartCodeAt(const std::string &ABytes, size_t AOffset) {
  return static_cast<uint32_t>(static_cast<uint8_t>(ABytes[AOffset])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(ABytes[AOffset + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(ABytes[AOffset + 2])) << 8 |
         static_cast<uint8_t>(ABytes[AOffset + 3]);
}

TEST_F(DvdOutput, IsAProgramStreamOfDvdSectors) {
  const std::string output = Out("disc.vob");
  Setup({{"<in>", TestMovie(2.0)}, {"target", "pal-dvd"}, {"<out>", output}});
  Run();

  const TMediaSummary out = Inspect(output);
  ASSERT_EQ(out.Error, "");
  const TStreamSummary *video = out.Find(AVMEDIA_TYPE_VIDEO);
  const TStreamSummary *audio = out.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->Codec, "mpeg2video");
  EXPECT_EQ(video->Width, 720);
  EXPECT_EQ(video->Height, 576);
  EXPECT_EQ(video->DecodedFrames, 50);
  EXPECT_EQ(audio->Codec, "ac3");
  EXPECT_EQ(audio->SampleRate, 48000);
  EXPECT_NEAR(out.AudioSeconds(), 2.0, 0.1);

  // Whole 2048-byte sectors, each opening with a pack header; navigation
  // packets (private stream 2) for the player.
  std::ifstream in(output, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0u);
  EXPECT_EQ(bytes.size() % 2048, 0u);
  size_t packs = 0;
  for (size_t sector = 0; sector + 2048 <= bytes.size(); sector += 2048)
    packs += StartCodeAt(bytes, sector) == 0x000001BA;
  EXPECT_EQ(packs, bytes.size() / 2048);
  EXPECT_NE(bytes.find(std::string("\x00\x00\x01\xBF", 4)), std::string::npos);
}

// A clip stored as fields (its top field white, its bottom field black) at
// the disc's own rate stays fields on the disc, and each field is scaled on
// its own: the lines keep their field's colour. (Scaled as one picture, the
// lines would blend into grey and beat.)
TEST_F(DvdOutput, FieldsAreScaledEachOnItsOwn) {
  const std::string clip = Fixture({"fields_tff_960x768.mkv",
                                    "color=c=white:size=960x768:rate=25:duration=1,geq=lum='if(mod(Y,2),16,235)':"
                                    "cb=128:cr=128",
                                    "", "ffv1", "", 2, {}, true});
  const std::string output = Out("fields.vob");
  Setup({{"<in>", clip}, {"target", "pal-dvd"}, {"<out>", output}});
  Run();

  const std::vector<TBitmap> pictures = DecodePictures(output, 10);
  ASSERT_EQ(pictures.size(), 10u);
  const TBitmap &picture = pictures.back();
  ASSERT_EQ(picture.Width(), 720);
  ASSERT_EQ(picture.Height(), 576);
  // Even lines against odd ones, over the middle of the picture.
  double even = 0, odd = 0;
  int count = 0;
  for (int y = 100; y < 476; y += 2)
    for (int x = 100; x < 620; x += 4) {
      even += PixelAt(picture, x, y).G;
      odd += PixelAt(picture, x, y + 1).G;
      ++count;
    }
  EXPECT_GT(even / count, 200);
  EXPECT_LT(odd / count, 50);
}

// A ".vob" name alone (its guessed muxer is the SVCD one) makes no disc: a
// portrait clip into a 1280x720 frame keeps square pixels between bars
// instead of taking a disc's 4:3 or 16:9.
TEST_F(DvdOutput, AVobNameAloneMakesNoDisc) {
  const std::string clip = Fixture({"portrait_360x640.avi", "testsrc=size=360x640:rate=25:duration=1", ""});
  const std::string output = Out("plain.vob");
  Setup({{"<in>", clip}, {"s", "1280x720"}, {"<out>", output}});
  Run();

  AVFormatContext *ic = nullptr;
  ASSERT_GE(AV.avformat_open_input(&ic, output.c_str(), nullptr, nullptr), 0);
  AV.avformat_find_stream_info(ic, nullptr);
  const int index = AV.av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVRational sar = index >= 0 ? ic->streams[index]->codecpar->sample_aspect_ratio : AVRational{0, 1};
  AV.avformat_close_input(&ic);
  EXPECT_EQ(sar.num, 1);
  EXPECT_EQ(sar.den, 1);
}

} // namespace
