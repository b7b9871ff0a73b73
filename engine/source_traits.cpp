#include "engine/source_traits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

bool IsAttachedPicture(const AVStream *AStream) {
  return AStream && (AStream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

const int32_t *DisplayMatrixOf(const AVStream *AStream) {
  if (!AStream)
    return nullptr;
  for (int i = 0; i < AStream->nb_side_data; ++i) {
    const AVPacketSideData &sd = AStream->side_data[i];
    if (sd.type == AV_PKT_DATA_DISPLAYMATRIX && sd.size >= 9 * sizeof(int32_t))
      return reinterpret_cast<const int32_t *>(sd.data);
  }
  return nullptr;
}

TUpright UprightOf(const AVStream *AStream) {
  const int32_t *m = DisplayMatrixOf(AStream);
  if (!m)
    return {};
  // The matrix maps a stored pixel (x, y), y downwards, to where it is shown:
  // (a*x + c*y, b*x + d*y). Only quarter turns and mirrors are taken; the
  // larger pair of entries says whether the sides swap, the signs the rest.
  const double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[3] / 65536.0, d = m[4] / 65536.0;
  if (std::fabs(a * d - b * c) < 1e-6)
    return {}; // no picture can be shown through a singular matrix
  const auto sign = [](double v) { return v < 0 ? -1 : 1; };
  if (std::fabs(a) + std::fabs(d) >= std::fabs(b) + std::fabs(c)) {
    const int sa = sign(a), sd = sign(d);
    if (sa > 0 && sd > 0)
      return {};
    if (sa < 0 && sd < 0)
      return {"hflip,vflip", false};
    return {sa < 0 ? "hflip" : "vflip", false};
  }
  const int sb = sign(b), sc = sign(c);
  // (x, y) -> (y, -x): a quarter turn against the clock; (-y, x) with it;
  // (y, x) and (-y, -x) are those turns mirrored.
  if (sb < 0 && sc > 0)
    return {"transpose=dir=cclock", true};
  if (sb > 0 && sc < 0)
    return {"transpose=dir=clock", true};
  if (sb > 0 && sc > 0)
    return {"transpose=dir=cclock_flip", true};
  return {"transpose=dir=clock_flip", true};
}

bool HasInterlacedFields(const AVStream *AStream) {
  if (!AStream)
    return false;
  switch (AStream->codecpar->field_order) {
  case AV_FIELD_TT:
  case AV_FIELD_BB:
  case AV_FIELD_TB:
  case AV_FIELD_BT:
    return true;
  default:
    return false;
  }
}

bool HoldsCovers(const AVOutputFormat *AFormat) {
  if (!AFormat || !AFormat->name)
    return false;
  static const char *const names[] = {"mp3", "ipod", "mp4", "mov", "flac"};
  for (const char *name : names)
    if (std::strcmp(AFormat->name, name) == 0)
      return true;
  return false;
}

bool KeepsCoversAsAttachments(const AVOutputFormat *AFormat) {
  return AFormat && AFormat->name && std::strcmp(AFormat->name, "matroska") == 0;
}

bool IsDiscFormat(const AVOutputFormat *AFormat) {
  if (!AFormat || !AFormat->name)
    return false;
  const std::string name = AFormat->name;
  return name == "dvd" || name == "svcd" || name == "vcd";
}

AVRational DiscDisplayAspect(const AVOutputFormat *AFormat, double AAspect) {
  const AVRational narrow{4, 3}, wide{16, 9};
  if (!IsDiscFormat(AFormat) || std::strcmp(AFormat->name, "vcd") == 0 || !(AAspect > 0))
    return narrow;
  // The share of the frame a picture fills is the smaller of the two shapes
  // over the larger: the nearer shape on a logarithmic scale fills more.
  return std::fabs(std::log(AAspect / av_q2d(narrow))) <= std::fabs(std::log(AAspect / av_q2d(wide))) ? narrow : wide;
}

namespace {

// A disc's frame: the picture keeps its shape, centred, between bars.
TFitInFrame FitKeepingShape(double AShown, int AFrameWidth, int AFrameHeight, AVRational AFrameSar) {
  TFitInFrame fit;
  fit.Bars = true;
  fit.Sar = AFrameSar;
  const double frame = static_cast<double>(AFrameWidth) * av_q2d(AFrameSar) / AFrameHeight;
  const auto multiple = [](double AValue, int AStep, int AMost) {
    return std::clamp(AStep * static_cast<int>(AValue / AStep + 0.5), AStep, AMost);
  };
  fit.Width = AFrameWidth;
  fit.Height = AFrameHeight;
  // Within 1 % the bars would be a line or two: the picture fills the frame.
  if (AShown < frame * 0.99)
    fit.Width = multiple(AFrameHeight * AShown / av_q2d(AFrameSar), 2, AFrameWidth);
  else if (AShown > frame * 1.01)
    fit.Height = multiple(AFrameWidth * av_q2d(AFrameSar) / AShown, 4, AFrameHeight);
  fit.X = (AFrameWidth - fit.Width) / 2 & ~1;
  fit.Y = (AFrameHeight - fit.Height) / 2 & ~3;
  return fit;
}

} // namespace

TFitInFrame FitInFrame(int AWidth, int AHeight, AVRational ASar, int AFrameWidth, int AFrameHeight,
                       AVRational AFrameSar, bool AKeepShape) {
  TFitInFrame fit;
  if (AWidth <= 0 || AHeight <= 0 || AFrameWidth <= 0 || AFrameHeight <= 0)
    return fit;
  const AVRational sar = ASar.num > 0 && ASar.den > 0 ? ASar : AVRational{1, 1};
  fit.Sar = AFrameSar.num > 0 && AFrameSar.den > 0 ? AFrameSar : AVRational{1, 1};
  const double shown = static_cast<double>(AWidth) * av_q2d(sar) / AHeight;
  if (AKeepShape)
    return FitKeepingShape(shown, AFrameWidth, AFrameHeight, fit.Sar);
  double frame = static_cast<double>(AFrameWidth) * av_q2d(fit.Sar) / AFrameHeight;
  // A frame whose pixel shape only follows a standing picture's own (no
  // aspect was asked for, so the picture's was taken) is a frame of square
  // pixels. (Standing frames of lying pictures are the discs' anamorphic
  // sizes, 480x576 shown 4:3: those keep their shape.)
  if (shown < 0.95 && std::fabs(frame - shown) < 0.01 * shown) {
    fit.Sar = AVRational{1, 1};
    frame = static_cast<double>(AFrameWidth) / AFrameHeight;
  }
  // Only a picture and a frame that stand differently: a 4:3 picture in a
  // 16:9 frame is stretched as the format's aspect asks.
  const bool standing = shown < 0.95, frameStanding = frame < 0.95;
  const bool lying = shown > 1.05, frameLying = frame > 1.05;
  if (!(standing && frameLying) && !(lying && frameStanding))
    return fit;
  const auto even = [](double AValue, int AMost) { return std::clamp(2 * static_cast<int>(AValue / 2 + 0.5), 2, AMost); };
  if (shown < frame) {
    fit.Height = AFrameHeight;
    fit.Width = even(AFrameHeight * shown / av_q2d(fit.Sar), AFrameWidth);
  } else {
    fit.Width = AFrameWidth;
    fit.Height = even(AFrameWidth * av_q2d(fit.Sar) / shown, AFrameHeight);
  }
  fit.X = (AFrameWidth - fit.Width) / 2 & ~1;
  fit.Y = (AFrameHeight - fit.Height) / 2 & ~1;
  fit.Bars = true;
  return fit;
}
