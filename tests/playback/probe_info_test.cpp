// The probe's file information: values read from generated files, the
// records of each stream, the information text and the reported messages.
#include "media/wide_file.h"
#include "platform/exceptions.h"
#include "tests/playback/clip_fixtures.h"
#include "tests/playback/probe_test_support.h"
#include "tests/support/damage.h"
#include "tests/support/fixtures.h"

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Builds a one-second transport-stream clip: 64x48 pictures at 30000/1001 (29.97) frames per
// second and a 440 Hz tone at 44100 Hz. Both codec fields are left empty, and the information-text
// test below expects the resulting streams as mpeg2video and mp2.
std::string MovieTS() {
  return Fixture({.Name = "probe_ntsc.ts",
                  .Video = "testsrc=size=64x48:rate=30000/1001:duration=1",
                  .Audio = "sine=frequency=440:sample_rate=44100:duration=1",
                  .VideoCodec = "",
                  .AudioCodec = ""});
}

// Writes the bytes in binary mode, so no newline is translated. The temporary stream is flushed
// and closed at the end of the statement, so the file is complete before the path is returned for
// LoadFile.
std::string WriteText(const fs::path &APath, const std::string &AContent) {
  std::ofstream(APath, std::ios::binary) << AContent;
  return APath.string();
}

// With any of the four libraries unloaded, both LoadFile and SetFileHandle must throw an Exception
// naming the missing library, not just return false.
TEST_F(ProbeTest, MissingLibraryIsNamedBeforeAnythingOpens) {
  const std::string movie = TestMovie(2.0);
  const struct {
    std::vector<TLibrary> Unloaded;
    const char *Msg;
  } cases[] = {
      {{avCodec}, "LibAVCodec not loaded."},
      {{avFormat}, "LibAVFormat not loaded."},
      {{avUtil}, "LibAVUtil not loaded."},
      {{swScale}, "LibSwScale not loaded."},
      {{swScale, avFormat}, "LibAVFormat not loaded."}, // the first missing one in the order above
  };
  // Each case unloads its libraries, checks both entry points, then reloads before the next case,
  // so every case starts from a full set.
  for (const auto &c : cases) {
    TAVProbe probe;
    // The unload order does not matter: unloading swScale before avFormat still names avFormat,
    // because the message follows a fixed check order.
    for (TLibrary lib : c.Unloaded)
      FFLoader().Unload(lib);
    try {
      probe.LoadFile(movie);
      // Reached only if LoadFile returned instead of throwing.
      ADD_FAILURE() << "LoadFile did not raise " << c.Msg;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), c.Msg);
    }
    try {
      // The library check comes before anything is done with the handle, so even a null handle
      // raises the same message.
      probe.SetFileHandle(nullptr);
      ADD_FAILURE() << "attaching did not raise " << c.Msg;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), c.Msg);
    }
    // ASSERT stops the test if reloading fails, since later cases would otherwise start with a
    // library still missing.
    ASSERT_TRUE(FFLoader().Load(LIBS_CONVERT)) << FFLoader().LastErrMsg();
  }
  // A fresh probe after the last reload shows that the loaded state is fully restored and a file
  // opens again.
  TAVProbe probe;
  EXPECT_TRUE(probe.AVLibLoaded());
  EXPECT_TRUE(probe.LoadFile(movie)) << probe.LastErrMsg();
}

