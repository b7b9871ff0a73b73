// Damaged timing and streams that change on the way: clips made here and
// damaged as real files are (a timestamp jump, a frame duration of years, a
// broken H.264 timing, a sample rate of 1 Hz), and clips whose picture size
// or sound changes mid-stream, converted as format 101 converts (MPEG-4
// video at 25 pictures a second and MP3 sound in MP4); and float samples
// that no sound has (not numbers, infinite, millions).
#include "tests/engine/conversion_support.h"

#include "tests/support/damage.h"
#include "tests/support/fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// A 3 s clip of 160x120 pictures at 25 a second and a 440 Hz tone.
std::string Clip(const std::string &AName, const std::string &AVideoCodec, const std::string &AAudioCodec) {
  return Fixture({AName, "testsrc=size=160x120:rate=25:duration=3", "sine=frequency=440:sample_rate=44100:duration=3",
                  AVideoCodec, AAudioCodec});
}

constexpr double kClipSeconds = 3.0;

// Format 101's settings, then the output.
TSteps As101(const std::string &AOutput) {
  return {{"vcodec", "mpeg4"}, {"b", "816000"}, {"r", "25"},       {"acodec", "libmp3lame"},
          {"ab", "128000"},    {"ar", "44100"}, {"ac", "2"},       {"<out>", AOutput}};
}

// The end of the last packet of a stream, in seconds (its stamps only).
double LastStamp(const TStreamSummary &AStream) {
  return AStream.Pts.empty() ? 0.0 : *std::max_element(AStream.Pts.begin(), AStream.Pts.end());
}

struct TDamage {
  const char *Name;
  std::string (*Make)(const std::string &ADir); // the damaged file
  double Seconds;                                // its real length
};

// A jump of 10^6 s in every stream from 1.5 s on, as a Matroska or FLV
// file whose stamps were damaged.
std::string Jumped(const std::string &ASource, const std::string &AOut) {
  Remux(ASource, AOut, [](AVPacket *APkt, AVStream *ASt) {
    const int64_t jump = AV.av_rescale_q(1000000, AVRational{1, 1}, ASt->time_base);
    const int64_t at = AV.av_rescale_q(1500, AVRational{1, 1000}, ASt->time_base);
    if (APkt->dts != AV_NOPTS_VALUE && APkt->dts >= at) {
      APkt->dts += jump;
      if (APkt->pts != AV_NOPTS_VALUE)
        APkt->pts += jump;
    }
  });
  return AOut;
}

const TDamage kDamages[] = {
    {"MatroskaJump",
     [](const std::string &ADir) { return Jumped(Clip("jump_src.mkv", "mpeg4", "mp2"), ADir + "/jump.mkv"); },
     kClipSeconds},
    {"FlvJump",
     [](const std::string &ADir) { return Jumped(Clip("jump_src.flv", "flv", "libmp3lame"), ADir + "/jump.flv"); },
     kClipSeconds},
    // The video stream's header says each picture lasts 10^9 s (31 years).
    {"AviFrameDurationOfYears",
     [](const std::string &ADir) {
       std::vector<char> avi = ReadBytes(TestMovie(2.0));
       const size_t strh = FindBytes(avi, "vids") - 8; // "strh", its size, the stream type
       PutLE32(avi, strh + 8 + 20, 1000000000); // dwScale
       PutLE32(avi, strh + 8 + 24, 1);          // dwRate
       const std::string path = ADir + "/years.avi";
       WriteBytes(path, avi);
       return path;
     },
     2.0},
    // Found by fuzzing: the sound of a transport stream starts 5120 s after
    // its pictures, and its first packet is read before any picture.
    {"TransportStreamSoundStartsLate",
     [](const std::string &ADir) {
       const std::string path = ADir + "/late_sound.ts";
       Remux(Fixture({"timing_clip.ts", "testsrc=size=32x24:rate=25:duration=1",
                      "sine=frequency=440:sample_rate=22050:duration=1", "mpeg2video", "mp2", 1}),
             path, [](AVPacket *APkt, AVStream *ASt) {
               if (ASt->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && APkt->dts != AV_NOPTS_VALUE) {
                 const int64_t late = AV.av_rescale_q(5120, AVRational{1, 1}, ASt->time_base);
                 APkt->dts += late;
                 if (APkt->pts != AV_NOPTS_VALUE)
                   APkt->pts += late;
               }
             });
       return path;
     },
     1.0},
    // The H.264 timing of the stream's header says one picture in 2*10^6 s.
    {"TransportStreamWithDamagedH264Timing",
     [](const std::string &ADir) {
       const std::string path = ADir + "/timing.ts";
       Remux(Clip("h264_src.ts", "libx264", "mp2"), path, [](AVPacket *, AVStream *) {}, "h264_metadata",
             {{"tick_rate", "1/1000000"}});
       return path;
     },
     kClipSeconds},
};

