// The kinds of file users bring, each converted through the command line's
// batch path (the window's add sequence, the job manager) into the formats
// most asked for: MP3, MP4, the 720p H.264 iPhone format, DVD, AVI and WAV.
// Every output is decoded: the streams it must have, its length, and whether
// the flash of the picture and the burst of the sound (both at 1 s in every
// source that has them) still come together.
#include "app/cli_convert.h"
#include "tests/app/media_facts.h"
#include "catalogue/presets.h"
#include "frontend/job_file_adder.h"
#include "jobs/job_manager.h"
#include "media/ffmpeg_loader.h"
#include "tests/support/fixtures.h"
#include "tests/support/real_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TCorpusKind {
  const char *Name;
  TMediaSpec (*Media)();
  bool Video, Audio;    // what the converted files must show of it
  double Seconds;       // the length of what it holds (from 0); cut-off files are shorter
  bool Marked;          // flash and burst at 1 s
  bool CutOff = false;  // only part of it is there
  double SoundStart = 0; // the sound begins this late
};

const std::string Box = "160x120";

TTrackSpec Video(const std::string &ACodec, TOptionList AOptions = {}, int AWidth = 160, int AHeight = 120,
                 const std::string &ARate = "25", double ASeconds = 2) {
  return {"video", FlashVideo(AWidth, AHeight, ARate, ASeconds, 1.0), ACodec, std::move(AOptions)};
}
TTrackSpec Audio(const std::string &ACodec, int ARate = 44100, int AChannels = 2, double ASeconds = 2,
                 double AStart = 0) {
  TTrackSpec t{"audio", BurstAudio(ARate, ASeconds, 1.0 - AStart), ACodec};
  t.Channels = AChannels;
  t.Start = AStart;
  return t;
}
const TOptionList Fast = {{"preset", "ultrafast"}};