TEST_F(ProbeTest, MovieInformationMatchesTheFile) {
  const std::string movie = TestMovie(2.0);
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(movie)) << probe.LastErrMsg();
  EXPECT_EQ(probe.FileName(), movie);
  EXPECT_EQ(probe.FormatName(), "avi");
  EXPECT_EQ(probe.FormatLongName(), "AVI (Audio Video Interleaved)");
  // The file size is the byte count on disk, not one derived from the streams.
  EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(movie)));
  EXPECT_EQ(probe.StreamCount(), 2);
  // AVI has no programs, so the count is 0. After CloseFile below the same counts read -1, which
  // tells "no file" apart from "a file with none".
  EXPECT_EQ(probe.ProgramCount(), 0);
  EXPECT_EQ(probe.VideoStreamCount(), 1);
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  EXPECT_EQ(probe.SubtitleStreamCount(), 0);
  EXPECT_EQ(probe.FirstVideoStreamIndex(), 0);
  EXPECT_EQ(probe.FirstAudioStreamIndex(), 1);
  EXPECT_EQ(probe.FirstSubtitleStreamIndex(), -1);
  EXPECT_TRUE(probe.IsVideoStream(0));
  EXPECT_TRUE(probe.IsAudioStream(1));
  EXPECT_FALSE(probe.IsSubtitleStream(1));

  const TFileStreamInfo file = probe.FileStreamInfo();
  EXPECT_EQ(file.StartTime, 0);
  // Worked bit rate: a 100000-byte file lasting 2000000 µs gives 100000 * 8e6 / 2000000 = 400000
  // b/s. The check below allows 1 % either way.
  EXPECT_NEAR(file.Duration, 2000000, 50000); // the audio runs a frame longer than the video
  // The container's rate is its size over its duration.
  EXPECT_NEAR(file.BitRate, probe.FileSize() * 8e6 / file.Duration, 0.01 * file.BitRate);
  EXPECT_EQ(file.Title, "");

  const TVideoStreamInfo video = probe.FirstVideoStreamInfo();
  EXPECT_EQ(video.CodecName, "mpeg4(MPEG-4 part 2)");
  EXPECT_EQ(video.Width, 320);
  EXPECT_EQ(video.Height, 240);
  EXPECT_EQ(video.FrameRate.num, 25);
  EXPECT_EQ(video.FrameRate.den, 1);
  // 320/240 pixels with square samples gives 4:3.
  EXPECT_FLOAT_EQ(video.AspectRatio, 4.0f / 3.0f);
  EXPECT_EQ(video.PixFmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(video.StartTime, 0);
  EXPECT_EQ(video.Duration, 50); // frames, in the stream's 1/25 time base
  // The same length in µs: 50 frames * 1/25 s = 2 s = 2000000.
  EXPECT_EQ(video.DurationScaled, 2000000);
  EXPECT_GT(video.BitRate, 0);

  const TAudioStreamInfo audio = probe.FirstAudioStreamInfo();
  EXPECT_EQ(audio.CodecName, "mp2(MP2 (MPEG audio layer 2))");
  EXPECT_EQ(audio.Channels, 2);
  EXPECT_EQ(audio.SampleRate, 44100);
  EXPECT_EQ(audio.BitRate, 128000);
  EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_S16P);
  EXPECT_NEAR(audio.DurationScaled, 2000000, 50000);
  EXPECT_EQ(audio.Language, "");

  // Closing drops the handle, and every count and record falls back to -1.
  probe.CloseFile();
  EXPECT_EQ(probe.FileHandle(), nullptr);
  EXPECT_EQ(probe.FileSize(), -1);
  EXPECT_EQ(probe.StreamCount(), -1);
  EXPECT_EQ(probe.VideoStreamCount(), -1);
  EXPECT_EQ(probe.FirstVideoStreamIndex(), -1);
  const TFileStreamInfo closed = probe.FileStreamInfo();
  EXPECT_EQ(closed.Duration, -1);
  EXPECT_EQ(closed.BitRate, -1);
  // Reading records from a closed probe leaves this message behind, as in the "without file" cases
  // of the next test.
  EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");
}