class DamagedTiming : public ConversionTest, public ::testing::WithParamInterface<TDamage> {};

// Each ends at once with an output no longer than the input really is plus
// a second: a damaged stamp is a discontinuity, never a gap to fill.
TEST_P(DamagedTiming, ConvertsWithoutRunningAway) {
  const TDamage &d = GetParam();
  const std::string input = d.Make(Dir);
  const std::string output = Out("out.mp4");
  TSteps steps = {{"<in>", input}, {"vframes", "2000"}}; // keeps a regression from running for hours
  const TSteps format = As101(output);
  steps.insert(steps.end(), format.begin(), format.end());
  Setup(steps);
  Run();

  const TMediaSummary out = Inspect(output);
  ASSERT_TRUE(out.Error.empty()) << out.Error;
  const TStreamSummary *video = out.Find(AVMEDIA_TYPE_VIDEO);
  const TStreamSummary *audio = out.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_GT(video->DecodedFrames, 0);
  EXPECT_LE(video->DecodedFrames, (d.Seconds + 1) * 25);
  EXPECT_LE(LastStamp(*video), d.Seconds + 1);
  EXPECT_GE(LastStamp(*video), d.Seconds - 0.5); // nor are the pictures squeezed together
  EXPECT_LE(LastStamp(*audio), d.Seconds + 1);
  EXPECT_NEAR(out.AudioSeconds(), d.Seconds, 0.5);
  // The progress total was the input's own length; what it reports stays
  // within the output.
  ASSERT_FALSE(Progress.empty());
  EXPECT_LE(Progress.back().Duration, static_cast<int64_t>((d.Seconds + 1) * 1000000));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedTiming, ::testing::ValuesIn(kDamages),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
int64_t MemoryKiB(const std::string &AKey) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == AKey) {
      int64_t kib = 0;
      status >> kib;
      return kib;
    }
  return -1;
}

class Timing : public ConversionTest {
protected:
  int CountLogged(const std::string &AMsg) const {
    return static_cast<int>(
        std::count_if(Logged_.begin(), Logged_.end(), [&](const TLoggedLine &l) { return l.Msg == AMsg; }));
  }
};

// A real gap of one stream (its picture stamps 20 s on while the sound goes
// on) is filled with copies of the picture shown, but no more than 10 s of
// them, and the bound is said.
TEST_F(Timing, PictureCopiesAreBoundedAndTheBoundLogged) {
  const std::string input = Out("gap.mkv");
  Remux(Clip("jump_src.mkv", "mpeg4", "mp2"), input, [](AVPacket *APkt, AVStream *ASt) {
    const int64_t gap = AV.av_rescale_q(20, AVRational{1, 1}, ASt->time_base);
    if (ASt->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && APkt->dts >= AV.av_rescale_q(1, AVRational{1, 1}, ASt->time_base)) {
      APkt->dts += gap;
      APkt->pts += gap;
    }
  });
  const std::string output = Out("gap.mp4");
  TSteps steps = {{"<in>", input}, {"vframes", "2000"}};
  const TSteps format = As101(output);
  steps.insert(steps.end(), format.begin(), format.end());
  Setup(steps);
  Run();
  const TMediaSummary out = Inspect(output);
  const TStreamSummary *video = out.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr) << out.Error;
  // 3 s of pictures and 10 s of copies; the other 10 s of the gap are left out.
  EXPECT_NEAR(static_cast<double>(video->DecodedFrames), 13 * 25, 3);
  EXPECT_EQ(CountLogged("Gap of 20.0 s in input stream #0.0: 250 copies of one picture made, the rest left out"), 1);
}

