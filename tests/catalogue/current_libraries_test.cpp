// Rows changed from the product's tables so that every format converts with
// today's libraries: the MPEG program streams that no longer take AAC, and
// the video CD formats whose bit rate list offered only values the VCD
// target's fixed rate refuses. What the user then gets when adding a file.
#include "catalogue/formats.h"
#include "catalogue/presets.h"
#include "tests/catalogue/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TCurrentProfile AddedWithDefaults(int32_t AKey, const std::string &AFolder) {
  const auto pos = FindFormatByKey(AKey);
  EXPECT_TRUE(pos.has_value()) << AKey;
  TCurrentProfile p;
  ApplyFormatToFile(p, "/in/movie.avi", pos->CategoryIndex, pos->FormatIndex, PresetListsOf(AKey).ShownTexts(),
                    AFolder, false);
  return p;
}

TEST(CurrentLibraries, ProgramStreamsCarryMp2Audio) {
  TTempFolder out;
  const struct {
    int32_t Key;
    const char *Video;
    const char *Out;
  } rows[] = {{307, "", "/movie.vob"}, {308, "mpeg2video", "/movie.mpg"}, {1404, "mpeg2video", "/movie.mpg"}};
  for (const auto &r : rows) {
    const TCurrentProfile p = AddedWithDefaults(r.Key, out.Path());
    EXPECT_EQ(p.Video_AudioCodec, "mp2") << r.Key;
    EXPECT_EQ(p.Video_VideoCodec, r.Video) << r.Key;
    EXPECT_EQ(p.Video_OutPutFileName, out.Path() + r.Out) << r.Key;
  }
}

TEST(CurrentLibraries, VideoCdsOfferOnlyTheStandardsBitRate) {
  TTempFolder out;
  for (int32_t key : {113, 1410}) {
    const TPresetLists lists = PresetListsOf(key);
    ASSERT_EQ(lists[pkVideoBitrate].Entries.size(), 1u) << key;
    EXPECT_STREQ(lists[pkVideoBitrate].Entries[0], "1150 kbps") << key;
    EXPECT_TRUE(lists[pkVideoBitrate].Enabled) << key;
    const TCurrentProfile p = AddedWithDefaults(key, out.Path());
    EXPECT_EQ(p.Video_VideoBitrate, 1150000) << key;
    EXPECT_EQ(p.Video_TargetType, "vcd") << key;
  }
  // The other discs keep their lists: their targets only cap the rate.
  for (int32_t key : {111, 112, 1408, 1409})
    EXPECT_GT(PresetListsOf(key)[pkVideoBitrate].Entries.size(), 1u) << key;
}

} // namespace

namespace {

// The WMA encoder refuses bit rates below 24 kbit/s, so no WMA or WMV format
// offers one; the other formats keep the full list.
TEST(CurrentLibraries, WmaListsStartAt24Kbps) {
  for (int32_t key : {201, 2901, 108, 306, 514, 3210, 3409}) {
    const TPresetLists lists = PresetListsOf(key);
    const TPresetList &list = lists[pkAudioBitrate];
    ASSERT_FALSE(list.Entries.empty()) << key;
    EXPECT_STREQ(list.Entries[0], "24 kbps") << key;
  }
  EXPECT_STREQ(PresetListsOf(200)[pkAudioBitrate].Entries[0], "16 kbps");
}

} // namespace

namespace {

// MP3 below 16 kHz (MPEG-2.5) has no place in an MP4 file, whose muxer
// refuses it: every MP3-in-MP4 format starts its sample rates at 16000 and
// keeps its default; MP3 in the other containers keeps 11025.
TEST(CurrentLibraries, Mp3InMp4StartsAt16kHz) {
  const struct {
    int32_t Key;
    const char *Lowest, *Default;
  } cases[] = {
      {101, "16000", "44100"},  {302, "16000", "48000"},  {303, "16000", "48000"},  {1100, "16000", "44100"},
      {1101, "16000", "44100"}, {1102, "16000", "44100"}, {1104, "16000", "44100"}, {1403, "16000", "44100"},
      {1405, "16000", "48000"}, {3201, "16000", "44100"},
      {100, "11025", "44100"},  {105, "11025", "44100"},  {1700, "11025", "44100"}, // AVI, MKV
  };
  for (const auto &c : cases) {
    const TPresetLists lists = PresetListsOf(c.Key);
    const TPresetList &rates = lists[pkSampleRate];
    ASSERT_FALSE(rates.Entries.empty()) << c.Key;
    EXPECT_STREQ(rates.Entries[0], c.Lowest) << c.Key;
    EXPECT_EQ(rates.ShownText(), c.Default) << c.Key;
  }
}

} // namespace

