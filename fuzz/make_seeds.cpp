// Makes the media seeds of the probe and conversion targets: a few tiny
// files from the test fixtures' generators, each a few KiB, written into
// corpus/probe and corpus/convert. The text seeds are written by hand.
#include "fuzz/fuzz_support.h"
#include "tests/support/damage.h"
#include "tests/support/fixtures.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main() {
  LoadMediaLibraries();
  const std::string tone = "sine=frequency=440:sample_rate=8000:duration=0.2";
  const std::string picture = "testsrc=size=32x24:rate=25:duration=0.12";
  const TFixtureSpec seeds[] = {
      {"seed_tone.wav", "", tone, "", "pcm_s16le", 1},
      {"seed_tone.mp3", "", "sine=frequency=440:sample_rate=22050:duration=0.2", "", "libmp3lame", 1},
      {"seed_clip.avi", picture, "sine=frequency=440:sample_rate=22050:duration=0.12", "mpeg4", "mp2", 1},
      {"seed_clip.mkv", picture, "", "mpeg4", "", 1, {{"title", "seed"}}},
      {"seed_clip.mpg", picture, "", "mpeg1video", "", 1},
      {"seed_clip.mp4", picture, "", "mpeg4", "", 1, {{"artist", "seed"}, {"date", "2010"}}},
  };
  for (const char *target : {"probe", "convert"})
    fs::create_directories(fs::path(ZV_CORPUS_DIR) / target);
  // Damaged the ways real files are: a stamp jump of 10^6 s (Matroska, FLV),
  // a frame duration of years (AVI), a broken H.264 timing (TS), sample
  // rates of 1 and 2 Hz (WAV), and mid-stream changes of picture size (TS)
  // and of rate and channels (MP3).
  const auto jumped = [](const std::string &ASource, const std::string &AName) {
    const std::string out = (fs::path(ScratchDir()) / AName).string();
    Remux(ASource, out, [](AVPacket *APkt, AVStream *ASt) {
      if (APkt->dts != AV_NOPTS_VALUE && APkt->dts >= AV.av_rescale_q(60, AVRational{1, 1000}, ASt->time_base)) {
        const int64_t jump = AV.av_rescale_q(1000000, AVRational{1, 1}, ASt->time_base);
        APkt->dts += jump;
        if (APkt->pts != AV_NOPTS_VALUE)
          APkt->pts += jump;
      }
    });
    return out;
  };
  const auto patched = [](const std::string &ASource, const std::string &AName, const std::string &AMark,
                          std::initializer_list<std::pair<size_t, uint32_t>> AValues) {
    std::vector<char> bytes = ReadBytes(ASource);
    const size_t at = FindBytes(bytes, AMark);
    for (const auto &[offset, value] : AValues)
      PutLE32(bytes, at + offset, value);
    const std::string out = (fs::path(ScratchDir()) / AName).string();
    WriteBytes(out, bytes);
    return out;
  };
  const auto joined = [](const std::string &AFirst, const std::string &ASecond, const std::string &AName) {
    std::vector<char> bytes = ReadBytes(AFirst);
    const std::vector<char> second = ReadBytes(ASecond);
    bytes.insert(bytes.end(), second.begin(), second.end());
    const std::string out = (fs::path(ScratchDir()) / AName).string();
    WriteBytes(out, bytes);
    return out;
  };
  const std::string shortTone = "sine=frequency=440:sample_rate=22050:duration=0.12";
  const std::string mkv = Fixture({"seed_src.mkv", picture, shortTone, "mpeg4", "mp2", 1});
  const std::string flv = Fixture({"seed_src.flv", picture, shortTone, "flv", "libmp3lame", 1});
  const std::string avi = Fixture({"seed_src.avi", picture, shortTone, "mpeg4", "mp2", 1});
  const std::string h264 = Fixture({"seed_src.ts", picture, "", "libx264", "", 1});
  const std::string timing = (fs::path(ScratchDir()) / "seed_h264_timing.ts").string();
  Remux(h264, timing, [](AVPacket *, AVStream *) {}, "h264_metadata", {{"tick_rate", "1/1000000"}});
  const std::string wav = Fixture({"seed_tone.wav", "", tone, "", "pcm_s16le", 1});
  const std::string wavU8 = Fixture({"seed_tone_u8.wav", "", tone, "", "pcm_u8", 1});
  const std::string damaged[] = {
      jumped(mkv, "seed_jump.mkv"),
      jumped(flv, "seed_jump.flv"),
      patched(avi, "seed_years.avi", "vids", {{20, 1000000000u}, {24, 1u}}), // dwScale, dwRate
      timing,
      patched(wav, "seed_1hz.wav", "fmt ", {{12, 1u}, {16, 2u}}),
      patched(wavU8, "seed_2hz_u8.wav", "fmt ", {{12, 2u}, {16, 2u}}),
      joined(Fixture({"seed_size_a.ts", picture, "", "mpeg2video", "", 1}),
             Fixture({"seed_size_b.ts", "testsrc=size=64x48:rate=25:duration=0.12", "", "mpeg2video", "", 1}),
             "seed_size_change.ts"),
      joined(Fixture({"seed_44k.mp3", "", "sine=frequency=440:sample_rate=44100:duration=0.1", "", "libmp3lame", 2}),
             Fixture({"seed_8k.mp3", "", "sine=frequency=440:sample_rate=8000:duration=0.2", "", "libmp3lame", 1}),
             "seed_rate_change.mp3"),
  };
  for (const std::string &made : damaged)
    for (const char *target : {"probe", "convert"})
      fs::copy_file(made, fs::path(ZV_CORPUS_DIR) / target / fs::path(made).filename(),
                    fs::copy_options::overwrite_existing);

  for (const TFixtureSpec &seed : seeds) {
    const std::string made = Fixture(seed);
    for (const char *target : {"probe", "convert"})
      fs::copy_file(made, fs::path(ZV_CORPUS_DIR) / target / seed.Name, fs::copy_options::overwrite_existing);
    std::printf("%s: %ju bytes\n", seed.Name.c_str(), static_cast<uintmax_t>(fs::file_size(made)));
  }
  return 0;
}