// Sample rates no real file has, as a damaged WAV header says them: refused
// with a clear message, without taking memory, and nothing is left behind.
TEST_F(Timing, WavOfOneOrTwoHertzIsRefused) {
  const struct {
    const char *Name;
    std::string Source;
    uint32_t Rate;
  } cases[] = {
      {"1 Hz stereo 16-bit", ToneWav(2.0), 1},
      {"2 Hz stereo unsigned 8-bit",
       Fixture({"tone_u8.wav", "", "sine=frequency=440:sample_rate=44100:duration=2", "", "pcm_u8"}), 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<char> wav = ReadBytes(c.Source);
    const size_t fmt = FindBytes(wav, "fmt ");
    const uint32_t align = static_cast<uint8_t>(wav.at(fmt + 20)) | static_cast<uint8_t>(wav.at(fmt + 21)) << 8;
    PutLE32(wav, fmt + 12, c.Rate);
    PutLE32(wav, fmt + 16, c.Rate * align);
    const std::string input = Out("damaged.wav");
    WriteBytes(input, wav);
    const std::string output = Out("damaged.mp4");
    const int64_t before = MemoryKiB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    Setup({{"<in>", input}, {"acodec", "libmp3lame"}, {"ar", "44100"}, {"ac", "2"}, {"<out>", output}});
    RunFails("Sample rate " + std::to_string(c.Rate) +
             " Hz of input stream #0.0 cannot be converted (1000 to 768000 Hz can)");
    EXPECT_LT(MemoryKiB("VmHWM:") - before, 200 * 1024);
    EXPECT_FALSE(fs::exists(output));
    Engine->ResetSession();
  }
}

// Picture sizes no real file has, as a damaged AVI header says them (found
// by fuzzing: a header of 32x16908264 pictures of an unknown codec). The
// scaler cannot take them and lost memory failing; they are refused with
// their own message, and nothing is left behind.
TEST_F(Timing, AviOfMillionsOfLinesIsRefused) {
  const struct {
    const char *Name;
    std::string Source;
    uint32_t Height;
    const char *Codec; // a four-character code written over the stream's, or none
  } cases[] = {
      {"unknown codec, 16908264 lines", TestMovie(1.0), 16908264, "FM_["},
      {"raw pictures, a million lines",
       Fixture({"raw_pictures.avi", "testsrc=size=32x24:rate=25:duration=1", "", "rawvideo", ""}), 1000000, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<char> avi = ReadBytes(c.Source);
    const size_t avih = FindBytes(avi, "avih") + 8;
    PutLE32(avi, avih + 36, c.Height); // dwHeight
    const size_t strh = FindBytes(avi, "vids");
    const size_t strf = FindBytes(avi, "strf", strh) + 8; // its BITMAPINFOHEADER
    PutLE32(avi, strf + 8, c.Height);                     // biHeight
    if (c.Codec) {
      std::memcpy(avi.data() + strh + 4, c.Codec, 4); // fccHandler
      std::memcpy(avi.data() + strf + 16, c.Codec, 4); // biCompression
    }
    const uint32_t width = static_cast<uint8_t>(avi.at(strf + 4)) | static_cast<uint8_t>(avi.at(strf + 5)) << 8;
    const std::string input = Out("tall.avi");
    WriteBytes(input, avi);
    const std::string output = Out("tall.mp4");
    Setup({{"<in>", input}, {"vcodec", "mpeg4"}, {"s", "32x24"}, {"r", "25"}, {"an", "1"}, {"<out>", output}});
    RunFails("Picture size " + std::to_string(width) + "x" + std::to_string(c.Height) +
             " of input stream #0.0 cannot be converted (up to 32768x32768 can)");
    EXPECT_FALSE(fs::exists(output));
    Engine->ResetSession();
  }
}

// Whole transport streams one after the other, as a recorder that changed
// its picture size writes them: the output keeps the first size and the
// whole length.
TEST_F(Timing, PictureSizeChangeMidStreamIsScaled) {
  const std::string small = Fixture({"size_640.ts", "testsrc=size=640x360:rate=25:duration=2",
                                     "sine=frequency=440:sample_rate=44100:duration=2", "mpeg2video", "mp2"});
  const std::string large = Fixture({"size_1280.ts", "testsrc=size=1280x720:rate=25:duration=2",
                                     "sine=frequency=440:sample_rate=44100:duration=2", "mpeg2video", "mp2"});
  std::vector<char> both = ReadBytes(small);
  const std::vector<char> second = ReadBytes(large);
  both.insert(both.end(), second.begin(), second.end());
  const std::string input = Out("size_change.ts");
  WriteBytes(input, both);
  const std::string output = Out("size_change.mp4");
  TSteps steps = {{"<in>", input}};
  const TSteps format = As101(output);
  steps.insert(steps.end(), format.begin(), format.end());
  Setup(steps);
  Run();
  EXPECT_EQ(CountLogged("Input Stream #0.0 frame size changed to 1280x720, yuv420p"), 1);
  const TMediaSummary out = Inspect(output);
  const TStreamSummary *video = out.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr) << out.Error;
  EXPECT_EQ(video->Width, 640);
  EXPECT_EQ(video->Height, 360);
  EXPECT_NEAR(static_cast<double>(video->DecodedFrames), 100, 3);
  EXPECT_NEAR(out.AudioSeconds(), 4.0, 0.2);
  // The second part is the test picture too, scaled down whole.
  const std::vector<TBitmap> pictures = DecodePictures(output);
  ASSERT_GT(pictures.size(), 80u);
  const TBGR first = PixelAt(pictures[10], 320, 180), later = PixelAt(pictures[80], 320, 180);
  EXPECT_NEAR(first.R, later.R, 60);
}

// An MP3 whose second half is 8 kHz mono (two files joined byte by byte):
// the resampler is made anew and the sound goes on to the end.
TEST_F(Timing, SoundChangeMidStreamIsResampled) {
  const std::string stereo = Fixture({"tone_44k.mp3", "", "sine=frequency=440:sample_rate=44100:duration=2", "",
                                      "libmp3lame", 2});
  const std::string mono = Fixture({"tone_8k.mp3", "", "sine=frequency=440:sample_rate=8000:duration=2", "",
                                    "libmp3lame", 1});
  std::vector<char> both = ReadBytes(stereo);
  const std::vector<char> second = ReadBytes(mono);
  both.insert(both.end(), second.begin(), second.end());
  const std::string input = Out("rate_change.mp3");
  WriteBytes(input, both);
  const std::string output = Out("rate_change.mp4");
  TSteps steps = {{"<in>", input}};
  const TSteps format = As101(output);
  steps.insert(steps.end(), format.begin(), format.end());
  Setup(steps);
  Run();
  EXPECT_EQ(CountLogged("Input stream #0.0 changed to 8000 Hz, 1 channels, flt"), 1);
  const TMediaSummary out = Inspect(output);
  const TStreamSummary *audio = out.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(audio, nullptr) << out.Error;
  EXPECT_EQ(audio->SampleRate, 44100);
  EXPECT_EQ(audio->Channels, 2);
  EXPECT_NEAR(out.AudioSeconds(), 4.0, 0.2);
}

// A mono WAV of 32-bit float samples at 44.1 kHz.
void WriteFloatWav(const std::string &APath, const std::vector<float> &ASamples) {
  const uint32_t data = static_cast<uint32_t>(ASamples.size() * sizeof(float));
  std::vector<char> bytes(44);
  std::memcpy(bytes.data(), "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0", 24);
  PutLE32(bytes, 4, 36 + data);
  PutLE32(bytes, 24, 44100);
  PutLE32(bytes, 28, 44100 * 4);
  PutLE32(bytes, 32, 4 | 32 << 16); // block align 4, 32 bits a sample
  std::memcpy(bytes.data() + 36, "data", 4);
  PutLE32(bytes, 40, data);
  const char *raw = reinterpret_cast<const char *>(ASamples.data());
  bytes.insert(bytes.end(), raw, raw + data);
  WriteBytes(APath, bytes);
}

// One second of a 0.5 sine with every 100th sample AWild.
std::vector<float> SineWith(float AWild) {
  std::vector<float> samples(44100);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = i % 100 == 50 ? AWild : 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 44100.0));
  return samples;
}

