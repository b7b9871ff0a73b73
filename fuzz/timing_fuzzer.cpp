// Damaged timing: the bytes say how to damage one of a few small clips
// (which clip, then edits of six bytes each: stamps moved from a packet on or
// for one packet, or four header bytes overwritten), and the damaged clip is
// converted into MP4 as format 101 converts (MPEG-4 at 25 pictures a second,
// MP3). A run may fail with its message; it must end (libFuzzer's time-out
// finds a hang), and what it writes must stay within what the clip and the
// edits can make: stamps or pictures beyond that are a runaway, a finding.
#include "fuzz/fuzz_support.h"
#include "engine/custom_ffmpeg.h"
#include "platform/exceptions.h"
#include "tests/support/damage.h"
#include "tests/support/fixtures.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

struct TClip {
  std::string Extension;
  std::unique_ptr<TPacketSource> Packets;
};

// The clips, 1 s each, made once by the test fixtures and demuxed once: every
// input damages a copy written from the packets kept here.
const std::vector<TClip> &Clips() {
  static const std::vector<TClip> clips = [] {
    LoadMediaLibraries();
    const std::string picture = "testsrc=size=32x24:rate=25:duration=1";
    const std::string tone = "sine=frequency=440:sample_rate=22050:duration=1";
    const TFixtureSpec sources[] = {
        {"timing_clip.mkv", picture, tone, "mpeg4", "mp2", 1},
        {"timing_clip.flv", picture, tone, "flv", "libmp3lame", 1},
        {"timing_clip.avi", picture, tone, "mpeg4", "mp2", 1},
        {"timing_clip.ts", picture, tone, "mpeg2video", "mp2", 1},
        {"timing_clip.wav", "", tone, "", "pcm_s16le", 1},
        {"timing_clip.mp3", "", tone, "", "libmp3lame", 1},
    };
    std::vector<TClip> made;
    try {
      for (const TFixtureSpec &s : sources) {
        const std::string path = Fixture(s);
        made.push_back({std::filesystem::path(path).extension().string(), std::make_unique<TPacketSource>(path)});
      }
    } catch (const std::exception &e) {
      Violation(std::string("cannot make the clips: ") + e.what());
    }
    return made;
  }();
  return clips;
}

// The longest an edit may honestly make the output (seconds): a gap just
// below the jump bound, filled by at most 10 s of copies.
constexpr double kSecondsPerEdit = 45.0;
// A header edit may honestly set a stream's frame duration to anything in the
// sane range (up to 1000 s a picture): then each of the clip's 25 pictures is
// shown for up to the 10 s that frame-rate sync copies a picture at most (an
// AVI whose header said 10.08 s a picture gave 241 s, as its header asks).
constexpr double kSecondsForHeaderEdits = 25 * 10.0;
constexpr size_t kEditBytes = 6;

int32_t Value(const uint8_t *AEdit) {
  uint32_t v = 0;
  std::memcpy(&v, AEdit + 2, 4);
  return static_cast<int32_t>(v);
}

// Makes the damaged clip; false when the remux itself could not be done.
bool Damage(const TClip &AClip, const uint8_t *AEdits, size_t ACount, const std::string &AOut) {
  const std::string moved = ScratchDir() + "/moved" + AClip.Extension;
  try {
    int64_t packet = 0;
    std::map<int, int64_t> shift; // per stream, ms from its edits so far
    AClip.Packets->Remux(moved, [&](AVPacket *APkt, AVStream *ASt) {
      int64_t ms = 0;
      for (size_t e = 0; e < ACount; ++e) {
        const uint8_t *edit = AEdits + e * kEditBytes;
        if (edit[1] != packet)
          continue;
        const int64_t v = Value(edit);
        switch (edit[0] % 4) {
        case 0: // this stream from here on, in ms
          shift[APkt->stream_index] += v;
          break;
        case 1: // this stream from here on, in s
          shift[APkt->stream_index] += v * 1000;
          break;
        case 2: // this packet only, in ms
          ms += v;
          break;
        default:
          break;
        }
      }
      ms += shift[APkt->stream_index];
      const int64_t d = AV.av_rescale_q(ms, AVRational{1, 1000}, ASt->time_base);
      if (APkt->dts != AV_NOPTS_VALUE)
        APkt->dts += d;
      if (APkt->pts != AV_NOPTS_VALUE)
        APkt->pts += d;
      ++packet;
    });
  } catch (const std::exception &) {
    return false;
  }
  // Header bytes: four bytes at an even offset within the first 512.
  std::vector<char> bytes = ReadBytes(moved);
  for (size_t e = 0; e < ACount; ++e) {
    const uint8_t *edit = AEdits + e * kEditBytes;
    const size_t at = static_cast<size_t>(edit[1]) * 2;
    if (edit[0] % 4 == 3 && at + 4 <= bytes.size())
      PutLE32(bytes, at, static_cast<uint32_t>(Value(edit)));
  }
  WriteBytes(AOut, bytes);
  return true;
}