namespace {

std::vector<std::string> EntriesOf(int32_t AKey, TPresetKind AKind) {
  const TPresetLists lists = PresetListsOf(AKey);
  return {lists[AKind].Entries.begin(), lists[AKind].Entries.end()};
}

// MPEG audio layer II: a program stream keeps the MPEG-1 sample rates and
// their bit rates (16, 24, 40 and 144 kbps made the encoder fail at 44.1 kHz,
// and 11025 Hz came out as 16000); an ".mp2" file keeps 16 and 22.05 kHz
// and the bit rates both tables hold. The DVD's AC-3 keeps its own lists.
TEST(CurrentLibraries, Mp2OffersOnlyWhatItsEncoderTakes) {
  EXPECT_EQ(EntriesOf(209, pkSampleRate), (std::vector<std::string>{"16000", "22050", "32000", "44100", "48000"}));
  EXPECT_EQ(EntriesOf(209, pkAudioBitrate), (std::vector<std::string>{"32 kbps", "48 kbps", "56 kbps", "64 kbps",
                                                                      "80 kbps", "96 kbps", "112 kbps", "128 kbps",
                                                                      "160 kbps"}));
  const std::vector<std::string> mpeg1Rates = {"32000", "44100", "48000"};
  const std::vector<std::string> mpeg1Bitrates = {"32 kbps",  "48 kbps",  "56 kbps",  "64 kbps",  "80 kbps",
                                                  "96 kbps",  "112 kbps", "128 kbps", "160 kbps", "192 kbps",
                                                  "224 kbps", "256 kbps", "320 kbps"};
  for (int32_t key : {106, 107, 307, 308, 1400, 1401, 1402, 1404, 1406, 1407, 3212, 3213, 3306, 3410}) {
    EXPECT_EQ(EntriesOf(key, pkSampleRate), mpeg1Rates) << key;
    EXPECT_EQ(EntriesOf(key, pkAudioBitrate), mpeg1Bitrates) << key;
    // Each keeps the default it had.
    const TPresetChoice was = FindPresetAssignment(key)->Of(pkAudioBitrate);
    EXPECT_EQ(PresetListsOf(key)[pkAudioBitrate].ShownText(),
              PresetValueLists(pkAudioBitrate)[was.List - 1][was.Default])
        << key;
  }
  EXPECT_EQ(EntriesOf(111, pkSampleRate), std::vector<std::string>{"48000"});
  EXPECT_EQ(EntriesOf(111, pkAudioBitrate).front(), "192 kbps");
  EXPECT_EQ(EntriesOf(112, pkAudioBitrate).back(), "384 kbps");
}

// MPEG-1 video codes only the rates of its table; MPEG-2 also their
// fractions, but neither 13 nor 23 frames a second.
TEST(CurrentLibraries, MpegVideoOffersOnlyTheRatesItCodes) {
  const std::vector<std::string> mpeg1 = {"保持原帧速率", "23.97", "24.00", "25.00", "29.97", "30.00"};
  for (int32_t key : {106, 1400, 1401})
    EXPECT_EQ(EntriesOf(key, pkFrameRate), mpeg1) << key;
  const std::vector<std::string> mpeg2 = {"保持原帧速率", "10.00", "15.00", "18.00", "20.00", "23.97",
                                          "24.00",        "25.00", "29.97", "30.00"};
  for (int32_t key : {107, 1402, 1406, 1407})
    EXPECT_EQ(EntriesOf(key, pkFrameRate), mpeg2) << key;
  // A phone's MPEG-2 offers no "keep" besides.
  EXPECT_EQ(EntriesOf(3212, pkFrameRate), std::vector<std::string>(mpeg2.begin() + 1, mpeg2.end()));
}

} // namespace