const char kTamedLine[] = "Input stream #0.0: damaged samples (not a number, infinite or beyond 4) replaced";

// Float samples that are not numbers, infinite or of millions, as a damaged
// stream decodes or a faulty program writes them: LAME aborted the whole
// program on them, the AAC and WMA encoders failed. Each converts now, whole,
// and the replacement is said once.
TEST_F(Timing, DamagedFloatSamplesConvert) {
  const struct {
    const char *Name;
    float Wild;
  } samples[] = {{"not a number", std::nanf("")},
                 {"infinite", INFINITY},
                 {"a million", 1e6f},
                 {"minus 1e30", -1e30f}};
  const struct {
    const char *Codec, *Extension;
  } outputs[] = {{"libmp3lame", "mp3"}, {"aac", "m4a"}, {"wmav2", "wma"}};
  for (const auto &s : samples)
    for (const auto &o : outputs) {
      SCOPED_TRACE(std::string(s.Name) + " into " + o.Codec);
      const std::string input = Out("wild.wav");
      WriteFloatWav(input, SineWith(s.Wild));
      const std::string output = Out(std::string("wild.") + o.Extension);
      Setup({{"<in>", input}, {"acodec", o.Codec}, {"ab", "64000"}, {"<out>", output}});
      Run();
      EXPECT_EQ(CountLogged(kTamedLine), 1);
      EXPECT_NEAR(Inspect(output).AudioSeconds(), 1.0, 0.1);
      Engine->ResetSession();
      Logged_.clear();
    }
}