// Each message as the user sees it: kept in LastErrMsg and logged at its
// level with the probe as sender, or kept only.
TEST_F(ProbeTest, MessagesCarryTheirLevel) {
  // Debug level lets warnings and errors alike through to Lines, so a missing line means the
  // message was not logged at all.
  FFLogger().SetLogLevel(llDebug);
  const std::string movie = TestMovie(2.0);
  const std::string tone = ToneWav(1.0);
  const std::string missing = (Dir / "missing.avi").string();
  // A text file under a media extension, so the format probe rejects its content rather than its
  // name.
  const std::string text = WriteText(Dir / "notes.avi", "These are notes, not a movie.\n");
  using TAction = std::function<bool(TAVProbe &)>;
  const struct {
    const char *Name;
    std::string File; // loaded first unless empty
    TAction Action;
    std::string Msg;
    std::optional<TLogLevel> Level; // none: not logged
  } cases[] = {
      {"name without file", "", [](TAVProbe &p) { return !p.FileName().empty(); }, "file not loaded.", llWarning},
      {"text without file", "", [](TAVProbe &p) { return !p.FileInfoText().empty(); }, "file not loaded.",
       llWarning},
      {"decode without file", "", [](TAVProbe &p) { return p.Decode(); }, "file not loaded.", llWarning},
      {"position without file", "", [](TAVProbe &p) { return p.Position() >= 0; }, "file not loaded.",
       llWarning},
      {"missing file", "", [&](TAVProbe &p) { return p.LoadFile(missing); }, missing + ": No such file or directory",
       llError},
      {"not media", "", [&](TAVProbe &p) { return p.LoadFile(text); },
       text + ": Invalid data found when processing input", llError},
      {"unknown format", "", [&](TAVProbe &p) { return p.LoadFile(movie, "no_such_format"); },
       "Unknown input format: no_such_format", std::nullopt},
      {"no video", tone, [](TAVProbe &p) { return p.Decode(); }, "no video stream.", llError},
      {"no video record", tone, [](TAVProbe &p) { return p.FirstVideoStreamInfo().Width >= 0; }, "no video stream.",
       llError},
      {"no subtitle", movie, [](TAVProbe &p) { return !p.FirstSubtitleStreamInfo().CodecName.empty(); },
       "no subtitle stream.", llError},
      {"audio record of video", movie, [](TAVProbe &p) { return p.AudioStreamInfo(0).Channels >= 0; },
       "stream #0 is not audio stream.", llError},
      {"subtitle record of audio", movie, [](TAVProbe &p) { return !p.SubtitleStreamInfo(1).CodecName.empty(); },
       "stream #1 is not subtitle stream.", llError},
      {"record beyond streams", movie, [](TAVProbe &p) { return p.VideoStreamInfo(2).Width >= 0; },
       "stream index #2 is invalid.", llError},
      {"kind test beyond streams", movie, [](TAVProbe &p) { return p.IsVideoStream(7); },
       "stream index #7 is invalid.", llError},
      {"decode audio stream", movie, [](TAVProbe &p) { return p.Decode(1); }, "stream #1 is not video stream.",
       llError},
      {"decode beyond streams", movie, [](TAVProbe &p) { return p.Decode(5); }, "stream index #5 is invalid.",
       llError},
      {"bitmap before decode", movie,
       [](TAVProbe &p) {
         // No Decode has run on this probe, so there is no picture to copy.
         TBitmap b;
         return p.CopyToBitmap(b);
       },
       "picture not ready, please decode first", llError},
      {"seek past the end", movie, [](TAVProbe &p) { return p.Seek(5000000); },
       "could not seek to position 5.000 seconds", llError},
  };
  // Each case uses a fresh probe, loaded first when File is set, so no message from an earlier
  // case can be left over.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TAVProbe probe;
    if (!c.File.empty()) {
      ASSERT_TRUE(probe.LoadFile(c.File)) << probe.LastErrMsg();
    }
    // Cleared after loading, so only lines produced by the action itself are looked at.
    Lines.clear();
    // Each lambda turns its call into a success flag, so false means the call failed and set
    // LastErrMsg.
    EXPECT_FALSE(c.Action(probe));
    EXPECT_EQ(probe.LastErrMsg(), c.Msg);
    bool logged = false;
    // Only lines whose text equals the kept message count. Each must name this probe as sender
    // and, when a level is expected, carry it.
    for (const auto &l : Lines)
      if (l.Msg == probe.LastErrMsg()) {
        logged = true;
        EXPECT_EQ(l.Sender, &probe);
        if (c.Level) {
          EXPECT_EQ(l.Level, *c.Level);
        }
      }
    // Logged exactly when a level is given: the unknown-format message is kept in LastErrMsg but
    // must never reach the log.
    EXPECT_EQ(logged, c.Level.has_value());
  }
}

// A failed LoadFile must not leave the earlier file half open.
TEST_F(ProbeTest, FailedLoadLeavesTheProbeClosed) {
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(TestMovie(2.0), "avi")) << probe.LastErrMsg();
  EXPECT_EQ(probe.ForceFormat(), "avi");
  // The missing file fails after the loaded AVI is closed, so the handle, the forced format and
  // every count below are reset.
  EXPECT_FALSE(probe.LoadFile((Dir / "gone.avi").string()));
  EXPECT_EQ(probe.FileHandle(), nullptr);
  EXPECT_EQ(probe.ForceFormat(), "");
  EXPECT_EQ(probe.StreamCount(), -1);
  EXPECT_EQ(probe.FileSize(), -1);
  EXPECT_EQ(probe.FileInfoText(), "");
}

