// Files as users have them: sound that starts after the picture, surround
// sound into formats that take less, and music tags in Chinese. Each output
// is read back the way a player or a music library reads it.
#include "tests/engine/conversion_support.h"
#include "tests/support/fixtures.h"

#include <cmath>
#include <map>

namespace {

// Every decoded sample of the first audio stream, channels averaged, in the
// order a player plays them (no timestamps: AVI plays its sound from the
// start), with the rate.
struct TPlayedSound {
  std::vector<float> Samples;
  int Rate = 0;
};

TPlayedSound PlayedSound(const std::string &APath) {
  TPlayedSound sound;
  AVFormatContext *ic = nullptr;
  if (AV.avformat_open_input(&ic, APath.c_str(), nullptr, nullptr) < 0)
    return sound;
  AV.avformat_find_stream_info(ic, nullptr);
  const int index = AV.av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVCodecParameters *par = ic->streams[index]->codecpar;
    AVCodecContext *dec = AV.avcodec_alloc_context3(AV.avcodec_find_decoder(par->codec_id));
    AV.avcodec_parameters_to_context(dec, par);
    AV.avcodec_open2(dec, dec->codec, nullptr);
    sound.Rate = dec->sample_rate;
    AVPacket *pkt = AV.av_packet_alloc();
    AVFrame *frame = AV.av_frame_alloc();
    const auto take = [&] {
      while (AV.avcodec_receive_frame(dec, frame) == 0) {
        // The decoders used here give float or 16-bit planar or packed samples.
        const int channels = frame->ch_layout.nb_channels;
        const auto fmt = static_cast<AVSampleFormat>(frame->format);
        const bool planar = AV.av_sample_fmt_is_planar(fmt);
        const AVSampleFormat packed = AV.av_get_packed_sample_fmt(fmt);
        for (int i = 0; i < frame->nb_samples; ++i) {
          float sum = 0;
          for (int c = 0; c < channels; ++c) {
            const uint8_t *plane = frame->extended_data[planar ? c : 0];
            const int at = planar ? i : i * channels + c;
            sum += packed == AV_SAMPLE_FMT_FLT ? reinterpret_cast<const float *>(plane)[at]
                                                : reinterpret_cast<const int16_t *>(plane)[at] / 32768.0f;
          }
          sound.Samples.push_back(sum / static_cast<float>(channels));
        }
        AV.av_frame_unref(frame);
      }
    };
    while (AV.av_read_frame(ic, pkt) >= 0) {
      if (pkt->stream_index == index && AV.avcodec_send_packet(dec, pkt) >= 0)
        take();
      AV.av_packet_unref(pkt);
    }
    AV.avcodec_send_packet(dec, nullptr);
    take();
    AV.av_frame_free(&frame);
    AV.av_packet_free(&pkt);
    AV.avcodec_free_context(&dec);
  }
  AV.avformat_close_input(&ic);
  return sound;
}

// Seconds from the start of play to the first loud sample; -1 when none.
double BurstAt(const TPlayedSound &ASound) {
  for (size_t i = 0; i < ASound.Samples.size(); ++i)
    if (std::fabs(ASound.Samples[i]) > 0.05f)
      return static_cast<double>(i) / ASound.Rate;
  return -1;
}

// Seconds from the start of play to the first bright picture at AFps; -1
// when none.
double FlashAt(const std::string &APath, double AFps) {
  const std::vector<TBitmap> pictures = DecodePictures(APath);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const TBGR p = PixelAt(pictures[i], pictures[i].Width() / 2, pictures[i].Height() / 2);
    if (p.R > 200 && p.G > 200 && p.B > 200)
      return static_cast<double>(i) / AFps;
  }
  return -1;
}

// The tags a music library shows: the file's own, else those of its first
// audio stream (Ogg keeps them there), keys in lower case.
std::map<std::string, std::string> TagsOf(const std::string &APath) {
  std::map<std::string, std::string> tags;
  AVFormatContext *ic = nullptr;
  if (AV.avformat_open_input(&ic, APath.c_str(), nullptr, nullptr) < 0)
    return tags;
  AV.avformat_find_stream_info(ic, nullptr);
  const auto read = [&tags](const AVDictionary *AMetadata) {
    const AVDictionaryEntry *e = nullptr;
    while ((e = AV.av_dict_get(AMetadata, "", e, AV_DICT_IGNORE_SUFFIX))) {
      std::string key = e->key;
      for (char &c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      tags.emplace(key, e->value);
    }
  };
  read(ic->metadata);
  const int audio = AV.av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audio >= 0)
    read(ic->streams[audio]->metadata);
  AV.avformat_close_input(&ic);
  return tags;
}

const std::vector<std::pair<std::string, std::string>> kChineseTags = {
    {"title", "月亮代表我的心"}, {"artist", "邓丽君"},       {"album", "岛国之情歌"},
    {"album_artist", "邓丽君"},  {"track", "3"},              {"disc", "1"},
    {"date", "1977"},            {"genre", "流行"},           {"comment", "测试注释"},
    {"composer", "翁清溪"}};

class UserFilesTest : public ConversionTest {};