// What is replaced and what is kept: an intended level over full scale
// stays as it is, and so does the even-loudness pass's reading, which a
// single NaN made not a number.
TEST_F(Timing, OnlyDamagedFloatSamplesAreReplaced) {
  const std::vector<float> values = {1.4f, std::nanf(""), INFINITY, -INFINITY, 1e6f, -1e6f, 3.9f, -0.25f};
  std::vector<float> samples = SineWith(0.5f);
  std::copy(values.begin(), values.end(), samples.begin() + 1000);
  const std::string input = Out("wild.wav");
  WriteFloatWav(input, samples);
  const std::string output = Out("kept.wav");
  Setup({{"<in>", input}, {"acodec", "pcm_f32le"}, {"ar", "44100"}, {"ac", "1"}, {"<out>", output}});
  Run();
  const std::vector<char> written = ReadBytes(output);
  const size_t data = FindBytes(written, "data") + 8;
  ASSERT_GE(written.size(), data + (1000 + values.size()) * sizeof(float));
  std::vector<float> back(values.size());
  std::memcpy(back.data(), written.data() + data + 1000 * sizeof(float), back.size() * sizeof(float));
  EXPECT_EQ(back, std::vector<float>({1.4f, 0, 0, 0, 4, -4, 3.9f, -0.25f}));
  Engine->ResetSession();

  Logged_.clear();
  const std::string even = Out("even.mp3");
  Setup({{"<in>", input}, {"loudness", "-16"}, {"acodec", "libmp3lame"}, {"<out>", even}});
  Run();
  const bool gainSaid = std::any_of(Logged_.begin(), Logged_.end(), [](const TLoggedLine &l) {
    return l.Msg.rfind("Output stream #0.0: loudness gain ", 0) == 0 && l.Msg.find("nan") == std::string::npos;
  });
  EXPECT_TRUE(gainSaid);
  EXPECT_NEAR(Inspect(even).AudioSeconds(), 1.0, 0.1);
}

}  // namespace

// The timing fuzz target writes its damaged copies from packets read once:
// each copy, the first or a later one, is what Remux writes from the file.
TEST_F(Timing, PacketSourceWritesWhatRemuxWrites) {
  const auto later = [](AVPacket *APkt, AVStream *ASt) {
    const int64_t shift = AV.av_rescale_q(20, AVRational{1, 1}, ASt->time_base);
    if (APkt->dts != AV_NOPTS_VALUE && APkt->dts >= AV.av_rescale_q(1, AVRational{1, 1}, ASt->time_base)) {
      APkt->dts += shift;
      if (APkt->pts != AV_NOPTS_VALUE)
        APkt->pts += shift;
    }
  };
  const struct {
    const char *Ext, *VideoCodec, *AudioCodec;
  } cases[] = {{"avi", "mpeg4", "mp2"}, {"ts", "mpeg2video", "mp2"}, {"flv", "flv", "libmp3lame"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Ext);
    const std::string source = Clip(std::string("packets_src.") + c.Ext, c.VideoCodec, c.AudioCodec);
    const std::string byRemux = Out(std::string("by_remux.") + c.Ext);
    Remux(source, byRemux, later);
    const TPacketSource packets(source);
    for (int copy = 0; copy < 2; ++copy) {
      const std::string fromPackets = Out("from_packets_" + std::to_string(copy) + "." + c.Ext);
      packets.Remux(fromPackets, later);
      EXPECT_TRUE(ReadBytes(fromPackets) == ReadBytes(byRemux)) << "copy " << copy;
    }
  }
}
