#include "playback/stream_rotation.h"

#include <cmath>
#include <cstring>

int StreamRotation(const AVStream *AStream) {
  if (!AStream)
    return 0;
  for (int i = 0; i < AStream->nb_side_data; ++i) {
    const AVPacketSideData &sd = AStream->side_data[i];
    if (sd.type != AV_PKT_DATA_DISPLAYMATRIX || sd.size < static_cast<int>(9 * sizeof(int32_t)))
      continue;
    int32_t m[9];
    std::memcpy(m, sd.data, sizeof m);
    // The matrix maps stored (x, y) to shown (a x + c y, b x + d y) in 16.16
    // fixed point; the angle of the first column is the clockwise turn.
    const double a = m[0] / 65536.0, b = m[1] / 65536.0;
    if (a == 0 && b == 0)
      return 0;
    const double degrees = std::atan2(b, a) * 180.0 / M_PI;
    int quarter = static_cast<int>(std::lround(degrees / 90.0)) * 90;
    quarter %= 360;
    return quarter < 0 ? quarter + 360 : quarter;
  }
  return 0;
}