const TCorpusKind Kinds[] = {
    {"PhoneMp4", [] { return TMediaSpec{"c_phone.mp4", {Video("libx264", Fast), Audio("aac")}}; }, true, true, 2, true},
    {"XvidAvi", [] { return TMediaSpec{"c_xvid.avi", {Video("mpeg4"), Audio("libmp3lame")}}; }, true, true, 2, true},
    {"WebM", [] { return TMediaSpec{"c_vp8.webm", {Video("libvpx", {{"deadline", "realtime"}}), Audio("libvorbis")}}; },
     true, true, 2, true},
    {"MpegPs", [] { return TMediaSpec{"c_mpeg2.mpg", {Video("mpeg2video"), Audio("mp2")}, "vob"}; }, true, true, 2,
     true},
    {"Flv", [] { return TMediaSpec{"c_flash.flv", {Video("flv"), Audio("libmp3lame")}}; }, true, true, 2, true},
    {"Wmv", [] { return TMediaSpec{"c_wmv2.wmv", {Video("wmv2"), Audio("wmav2")}}; }, true, true, 2, true},
    {"MjpegMov", [] { return TMediaSpec{"c_camera.mov", {Video("mjpeg"), Audio("pcm_s16le")}}; }, true, true, 2, true},
    {"TheoraOgg", [] { return TMediaSpec{"c_theora.ogv", {Video("libtheora"), Audio("libvorbis")}, "ogg"}; }, true,
     true, 2, true},
    {"H263Amr3gp",
     [] { return TMediaSpec{"c_old_phone.3gp", {Video("h263", {}, 176, 144, "15"), Audio("libopencore_amrnb", 8000, 1)}}; },
     true, true, 2, true},
    {"OddSize", [] { return TMediaSpec{"c_odd.avi", {Video("mjpeg", {}, 161, 97), Audio("pcm_s16le")}}; }, true, true,
     2, true},
    {"Anamorphic",
     [] {
       TTrackSpec v = Video("mpeg4");
       v.Source += ",setsar=16/11";
       return TMediaSpec{"c_anamorphic.mp4", {v, Audio("aac")}};
     },
     true, true, 2, true},
    {"OnePicture",
     [] {
       return TMediaSpec{"c_one_picture.mkv",
                         {{"video", "color=c=gray:s=160x120:r=25:d=0.04", "libx264", Fast}, Audio("aac")}};
     },
     true, true, 2, false},
    {"NoSound", [] { return TMediaSpec{"c_no_sound.mp4", {Video("libx264", Fast)}}; }, true, false, 2, false},
    {"NoPicture", [] { return TMediaSpec{"c_no_picture.m4a", {Audio("aac")}}; }, false, true, 2, false},
    {"Wav", [] { return TMediaSpec{"c_pcm.wav", {Audio("pcm_s16le", 48000)}}; }, false, true, 2, false},
    {"Mp3WithCover",
     [] {
       return TMediaSpec{"c_song.mp3", {Audio("libmp3lame"), {"cover", "testsrc=s=96x96:r=1:d=1", "mjpeg"}}};
     },
     false, true, 2, false},
    {"FlacWithCover",
     [] { return TMediaSpec{"c_song.flac", {Audio("flac"), {"cover", "testsrc=s=96x96:r=1:d=1", "png"}}}; }, false,
     true, 2, false},
    {"Surround51", [] { return TMediaSpec{"c_surround.mkv", {Video("mpeg4"), Audio("aac", 48000, 6)}}; }, true, true,
     2, true},
    {"LateSound",
     [] { return TMediaSpec{"c_late_sound.mkv", {Video("mpeg4"), Audio("libvorbis", 44100, 2, 1.5, 0.5)}}; }, true,
     true, 2, true, false, 0.5},
    {"TransportStreamAt10s",
     [] {
       TTrackSpec v = Video("mpeg2video"), a = Audio("mp2", 48000);
       v.Start = a.Start = 10;
       return TMediaSpec{"c_broadcast.ts", {v, a}};
     },
     true, true, 2, true},
    {"CutOffDownload",
     [] {
       return TMediaSpec{"c_cut_off.mp4",
                         {Video("libx264", Fast), Audio("aac")},
                         "",
                         {{"movflags", "+faststart"}},
                         {},
                         awCutOff};
     },
     true, true, 2, false, true},
    {"AviWithoutIndex",
     [] {
       return TMediaSpec{"c_no_index.avi", {Video("mpeg4"), Audio("libmp3lame")}, "", {}, {}, awWithoutIndex};
     },
     true, true, 2, true},
    {"MultiTrackWithSubtitles",
     [] {
       TTrackSpec second = Audio("libvorbis");
       second.Source = "sine=f=300:sample_rate=44100:d=2";
       second.Language = "chi";
       TTrackSpec first = Audio("libvorbis");
       first.Language = "eng";
       return TMediaSpec{"c_movie.mkv",
                         {Video("libx264", Fast), first, second,
                          {"subtitle", "0.2,0.9,Hello;1.0,1.8,你好", "subrip"}}};
     },
     true, true, 2, true},
    {"PortraitPhone",
     [] {
       TTrackSpec v = Video("libx264", Fast);
       v.DisplayMatrix = TurnMatrix(90, false);
       return TMediaSpec{"c_portrait.mp4", {v, Audio("aac")}};
     },
     true, true, 2, true},
    {"Interlaced",
     [] {
       TTrackSpec v = Video("mpeg2video", {{"flags", "+ildct+ilme"}, {"field_order", "tt"}});
       v.Source = "color=c=black:s=320x240:r=50:d=2,format=gray,"
                  "geq=lum='if(between(X,mod(T*600,300),mod(T*600,300)+8)+between(T,1,1.05),235,16)',"
                  "format=yuv420p,tinterlace=mode=interleave_top";
       return TMediaSpec{"c_interlaced.ts", {v, Audio("mp2", 48000)}};
     },
     true, true, 2, true},
    {"SlideShow",
     [] {
       TTrackSpec v = Video("libx264", Fast, 160, 120, "1", 3);
       v.Source = "color=c=black:s=160x120:r=1:d=3,drawbox=x=0:y=0:w=80:h=60:c=white:t=fill:enable='eq(n,1)'";
       // Without an edit list: libx264 leaves packet durations unset, so the
       // muxer's list would end where the last slide starts and a demuxer
       // drops that slide (players show two); slide-show makers give it its second.
       return TMediaSpec{"c_slides_3.mp4", {v, Audio("aac", 44100, 2, 3)}, "", {{"use_editlist", "0"}}};
     },
     true, true, 3, true},
};

struct TTarget {
  int32_t Key;
  const char *Name;
  const char *Extension;
  bool Video; // the format has a picture
};

const TTarget Targets[] = {{200, "Mp3", ".mp3", false}, {101, "Mp4", ".mp4", true},  {503, "IPhone720p", ".mp4", true},
                           {111, "Dvd", ".mpg", true},   {100, "Avi", ".avi", true}, {202, "Wav", ".wav", false}};

class Corpus : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
  static void SetUpTestSuite() {
    FFLoader().SetLibraryPath(DefaultLibraryPath());
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
  }
};

