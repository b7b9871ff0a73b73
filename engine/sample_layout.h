// Moving audio samples between planar (one plane per channel) and
// interleaved layouts, and keeping decoded float samples within what
// encoders take. Typed loops: a library call per sample costs more than
// the whole conversion of a frame.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sample_layout {

template <typename T>
inline void InterleaveAs(const uint8_t *const *APlanes, uint8_t *ADst, int AChannels, int ASamples) {
  T *out = reinterpret_cast<T *>(ADst);
  for (int c = 0; c < AChannels; ++c) {
    const T *in = reinterpret_cast<const T *>(APlanes[c]);
    for (int s = 0; s < ASamples; ++s)
      out[static_cast<size_t>(s) * static_cast<size_t>(AChannels) + static_cast<size_t>(c)] = in[s];
  }
}

template <typename T>
inline void DeinterleaveAs(const uint8_t *ASrc, uint8_t *const *APlanes, int AChannels, int ASamples) {
  const T *in = reinterpret_cast<const T *>(ASrc);
  for (int c = 0; c < AChannels; ++c) {
    T *out = reinterpret_cast<T *>(APlanes[c]);
    for (int s = 0; s < ASamples; ++s)
      out[s] = in[static_cast<size_t>(s) * static_cast<size_t>(AChannels) + static_cast<size_t>(c)];
  }
}

// Beyond ALimit or not a number (which fails both comparisons).
template <typename T>
inline bool WildSample(T AValue, T ALimit) {
  return !(AValue >= -ALimit && AValue <= ALimit);
}

template <typename T>
inline int64_t TameAs(T *AData, size_t ACount, T ALimit) {
  int64_t tamed = 0;
  for (size_t i = 0; i < ACount; ++i) {
    const T v = AData[i];
    if (WildSample(v, ALimit)) [[unlikely]] {
      AData[i] = std::isfinite(v) ? (v > 0 ? ALimit : -ALimit) : T(0);
      ++tamed;
    }
  }
  return tamed;
}

template <typename T>
inline bool AnyWildAs(const T *AData, size_t ACount, T ALimit) {
  for (size_t i = 0; i < ACount; ++i)
    if (WildSample(AData[i], ALimit)) [[unlikely]]
      return true;
  return false;
}

} // namespace sample_layout

// Decoded float samples beyond this (+12 dBFS) are damage, not a level
// anyone mastered: LAME aborts the whole program on values of millions, the
// WMA encoder fails from about 8.
constexpr double kMaxFloatSample = 4.0;

// In ABytes of float (ADouble false) or double samples at AData: a sample
// that is not a number or infinite becomes silence, one beyond
// ±kMaxFloatSample is held there. Returns how many were replaced.
inline int64_t TameFloatSamples(uint8_t *AData, size_t ABytes, bool ADouble) {
  using namespace sample_layout;
  if (ADouble)
    return TameAs(reinterpret_cast<double *>(AData), ABytes / sizeof(double), kMaxFloatSample);
  return TameAs(reinterpret_cast<float *>(AData), ABytes / sizeof(float), static_cast<float>(kMaxFloatSample));
}

// Whether TameFloatSamples would replace any of these samples.
inline bool AnyWildFloatSamples(const uint8_t *AData, size_t ABytes, bool ADouble) {
  using namespace sample_layout;
  if (ADouble)
    return AnyWildAs(reinterpret_cast<const double *>(AData), ABytes / sizeof(double), kMaxFloatSample);
  return AnyWildAs(reinterpret_cast<const float *>(AData), ABytes / sizeof(float),
                   static_cast<float>(kMaxFloatSample));
}

// Interleaves ASamples samples of AChannels planes of ABytesPerSample bytes into ADst.
inline void InterleaveSamples(const uint8_t *const *APlanes, uint8_t *ADst, int AChannels, int ASamples,
                              int ABytesPerSample) {
  using namespace sample_layout;
  switch (ABytesPerSample) {
  case 1: InterleaveAs<uint8_t>(APlanes, ADst, AChannels, ASamples); return;
  case 2: InterleaveAs<uint16_t>(APlanes, ADst, AChannels, ASamples); return;
  case 4: InterleaveAs<uint32_t>(APlanes, ADst, AChannels, ASamples); return;
  case 8: InterleaveAs<uint64_t>(APlanes, ADst, AChannels, ASamples); return;
  default:
    for (int c = 0; c < AChannels; ++c)
      for (int s = 0; s < ASamples; ++s)
        std::memcpy(ADst + (static_cast<size_t>(s) * AChannels + c) * ABytesPerSample,
                    APlanes[c] + static_cast<size_t>(s) * ABytesPerSample, static_cast<size_t>(ABytesPerSample));
  }
}

// The reverse: splits interleaved samples into AChannels planes.
inline void DeinterleaveSamples(const uint8_t *ASrc, uint8_t *const *APlanes, int AChannels, int ASamples,
                                int ABytesPerSample) {
  using namespace sample_layout;
  switch (ABytesPerSample) {
  case 1: DeinterleaveAs<uint8_t>(ASrc, APlanes, AChannels, ASamples); return;
  case 2: DeinterleaveAs<uint16_t>(ASrc, APlanes, AChannels, ASamples); return;
  case 4: DeinterleaveAs<uint32_t>(ASrc, APlanes, AChannels, ASamples); return;
  case 8: DeinterleaveAs<uint64_t>(ASrc, APlanes, AChannels, ASamples); return;
  default:
    for (int c = 0; c < AChannels; ++c)
      for (int s = 0; s < ASamples; ++s)
        std::memcpy(APlanes[c] + static_cast<size_t>(s) * ABytesPerSample,
                    ASrc + (static_cast<size_t>(s) * AChannels + c) * ABytesPerSample,
                    static_cast<size_t>(ABytesPerSample));
  }
}
