// Damaging media files the way real ones are damaged: bytes changed in a
// header, stamps changed while the packets are copied. For the tests and the
// fuzz targets; every function raises std::runtime_error with the library's
// reason when a file cannot be read or written. The conversion libraries
// must be loaded.
#pragma once

#include "media/ffmpeg_loader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

std::vector<char> ReadBytes(const std::string &APath);
void WriteBytes(const std::string &APath, const std::vector<char> &ABytes);
// Writes AValue little-endian at AAt (which must lie inside ABytes).
void PutLE32(std::vector<char> &ABytes, size_t AAt, uint32_t AValue);
// The offset of the first AWhat at or after AFrom; raises when there is none.
size_t FindBytes(const std::vector<char> &ABytes, const std::string &AWhat, size_t AFrom = 0);

// Copies every packet of AIn into AOut (container from its name), handing
// each to AChange first (stamps in the output stream's time base), and
// passing video through the bitstream filter AFilter ("name", options as
// key/value pairs) when one is given. A packet the muxer refuses is left out
// (damaged stamps may be refused), so the copy holds what could be written.
void Remux(const std::string &AIn, const std::string &AOut, const std::function<void(AVPacket *, AVStream *)> &AChange,
           const std::string &AFilter = {}, const std::vector<std::pair<std::string, std::string>> &AFilterOptions = {});

// A file's packets read once (stream parameters and packets as Remux reads
// them), for writing damaged copies of it many times without demuxing it
// again: the fuzz targets damage the same few clips on every input. Raises
// like Remux when the file cannot be read.
class TPacketSource {
public:
  explicit TPacketSource(const std::string &AIn);
  ~TPacketSource();
  TPacketSource(const TPacketSource &) = delete;
  TPacketSource &operator=(const TPacketSource &) = delete;

  // Writes what Remux(AIn, AOut, AChange) writes: every packet, handed to
  // AChange first in the output stream's time base; packets the muxer
  // refuses are left out. The packets kept here are not changed.
  void Remux(const std::string &AOut, const std::function<void(AVPacket *, AVStream *)> &AChange) const;

private:
  void Release();

  std::vector<AVCodecParameters *> FParameters;
  std::vector<AVRational> FTimeBases;
  std::vector<AVPacket *> FPackets;
};
