// Pictures on their way through the engine: filter graphs, crop and scale
// around them, deinterlacing, the custom hook, hook modules, the preview
// events and window, and a picture size that changes mid-stream.
#include "tests/engine/conversion_support.h"
#include "tests/support/fixtures.h"

#include "media/previewer.h"
#include "media/wide_file.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// 64x48, left half red and right half blue, one second at 25 fps, lossless.
std::string RedBlueClip() {
  // Encoded with lossless ffv1, so the colours survive closely enough for the tolerance in Near:
  // columns 0 to 31 red, columns 32 to 63 blue.
  return Fixture({"red_blue.avi", "color=c=red:size=64x48:rate=25:duration=1,drawbox=x=32:y=0:w=32:h=48:color=blue:t=fill",
                  "", "ffv1"});
}

// 64x48 black, one second at 25 fps, lossless.
std::string BlackClip() { return Fixture({"black.avi", "color=c=black:size=64x48:rate=25:duration=1", "", "ffv1"}); }

// Each channel is checked on its own against ATolerance (40 by default). For example, B30 G10 R230
// is near kRed (0,0,255), because the differences 30, 10 and 25 are all 40 or less.
bool Near(const TBGR &APixel, const TBGR &AWanted, int ATolerance = 40) {
  return std::abs(APixel.B - AWanted.B) <= ATolerance && std::abs(APixel.G - AWanted.G) <= ATolerance &&
         std::abs(APixel.R - AWanted.R) <= ATolerance;
}

::testing::AssertionResult PixelIs(const TBitmap &ABitmap, int AX, int AY, TBGR AWanted) {
  // An empty bitmap fails here, before any pixel is read, with a message of its own.
  if (ABitmap.Empty())
    return ::testing::AssertionFailure() << "no picture";
  const TBGR p = PixelAt(ABitmap, AX, AY);
  if (Near(p, AWanted))
    return ::testing::AssertionSuccess();
  // The failure message gives the pixel's actual and wanted channels in B, G, R order, so a wrong
  // colour can be read from the test output.
  return ::testing::AssertionFailure() << "pixel (" << AX << "," << AY << ") is B" << p.B << " G" << p.G << " R" << p.R
                                       << ", wanted B" << AWanted.B << " G" << AWanted.G << " R" << AWanted.R;
}