// The last stamp (s) of any stream of APath and its video packets.
void Measure(const std::string &APath, double &ALast, int64_t &APictures) {
  ALast = 0;
  APictures = 0;
  AVFormatContext *ic = nullptr;
  if (AV.avformat_open_input(&ic, APath.c_str(), nullptr, nullptr) < 0)
    Violation("a finished output does not open");
  AVPacket *pkt = AV.av_packet_alloc();
  while (AV.av_read_frame(ic, pkt) >= 0) {
    const AVStream *st = ic->streams[pkt->stream_index];
    const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (t != AV_NOPTS_VALUE)
      ALast = std::max(ALast, static_cast<double>(t) * av_q2d(st->time_base));
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      ++APictures;
    AV.av_packet_unref(pkt);
  }
  AV.av_packet_free(&pkt);
  AV.avformat_close_input(&ic);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  static std::unique_ptr<TCustomFFmpeg> engine = [] {
    LoadMediaLibraries();
    return std::make_unique<TCustomFFmpeg>(2);
  }();
  if (ASize < 1)
    return 0;
  const std::vector<TClip> &clips = Clips();
  const TClip &clip = clips[AData[0] % clips.size()];
  const size_t edits = std::min<size_t>((ASize - 1) / kEditBytes, 8);
  const std::string input = ScratchDir() + "/damaged" + clip.Extension;
  if (!Damage(clip, AData + 1, edits, input))
    return 0;
  QuietLogs();

  const std::string output = ScratchDir() + "/out.mp4";
  std::filesystem::remove(output);
  engine->ResetSession();
  try {
    if (!engine->OpenInputFile(input))
      return 0;
  } catch (const Exception &) {
    return 0; // documented: a stream of no known media type
  }
  for (const auto &[name, value] :
       std::initializer_list<std::pair<const char *, const char *>>{{"vcodec", "mpeg4"},
                                                                     {"s", "32x24"},
                                                                     {"r", "25"},
                                                                     {"acodec", "libmp3lame"},
                                                                     {"ab", "64000"},
                                                                     {"ar", "22050"},
                                                                     {"ac", "1"}})
    engine->SetOption(name, value);
  if (engine->OpenOutputFile(output, false) < 0)
    return 0;
  if (engine->StartConvert(false, tpNormal) != nullptr)
    Violation("a run on the caller's thread handed back a worker");
  QuietLogs();
  if (!engine->Finished() || !std::filesystem::exists(output))
    return 0;
  double last = 0;
  int64_t pictures = 0;
  Measure(output, last, pictures);
  bool headerEdit = false;
  for (size_t e = 0; e < edits; ++e)
    headerEdit = headerEdit || AData[1 + e * kEditBytes] % 4 == 3;
  const double limit = 1.0 + kSecondsPerEdit * static_cast<double>(std::max<size_t>(edits, 1)) +
                       (headerEdit ? kSecondsForHeaderEdits : 0.0);
  if (last > limit || static_cast<double>(pictures) > limit * 25)
    Violation("runaway output: " + std::to_string(last) + " s, " + std::to_string(pictures) + " pictures");
  return 0;
}
