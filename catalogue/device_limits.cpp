#include "catalogue/device_limits.h"

#include <cstdlib>

namespace {

// Apple's published limits of each generation; Android's for the phones,
// tablets and TVs that run it (the decoding every such device must have);
// 3GPP's for the phones that play .3gp. Audio at most 48 kHz everywhere.
// Fields: family, largest picture, frame rate, video and audio kbit/s, sample rates, H.263 sizes.
constexpr TDeviceLimits IPod320 = {"iPod (320x240)", 320, 240, 30, 768, 160, 8000, 48000, false};
constexpr TDeviceLimits IPod320Mpeg4 = {"iPod (320x240) MPEG-4", 320, 240, 30, 2500, 160, 8000, 48000, false};
constexpr TDeviceLimits IPod640 = {"iPod classic, iPod touch", 640, 480, 30, 2500, 160, 8000, 48000, false};
constexpr TDeviceLimits AppleMpeg4 = {"iPhone, iPad MPEG-4", 640, 480, 30, 2500, 160, 8000, 48000, false};
constexpr TDeviceLimits Apple720 = {"iPhone 4, iPad H.264", 1280, 720, 30, 14000, 160, 8000, 48000, false};
constexpr TDeviceLimits Apple1080 = {"iPhone 4S, iPad 3 H.264", 1920, 1080, 30, 25000, 160, 8000, 48000, false};
constexpr TDeviceLimits Phone3gp = {"3GP phones", 176, 144, 15, 128, 0, 8000, 48000, false};
constexpr TDeviceLimits Phone3gpH263 = {"3GP phones H.263", 176, 144, 15, 128, 0, 8000, 48000, true};
constexpr TDeviceLimits Android = {"Android phones and tablets", 1280, 720, 30, 14000, 0, 8000, 48000, false};
constexpr TDeviceLimits AndroidTV = {"smart TVs", 1920, 1080, 60, 0, 0, 8000, 48000, false};

// The AVI, WMV, ASF, MPEG and FLV files of the device categories. Their
// devices do not list these files among their own formats, so the makers'
// figures for the nearest thing they publish hold:
// - iPhone and iPad (511-514, 1309, 1310): Apple publishes its video other
//   than H.264 as MPEG-4 Part 2 Simple Profile up to 640x480, 30 frames a
//   second and 2.5 Mbit/s; MP3 up to 320 kbit/s, so no audio cap of its own
//   (AAC keeps 160 kbit/s).
// - Android phones and tablets, DivX AVI (3204, 3205, 3301): the DivX HD
//   720p certification the makers' own players carry: 1280x720, 30 frames a
//   second, 4 Mbit/s on average. H.264 in AVI (3300), WMV and ASF (3210,
//   3211, 3311) and FLV (3208, 3310) keep Android's 720p box.
// - MPEG-2 on phones and tablets (3212, 3213, 3306): Main Profile at Main
//   Level, what their chips name for MPEG-2: 720x576, 15 Mbit/s.
// - Portable MP4 players (1100): the DivX Portable certification, 352x288
//   (352x240 at 30 frames a second), 768 kbit/s on average.
constexpr TDeviceLimits AppleAvi = {"iPhone, iPad: AVI and WMV", 640, 480, 30, 2500, 0, 8000, 48000, false};
constexpr TDeviceLimits AppleAviAac = {"iPhone, iPad: AVI with AAC", 640, 480, 30, 2500, 160, 8000, 48000, false};
constexpr TDeviceLimits AndroidDivX = {"Android phones and tablets: DivX", 1280, 720, 30, 4000, 0, 8000, 48000, false};
constexpr TDeviceLimits AndroidMpeg2 = {"Android phones and tablets: MPEG-2", 720, 576, 30, 15000, 0, 8000, 48000, false};
constexpr TDeviceLimits PortablePlayer = {"portable MP4 players", 352, 288, 30, 768, 0, 8000, 48000, false};

constexpr struct {
  int32_t Key;
  const TDeviceLimits *Limits;
  const char *X264Preset; // for the formats that write H.264
} Devices[] = {
    // "iPod视频"
    {400, &IPod320, "libx264-ipod320"}, {401, &IPod320Mpeg4, nullptr}, {402, &IPod320Mpeg4, nullptr},
    {403, &IPod640, nullptr}, {404, &IPod640, nullptr}, {405, &IPod640, "libx264-ipod640"},
    {406, &IPod640, nullptr}, {407, &IPod640, nullptr}, {408, &IPod640, nullptr},
    {409, &IPod640, "libx264-ipod640"}, {410, &IPod640, "libx264-ipod640"}, {411, &IPod640, nullptr},
    {412, &IPod640, nullptr}, {413, &IPod640, nullptr},
    // "iPhone视频": the MP4 and MOV formats (AVI and WMV are no iPhone's)
    {500, &AppleMpeg4, nullptr}, {501, &AppleMpeg4, nullptr}, {502, &Apple720, "libx264-main"},
    {503, &Apple720, "libx264-main"}, {504, &Apple1080, nullptr}, {505, &AppleMpeg4, nullptr},
    {506, &Apple720, "libx264-main"}, {507, &AppleMpeg4, nullptr}, {508, &AppleMpeg4, nullptr},
    {509, &Apple720, "libx264-main"}, {510, &Apple720, "libx264-main"},
    {511, &AppleAvi, nullptr}, {512, &AppleAvi, nullptr}, {513, &AppleAvi, nullptr}, {514, &AppleAvi, nullptr},
    // "iPad视频"
    {1300, &AppleMpeg4, nullptr}, {1301, &Apple720, "libx264-main"}, {1302, &AppleMpeg4, nullptr},
    {1303, &Apple720, "libx264-main"}, {1304, &AppleMpeg4, nullptr}, {1305, &AppleMpeg4, nullptr},
    {1306, &Apple1080, nullptr}, {1307, &Apple720, "libx264-main"}, {1308, &Apple720, "libx264-main"},
    {1309, &AppleAvi, nullptr}, {1310, &AppleAviAac, nullptr},
    // "MP4机播放的MP4视频格式"
    {1100, &PortablePlayer, nullptr},
    // 3GP phones
    {109, &Phone3gp, nullptr}, {3209, &Phone3gpH263, nullptr},
    // "智能手机" and "平板电脑"
    {3200, &Android, "libx264-main"}, {3201, &Android, nullptr}, {3202, &Android, nullptr},
    {3203, &Android, "libx264-main"}, {3206, &Android, nullptr}, {3207, &Android, "libx264-main"},
    {3214, &Android, nullptr},
    {3204, &AndroidDivX, nullptr}, {3205, &AndroidDivX, nullptr}, {3208, &Android, nullptr},
    {3210, &Android, nullptr}, {3211, &Android, nullptr}, {3212, &AndroidMpeg2, nullptr},
    {3213, &AndroidMpeg2, nullptr},
    {3300, &Android, "libx264-main"}, {3301, &AndroidDivX, nullptr}, {3306, &AndroidMpeg2, nullptr},
    {3310, &Android, nullptr}, {3311, &Android, nullptr},
    {3302, &Android, nullptr}, {3303, &Android, nullptr}, {3304, &Android, nullptr},
    {3305, &Android, "libx264-main"}, {3307, &Android, nullptr}, {3308, &Android, nullptr},
    {3309, &Android, "libx264-main"},
    // "智能电视"
    {3400, &AndroidTV, nullptr}, {3401, &AndroidTV, nullptr}, {3402, &AndroidTV, nullptr},
    {3403, &AndroidTV, nullptr}, {3404, &AndroidTV, nullptr}, {3405, &AndroidTV, nullptr},
    {3406, &AndroidTV, nullptr}, {3407, &AndroidTV, nullptr}, {3408, &AndroidTV, nullptr},
    {3409, &AndroidTV, nullptr}, {3410, &AndroidTV, nullptr}, {3411, &AndroidTV, nullptr},
};

// The leading number of a shown value ("816 kbps", "29.97", "44100").
double NumberOf(const std::string &AShown) { return std::strtod(AShown.c_str(), nullptr); }

} // namespace