// The channels are in TBGR order, blue first: kRed has 255 in its last field, and kCyan is blue
// plus green, which is what negating red gives.
constexpr TBGR kRed{0, 0, 255}, kBlue{255, 0, 0}, kCyan{255, 255, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

struct TPixelCheck {
  int X, Y;
  TBGR Colour;
};

// Options go between the input and the forced ffv1 codec. Width, Height and Pixels describe only
// the first output picture.
struct TFilterCase {
  const char *Name;
  TSteps Options;
  int Width, Height;
  std::vector<TPixelCheck> Pixels; // in the first output picture
};

class Filters : public ConversionTest, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(Filters, PicturesGoThroughTheGraph) {
  const TFilterCase &c = GetParam();
  const std::string output = Out("filtered.avi");
  TSteps steps = {{"<in>", RedBlueClip()}};
  steps.insert(steps.end(), c.Options.begin(), c.Options.end());
  steps.push_back({"vcodec", "ffv1"});
  steps.push_back({"<out>", output});
  // The steps run in this order: input, the case's options, vcodec ffv1, then output.
  Setup(steps);
  Run();
  const std::vector<TBitmap> pictures = DecodePictures(output);
  // The one-second clip at 25 fps gives 25 pictures, so no filter may drop or repeat any.
  ASSERT_EQ(pictures.size(), 25u);
  EXPECT_EQ(pictures[0].Width(), c.Width);
  EXPECT_EQ(pictures[0].Height(), c.Height);
  for (const TPixelCheck &p : c.Pixels)
    EXPECT_TRUE(PixelIs(pictures[0], p.X, p.Y, p.Colour));
}

// Traced from the 64x48 clip. Scaling to 32:24 halves the columns to red 0 to 15 and blue 16 to
// 31. Cropping 16 from the left leaves 16 red and 32 blue columns, 48 wide, and hflip then puts
// blue at 0 to 31 and red at 32 to 47. Scaling that 48x48 picture to 24x24 gives red 0 to 7 and
// blue 8 to 23. The test names come from Name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Filters,
    ::testing::Values(
        // The description changes the picture.
        TFilterCase{"Negate", {{"vf", "negate"}}, 64, 48, {{8, 24, kCyan}}},
        // The encoder takes the size arriving at the sink.
        TFilterCase{"ScaleInTheDescription", {{"vf", "scale=32:24"}}, 32, 24, {{4, 12, kRed}, {28, 12, kBlue}}},
        // Cropping comes before the description.
        TFilterCase{"CropThenFlip", {{"cropleft", "16"}, {"vf", "hflip"}}, 48, 48, {{4, 24, kBlue}, {44, 24, kRed}}},
        // The cropped picture (16 red, 32 blue columns) is scaled to the
        // encoder's size, not cut to it.
        TFilterCase{"CropAndScale", {{"cropleft", "16"}, {"s", "24x24"}, {"vf", "null"}}, 24, 24,
                    {{1, 12, kRed}, {12, 12, kBlue}}}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

using FilterErrors = ConversionTest;

TEST_F(FilterErrors, ABadDescriptionFailsTheRun) {
  // Three descriptions that can't be set up: an unknown filter, an unbalanced expression, and a
  // split whose two labelled outputs lead nowhere. Each must fail with the same message.
  for (const char *description : {"nosuchfilter", "scale=w=(", "split[a][b]"}) {
    SCOPED_TRACE(description);
    // The session is reset before each attempt, so the failed setup of one case doesn't carry into
    // the next.
    Engine->ResetSession();
    Setup({{"<in>", RedBlueClip()}, {"vf", description}, {"vcodec", "ffv1"}, {"<out>", Out("bad.avi")}});
    RunFails("Error opening filters!");
  }
}

// Runs once with deinterlacing on and once without, as the Bool parameter gives.
class Deinterlace : public ConversionTest, public ::testing::WithParamInterface<bool> {};

// Alternate lines of a picture that belong to different fields: the
// deinterlacer blends them.
TEST_P(Deinterlace, BlendsTheFields) {
  // geq makes odd rows luma 235 and even rows luma 16, so neighbouring rows differ as much as they
  // can.
  const std::string lines =
      Fixture({"lines.avi", "color=c=black:size=64x48:rate=25:duration=1,geq=lum='if(mod(Y,2),235,16)':cb=128:cr=128", "",
               "ffv1"});
  const std::string output = Out("deinterlaced.avi");
  TSteps steps = {{"<in>", lines}, {"vcodec", "ffv1"}};
  if (GetParam())
    steps.push_back({"deinterlace", "1"});
  steps.push_back({"<out>", output});
  Setup(steps);
  Run();
  // Only the first three pictures are decoded and checked.
  const std::vector<TBitmap> pictures = DecodePictures(output, 3);
  ASSERT_EQ(pictures.size(), 3u);
  // Rows 20 and 21 have opposite parity. Without deinterlacing their green differs by about the
  // full black-to-white step, which is above 180. Blending brings it below 80.
  const int step = std::abs(PixelAt(pictures[2], 32, 20).G - PixelAt(pictures[2], 32, 21).G);
  if (GetParam())
    EXPECT_LT(step, 80);
  else
    EXPECT_GT(step, 180);
  EXPECT_EQ(Logged("Deinterlacing failed."), false);
}

INSTANTIATE_TEST_SUITE_P(OnOff, Deinterlace, ::testing::Bool(),
                         [](const auto &AInfo) { return AInfo.param ? "On" : "Off"; });

// The custom hook: what the handler does with the bitmap, and what it is told.
class CustomHook : public ConversionTest {
protected:
  // One record per hook call: the frame number, the time and the bitmap size the handler was
  // given.
  struct TCall {
    int32_t Frame;
    int64_t PTS;
    int Width, Height;
  };
  // Converts the black clip with AHandler painting or not; the pictures of the output.
  std::vector<TBitmap> Convert(std::function<void(TBitmap &, bool &, bool &)> AHandler) {
    // The call is recorded before AHandler runs, so a handler that throws is still counted.
    Engine->SetOnCustomHook([this, AHandler](TObject *, TBitmap *ABitmap, int32_t AFrame, int64_t APTS, bool &AUpdate,
                                             bool &AStop) {
      Calls.push_back({AFrame, APTS, ABitmap->Width(), ABitmap->Height()});
      AHandler(*ABitmap, AUpdate, AStop);
    });
    const std::string output = Out("hooked.avi");
    Setup({{"<in>", BlackClip()}, {"vcodec", "ffv1"}, {"<out>", output}});
    Run();
    return DecodePictures(output);
  }
  // The bitmap has 3 bytes per pixel, so 16 * 3 bytes on each of the first 16 rows make a white
  // 16x16 square at the top left.
  static void PaintCorner(TBitmap &ABitmap) {
    for (int y = 0; y < 16; ++y)
      std::fill_n(ABitmap.ScanLine(y), 16 * 3, uint8_t{255});
  }
  std::vector<TCall> Calls;
};

TEST_F(CustomHook, PaintedPixelsReachTheOutput) {
  const std::vector<TBitmap> pictures = Convert([](TBitmap &ABitmap, bool &, bool &) { PaintCorner(ABitmap); });
  ASSERT_EQ(pictures.size(), 25u);
  EXPECT_TRUE(PixelIs(pictures[0], 4, 4, kWhite));
  EXPECT_TRUE(PixelIs(pictures[24], 8, 8, kWhite));
  EXPECT_TRUE(PixelIs(pictures[24], 40, 30, kBlack));
  // One call per decoded picture, numbered from 1, with its time in µs.
  ASSERT_EQ(Calls.size(), 25u);
  for (size_t i = 0; i < Calls.size(); ++i) {
    EXPECT_EQ(Calls[i].Frame, static_cast<int32_t>(i + 1));
    // 40000 µs is one picture at 25 fps, so picture i is at i * 40000.
    EXPECT_EQ(Calls[i].PTS, static_cast<int64_t>(i) * 40000);
    EXPECT_EQ(Calls[i].Width, 64);
    EXPECT_EQ(Calls[i].Height, 48);
  }
}

// The handler paints, then throws. The output must keep the decoded black picture, not the
// half-finished paint.
TEST_F(CustomHook, AFailingHandlerIsLoggedAndThePictureKept) {
  const std::vector<TBitmap> pictures = Convert([](TBitmap &ABitmap, bool &, bool &) {
    PaintCorner(ABitmap);
    // The exception text must reach the log unchanged.
    throw std::runtime_error("brush broke");
  });
  ASSERT_EQ(pictures.size(), 25u);
  EXPECT_TRUE(PixelIs(pictures[0], 4, 4, kBlack));
  EXPECT_TRUE(Logged("Error occurs OnCustomHook: brush broke"));
  // A failure is not a request to stop.
  EXPECT_EQ(Calls.size(), 25u);
}

// AStop on the first call ends the hook for the rest of the run. Only picture 0 is painted, and
// the other 24 are passed through untouched.
TEST_F(CustomHook, StopHookEndsTheCallsForTheRun) {
  const std::vector<TBitmap> pictures = Convert([](TBitmap &ABitmap, bool &, bool &AStop) {
    PaintCorner(ABitmap);
    AStop = true;
  });
  ASSERT_EQ(pictures.size(), 25u);
  EXPECT_EQ(Calls.size(), 1u);
  EXPECT_TRUE(PixelIs(pictures[0], 4, 4, kWhite));
  EXPECT_TRUE(PixelIs(pictures[1], 4, 4, kBlack));
  // The handler stays for the next run of the same engine.
  EXPECT_TRUE(static_cast<bool>(Engine->OnCustomHook()));
}

// With AUpdate false the painted bitmap is thrown away, so the output stays black.
TEST_F(CustomHook, NotUpdatingLeavesThePicture) {
  const std::vector<TBitmap> pictures = Convert([](TBitmap &ABitmap, bool &AUpdate, bool &) {
    PaintCorner(ABitmap);
    AUpdate = false;
  });
  ASSERT_EQ(pictures.size(), 25u);
  EXPECT_TRUE(PixelIs(pictures[0], 4, 4, kBlack));
}

using PostHooks = ConversionTest;

// A 4 s movie: bitmaps of the encoded pictures, never two within the interval.
TEST_F(PostHooks, PreviewBitmapsComeAtMostOncePerInterval) {
  using clock = std::chrono::steady_clock;
  std::vector<clock::time_point> times;
  std::vector<int32_t> frames;
  int width = 0, height = 0;
  // Records when each bitmap arrived and its frame number, so both the spacing in time and the
  // order can be checked.
  Engine->SetOnPreviewBitmap([&](TObject *, TBitmap *ABitmap, int32_t AFrame, int64_t) {
    times.push_back(clock::now());
    frames.push_back(AFrame);
    width = ABitmap->Width();
    height = ABitmap->Height();
  });
  // Only the bitmap post hook is switched on. Without it the handler isn't called.
  Engine->SetPostHooks(PostHookBit(phBitmap));
  Setup({{"<in>", TestMovie(4.0)}, {"an", "1"}, {"s", "160x120"}, {"<out>", Out("preview.avi")}});
  Run();
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  for (size_t i = 1; i < times.size(); ++i) {
    // Consecutive bitmaps must be at least PreviewInterval microseconds apart, and their frame
    // numbers must rise.
    EXPECT_GE(times[i] - times[i - 1], std::chrono::microseconds(Engine->PreviewInterval));
    EXPECT_GT(frames[i], frames[i - 1]);
  }
}

TEST_F(PostHooks, WithoutIntervalEveryEncodedPictureIsShown) {
  int calls = 0;
  Engine->SetOnPreviewBitmap([&](TObject *, TBitmap *, int32_t, int64_t) { ++calls; });
  // An interval of 0 turns off the spacing, so each encoded packet gives a bitmap: 2 s of pictures
  // make 50 calls.
  Engine->PreviewInterval = 0;
  Engine->SetPostHooks(PostHookBit(phBitmap));
  Setup({{"<in>", TestMovie(2.0)}, {"an", "1"}, {"<out>", Out("preview.avi")}});
  Run();
  // mpeg4 without B-frames gives a packet for every picture.
  EXPECT_EQ(calls, 50);
}

// A preview window that the user closes after a few pictures.
class TFakeWindow : public TPreviewWindow {
public:
  // The counters are the test's own variables, held by reference, so they can still be read after
  // the engine frees the window.
  TFakeWindow(int &APaints, int &AFreed, std::function<void()> AOnClose, int ACloseAfter)
      : Paints(APaints), Freed(AFreed), OnClose(std::move(AOnClose)), CloseAfter(ACloseAfter) {}
  // The destructor counts frees, which shows the engine released the window exactly once.
  ~TFakeWindow() override { ++Freed; }
  void Paint(const TBitmap &, const std::string &ACaption) override {
    Captions.push_back(ACaption);
    // On the CloseAfter-th paint the window calls OnClose, as a user closing it would.
    if (++Paints == CloseAfter)
      OnClose();
  }
  int &Paints;
  int &Freed;
  std::function<void()> OnClose;
  int CloseAfter;
  // Static because the factory makes the windows, and the test reads the captions after they are
  // gone. It is cleared at the start of each test.
  static inline std::vector<std::string> Captions;
};

TEST_F(PostHooks, ClosingThePreviewWindowEndsThePreview) {
  int made = 0, paints = 0, freed = 0;
  TFakeWindow::Captions.clear();
  // The factory must be asked for one 320x240 window, and the engine keeps what it returns.
  SetPreviewWindowFactory([&](int AWidth, int AHeight, std::function<void()> AOnClose) {
    ++made;
    EXPECT_EQ(AWidth, 320);
    EXPECT_EQ(AHeight, 240);
    return std::make_unique<TFakeWindow>(paints, freed, std::move(AOnClose), 3);
  });
  Engine->PreviewInterval = 0;
  Engine->SetPostHooks(PostHookBit(phPreview));
  Setup({{"<in>", TestMovie(2.0)}, {"an", "1"}, {"<out>", Out("preview.avi")}});
  Run();
  // Reset the factory, so later tests don't get fake windows that refer to this test's dead
  // variables.
  SetPreviewWindowFactory(nullptr);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(paints, 3);
  EXPECT_EQ(freed, 1);
  // Closing the window clears every post hook, so no later picture is shown.
  EXPECT_EQ(Engine->PostHooks(), 0u);
  ASSERT_EQ(TFakeWindow::Captions.size(), 3u);
  // Captions are the picture times as hh:mm:ss.mmm. The second picture is 40 ms after the first.
  EXPECT_EQ(TFakeWindow::Captions[0], "00:00:00.000");
  EXPECT_EQ(TFakeWindow::Captions[1], "00:00:00.040");
}

TEST_F(PostHooks, RemovingThePreviewFreesTheWindow) {
  int paints = 0, freed = 0;
  SetPreviewWindowFactory([&](int, int, std::function<void()> AOnClose) {
    return std::make_unique<TFakeWindow>(paints, freed, std::move(AOnClose), 1000);
  });
  Engine->PreviewInterval = 0;
  Engine->SetPostHooks(PostHookBit(phPreview));
  // The job manager's preview switch, from inside the run.
  Engine->SetOnCustomHook([&](TObject *, TBitmap *, int32_t AFrame, int64_t, bool &AUpdate, bool &) {
    // AUpdate false keeps the pictures unchanged. Only the switch at frame 10 matters.
    AUpdate = false;
    // Removes the preview from inside the run, at frame 10.
    if (AFrame == 10)
      Engine->SetPostHooks(0);
  });
  Setup({{"<in>", TestMovie(2.0)}, {"an", "1"}, {"<out>", Out("preview.avi")}});
  Run();
  SetPreviewWindowFactory(nullptr);
  EXPECT_EQ(freed, 1);
  // The window painted some pictures, but fewer than 10, before the preview was removed and the
  // window freed.
  EXPECT_GE(paints, 5);
  EXPECT_LT(paints, 10);
}

// Hook modules built with the tests.
class HookModules : public ConversionTest {
protected:
  // Path of a test module built into ZV_HOOK_DIR, chosen by AVariant.
  static std::string Module(const char *AVariant) { return std::string(ZV_HOOK_DIR) + "/zv_test_hook_" + AVariant + ".so"; }
};

TEST_F(HookModules, AModulePaintsEveryPicture) {
  const std::string report = Out("report.txt");
  const std::string output = Out("hooked.avi");
  // The vhook value is the module path followed by words separated by spaces: a value (255) and
  // the file the module writes its report to.
  Setup({{"<in>", BlackClip()}, {"vhook", Module("whole") + " 255 " + report}, {"vcodec", "ffv1"}, {"<out>", output}});
  Run();
  const std::vector<TBitmap> pictures = DecodePictures(output);
  ASSERT_EQ(pictures.size(), 25u);
  EXPECT_TRUE(PixelIs(pictures[0], 4, 4, kWhite));
  EXPECT_TRUE(PixelIs(pictures[24], 4, 4, kWhite));
  EXPECT_TRUE(PixelIs(pictures[24], 40, 30, kBlack));
  // Release ran at the end of the session with the module's own context.
  std::ifstream in(report);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The report is written when the module is released. It must count all 25 pictures and give the
  // first one's time as 0.
  EXPECT_EQ(text, "pictures=25 first_pts=0");
}

TEST_F(HookModules, WordsMayBeSeparatedByBars) {
  // The report path contains a space, so only bars can separate the words here without splitting
  // the path.
  const std::string report = Out("report bar.txt");
  Setup({{"<in>", BlackClip()}, {"vhook", Module("whole") + "|128|" + report}, {"vcodec", "ffv1"},
         {"<out>", Out("hooked.avi")}});
  Run();
  EXPECT_TRUE(fs::exists(report));
}

TEST_F(HookModules, LoadingProblemsAreReported) {
  struct TCase {
    std::string Value;
    std::string Logged;
  };
  const std::string missing = Out("missing.so");
  const std::vector<TCase> cases = {
      {missing, missing + ": cannot open shared object file: No such file or directory"},
      {Module("no_process"), "Failed to find Process entrypoint in " + Module("no_process")},
      {Module("no_configure") + " 12", "Failed to find Configure entrypoint in " + Module("no_configure")},
      {Module("whole") + " fail", "Failed to Configure " + Module("whole")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Value);
    // The log is cleared before each case, so a message left by an earlier case can't satisfy this
    // one.
    Logged_.clear();
    try {
      // Each bad module must make SetOption throw. The exception gives only the value, and the log
      // gives the cause.
      Engine->SetOption("vhook", c.Value);
      // Reached only if SetOption accepted the module.
      ADD_FAILURE() << "the module was accepted";
    } catch (const FFmpegException &e) {
      EXPECT_EQ(e.Message(), "Failed to add video hook function: " + c.Value);
    }
    EXPECT_TRUE(Logged(c.Logged));
  }
  // Without words after its name a module needs no Configure.
  EXPECT_NO_THROW(Engine->SetOption("vhook", Module("no_configure")));
}

// A stream whose pictures change size halfway: 320x240, then 160x120.
std::string ChangingSizeClip() {
  // Two mpeg1video streams of different sizes are joined byte by byte into one stream whose
  // picture size changes.
  const std::string first = Fixture({"size_a.m1v", "testsrc=size=320x240:rate=25:duration=1", "", "mpeg1video"});
  const std::string second = Fixture({"size_b.m1v", "testsrc=size=160x120:rate=25:duration=1", "", "mpeg1video"});
  const std::string joined = (fs::path(first).parent_path() / "size_change.m1v").string();
  // The joined file is reused if it already exists. It is written under .part and then renamed, so
  // an unfinished write is never taken for a finished file.
  if (!fs::exists(joined)) {
    std::ofstream out(joined + ".part", std::ios::binary);
    for (const std::string &part : {first, second}) {
      std::ifstream in(part, std::ios::binary);
      out << in.rdbuf();
    }
    out.close();
    fs::rename(joined + ".part", joined);
  }
  return joined;
}

using SizeChange = ConversionTest;

TEST_F(SizeChange, ScalingGoesOnWithANewScaler) {
  const std::string output = Out("rescaled.avi");
  // Cropping 40 rows and scaling to 80x60 must hold for both input sizes, which needs a new scaler
  // after the change.
  Setup({{"<in>", ChangingSizeClip()}, {"croptop", "40"}, {"s", "80x60"}, {"vcodec", "ffv1"}, {"<out>", output}});
  Run();
  // The size change must be logged even at the quiet level.
  const std::vector<std::string> quiet = Lines(llQuiet);
  EXPECT_NE(std::find(quiet.begin(), quiet.end(), "Input Stream #0.0 frame size changed to 160x120, yuv420p"),
            quiet.end());
  const std::vector<TBitmap> pictures = DecodePictures(output);
  // At least 48 of the 50 pictures must come out.
  ASSERT_GE(pictures.size(), 48u);
  for (const TBitmap &p : pictures) {
    EXPECT_EQ(p.Width(), 80);
    EXPECT_EQ(p.Height(), 60);
  }
}

// An output that took the input's size keeps it: the later pictures are
// scaled to the first ones' size by a scaler made when the size changes.
TEST_F(SizeChange, WithoutScalingTheFirstSizeIsKept) {
  const std::string output = Out("fixed.avi");
  // With no size given, the output takes the first pictures' 320x240, and later pictures are
  // scaled up to it.
  Setup({{"<in>", ChangingSizeClip()}, {"vcodec", "ffv1"}, {"<out>", output}});
  Run();
  EXPECT_TRUE(Logged("Input Stream #0.0 frame size changed to 160x120, yuv420p"));
  const std::vector<TBitmap> pictures = DecodePictures(output);
  ASSERT_GE(pictures.size(), 48u);
  for (const TBitmap &p : pictures) {
    EXPECT_EQ(p.Width(), 320);
    EXPECT_EQ(p.Height(), 240);
  }
}

// Files named in Chinese, under a locale that cannot express the names (they
// go through our own byte stream) and under one that can.
class NamesInAnyLanguage : public ConversionTest, public ::testing::WithParamInterface<const char *> {
protected:
  // Restores the C locale that the test changed, so later tests don't run under it.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    ConversionTest::TearDown();
  }
};

TEST_P(NamesInAnyLanguage, ConvertAndReportMissingFiles) {
  // The file names contain both Chinese characters and spaces.
  const std::string input = Out("输入 影片.avi");
  fs::copy_file(TestMovie(1.0), input);
  const std::string output = Out("输出 声音.mp3");
  ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr);
  // Only under the C locale does the name go through the unicode:utf8: byte stream.
  const bool viaOwnStream = std::string(GetParam()) == "C";
  EXPECT_EQ(WideFileNameToURL(input).starts_with("unicode:utf8:"), viaOwnStream);
  Setup({{"<in>", input}, {"vn", "1"}, {"<out>", output}});
  Run();
  // Back to the C locale before reading the output.
  std::setlocale(LC_ALL, "C");
  const TMediaSummary out = Inspect(output);
  ASSERT_EQ(out.Error, "");
  EXPECT_NEAR(out.AudioSeconds(), 1.0, 0.1);

  ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr);
  Engine->ResetSession();
  const std::string missing = Out("不存在.avi");
  // A missing file under the same locale must give a clear error that names the file.
  EXPECT_FALSE(Engine->OpenInputFile(missing));
  EXPECT_EQ(Engine->LastErrMsg(), missing + ": No such file or directory");
}

// The test names are Plain for the C locale and Utf8 for C.UTF-8.
INSTANTIATE_TEST_SUITE_P(Locales, NamesInAnyLanguage, ::testing::Values("C", "C.UTF-8"),
                         [](const auto &AInfo) { return std::string(AInfo.param) == "C" ? "Plain" : "Utf8"; });

} // namespace