// A unit is used only above 1024 of the one below: 1024 stays "1024 Byte", while 1025 / 1024 =
// 1.0009 shows as "1.00 KB". Likewise 1048576 = 1024 * 1024 is still "1024.00 KB" and one byte
// more is "1.00 MB". 5368709120 = 5 * 1024³ gives "5.00 GB".
TEST(ProbeInfoTexts, SizesAndDurations) {
  const struct {
    int64_t Size;
    const char *Text;
  } sizes[] = {{0, "0 Byte"},          {1024, "1024 Byte"},         {1025, "1.00 KB"},
               {1048576, "1024.00 KB"}, {1048577, "1.00 MB"},         {1073741824, "1024.00 MB"},
               {1073741825, "1.00 GB"}, {5368709120, "5.00 GB"}};
  for (const auto &s : sizes)
    EXPECT_EQ(ProbeSizeText(s.Size), s.Text) << s.Size;
  const struct {
    int64_t Us;
    const char *Text;
  } durations[] = {{0, "00:00:00.000"},
                   {3725500000, "01:02:05.500"},
                   {59999999, "00:00:59.999"},
                   {360000000000, "100:00:00.000"}};
  // 3725500000 µs = 3725.5 s = 1 h 2 min 5.5 s. 59999999 µs shows .999, so the fraction is cut,
  // not rounded up to a full minute. 360000000000 µs = 100 h, and the hours field widens beyond
  // two digits.
  for (const auto &d : durations)
    EXPECT_EQ(ProbeDurationText(d.Us), d.Text) << d.Us;
}

// Programs with their streams, stream ids, start times and the rate rules.
TEST_F(ProbeTest, TransportStreamInformationText) {
  // The first lines describe the file, then each program with its metadata, then each stream with
  // its id in brackets and its 1/90000 time base.
  const std::string ts = MovieTS();
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(ts)) << probe.LastErrMsg();
  // The file's StartTime equals the audio stream's 0.022456, the earlier of the two stream starts.
  // The rate follows from size over duration: 40.57 KB is about 41544 bytes, and 41544 * 8 / 1.018
  // s is about 326470 b/s, shown as 326 kb/s.
  const std::string expected = "File Name: " + ts +
                               "\r\n"
                               "Format Name: mpegts\r\n"
                               "Format Long Name: MPEG-TS (MPEG-2 Transport Stream)\r\n"
                               "File Size: 40.57 KB\r\n"
                               "Duration: 00:00:01.018\r\n"
                               "StartTime: 0.022456\r\n"
                               "Bit Rate: 326 kb/s\r\n"
                               "Program 1 FFmpeg@Service01\r\n"
                               "  Metadata:\r\n"
                               "    service_name    : Service01\r\n"
                               "    service_provider: FFmpeg\r\n"
                               "Stream #0[0x100], 1/90000: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), "
                               "yuv420p(tv, progressive), 64x48 [SAR 1:1 DAR 4:3], 29.97 fps, 29.97 tbr, 90k tbn, "
                               "StartTime: 0.033367, Duration: 00:00:01.001\r\n"
                               "Stream #1[0x101], 1/90000: Audio: mp2 ([3][0][0][0] / 0x0003), 44100 Hz, stereo, fltp, "
                               "128 kb/s, StartTime: 0.022456, Duration: 00:00:01.018\r\n";
  EXPECT_EQ(probe.FileInfoText(), expected);
}