TEST_F(UserFilesTest, LateSoundIntoAviKeepsItsTwoSeconds) {
  // Picture from 0 s with a white flash at 3 s; sound from 2 s with a tone
  // burst at 3 s (1 s into the sound). And the other way round: sound from
  // 0 s, picture from 2 s, the flash 1 s into the picture.
  const std::string lateSound = Fixture(
      {"late_sound.mkv",
       "color=c=black:size=160x120:rate=25:duration=5,drawbox=color=white:thickness=fill:enable='between(t,3,3.03)'",
       "sine=frequency=1000:sample_rate=44100:duration=3,volume=volume=0:enable='not(between(t,1,1.2))',"
       "asetpts=PTS+2/TB",
       "mpeg4", "mp2"});
  const std::string latePicture = Fixture(
      {"late_picture.mkv",
       "color=c=black:size=160x120:rate=25:duration=3,drawbox=color=white:thickness=fill:enable='between(t,1,1.03)',"
       "setpts=PTS+2/TB",
       "sine=frequency=1000:sample_rate=44100:duration=5,volume=volume=0:enable='not(between(t,3,3.2))'", "mpeg4",
       "mp2"});
  const struct {
    std::string Input;
    const char *Output;
    double Flash, Burst; // seconds from the start of play
  } cases[] = {
      {lateSound, "late_sound.avi", 3.0, 3.0}, // silence in front: AVI plays every stream from its start
      {lateSound, "late_sound.mp4", 3.0, 1.0}, // MP4 keeps the sound's start; a player honours it
      {latePicture, "late_picture.avi", 3.0, 3.0}, // the first picture held
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Output);
    Setup({{"<in>", c.Input}, {"<out>", Out(c.Output)}});
    Run();
    Engine->ResetSession();
    EXPECT_NEAR(FlashAt(Out(c.Output), 25.0), c.Flash, 0.05);
    EXPECT_NEAR(BurstAt(PlayedSound(Out(c.Output))), c.Burst, 0.08);
  }
}

TEST_F(UserFilesTest, SurroundAndStereoIntoEncodersThatTakeLess) {
  const std::string surround = Fixture({"surround71.mkv", "",
                                        "sine=frequency=440:sample_rate=48000:duration=1", "", "aac", 8});
  const std::string stereo = ToneWav(1.0);
  const struct {
    std::string Input;
    TSteps Options;
    const char *Output;
    const char *Codec;
    int MaxChannels, Rate;
  } cases[] = {
      {surround, {{"target", "pal-dvd"}}, "surround.vob", "ac3", 6, 48000},
      {stereo, {{"acodec", "libopencore_amrnb"}, {"ab", "12200"}}, "speech.amr", "amr_nb", 1, 8000},
      {surround, {{"acodec", "wmav2"}}, "surround.wma", "wmav2", 2, 48000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Output);
    TSteps steps = {{"<in>", c.Input}};
    steps.insert(steps.end(), c.Options.begin(), c.Options.end());
    steps.push_back({"<out>", Out(c.Output)});
    Setup(steps);
    Run();
    Engine->ResetSession();
    const TMediaSummary m = Inspect(Out(c.Output));
    ASSERT_EQ(m.Error, "");
    const TStreamSummary *audio = m.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->Codec, c.Codec);
    EXPECT_LE(audio->Channels, c.MaxChannels);
    EXPECT_GE(audio->Channels, c.MaxChannels == 6 ? 6 : 1); // 7.1 gives 5.1, not stereo
    EXPECT_EQ(audio->SampleRate, c.Rate);
    EXPECT_NEAR(m.AudioSeconds(), 1.0, 0.1);
  }
}

TEST_F(UserFilesTest, ChineseTagsSurviveIntoEveryTaggingFormat) {
  const std::string flac = Fixture({"tagged.flac", "", "sine=frequency=440:sample_rate=44100:duration=1", "",
                                    "flac", 2, kChineseTags});
  // Ogg keeps its tags on the stream: that input must give them too.
  const std::string ogg = Fixture({"tagged.ogg", "", "sine=frequency=440:sample_rate=44100:duration=1", "",
                                   "libvorbis", 2, kChineseTags});
  const struct {
    std::string Input;
    const char *Output;
    std::vector<const char *> Keys; // those the format stores
  } cases[] = {
      {flac, "tags.mp3",
       {"title", "artist", "album", "album_artist", "track", "disc", "date", "genre", "comment", "composer"}},
      {flac, "tags.m4a",
       {"title", "artist", "album", "album_artist", "track", "disc", "date", "genre", "comment", "composer"}},
      {flac, "tags.ogg", {"title", "artist", "album", "date", "genre", "comment", "composer"}},
      {ogg, "tags.flac", {"title", "artist", "album", "date", "genre", "comment", "composer"}},
      {ogg, "fromogg.mp3", {"title", "artist", "album", "track", "date", "genre", "composer"}},
      {flac, "tags.wma", {"title", "artist", "album", "album_artist", "date", "genre", "comment", "composer"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Output);
    Setup({{"<in>", c.Input}, {"<out>", Out(c.Output)}});
    Run();
    Engine->ResetSession();
    const std::map<std::string, std::string> tags = TagsOf(Out(c.Output));
    std::map<std::string, std::string> expected(kChineseTags.begin(), kChineseTags.end());
    for (const char *key : c.Keys) {
      const auto it = tags.find(key);
      ASSERT_NE(it, tags.end()) << key;
      // Track and disc may come back as "3/..." in some formats.
      EXPECT_EQ(it->second.substr(0, expected[key].size()), expected[key]) << key;
    }
  }

  // Tags off: none of them, and the sound is still there.
  Setup({{"<in>", flac}, {"keep_tags", "0"}, {"<out>", Out("untagged.mp3")}});
  Run();
  const std::map<std::string, std::string> none = TagsOf(Out("untagged.mp3"));
  for (const auto &[key, value] : kChineseTags)
    EXPECT_EQ(none.count(key), 0u) << key;
  EXPECT_NEAR(Inspect(Out("untagged.mp3")).AudioSeconds(), 1.0, 0.1);
}

} // namespace
