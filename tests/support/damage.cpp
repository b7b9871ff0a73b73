#include "tests/support/damage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::vector<char> ReadBytes(const std::string &APath) {
  // One read of the whole file: the fuzz targets read a clip per input, and
  // a byte-wise copy of it cost them more than the damage itself.
  std::ifstream f(APath, std::ios::binary | std::ios::ate);
  if (!f)
    throw std::runtime_error("cannot read " + APath);
  std::vector<char> bytes(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  if (!f.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw std::runtime_error("cannot read " + APath);
  return bytes;
}

void WriteBytes(const std::string &APath, const std::vector<char> &ABytes) {
  std::ofstream(APath, std::ios::binary).write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
}

void PutLE32(std::vector<char> &ABytes, size_t AAt, uint32_t AValue) {
  for (int i = 0; i < 4; ++i)
    ABytes.at(AAt + static_cast<size_t>(i)) = static_cast<char>(AValue >> (8 * i) & 0xFF);
}

size_t FindBytes(const std::vector<char> &ABytes, const std::string &AWhat, size_t AFrom) {
  if (AFrom > ABytes.size())
    throw std::runtime_error(AWhat + " not found");
  const auto it = std::search(ABytes.begin() + static_cast<std::ptrdiff_t>(AFrom), ABytes.end(), AWhat.begin(), AWhat.end());
  if (it == ABytes.end())
    throw std::runtime_error(AWhat + " not found");
  return static_cast<size_t>(it - ABytes.begin());
}

namespace {

void Check(int ARet, const char *AWhat) {
  if (ARet < 0)
    throw std::runtime_error(std::string(AWhat) + ": " + AVErrorText(ARet));
}

} // namespace

void Remux(const std::string &AIn, const std::string &AOut, const std::function<void(AVPacket *, AVStream *)> &AChange,
           const std::string &AFilter, const std::vector<std::pair<std::string, std::string>> &AFilterOptions) {
  AVFormatContext *ic = nullptr, *oc = nullptr;
  AVBSFContext *bsf = nullptr;
  AVPacket *pkt = AV.av_packet_alloc();
  int video = -1;
  try {
    Check(AV.avformat_open_input(&ic, AIn.c_str(), nullptr, nullptr), "open");
    Check(AV.avformat_find_stream_info(ic, nullptr), "stream info");
    Check(AV.avformat_alloc_output_context2(&oc, nullptr, nullptr, AOut.c_str()), "output");
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      AVStream *st = AV.avformat_new_stream(oc, nullptr);
      Check(AV.avcodec_parameters_copy(st->codecpar, ic->streams[i]->codecpar), "parameters");
      st->codecpar->codec_tag = 0;
      st->time_base = ic->streams[i]->time_base;
      if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        video = static_cast<int>(i);
    }
    if (!AFilter.empty()) {
      const AVBitStreamFilter *filter = AV.av_bsf_get_by_name(AFilter.c_str());
      if (!filter)
        throw std::runtime_error("no bitstream filter " + AFilter);
      Check(AV.av_bsf_alloc(filter, &bsf), "filter");
      for (const auto &[key, value] : AFilterOptions)
        Check(AV.av_opt_set(bsf, key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN), "filter option");
      Check(AV.avcodec_parameters_copy(bsf->par_in, ic->streams[video]->codecpar), "filter parameters");
      bsf->time_base_in = ic->streams[video]->time_base;
      Check(AV.av_bsf_init(bsf), "filter init");
    }
    Check(AV.avio_open(&oc->pb, AOut.c_str(), AVIO_FLAG_WRITE), "create");
    Check(AV.avformat_write_header(oc, nullptr), "header");
    const auto write = [&](AVPacket *APkt) {
      AVStream *st = oc->streams[APkt->stream_index];
      AV.av_packet_rescale_ts(APkt, ic->streams[APkt->stream_index]->time_base, st->time_base);
      AChange(APkt, st);
      AV.av_write_frame(oc, APkt);
    };
    while (AV.av_read_frame(ic, pkt) >= 0) {
      if (bsf && pkt->stream_index == video) {
        Check(AV.av_bsf_send_packet(bsf, pkt), "filter send");
        while (AV.av_bsf_receive_packet(bsf, pkt) == 0)
          write(pkt);
      } else {
        write(pkt);
      }
      AV.av_packet_unref(pkt);
    }
    Check(AV.av_write_trailer(oc), "trailer");
  } catch (...) {
    AV.av_bsf_free(&bsf);
    AV.av_packet_free(&pkt);
    if (oc)
      AV.avio_closep(&oc->pb);
    AV.avformat_free_context(oc);
    AV.avformat_close_input(&ic);
    throw;
  }
  AV.av_bsf_free(&bsf);
  AV.av_packet_free(&pkt);
  AV.avio_closep(&oc->pb);
  AV.avformat_free_context(oc);
  AV.avformat_close_input(&ic);
}