// Restores TZ when the test ends.
struct TZone {
  // The old value is saved before it is overwritten. tzset makes the C library read the new zone
  // for later local-time conversions.
  explicit TZone(const char *AZone) {
    if (const char *old = std::getenv("TZ"))
      Old = old;
    setenv("TZ", AZone, 1);
    tzset();
  }
  // Restores the saved zone, or unsets TZ when there was none, and calls tzset again so later
  // tests convert with the restored zone.
  ~TZone() {
    if (Old)
      setenv("TZ", Old->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Holds no value when TZ was unset at construction.
  std::optional<std::string> Old;
};

// ID3v2 frame names left raw show under generic names (exact case only), the
// container's language entry is left out, and the creation stamp is shown in
// the zone's standard time even in its summer.
TEST_F(ProbeTest, MetadataTextShowsGenericNamesAndStandardTime) {
  // TIT2, TPE1, TAL and TYER are raw frame names that must show as title, artist, album and year.
  // Lower-case tcon stays as written. The top-level language entry is left out, and the per-stream
  // languages show in parentheses on the stream lines.
  const std::string content = ";FFMETADATA1\n"
                              "TIT2=Song\n"
                              "TPE1=Singer\n"
                              "TAL=Record\n"
                              "tcon=Pop\n"
                              "language=eng\n"
                              "TYER=2010\n"
                              "creation_time=2010-05-04T03:02:01.000000Z\n"
                              "custom=kept\n"
                              "[STREAM]\n"
                              "language=deu\n"
                              "[STREAM]\n"
                              "language=fra\n"
                              "title=Commentary\n";
  const std::string file = WriteText(Dir / "tags.ffmeta", content);
  // EST5EDT is five hours behind UTC in standard time and four in daylight time.
  TZone zone("EST5EDT");
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(file)) << probe.LastErrMsg();
  // The creation_time as Unix seconds. The text below shows 03:02:01 UTC as 22:02:01, five hours
  // back, though the stamp falls in the zone's daylight-time season.
  EXPECT_EQ(probe.FileStreamInfo().TimeStamp, 1272942121);
  // Stream #0 carries only a language, so no Metadata block follows it. Stream #1 has a title,
  // which gets one.
  const std::string expected = "File Name: " + file +
                               "\r\n"
                               "Format Name: ffmetadata\r\n"
                               "Format Long Name: FFmpeg metadata in text\r\n"
                               "File Size: " +
                               std::to_string(content.size()) +
                               " Byte\r\n"
                               "Duration: N/A\r\n"
                               "StartTime: 0.000000\r\n"
                               "Bit Rate: N/A\r\n"
                               "Time Stamp: 2010-05-03 22:02:01\r\n"
                               "Metadata:\r\n"
                               "  title           : Song\r\n"
                               "  artist          : Singer\r\n"
                               "  album           : Record\r\n"
                               "  tcon            : Pop\r\n"
                               "  year            : 2010\r\n"
                               "  creation_time   : 2010-05-04T03:02:01.000000Z\r\n"
                               "  custom          : kept\r\n"
                               "Stream #0(deu), 1/90000: Data: unknown_codec, Duration: N/A\r\n"
                               "Stream #1(fra), 1/90000: Data: unknown_codec, Duration: N/A\r\n"
                               "  Metadata:\r\n"
                               "    title           : Commentary\r\n";
  EXPECT_EQ(probe.FileInfoText(), expected);
}

// Tags written by the MP3 muxer come back through the current ID3v2 reader,
// which names the performer "artist" where the old libraries said "author".
TEST_F(ProbeTest, Id3v2TagsOfAnMp3) {
  // The fixture writes these tags through the MP3 muxer, and the probe reads them back as ID3v2.
  const std::string mp3 = Fixture({.Name = "probe_tags.mp3",
                                   .Video = "",
                                   .Audio = "sine=frequency=440:sample_rate=44100:duration=1",
                                   .VideoCodec = "",
                                   .AudioCodec = "",
                                   .AudioChannels = 2,
                                   .Metadata = {{"title", "Song"},
                                                {"artist", "Singer"},
                                                {"album", "Record"},
                                                {"genre", "Pop"},
                                                {"track", "3/12"},
                                                {"date", "2010"},
                                                {"comment", "Nice"},
                                                {"copyright", "Zelvora 2010"}}});
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(mp3)) << probe.LastErrMsg();
  const TFileStreamInfo info = probe.FileStreamInfo();
  EXPECT_EQ(info.Title, "Song");
  EXPECT_EQ(info.Author, "Singer");
  EXPECT_EQ(info.Album, "Record");
  EXPECT_EQ(info.Genre, "Pop");
  EXPECT_EQ(info.Comment, "Nice");
  EXPECT_EQ(info.Copyright, "Zelvora 2010");
  // The track tag "3/12" yields 3, the number before the slash, and the date "2010" becomes the
  // year.
  EXPECT_EQ(info.Track, 3);
  EXPECT_EQ(info.Year, 2010);
  // The file has no creation time, so the stamp is 0.
  EXPECT_EQ(info.TimeStamp, 0);
  const std::string text = probe.FileInfoText();
  // The text lists the tags in generic names, title before artist.
  EXPECT_NE(text.find("\r\nMetadata:\r\n  title           : Song\r\n  artist          : Singer\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(probe.FirstAudioStreamInfo().CodecName, "mp3float(MP3 (MPEG audio layer 3))");
}

// A WAV's PCM is looked at only briefly; MPEG audio stored in a WAV under
// the PCM tag must still be found as MPEG audio, and a true PCM WAV keep the
// length its header gives.
TEST_F(ProbeTest, MpegAudioInAWavTaggedAsPcmIsStillFound) {
  // Two seconds of MP3 frames, to be wrapped in a WAV header that claims PCM.
  const std::string mp3 = Fixture({.Name = "probe_in_wav.mp3",
                                   .Video = "",
                                   .Audio = "sine=frequency=440:sample_rate=44100:duration=2",
                                   .VideoCodec = "",
                                   .AudioCodec = ""});
  const std::vector<char> bytes = ReadBytes(mp3);
  std::string frames(bytes.begin(), bytes.end());
  // An ID3v2 tag has a 10-byte header, and its size is stored in bytes 6 to 9 with 7 bits each.
  // For example, size bytes 0, 0, 2, 1 give 2 << 7 | 1 = 257, so 267 bytes are cut and only bare
  // MPEG frames remain.
  if (frames.compare(0, 3, "ID3") == 0 && frames.size() > 10) { // the tag's size is four 7-bit bytes
    const auto b = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(frames[i])); };
    frames.erase(0, 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)));
  }
  // Little-endian encoding of the low ABytes bytes of AValue. For example, le(44100, 4) gives
  // 0x44, 0xAC, 0, 0, since 44100 = 0xAC44.
  const auto le = [](uint32_t AValue, int ABytes) {
    std::string s;
    for (int i = 0; i < ABytes; ++i)
      s += static_cast<char>((AValue >> (8 * i)) & 0xff);
    return s;
  };
  // PCM tag 1, stereo, 44100 Hz, 16 bits: the header a mislabelling tool writes.
  const std::string fmt = le(1, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2);
  // The fmt chunk is 16 bytes long. Its block align of 4 is 2 channels times 2 bytes, and its byte
  // rate is 44100 * 4 = 176400.
  const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(static_cast<uint32_t>(frames.size()), 4) + frames;
  // The RIFF size counts everything after itself, that is the body, which begins with "WAVE".
  const std::string tagged = WriteText(Dir / "mpeg_tagged_pcm.wav", "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body);

  struct TCase {
    std::string File, Codec;
    double Seconds; // < 0: the header's (byte-rate) length, not checked
  };
  // The mislabelled file must still be found as MP3. A true 30-second PCM WAV must report the 30 s
  // its header gives, even though its PCM is looked at only briefly.
  for (const TCase &c : {TCase{tagged, "mp3float(MP3 (MPEG audio layer 3))", -1},
                         TCase{ToneWav(30.0), "pcm_s16le(PCM signed 16-bit little-endian)", 30.0}}) {
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(c.File)) << probe.LastErrMsg();
    EXPECT_EQ(probe.FirstAudioStreamInfo().CodecName, c.Codec) << c.File;
    // The tagged file's header byte rate describes PCM, not MP3, so its length is not checked.
    if (c.Seconds >= 0) {
      EXPECT_NEAR(static_cast<double>(probe.FileStreamInfo().Duration) / 1e6, c.Seconds, 0.1) << c.File;
    }
  }
}

