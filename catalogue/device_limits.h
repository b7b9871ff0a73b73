// What the device formats promise their devices: the formats whose title
// names a device or a device family (iPod, iPhone, iPad, smartphones,
// tablets, smart TVs, 3GP phones, portable MP4 players), in whatever file
// they write (MP4, MOV, MKV, AVI, WMV, ASF, MPEG, FLV), write only what that
// device plays. A
// format's preset lists are cut to the values inside its limits, and its
// H.264 is written with the x264 preset that keeps the device's profile and
// level. Plain data: no media library.
#pragma once

#include <cstdint>
#include <string>

struct TDeviceLimits {
  const char *Family;
  int32_t MaxWidth, MaxHeight; // the largest picture, as a box
  int32_t MaxFrameRate;        // whole frames a second
  int32_t MaxVideoKbps;        // the video bit rate the device decodes; 0: none of its own
  int32_t MaxAudioKbps;        // 0: none of its own
  int32_t MinSampleRate, MaxSampleRate; // Hz
  bool H263Sizes;              // H.263 codes only its five picture sizes
};

// The limits a format keeps, or nullptr for a format that names no device
// (or whose device takes whatever the encoder writes).
const TDeviceLimits *DeviceLimitsOf(int32_t AKey);

// Whether a shown preset value stays inside ALimits: sizes in the box and
// even (the 4:2:0 encoders refuse odd ones), rates and bit rates at most the
// caps. "保持原分辨率" and "保持原帧速率" keep whatever the input has, so a
// device format never offers them. Texts of the other kinds always pass.
bool ResolutionFits(const std::string &AShown, const TDeviceLimits &ALimits);
bool FrameRateFits(const std::string &AShown, const TDeviceLimits &ALimits);
bool VideoBitrateFits(const std::string &AShown, const TDeviceLimits &ALimits);
bool AudioBitrateFits(const std::string &AShown, const TDeviceLimits &ALimits);
bool SampleRateFits(const std::string &AShown, const TDeviceLimits &ALimits);

// The built-in x264 preset a format's "libx264" video is written with:
// Baseline at level 1.3 or 3.0 for the iPods, Main for the devices that
// decode Main at level 3.1, and "libx264-default" (High) elsewhere.
std::string X264PresetOf(int32_t AKey);