const TDeviceLimits *DeviceLimitsOf(int32_t AKey) {
  for (const auto &d : Devices)
    if (d.Key == AKey)
      return d.Limits;
  return nullptr;
}

bool ResolutionFits(const std::string &AShown, const TDeviceLimits &ALimits) {
  const size_t star = AShown.find('*');
  if (star == std::string::npos)
    return false; // "保持原分辨率"
  const int width = std::atoi(AShown.c_str()), height = std::atoi(AShown.c_str() + star + 1);
  if (width <= 0 || height <= 0 || width % 2 || height % 2)
    return false;
  if (ALimits.H263Sizes && !((width == 128 && height == 96) || (width == 176 && height == 144) ||
                             (width == 352 && height == 288)))
    return false;
  return width <= ALimits.MaxWidth && height <= ALimits.MaxHeight;
}

bool FrameRateFits(const std::string &AShown, const TDeviceLimits &ALimits) {
  const double rate = NumberOf(AShown);
  return rate > 0 && rate <= ALimits.MaxFrameRate;
}

bool VideoBitrateFits(const std::string &AShown, const TDeviceLimits &ALimits) {
  return ALimits.MaxVideoKbps == 0 || NumberOf(AShown) <= ALimits.MaxVideoKbps;
}

bool AudioBitrateFits(const std::string &AShown, const TDeviceLimits &ALimits) {
  return ALimits.MaxAudioKbps == 0 || NumberOf(AShown) <= ALimits.MaxAudioKbps;
}

bool SampleRateFits(const std::string &AShown, const TDeviceLimits &ALimits) {
  const double rate = NumberOf(AShown);
  return rate >= ALimits.MinSampleRate && rate <= ALimits.MaxSampleRate;
}

std::string X264PresetOf(int32_t AKey) {
  for (const auto &d : Devices)
    if (d.Key == AKey && d.X264Preset)
      return d.X264Preset;
  return "libx264-default";
}