TEST_P(Corpus, ConvertsWithItsStreamsLengthAndSync) {
  const TCorpusKind &kind = Kinds[std::get<0>(GetParam())];
  const TTarget &target = Targets[std::get<1>(GetParam())];
  std::string input;
  try {
    input = MakeMedia(kind.Media());
  } catch (const std::exception &e) {
    GTEST_SKIP() << "the libraries cannot make this kind here: " << e.what();
  }
  const fs::path dir = fs::temp_directory_path() /
                       ("zv-corpus-" + std::to_string(::getpid()) + "-" + kind.Name + "-" + target.Name);
  fs::remove_all(dir);
  fs::create_directories(dir);

  TJobManager vantro;
  TJobFileAdder adder(vantro, DefaultLibraryPath());
  std::string error;
  ASSERT_TRUE(adder.LoadLibraries(error)) << error;
  TQuietReport quiet;
  TBatchRequest request;
  request.FormatKey = target.Key;
  request.Presets = PresetListsOf(target.Key).ShownTexts();
  request.OutputFolder = dir.string();
  request.Inputs = {input};
  const std::vector<TBatchFile> files = ConvertBatch(vantro, adder, request, quiet);
  ASSERT_EQ(files.size(), 1u);
  const TBatchFile &file = files[0];

  // Nothing the format can take: a clear refusal, no file left behind.
  const bool takes = kind.Audio || (target.Video && kind.Video);
  if (!takes) {
    EXPECT_NE(file.Verdict, fvConverted);
    EXPECT_FALSE(file.Message.empty());
    EXPECT_TRUE(file.Output.empty() || !fs::exists(file.Output)) << file.Output;
    fs::remove_all(dir);
    return;
  }
  ASSERT_EQ(file.Verdict, fvConverted) << file.Message;
  const TDecodedFacts out = DecodeFacts(file.Output);
  ASSERT_TRUE(out.Error.empty()) << out.Error;

  // Streams: a picture when both have one, sound when the input has it.
  EXPECT_EQ(out.Count("video"), target.Video && kind.Video ? 1 : 0);
  EXPECT_EQ(out.Count("audio"), kind.Audio ? 1 : 0);
  // Times from the file's own start (an MPEG program stream begins at 0.5 s).
  double base = 1e9;
  for (const TStreamFacts &s : out.Streams)
    if (!s.Cover && (s.Type == "video" || s.Type == "audio") && s.First >= 0)
      base = std::min(base, s.First);
  // Sound alone keeps the sound as it is, late start and all.
  const bool soundOnly = !(target.Video && kind.Video);
  const double seconds = soundOnly ? kind.Seconds - kind.SoundStart : kind.Seconds;

  // Length: what the input holds, from its start (the broadcast's 10 s of
  // clock are no content).
  double end = 0;
  for (const TStreamFacts &s : out.Streams)
    if (!s.Cover && (s.Type == "video" || s.Type == "audio"))
      end = std::max(end, s.Last - base);
  if (kind.CutOff) {
    EXPECT_GT(end, 0.3);
    EXPECT_LT(end, kind.Seconds + 0.2);
  } else {
    EXPECT_NEAR(end, seconds, 0.25);
  }
  // A single picture lasts as long as it says; everything else to the end.
  const bool onePicture = std::string(kind.Name) == "OnePicture";
  for (const TStreamFacts &s : out.Streams)
    if (!s.Cover && (s.Type == "video" || s.Type == "audio")) {
      // Late sound starts late, or early with silence before it; the sync
      // check below tells.
      if (!(s.Type == "audio" && !soundOnly && kind.SoundStart > 0)) {
        EXPECT_NEAR(s.First - base, 0.0, 0.3) << s.Type << " starts elsewhere";
      }
      if (!kind.CutOff && !(onePicture && s.Type == "video")) {
        EXPECT_NEAR(s.Last - base, seconds, 0.3) << s.Type << " ends elsewhere";
      }
    }
  // Covers stay in the containers that store them (MP3, MP4), as they were.
  const bool covered = std::string(kind.Name).find("WithCover") != std::string::npos;
  const bool holds = std::string(target.Extension) == ".mp3" || std::string(target.Extension) == ".mp4";
  EXPECT_EQ(out.Count("video", true), covered && holds ? 1 : 0);

  // Sync: the flash and the burst together, where they were.
  if (kind.Marked && kind.Audio && kind.Video && target.Video) {
    EXPECT_NEAR(out.FlashAt - base, 1.0, 0.1);
    EXPECT_NEAR(out.FlashAt, out.BurstAt, 0.1) << "flash at " << out.FlashAt << " s, burst at " << out.BurstAt << " s";
  } else if (kind.Marked && kind.Audio) {
    EXPECT_NEAR(out.BurstAt - base, 1.0 - kind.SoundStart, 0.1);
  }
  // Sparse pictures keep their times: the flash slide starts within one
  // output frame of where it starts in the source (AVI's stamps come in
  // decoding order, which reads its B-frame pictures one frame late).
  if (std::string(kind.Name) == "SlideShow" && target.Video) {
    const TStreamFacts *video = out.First("video");
    ASSERT_NE(video, nullptr);
    ASSERT_GT(video->Frames, 0);
    const TDecodedFacts in = DecodeFacts(input);
    const double frame = (video->Last - video->First) / static_cast<double>(video->Frames);
    const int frames = std::string(target.Extension) == ".avi" ? 2 : 1;
    EXPECT_NEAR(out.FlashAt - base, in.FlashAt, frames * frame + 1e-3);
  }
  if (!::testing::Test::HasFailure())
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(RealWorld, Corpus,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(Kinds))),
                                            ::testing::Range(0, static_cast<int>(std::size(Targets)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &AInfo) {
                           return std::string(Kinds[std::get<0>(AInfo.param)].Name) + "To" +
                                  Targets[std::get<1>(AInfo.param)].Name;
                         });

} // namespace
