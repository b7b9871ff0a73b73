// The option table: value kinds, refusals with their exact texts, listings.
#include "tests/engine/engine_fixture.h"

#include "platform/convert.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <unistd.h>

namespace {

using OptionsTest = EngineTest;

// Rows for "dump" and "hex" read "0" as off and every other listed value, even an empty one or
// "yes", as on; "shortest" is off for "0"; "copyts" and "xerror" come out on for every value
// listed, "0" included.
TEST_F(OptionsTest, FlagsAreOffOnlyForZero) {
  const struct {
    const char *Name, *Value;
    bool Expected;
  } cases[] = {
      {"dump", "0", false}, {"dump", "1", true},    {"dump", "yes", true},  {"dump", "", true},
      {"hex", "0", false},  {"hex", "", true},      {"re", "2", true},      {"shortest", "0", false},
      {"copyts", "0", true}, {"copyts", "", true},  {"xerror", "0", true},  {"xerror", "anything", true},
  };
  for (const auto &c : cases) {
    // The session is reset before each row so that a flag set by an earlier row cannot make a
    // later row pass.
    Engine->ResetSession();
    Engine->SetOption(c.Name, c.Value);
    const std::string opt = c.Name;
    // Any name not matched here falls through to Fopt_shortest, so a row added with a new name
    // needs its own branch or it is checked against the wrong field.
    const bool actual = opt == "dump"     ? Engine->Fdo_pkt_dump
                        : opt == "hex"    ? Engine->Fdo_hex_dump
                        : opt == "re"     ? Engine->Frate_emu
                        : opt == "copyts" ? Engine->Fcopy_ts
                        : opt == "xerror" ? Engine->Fexit_on_error
                                          : Engine->Fopt_shortest;
    EXPECT_EQ(actual, c.Expected) << c.Name << "=\"" << c.Value << "\"";
  }
}

TEST_F(OptionsTest, SampleRateAndChannelsIgnoreValuesBelowOne) {
  // Zero and negative values are dropped without an error, so both fields keep the 44100 Hz and 2
  // channels the fixture starts with.
  Engine->SetOption("ar", "0");
  Engine->SetOption("ac", "-1");
  EXPECT_EQ(Engine->Faudio_sample_rate, 44100);
  EXPECT_EQ(Engine->Faudio_channels, 2);
  // Values of one and above are taken as given, a single channel included.
  Engine->SetOption("ar", "22050");
  Engine->SetOption("ac", "1");
  EXPECT_EQ(Engine->Faudio_sample_rate, 22050);
  EXPECT_EQ(Engine->Faudio_channels, 1);
}

// Every refusal the table raises, with the text the user sees.
TEST_F(OptionsTest, InvalidValuesRaiseTheirMessages) {
  // Each Message is compared whole with the thrown text, so wording changed in the option table
  // must change here too. Bounds are tested on both sides: qscale refuses 0 and 256 while 255
  // passes in a later test, and stream index 20 is refused while 19 passes, so indexes run 0 to
  // 19. The absf row shows the value is trimmed before lookup and the message carries the whole
  // trimmed value, arguments included.
  const struct {
    const char *Name, *Value, *Message;
  } cases[] = {
      {"qscale", "0", "qscale must be > 0.0 and <= 255"},
      {"qscale", "256", "qscale must be > 0.0 and <= 255"},
      {"qscale", "-1", "qscale must be > 0.0 and <= 255"},
      {"pass", "3", "pass number can be only 1 or 2"},
      {"pass", "0", "pass number can be only 1 or 2"},
      {"aspect", "16:0", "Incorrect aspect ratio specification."},
      {"aspect", "wide", "Incorrect aspect ratio specification."},
      {"aspect", ":9", "Incorrect aspect ratio specification."},
      {"metadata", "title", "Missing ="},
      {"itsscale", "20:1", "stream index over MAX_STREAMS(20)"},
      {"itsscale", "-1:1", "stream index over MAX_STREAMS(20)"},
      {"threads", "4", "TODO: option - threads"},
      {"threads", "", "TODO: option - threads"},
      {"padtop", "10", "Please use vfilters=pad"},
      {"padcolor", "000000", "Please use vfilters=pad"},
      {"streamid", "3", "Invalid value \"3\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", ":3", "Invalid value \":3\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", "3:", "Invalid value \"3:\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", "20:1", "stream index over MAX_STREAMS(20)"},
      {"t", "abc", "Invalid duration specification for t: abc"},
      {"ss", "1:xx", "Invalid duration specification for ss: 1:xx"},
      {"itsoffset", "later", "Invalid duration specification for itsoffset: later"},
      {"timestamp", "someday", "Invalid date specification for timestamp: someday"},
      {"pix_fmt", "yuv999", "Unknown pixel format requested: yuv999"},
      {"r", "fast", "Incorrect frame rate"},
      {"s", "big", "Incorrect frame size"},
      {"vbsf", "no_such_bsf", "Unknown bitstream filter no_such_bsf"},
      {"absf", " no_such_bsf=1 ", "Unknown bitstream filter no_such_bsf=1"},
      {"newvideo", "", "At least one output file must be specified"},
      {"newaudio", "", "At least one output file must be specified"},
      {"newsubtitle", "", "At least one output file must be specified"},
      {"intra_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
      {"vhook", "/no/such/hook.so -x 1", "Failed to add video hook function: /no/such/hook.so -x 1"},
  };
  for (const auto &c : cases) {
    try {
      Engine->SetOption(c.Name, c.Value);
      // Reached only when SetOption returns; ADD_FAILURE does not stop the loop, so later rows are
      // still checked.
      ADD_FAILURE() << c.Name << "=" << c.Value << " was accepted";
    } catch (const FFmpegException &e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Name << "=" << c.Value;
    }
  }
  // The refused vhook, pass and metadata rows must leave their fields at their start values: a
  // refusal writes nothing first.
  EXPECT_FALSE(Engine->Fusing_vhook);
  EXPECT_EQ(Engine->Fdo_pass, 0);
  EXPECT_TRUE(Engine->Fmetadata.empty());
}

TEST_F(OptionsTest, MalformedNumbersRaiseTheConversionError) {
  // These raise EConvertError from the number conversion rather than an FFmpegException from the
  // table. Trailing characters as in "12a", "1e" or "10f" are refused, so the whole text must be a
  // number; an empty "muxdelay" is refused too, and "loud" is neither a level name nor a number.
  // The "a:1" and "1:half" rows show that both parts of an index:value pair are converted.
  const struct {
    const char *Name, *Value;
  } cases[] = {{"vdt", "x"},      {"fs", "12a"},       {"qscale", "abc"},  {"ar", "44.1k"},
               {"muxdelay", ""},  {"pass", "one"},     {"croptop", "1e"},  {"itsscale", "1:half"},
               {"vframes", "10f"}, {"loglevel", "loud"}, {"streamid", "a:1"}};
  for (const auto &c : cases)
    EXPECT_THROW(Engine->SetOption(c.Name, c.Value), EConvertError) << c.Name << "=" << c.Value;
}

TEST_F(OptionsTest, AcceptedValuesReachTheirFields) {
  Engine->SetOption("qscale", "255");
  EXPECT_FLOAT_EQ(Engine->Fvideo_qscale, 255.0f);
  Engine->SetOption("pass", "2");
  EXPECT_EQ(Engine->Fdo_pass, 2);
  // Durations come out in microseconds: 10.5 s gives 10.5 × 1,000,000 = 10500000, and "t" also
  // sets the total output duration.
  Engine->SetOption("t", "00:00:10.5");
  EXPECT_EQ(Engine->Frecording_time, 10500000);
  EXPECT_EQ(Engine->FTotalOutputDuration, 10500000);
  // A negative start is kept: -1.25 s gives -1250000.
  Engine->SetOption("ss", "-1.25");
  EXPECT_EQ(Engine->Fstart_time, -1250000);
  Engine->SetOption("itsoffset", "2");
  EXPECT_EQ(Engine->Finput_ts_offset, 2000000);
  Engine->SetOption("timestamp", "2010-01-02T03:04:05.6Z");
  EXPECT_EQ(Engine->Frecording_timestamp, 1262401446); // rounded to whole seconds
  // 5000000000 is above the 32-bit range, so the limit is held in 64 bits.
  Engine->SetOption("fs", "5000000000");
  EXPECT_EQ(Engine->Flimit_filesize, 5000000000LL);
  // Named rates and sizes are accepted: "ntsc" gives 30000/1001 and "cif" gives 352x288.
  Engine->SetOption("r", "ntsc");
  EXPECT_EQ(Engine->Fframe_rate.num, 30000);
  EXPECT_EQ(Engine->Fframe_rate.den, 1001);
  Engine->SetOption("s", "cif");
  EXPECT_EQ(Engine->Fframe_width, 352);
  EXPECT_EQ(Engine->Fframe_height, 288);
  // Empty values for "r" and "s" leave the earlier rate and size in place.
  Engine->SetOption("r", "");
  Engine->SetOption("s", "");
  EXPECT_EQ(Engine->Fframe_rate.num, 30000);
  EXPECT_EQ(Engine->Fframe_width, 352);
  Engine->SetOption("pix_fmt", "yuv422p");
  EXPECT_EQ(Engine->Fframe_pix_fmt, AV_PIX_FMT_YUV422P);
  Engine->SetOption("sample_fmt", "fltp");
  EXPECT_EQ(Engine->Faudio_sample_fmt, AV_SAMPLE_FMT_FLTP);
  // An unknown sample format sets AV_SAMPLE_FMT_NONE instead of raising, unlike an unknown
  // pix_fmt.
  Engine->SetOption("sample_fmt", "no_such_format");
  EXPECT_EQ(Engine->Faudio_sample_fmt, AV_SAMPLE_FMT_NONE);
  Engine->SetOption("vframes", "100");
  Engine->SetOption("aframes", "200");
  Engine->SetOption("dframes", "300");
  // Each frame-count option writes its own slot of Fmax_frames; the subtitle slot, never set here,
  // keeps INT32_MAX.
  EXPECT_EQ(Engine->Fmax_frames[miVideo], 100);
  EXPECT_EQ(Engine->Fmax_frames[miAudio], 200);
  EXPECT_EQ(Engine->Fmax_frames[miData], 300);
  EXPECT_EQ(Engine->Fmax_frames[miSubtitle], INT32_MAX);
  // 19 is the highest index below MAX_STREAMS and is accepted.
  Engine->SetOption("streamid", "19:301");
  EXPECT_EQ(Engine->Fstreamid_map[19], 301);
  // An empty "vf" neither sets nor clears the chain set through "vfilters".
  Engine->SetOption("vf", "");
  Engine->SetOption("vfilters", "hflip");
  Engine->SetOption("vf", "");
  EXPECT_EQ(Engine->Fvfilters, "hflip");
}

TEST_F(OptionsTest, AspectRatioAsFractionOrDecimal) {
  // "aspect" takes a w:h pair, a plain decimal, or a decimal numerator such as "2.35:1"; a pair is
  // divided down to one float.
  const struct {
    const char *Value;
    float Ratio;
  } cases[] = {{"16:9", 16.0f / 9}, {"4:3", 4.0f / 3}, {"1.7777", 1.7777f}, {"2.35:1", 2.35f}};
  for (const auto &c : cases) {
    Engine->SetOption("aspect", c.Value);
    EXPECT_FLOAT_EQ(Engine->Fframe_aspect_ratio, c.Ratio) << c.Value;
  }
  Engine->SetOption("aspect", ""); // ignored
  EXPECT_FLOAT_EQ(Engine->Fframe_aspect_ratio, 2.35f);
}

TEST_F(OptionsTest, StreamMapsWithAndWithoutSyncStream) {
  // A two-part map uses the stream itself as its sync stream, so "0.1" and "2:3" repeat their
  // indexes; a third and fourth part give the sync file and stream. Both "." and ":" separate
  // parts, and numbers read as C literals: "0x1" is hex 1 and the leading zero of "010" makes it
  // octal 8.
  const struct {
    const char *Value;
    TAVStreamMap Map;
  } cases[] = {{"0.1", {0, 1, 0, 1}},       {"0:1:1:0", {0, 1, 1, 0}}, {"2:3", {2, 3, 2, 3}},
               {"0x1.010", {1, 8, 1, 8}},   {"1.0:2.3", {1, 0, 2, 3}}};
  for (const auto &c : cases)
    Engine->SetOption("map", c.Value);
  // ASSERT stops the test here so the loop below never indexes past the maps that were added.
  ASSERT_EQ(Engine->Fnb_stream_maps, 5);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TAVStreamMap &m = Engine->Fstream_maps[i];
    EXPECT_EQ(m.file_index, cases[i].Map.file_index) << cases[i].Value;
    EXPECT_EQ(m.stream_index, cases[i].Map.stream_index) << cases[i].Value;
    EXPECT_EQ(m.sync_file_index, cases[i].Map.sync_file_index) << cases[i].Value;
    EXPECT_EQ(m.sync_stream_index, cases[i].Map.sync_stream_index) << cases[i].Value;
  }
  // The first number is the output file and the second the input file.
  Engine->SetOption("map_meta_data", "1:0");
  ASSERT_EQ(Engine->Fnb_meta_data_maps, 1);
  EXPECT_EQ(Engine->Fmeta_data_maps[0].out_file, 1);
  EXPECT_EQ(Engine->Fmeta_data_maps[0].in_file, 0);
}

TEST_F(OptionsTest, StreamMapTableHasRoomForItsCapacityOnly) {
  // MAX_STREAMS maps fill the table; the next one is refused with FFmpegException and the count
  // stays at MAX_STREAMS.
  TTestEngine small(1);
  for (int i = 0; i < MAX_STREAMS; ++i)
    small.SetOption("map", "0." + std::to_string(i));
  EXPECT_THROW(small.SetOption("map", "0.0"), FFmpegException);
  EXPECT_EQ(small.Fnb_stream_maps, MAX_STREAMS);
}

TEST_F(OptionsTest, MetadataSplitsAtTheFirstEquals) {
  // Only the first "=" splits, so "title=a=b" keeps "a=b" as the value and "comment=" stores an
  // empty value. AddMetadata appends after the options, keeping the order of the calls.
  Engine->SetOption("metadata", "title=a=b");
  Engine->SetOption("metadata", "comment=");
  Engine->AddMetadata("album", "x");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Engine->Fmetadata, (std::vector<P>{{"title", "a=b"}, {"comment", ""}, {"album", "x"}}));
}