// With only a language at the top level, the text ends after Bit Rate with no "Metadata:" heading
// at all.
TEST_F(ProbeTest, LanguageAloneIsNoMetadata) {
  const std::string content = ";FFMETADATA1\nlanguage=eng\n";
  const std::string file = WriteText(Dir / "lang.ffmeta", content);
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(file)) << probe.LastErrMsg();
  EXPECT_EQ(probe.FileInfoText(), "File Name: " + file +
                                      "\r\nFormat Name: ffmetadata\r\nFormat Long Name: FFmpeg metadata in text\r\n"
                                      "File Size: " +
                                      std::to_string(content.size()) + " Byte\r\nDuration: N/A\r\nStartTime: 0.000000\r\nBit Rate: N/A\r\n");
}

// The job manager's probes read an engine's input without owning it.
TEST_F(ProbeTest, AttachedContextIsReadButNeitherMovedNorClosed) {
  // The context is opened and its stream information read here, outside any probe, so that the
  // test owns it.
  const std::string movie = TestMovie(2.0);
  AVFormatContext *ic = nullptr;
  ASSERT_EQ(OpenInputFormat(&ic, WideFileNameToURL(movie), nullptr, nullptr), 0);
  ASSERT_GE(AV.avformat_find_stream_info(ic, nullptr), 0);
  {
    TAVProbe probe;
    // Attaching reads file name, size and streams from the given context without reopening the
    // file.
    probe.SetFileHandle(ic);
    EXPECT_EQ(probe.FileHandle(), ic);
    EXPECT_EQ(probe.FileName(), movie);
    EXPECT_EQ(probe.StreamCount(), 2);
    EXPECT_EQ(probe.FirstAudioStreamIndex(), 1);
    EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(movie)));
    EXPECT_EQ(probe.FirstVideoStreamInfo().Width, 320);
    EXPECT_EQ(probe.FileInfoText().rfind("File Name: " + movie + "\r\nFormat Name: avi\r\n", 0), 0u);
    // Each of these would move the context's read position, so each must throw the read-only
    // message instead.
    for (const auto &op : std::vector<std::function<void()>>{[&] { probe.Decode(); }, [&] { probe.Seek(0); },
                                                              [&] { probe.DecodePreviousKeyFrame(); }}) {
      try {
        op();
        ADD_FAILURE() << "an attached context was moved";
      } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "file cannot be seeked, handle is readonly.");
      }
    }
    // CloseFile only detaches an attached context. Attaching it again lets the destructor at the
    // end of the block run with it attached.
    probe.CloseFile();
    EXPECT_EQ(probe.FileHandle(), nullptr);
    probe.SetFileHandle(ic); // the destructor must leave it open as well
  }
  // Reading a packet after the probe is gone shows the context is still open, and dts 0 shows it
  // is still at its start.
  AVPacket *pkt = AV.av_packet_alloc();
  EXPECT_EQ(AV.av_read_frame(ic, pkt), 0); // still open, still at its start
  EXPECT_EQ(pkt->dts, 0);
  AV.av_packet_free(&pkt);
  // The test, as owner, closes the context itself.
  CloseInputFormat(&ic);
}

