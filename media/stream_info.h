// Reading an opened input's stream information.
#pragma once

#include "media/ffmpeg_loader.h"

// avformat_find_stream_info under LibraryLock (it may open decoders).
//
// An input whose every stream is PCM audio described by its header (a WAV,
// an AIFF) is looked at for only its first 8 KiB: the libraries otherwise
// search up to the whole file for a compressed stream mislabelled as PCM,
// running every format's detector over it again at each doubling, which
// costs several times converting a short file. A mislabelled stream shows in
// its first frames. Returns what avformat_find_stream_info returns.
int FindStreamInfo(AVFormatContext *AIC);