TEST_F(OptionsTest, TimestampScaleGoesToTheNextInputsStream) {
  // The scale goes into the row for input file Fnb_input_files, here 0, at the given stream;
  // streams not named stay 0.
  Engine->SetOption("itsscale", "1:0.5");
  EXPECT_DOUBLE_EQ(Engine->Finput_files_ts_scale[0][1], 0.5);
  EXPECT_DOUBLE_EQ(Engine->Finput_files_ts_scale[0][0], 0);
  // Raising the input count moves the next scale to row 2; "0x13" is hex 19, the last valid stream
  // index.
  Engine->Fnb_input_files = 2; // as after two opened inputs
  Engine->SetOption("itsscale", "0x13:2");
  EXPECT_DOUBLE_EQ(Engine->Finput_files_ts_scale[2][19], 2.0);
  // Put back so no later step sees inputs that were never opened.
  Engine->Fnb_input_files = 0;
}

TEST_F(OptionsTest, CodecTagsAreFourCharactersFirstInTheLowestByte) {
  // The first character lands in the lowest byte: "XVID" puts 'X' (0x58) in bits 0-7 up to 'D'
  // (0x44) in bits 24-31, and "mp4a" puts 'm' (0x6D) lowest and 'a' (0x61) highest.
  Engine->SetOption("vtag", "XVID");
  EXPECT_EQ(Engine->Fvideo_codec_tag, 0x44495658u);
  Engine->SetOption("atag", "mp4a");
  EXPECT_EQ(Engine->Faudio_codec_tag, 0x6134706Du);
  // An empty tag keeps the earlier one.
  Engine->SetOption("vtag", "");
  EXPECT_EQ(Engine->Fvideo_codec_tag, 0x44495658u);
  const struct {
    // A tag of any length other than 4 raises EAssertionFailed, not FFmpegException, naming the
    // stream kind, and the earlier tag stays, as checked after the loop.
    const char *Name, *Value, *Message;
  } bad[] = {{"vtag", "DIV", "video tag parameter must be 4 chars"},
             {"atag", "mp4a5", "audio tag parameter must be 4 chars"},
             {"stag", "x", "subtitle tag parameter must be 4 chars"}};
  for (const auto &c : bad) {
    try {
      Engine->SetOption(c.Name, c.Value);
      ADD_FAILURE() << c.Name << "=" << c.Value << " was accepted";
    } catch (const EAssertionFailed &e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  EXPECT_EQ(Engine->Fvideo_codec_tag, 0x44495658u);
}

TEST_F(OptionsTest, CropChecksTheCurrentFrameSizeBeforeWriting) {
  // With no frame size set yet, neither call logs a warning and the top band stays 0.
  Engine->SetOption("croptop", "0");
  Engine->SetOption("cropleft", "-5");
  EXPECT_TRUE(Lines(llWarning).empty());
  EXPECT_EQ(Engine->Fframe_topBand, 0);

  Engine->SetOption("s", "640x480");
  try {
    // A band equal to the height is refused, and the frame size is left as it was.
    Engine->SetOption("croptop", "480");
    ADD_FAILURE() << "croptop equal to the height was accepted";
  } catch (const FFmpegException &e) {
    EXPECT_EQ(e.Message(), "Vertical crop dimensions are outside the range of the original image.\n"
                           "Remember to crop first and scale second.");
  }
  try {
    Engine->SetOption("cropright", "640");
    ADD_FAILURE() << "cropright equal to the width was accepted";
  } catch (const FFmpegException &e) {
    EXPECT_EQ(e.Message(), "Horizontal crop dimensions are outside the range of the original image.\n"
                           "Remember to crop first and scale second.");
  }
  EXPECT_EQ(Engine->Fframe_height, 480);
  EXPECT_EQ(Engine->Fframe_width, 640);

  // Each accepted band shrinks the frame: 480 - 10 - 20 = 450 high and 640 - 30 - 40 = 570 wide.
  // Each logs one deprecation warning, so these four give four lines and the earlier calls gave
  // none.
  Engine->SetOption("croptop", "10");
  Engine->SetOption("cropbottom", "20");
  Engine->SetOption("cropleft", "30");
  Engine->SetOption("cropright", "40");
  EXPECT_EQ(Engine->Fframe_topBand, 10);
  EXPECT_EQ(Engine->Fframe_bottomBand, 20);
  EXPECT_EQ(Engine->Fframe_leftBand, 30);
  EXPECT_EQ(Engine->Fframe_rightBand, 40);
  EXPECT_EQ(Engine->Fframe_height, 450);
  EXPECT_EQ(Engine->Fframe_width, 570);
  EXPECT_EQ(Lines(llWarning), std::vector<std::string>(4, "CropXXX is deprecated in favor of the crop avfilter"));
}

TEST_F(OptionsTest, CodecChoiceKeepsCopyUntilTheStreamIsMade) {
  // "copy" sets the copy flag and leaves the name empty; a later codec name does not clear the
  // flag.
  Engine->SetOption("vcodec", "copy");
  EXPECT_EQ(Engine->Fvideo_stream_copy, 1);
  EXPECT_TRUE(Engine->Fvideo_codec_name.empty());
  Engine->SetOption("vcodec", "mpeg4");
  EXPECT_EQ(Engine->Fvideo_codec_name, "mpeg4");
  EXPECT_EQ(Engine->Fvideo_stream_copy, 1);
  // An empty name keeps the earlier one.
  Engine->SetOption("vcodec", "");
  EXPECT_EQ(Engine->Fvideo_codec_name, "mpeg4");
  Engine->SetOption("acodec", "libfaac"); // the older name of the AAC encoder
  EXPECT_EQ(Engine->Faudio_codec_name, "aac");
  // The subtitle codec is set through its own setter rather than through the option table.
  Engine->SetSubtitleCodec("mov_text");
  EXPECT_EQ(Engine->Fsubtitle_codec_name, "mov_text");
}

TEST_F(OptionsTest, QuantiserMatrixTakesSixtyFourLeadingIntegers) {
  std::string value;
  // Entries are 2, 4, ..., 128; the tenth is written "20x", so each entry is read as its leading
  // integer and trailing text is skipped.
  for (int i = 1; i <= 64; ++i)
    value += std::to_string(i * 2) + (i == 10 ? "x" : "") + ",";
  value += "999,1000"; // read no further than entry 63
  // Entries past the 64th (999, 1000) are not read, so entry 63 keeps 128, and only the inter
  // matrix is allocated.
  Engine->SetOption("inter_matrix", value);
  ASSERT_NE(Engine->Finter_matrix, nullptr);
  EXPECT_EQ((*Engine->Finter_matrix)[0], 2);
  EXPECT_EQ((*Engine->Finter_matrix)[9], 20);
  EXPECT_EQ((*Engine->Finter_matrix)[63], 128);
  EXPECT_EQ(Engine->Fintra_matrix, nullptr);

  // Reuse clears what an earlier value left.
  EXPECT_THROW(Engine->SetOption("inter_matrix", "5,6"), FFmpegException);
  // The two entries read before the error stay written, and the rest are 0.
  EXPECT_EQ((*Engine->Finter_matrix)[0], 5);
  EXPECT_EQ((*Engine->Finter_matrix)[1], 6);
  EXPECT_EQ((*Engine->Finter_matrix)[63], 0);
}

TEST_F(OptionsTest, BitstreamFiltersJoinTheChainOfTheirKind) {
  // Each option appends to its kind's chain, and text after "=" becomes the filter's Args. "=null"
  // has no name and the empty value adds nothing, so the subtitle chain stays empty without an
  // error.
  Engine->SetOption("vbsf", "h264_mp4toannexb");
  Engine->SetOption("vbsf", "dump_extra=k");
  Engine->SetOption("absf", "aac_adtstoasc");
  Engine->SetOption("sbsf", "=null");
  Engine->SetOption("sbsf", "");
  ASSERT_EQ(Engine->Fvideo_bitstream_filters.size(), 2u);
  EXPECT_STREQ(Engine->Fvideo_bitstream_filters[0].Context->filter->name, "h264_mp4toannexb");
  EXPECT_STREQ(Engine->Fvideo_bitstream_filters[1].Context->filter->name, "dump_extra");
  EXPECT_EQ(Engine->Fvideo_bitstream_filters[1].Args, "k");
  ASSERT_EQ(Engine->Faudio_bitstream_filters.size(), 1u);
  EXPECT_STREQ(Engine->Faudio_bitstream_filters[0].Context->filter->name, "aac_adtstoasc");
  EXPECT_TRUE(Engine->Fsubtitle_bitstream_filters.empty());
}

TEST_F(OptionsTest, FormatOptionAndTheOldPgmYuvName) {
  // An empty format keeps the last one asked for. "pgmyuv" is stored as "image2", sets the
  // compatibility flag and logs one info line.
  Engine->SetOption("f", "avi");
  EXPECT_EQ(Engine->Flast_asked_format, "avi");
  Engine->SetOption("f", "");
  EXPECT_EQ(Engine->Flast_asked_format, "avi");
  Engine->SetOption("f", "pgmyuv");
  EXPECT_EQ(Engine->Flast_asked_format, "image2");
  EXPECT_EQ(Engine->Fpgmyuv_compatibility_hack, 1);
  EXPECT_EQ(Lines(llInfo), std::vector<std::string>{"pgmyuv format is deprecated, use image2"});
}

TEST_F(OptionsTest, InformationalOptionsOnlyLog) {
  // Each of these 11 names logs one "Do nothing" info line in the order given, so index 3 is
  // "formats"; their value is not used.
  for (const char *name : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y",
                           "benchmark"})
    Engine->SetOption(name, "x");
  // "timelimit" logs only a warning, so it adds nothing to the info count.
  Engine->SetOption("timelimit", "10");
  const std::vector<std::string> info = Lines(llInfo);
  ASSERT_EQ(info.size(), 11u);
  EXPECT_EQ(info[0], "Do nothing: option - L");
  EXPECT_EQ(info[3], "Do nothing: option - formats");
  EXPECT_EQ(info[10], "Do nothing: option - benchmark");
  EXPECT_EQ(Lines(llWarning), std::vector<std::string>{"Warning: -timelimit not implemented on Windows"});
}

TEST_F(OptionsTest, UnknownNamesAreSilentlyIgnored) {
  // Unknown names neither raise nor log; "Ar" is not "ar", so the rate keeps 44100.
  EXPECT_NO_THROW(Engine->SetOption("no_such_option", "1"));
  EXPECT_NO_THROW(Engine->SetOption("Ar", "8000")); // names are case-sensitive
  EXPECT_EQ(Engine->Faudio_sample_rate, 44100);
  EXPECT_TRUE(Logged_.empty());
}

TEST_F(OptionsTest, LogLevelOptionSetsTheBridgeLevel) {
  // Names match regardless of case. A number gives the level at or below it: -20 lies below quiet
  // and still gives quiet, 20 gives error, 47 verbose and 99 debug.
  const struct {
    const char *Value;
    TLogLevel Level;
  } cases[] = {{"quiet", llQuiet}, {"panic", llPanic},     {"fatal", llFatal}, {"error", llError},
               {"WARNING", llWarning}, {"info", llInfo}, {"Verbose", llVerbose}, {"debug", llDebug},
               {"-8", llQuiet},    {"-20", llQuiet},     {"0", llPanic},     {"20", llError},
               {"47", llVerbose},  {"99", llDebug}};
  for (const auto &c : cases) {
    Engine->SetOption("loglevel", c.Value);
    // The level is read back from the shared logger, not from the engine.
    EXPECT_EQ(FFLogger().LogLevel(), c.Level) << c.Value;
  }
}

TEST_F(OptionsTest, SampleFormatListLogsTheHeaderAndEveryFormat) {
  // "list" only logs: the header first, then names left-aligned and depths right-aligned under it;
  // the sample format is left at NONE.
  Engine->SetOption("sample_fmt", "list");
  const std::vector<std::string> info = Lines(llInfo);
  // The current library has 12 sample formats (the older one had 5).
  ASSERT_EQ(info.size(), 13u);
  EXPECT_EQ(info[0], "name   depth");
  EXPECT_EQ(info[1], "u8        8");
  EXPECT_EQ(info[2], "s16      16");
  EXPECT_EQ(info[12], "s64p     64");
  EXPECT_EQ(Engine->Faudio_sample_fmt, AV_SAMPLE_FMT_NONE);
}

TEST_F(OptionsTest, PixelFormatListLogsTheHeaderAndEveryFormat) {
  Engine->SetOption("pix_fmt", "list");
  const std::vector<std::string> info = Lines(llInfo);
  // Every format the loaded library describes (the older one had 67).
  int described = 0;
  // The expected count comes from walking the loaded library's descriptors, so the test follows
  // whichever library is loaded.
  for (const AVPixFmtDescriptor *d = AV.av_pix_fmt_desc_next(nullptr); d; d = AV.av_pix_fmt_desc_next(d))
    ++described;
  EXPECT_GT(described, 67);
  // One header line plus one line per descriptor.
  ASSERT_EQ(info.size(), static_cast<size_t>(described) + 1);
  EXPECT_EQ(info[0], "name nb_components nb_bits");
  EXPECT_EQ(info[1], "yuv420p           3         12");
  // No line may carry leading or trailing spaces.
  for (const auto &line : info)
    EXPECT_EQ(line, Trim(line));
  EXPECT_EQ(Engine->Fframe_pix_fmt, AV_PIX_FMT_NONE);
}

// The per-picture statistics go to the user's cache folder, made when
// missing: an installed program cannot write beside itself.
TEST_F(OptionsTest, VStatsNamesAFileInTheUsersCache) {
  // Saves an environment variable, or nullopt when it is unset, so it can be restored or unset
  // again at the end.
  const auto saved = [](const char *AName) -> std::optional<std::string> {
    const char *v = std::getenv(AName);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> home = saved("HOME"), cache = saved("XDG_CACHE_HOME");
  // A folder per process under the temp directory keeps parallel runs apart; HOME is pointed into
  // it so the fallback path lands there too.
  const std::string root =
      (std::filesystem::temp_directory_path() / ("zv_vstats_" + std::to_string(getpid()))).string();
  setenv("HOME", (root + "/home").c_str(), 1);

  // An absolute XDG_CACHE_HOME gets the program's folder inside it; unset, empty or relative
  // values fall back to .cache under HOME.
  const struct {
    std::optional<std::string> Cache; // XDG_CACHE_HOME; none: unset
    std::string Folder;
  } cases[] = {
      {root + "/xdg", root + "/xdg/zelvora"},
      {std::nullopt, root + "/home/.cache/zelvora"},
      {"", root + "/home/.cache/zelvora"},               // empty: ignored
      {"relative/cache", root + "/home/.cache/zelvora"}, // not absolute: ignored
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Cache.value_or("(unset)"));
    c.Cache ? setenv("XDG_CACHE_HOME", c.Cache->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    // The whole root is removed before each case, so the folder must be made by the option itself.
    std::filesystem::remove_all(root);
    // The stamp is local time as HHMMSS plus ".log"; the call may cross a second, so every second
    // from before to after is accepted.
    const std::time_t before = std::time(nullptr);
    // The option's value plays no part in the name.
    Engine->SetOption("vstats", "ignored");
    const std::time_t after = std::time(nullptr);
    const std::string prefix = c.Folder + "/vstats_";
    ASSERT_EQ(Engine->Fvstats_filename.compare(0, prefix.size(), prefix), 0) << Engine->Fvstats_filename;
    EXPECT_TRUE(std::filesystem::is_directory(c.Folder)) << "the loop could not open the file";
    const std::string stamp = Engine->Fvstats_filename.substr(prefix.size());
    ASSERT_TRUE(std::regex_match(stamp, std::regex(R"(\d{6}\.log)"))) << stamp;
    bool matches = false;
    for (std::time_t t = before; t <= after; ++t) {
      std::tm local{};
      localtime_r(&t, &local);
      char hhnnss[16];
      std::strftime(hhnnss, sizeof hhnnss, "%H%M%S", &local);
      matches = matches || stamp == std::string(hhnnss) + ".log";
    }
    EXPECT_TRUE(matches) << stamp;
  }
  // Restore both variables as they were found and remove the temporary tree.
  home ? setenv("HOME", home->c_str(), 1) : unsetenv("HOME");
  cache ? setenv("XDG_CACHE_HOME", cache->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  std::filesystem::remove_all(root);
  // "vstats_file" takes the path exactly as given.
  Engine->SetOption("vstats_file", "/tmp/stats.log");
  EXPECT_EQ(Engine->Fvstats_filename, "/tmp/stats.log");
}

TEST_F(OptionsTest, DirectSettersIgnoreOutOfRangeValues) {
  // Each setter drops an out-of-range value: a negative volume, program id, audio sync or mux
  // time, a video sync of -2, and AV_NOPTS_VALUE for the times. The fields keep their start
  // values, -1 for video sync.
  Engine->SetAudioVolume(-1);
  Engine->SetStartTime(AV_NOPTS_VALUE);
  Engine->SetProgramID(-1);
  Engine->SetVideoSyncMethod(-2);
  Engine->SetAudioSyncMethod(-1);
  Engine->SetMuxDelay(-0.1);
  Engine->SetMuxPreload(-0.1);
  Engine->SetRecordingTime(AV_NOPTS_VALUE);
  EXPECT_EQ(Engine->Faudio_volume, 256);
  EXPECT_EQ(Engine->Fstart_time, 0);
  EXPECT_EQ(Engine->Fopt_programid, 0);
  EXPECT_EQ(Engine->Fvideo_sync_method, -1);
  EXPECT_EQ(Engine->Faudio_sync_method, 0);
  EXPECT_FLOAT_EQ(Engine->Fmux_max_delay, 0.7f);
  EXPECT_FLOAT_EQ(Engine->Fmux_preload, 0.5f);
  EXPECT_EQ(Engine->Frecording_time, INT64_MAX);

  // In-range values reach the fields; SetRecordingTime, like "t", also sets the total output
  // duration.
  Engine->SetAudioVolume(512);
  Engine->SetStartTime(3000000);
  Engine->SetProgramID(7);
  Engine->SetVideoSyncMethod(2);
  Engine->SetAudioSyncMethod(1);
  Engine->SetMuxDelay(0.2);
  Engine->SetMuxPreload(0.44);
  Engine->SetRecordingTime(9000000);
  EXPECT_EQ(Engine->Faudio_volume, 512);
  EXPECT_EQ(Engine->Fstart_time, 3000000);
  EXPECT_EQ(Engine->Fopt_programid, 7);
  EXPECT_EQ(Engine->Fvideo_sync_method, 2);
  EXPECT_EQ(Engine->Faudio_sync_method, 1);
  EXPECT_FLOAT_EQ(Engine->Fmux_max_delay, 0.2f);
  EXPECT_FLOAT_EQ(Engine->Fmux_preload, 0.44f);
  EXPECT_EQ(Engine->Frecording_time, 9000000);
  EXPECT_EQ(Engine->FTotalOutputDuration, 9000000);
}

} // namespace