// A name the C locale cannot express goes through our own byte stream, for
// reading the information and for decoding.
TEST_F(ProbeTest, ChineseFileNameUnderTheCLocale) {
  // A name with non-ASCII characters and a space, copied from the movie fixture.
  const fs::path file = Dir / "视频 测试.avi";
  fs::copy_file(TestMovie(2.0), file);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  // Under the C locale the name is turned into a URL with kUnicodeURLPrefix, which routes the file
  // through the probe's own byte stream.
  ASSERT_EQ(WideFileNameToURL(file.string()).rfind(kUnicodeURLPrefix, 0), 0u);
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(file.string())) << probe.LastErrMsg();
  EXPECT_EQ(probe.FileName(), file.string());
  EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(fs::file_size(file)));
  EXPECT_EQ(probe.FileInfoText().rfind("File Name: " + file.string() + "\r\n", 0), 0u);
  EXPECT_EQ(probe.VideoStreamCount(), 1);
  // Key frames fall every 12 pictures at 25 fps, at 0, 0.48 and 0.96 s. A backward seek to 1 s
  // therefore decodes the key frame at 960000 µs.
  ASSERT_TRUE(probe.Seek(1000000, SeekFlag(sfBackward))) << probe.LastErrMsg();
  ASSERT_TRUE(probe.Decode()) << probe.LastErrMsg();
  EXPECT_EQ(probe.FrameInfo().PTS, 960000);
  const std::string missing = (Dir / "不在.avi").string();
  // A missing file with such a name is reported under that name unchanged.
  EXPECT_FALSE(probe.LoadFile(missing));
  EXPECT_EQ(probe.LastErrMsg(), missing + ": No such file or directory");
}

} // namespace