TPacketSource::TPacketSource(const std::string &AIn) {
  AVFormatContext *ic = nullptr;
  AVPacket *pkt = AV.av_packet_alloc();
  try {
    Check(AV.avformat_open_input(&ic, AIn.c_str(), nullptr, nullptr), "open");
    Check(AV.avformat_find_stream_info(ic, nullptr), "stream info");
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      FParameters.push_back(AV.avcodec_parameters_alloc());
      Check(AV.avcodec_parameters_copy(FParameters.back(), ic->streams[i]->codecpar), "parameters");
      FTimeBases.push_back(ic->streams[i]->time_base);
    }
    while (AV.av_read_frame(ic, pkt) >= 0) {
      FPackets.push_back(pkt);
      pkt = AV.av_packet_alloc();
    }
  } catch (...) {
    AV.av_packet_free(&pkt);
    AV.avformat_close_input(&ic);
    Release();
    throw;
  }
  AV.av_packet_free(&pkt);
  AV.avformat_close_input(&ic);
}

TPacketSource::~TPacketSource() { Release(); }

void TPacketSource::Release() {
  for (AVPacket *&p : FPackets)
    AV.av_packet_free(&p);
  for (AVCodecParameters *&p : FParameters)
    AV.avcodec_parameters_free(&p);
  FPackets.clear();
  FParameters.clear();
}

void TPacketSource::Remux(const std::string &AOut,
                          const std::function<void(AVPacket *, AVStream *)> &AChange) const {
  AVFormatContext *oc = nullptr;
  AVPacket *pkt = AV.av_packet_alloc();
  try {
    Check(AV.avformat_alloc_output_context2(&oc, nullptr, nullptr, AOut.c_str()), "output");
    for (size_t i = 0; i < FParameters.size(); ++i) {
      AVStream *st = AV.avformat_new_stream(oc, nullptr);
      Check(AV.avcodec_parameters_copy(st->codecpar, FParameters[i]), "parameters");
      st->codecpar->codec_tag = 0;
      st->time_base = FTimeBases[i];
    }
    Check(AV.avio_open(&oc->pb, AOut.c_str(), AVIO_FLAG_WRITE), "create");
    Check(AV.avformat_write_header(oc, nullptr), "header");
    for (const AVPacket *kept : FPackets) {
      Check(AV.av_packet_ref(pkt, kept), "packet");
      AVStream *st = oc->streams[pkt->stream_index];
      AV.av_packet_rescale_ts(pkt, FTimeBases[static_cast<size_t>(pkt->stream_index)], st->time_base);
      AChange(pkt, st);
      AV.av_write_frame(oc, pkt);
      AV.av_packet_unref(pkt);
    }
    Check(AV.av_write_trailer(oc), "trailer");
  } catch (...) {
    AV.av_packet_free(&pkt);
    if (oc)
      AV.avio_closep(&oc->pb);
    AV.avformat_free_context(oc);
    throw;
  }
  AV.av_packet_free(&pkt);
  AV.avio_closep(&oc->pb);
  AV.avformat_free_context(oc);
}