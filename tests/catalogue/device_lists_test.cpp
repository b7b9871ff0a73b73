// Every value a device format's preset lists offer against the device table:
// a size inside the device's picture, a frame rate it shows, a sample rate
// it plays, and no "keep the input's" where the device has a limit.
#include "tests/catalogue/device_table.h"

#include "catalogue/formats.h"
#include "catalogue/presets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The values a list offers, checked without converting: a size inside the
// device's picture, a rate it shows.
TEST(DeviceLists, OfferOnlyWhatTheDevicePlays) {
  for (const TDeviceFamily &device : Devices)
    for (int32_t key : device.Keys) {
      SCOPED_TRACE(std::string(device.Family) + ", format " + std::to_string(key));
      const TPresetLists lists = PresetListsOf(key);
      // "保持原分辨率" and "保持原帧速率" keep the input's, which only a
      // device without a limit of its own takes.
      const bool sizeLimit = device.MaxWidth < Unlimited, rateLimit = device.MaxFrameRate < Unlimited;
      for (const char *size : lists[pkResolution].Entries) {
        int w = 0, h = 0;
        if (std::sscanf(size, "%d*%d", &w, &h) != 2) {
          EXPECT_TRUE(!sizeLimit || std::string(size) == "该格式无视频") << size;
          continue;
        }
        EXPECT_LE(w, device.MaxWidth) << size;
        EXPECT_LE(h, device.MaxHeight) << size;
      }
      for (const char *rate : lists[pkFrameRate].Entries) {
        const double fps = std::strtod(rate, nullptr);
        if (fps <= 0) {
          EXPECT_TRUE(!rateLimit || std::string(rate) == "无视频") << rate;
          continue;
        }
        EXPECT_LE(fps, device.MaxFrameRate) << rate;
      }
      for (const char *rate : lists[pkSampleRate].Entries)
        EXPECT_TRUE(device.SampleRates.count(std::atoi(rate))) << rate;
    }
}

// Every format of the device categories (iPod, iPhone, iPad, phones,
// tablets, TVs), whatever file it writes, and every other format whose title
// names a device or a device family, is in the table.
TEST(DeviceLists, EveryDeviceFormatIsInTheTable) {
  std::set<int32_t> listed;
  for (const TDeviceFamily &device : Devices)
    listed.insert(device.Keys.begin(), device.Keys.end());
  const std::set<int32_t> deviceCategories = {3, 4, 12, 31, 32, 33};
  const char *deviceWords[] = {"iPod", "iPhone", "iPad", "手机", "平板", "电视", "Android", "安卓", "MP4机"};
  int32_t checked = 0;
  for (const TFormat &format : AllFormats()) {
    const std::string title = format.Title;
    bool device = deviceCategories.count(format.CategoryCode) > 0;
    for (const char *word : deviceWords)
      device = device || title.find(word) != std::string::npos;
    if (device) {
      ++checked;
      EXPECT_TRUE(listed.count(FormatKey(format.CategoryCode, format.FormatIndex))) << title;
    }
  }
  EXPECT_EQ(checked, 14 + 15 + 11 + 16 + 13 + 12 + 2); // the six categories, AMR and the MP4 players' format
}

} // namespace
