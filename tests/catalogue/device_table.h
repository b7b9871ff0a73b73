// What each device family is published to play, and the catalogue's formats
// whose title names that device or family. The figures come from
// what the makers publish:
// - Apple, per generation: the first video iPod decodes H.264 Baseline up to
//   level 1.3 at 320x240 (768 kbit/s), the later iPods and the first iPod
//   touch and iPhones Baseline up to level 3.0 at 640x480; MPEG-4 Part 2 only
//   in Simple Profile at 640x480 and 2.5 Mbit/s; iPhone 4 and the first iPads
//   Main up to level 3.1 at 720p, iPhone 4S and the third iPad High up to
//   level 4.1 at 1080p; all at 30 frames a second at most, with AAC-LC up to
//   160 kbit/s, 48 kHz, two channels;
// - Android's compatibility definition: phones and tablets decode H.264
//   Baseline and Main up to level 3.1 (720p, 30 frames a second), TVs High up
//   to level 4.2 at 1080p; AAC-LC and MP3 at 8 to 48 kHz;
// - 3GPP's codecs for phones: H.263 Profile 0 level 45 and MPEG-4 Simple
//   Profile at QCIF (176x144), 15 frames a second at most; AAC-LC, AMR-NB;
// - Adobe's FLV and SWF formats: MP3 at 11025, 22050 or 44100 Hz only.
// The AVI, WMV, ASF, MPEG and FLV files of the device categories, which
// their devices do not list among their own formats, take the makers'
// figures for the nearest thing they publish:
// - iPhone and iPad: Apple's figures for video other than H.264, MPEG-4
//   Part 2 Simple Profile up to 640x480 at 30 frames a second;
// - the phones' and tablets' own players: DivX HD 720p for AVI (1280x720,
//   30 frames a second, MPEG-4 Part 2 up to Advanced Simple), Android's 720p
//   box for H.264, WMV, ASF and FLV, and MPEG-2 Main Profile at Main Level
//   (720x576) for MPEG files;
// - portable MP4 players: DivX Portable, 352x288 at 30 frames a second.
// device_lists_test.cpp checks every value the formats' lists offer against
// it; tests/app/device_limits_test.cpp converts each format and reads the
// output back with the probe.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct TDeviceFamily {
  const char *Family;
  std::vector<int32_t> Keys;
  std::set<std::string> VideoCodecs;   // what the device decodes
  std::set<std::string> H264Profiles;  // as the decoder names them
  int32_t MaxH264Level;                // 31 is level 3.1
  std::set<std::string> Mpeg4Profiles; // MPEG-4 Part 2
  int32_t Mpeg2Level;                  // the highest MPEG-2 level as coded: 8 Main, 4 High (lower is higher)
  int32_t MaxWidth, MaxHeight;
  double MaxFrameRate;
  std::set<std::string> AudioCodecs;
  std::set<int32_t> SampleRates;
  int32_t MaxChannels;
};

inline constexpr int32_t Unlimited = 1 << 14;
inline const std::set<int32_t> Rates8To48 = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

inline const std::vector<TDeviceFamily> Devices = {
    {"iPod (5th generation), 320x240", {400, 401, 402}, {"h264", "mpeg4"}, {"Baseline", "Constrained Baseline"}, 13,
     {"Simple Profile"}, 0, 320, 240, 30, {"aac"}, Rates8To48, 2},
    {"iPod classic, iPod touch, 640x480", {403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413}, {"h264", "mpeg4"},
     {"Baseline", "Constrained Baseline"}, 30, {"Simple Profile"}, 0, 640, 480, 30, {"aac"}, Rates8To48, 2},
    {"iPhone, iPad: MPEG-4", {500, 501, 505, 507, 508, 1300, 1302, 1304, 1305}, {"mpeg4"}, {}, 0, {"Simple Profile"},
     0, 640, 480, 30, {"aac"}, Rates8To48, 2},
    {"iPhone 4, iPad: 720p H.264", {502, 503, 506, 509, 510, 1301, 1303, 1307, 1308}, {"h264"},
     {"Baseline", "Constrained Baseline", "Main"}, 31, {}, 0, 1280, 720, 30, {"aac"}, Rates8To48, 2},
    {"iPhone 4S, iPad (3rd generation): 1080p H.264", {504, 1306}, {"h264"},
     {"Baseline", "Constrained Baseline", "Main", "High"}, 41, {}, 0, 1920, 1080, 30, {"aac"}, Rates8To48, 2},
    {"iPhone, iPad: AVI and WMV", {511, 512, 513, 514, 1309, 1310}, {"mpeg4", "msmpeg4v3", "wmv2"}, {}, 0,
     {"Simple Profile"}, 0, 640, 480, 30, {"mp3", "aac", "wmav2"}, Rates8To48, 2},
    {"3GP phones", {109, 212, 3209}, {"h263", "mpeg4"}, {}, 0, {"Simple Profile"}, 0, 176, 144, 15,
     {"aac", "amr_nb"}, Rates8To48, 2},
    {"Android phones and tablets",
     {3200, 3201, 3202, 3203, 3206, 3207, 3214, 3215, 3302, 3303, 3304, 3305, 3307, 3308, 3309, 3312},
     {"h264", "mpeg4"}, {"Baseline", "Constrained Baseline", "Main"}, 31,
     {"Simple Profile", "Advanced Simple Profile"}, 0, 1280, 720, 30, {"aac", "mp3"}, Rates8To48, 2},
    {"Android phones and tablets: AVI, WMV, ASF", {3204, 3205, 3210, 3211, 3300, 3301, 3311},
     {"h264", "mpeg4", "msmpeg4v3", "wmv2"}, {"Baseline", "Constrained Baseline", "Main"}, 31,
     {"Simple Profile", "Advanced Simple Profile"}, 0, 1280, 720, 30, {"mp3", "wmav2"}, Rates8To48, 2},
    {"Android phones and tablets: MPEG-2", {3212, 3213, 3306}, {"mpeg2video"}, {}, 0, {}, 8, 720, 576, 30, {"mp2"},
     Rates8To48, 2},
    {"Android phones and tablets: FLV", {3208, 3310}, {"flv1"}, {}, 0, {}, 0, 1280, 720, 30, {"mp3"},
     {11025, 22050, 44100}, 2},
    {"Portable MP4 players", {1100}, {"mpeg4"}, {}, 0, {"Simple Profile", "Advanced Simple Profile"}, 0, 352, 288, 30,
     {"mp3"}, Rates8To48, 2},
    {"Smart TVs", {3400, 3401, 3402, 3403, 3404, 3405, 3406, 3407, 3408, 3409, 3410, 3411},
     {"h264", "mpeg4", "msmpeg4v3", "wmv2", "mpeg2video", "flv1"}, {"Baseline", "Constrained Baseline", "Main", "High"},
     42, {"Simple Profile", "Advanced Simple Profile"}, 4, 1920, 1080, 60, {"aac", "mp3", "wmav2", "mp2"}, Rates8To48,
     2},
    {"Flash players", {1200, 1201, 1202, 1203, 3408}, {"flv1", "h264"}, {}, 0, {}, 0, Unlimited, Unlimited,
     Unlimited, {"mp3"}, {11025, 22050, 44100}, 2},
};