// What a user's files carry beside their streams: a phone's turn, chapters,
// which stream is the default or a cover, a start before zero.
TEST_F(ProbeTest, RotationChaptersDispositionsAndANegativeStart) {
  // One second of 160x120 pictures at 25 fps, and one second of a 440 Hz tone, shared by the clips
  // below.
  const std::string picture = "testsrc=size=160x120:rate=25:duration=1";
  const std::string tone = "sine=frequency=440:duration=1";
  const struct {
    const char *Name;
    TClipSpec Wanted;
    std::vector<std::string> Lines; // each must appear in the text
    // Words that must not appear anywhere in the text.
    std::vector<std::string> Absent;
  } cases[] = {
      {"portrait phone clip",
       {.Name = "portrait.mp4", .Video = picture, .VideoCodec = "mpeg4", .Rotation = 90},
       {", rotation: 90, ", "Duration: 00:00:00.960 (default)\r\n"},
       {}},
      {"chapters",
       {.Name = "chapters.mkv",
        .Video = picture,
        .VideoCodec = "mpeg4",
        .Chapters = {{0, 0.4, "Opening"}, {0.4, 1, "第二章"}}},
       {"Chapters:\r\n  Chapter #0: start 0.000000, end 0.400000, title: Opening\r\n"
        "  Chapter #1: start 0.400000, end 1.000000, title: 第二章\r\n"},
       {"rotation"}},
      {"mp3 with a cover",
       {.Name = "covered.mp3", .Audio = tone, .AudioCodec = "libmp3lame", .Cover = true},
       {"Stream #1, 1/90000: Cover: png", "(attached pic)\r\n"},
       {"Video:"}},
      {"opus in webm",
       {.Name = "opus.webm", .Audio = tone, .AudioCodec = "libopus"},
       {"StartTime: -0.007000\r\n", ", StartTime: -0.007000,"},
       {}},
  };
  // Each clip is built from its spec and loaded by a fresh probe. Every line must be found in the
  // text and no absent word may be.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Clip(c.Wanted))) << probe.LastErrMsg();
    const std::string text = probe.FileInfoText();
    for (const std::string &line : c.Lines)
      EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
    for (const std::string &word : c.Absent)
      EXPECT_EQ(text.find(word), std::string::npos) << word << " in\n" << text;
  }
  // Loading on an already loaded probe replaces the file, so one probe checks both clips.
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(Clip(cases[0].Wanted)));
  EXPECT_EQ(probe.FirstVideoStreamInfo().Rotation, 90);
  ASSERT_TRUE(probe.LoadFile(Clip(cases[2].Wanted)));
  // In the covered MP3, stream 1 is the cover picture, while stream 0 is the audio.
  EXPECT_TRUE(probe.VideoStreamInfo(1).AttachedPic);
  // The cover is a stream of the file but no video: a join into a video
  // format must not take its size, a seek must not go by it.
  EXPECT_EQ(probe.StreamCount(), 2);
  // The cover is not counted as video, so every video query fails as if the file had none.
  EXPECT_EQ(probe.VideoStreamCount(), 0);
  EXPECT_EQ(probe.FirstVideoStreamIndex(), -1);
  EXPECT_EQ(probe.FirstVideoStreamInfo().Width, -1);
  // FirstVideoStreamInfo failed on the audio-and-cover file, which leaves this message.
  EXPECT_EQ(probe.LastErrMsg(), "no video stream.");
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  // Beside a moving picture only the moving picture counts.
  ASSERT_TRUE(probe.LoadFile(Clip({.Name = "covered.mp4",
                                   .Video = picture,
                                   .VideoCodec = "mpeg4",
                                   .Audio = tone,
                                   .AudioCodec = "aac",
                                   .Cover = true})))
      << probe.LastErrMsg();
  // Video, audio and cover make three streams. The cover comes last at index 2, and only stream 0
  // counts as video.
  ASSERT_EQ(probe.StreamCount(), 3);
  EXPECT_TRUE(probe.VideoStreamInfo(2).AttachedPic);
  EXPECT_EQ(probe.VideoStreamCount(), 1);
  EXPECT_EQ(probe.FirstVideoStreamIndex(), 0);
  EXPECT_FALSE(probe.FirstVideoStreamInfo().AttachedPic);
}
