#include "tests/app/stream_facts.h"

#include "app/cli_convert.h"
#include "tests/app/media_facts.h"
#include "frontend/job_file_adder.h"
#include "jobs/job_manager.h"
#include "media/ffmpeg_loader.h"
#include "playback/av_probe.h"

#include <algorithm>
#include <filesystem>

namespace {

std::string ProfileName(const AVCodecParameters *APar) {
  const AVCodecDescriptor *desc = AV.avcodec_descriptor_get(APar->codec_id);
  if (desc && desc->profiles)
    for (const AVProfile *p = desc->profiles; p->profile != FF_PROFILE_UNKNOWN; ++p)
      if (p->profile == APar->profile)
        return p->name;
  return "";
}

} // namespace

TStreamFacts StreamFactsOf(const std::string &AFile) {
  TStreamFacts facts;
  TAVProbe probe;
  facts.Loaded = probe.LoadFile(AFile);
  if (!facts.Loaded) {
    facts.Error = probe.LastErrMsg();
    return facts;
  }
  const AVFormatContext *ic = probe.FileHandle();
  if (probe.VideoStreamCount() > 0) {
    const AVStream *st = ic->streams[probe.FirstVideoStreamIndex()];
    const AVCodecParameters *par = st->codecpar;
    facts.VideoCodec = AV.avcodec_get_name(par->codec_id);
    facts.VideoProfile = ProfileName(par);
    facts.Level = par->level;
    facts.Width = par->width;
    facts.Height = par->height;
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
      facts.FrameRate = static_cast<double>(rate.num) / rate.den;
    facts.VideoBitRate = par->bit_rate > 0 ? par->bit_rate : -1;
  }
  if (probe.AudioStreamCount() > 0) {
    const AVCodecParameters *par = ic->streams[probe.FirstAudioStreamIndex()]->codecpar;
    facts.AudioCodec = AV.avcodec_get_name(par->codec_id);
    facts.AudioProfile = ProfileName(par);
    facts.SampleRate = par->sample_rate;
    facts.Channels = par->ch_layout.nb_channels;
    facts.AudioBitRate = par->bit_rate > 0 ? par->bit_rate : -1;
  }
  return facts;
}

TConversion ConvertInto(int32_t AKey, const std::array<std::string, PresetKindCount> &APresets,
                        const std::string &AInput, const std::string &AFolder) {
  std::filesystem::create_directories(AFolder);
  TJobManager vantro;
  TJobFileAdder adder(vantro, DefaultLibraryPath());
  TConversion result;
  if (!adder.LoadLibraries(result.Message))
    return result;
  TBatchRequest request;
  request.FormatKey = AKey;
  request.Presets = APresets;
  request.OutputFolder = AFolder;
  request.Overwrite = true;
  request.Inputs = {AInput};
  TQuietReport quiet;
  const std::vector<TBatchFile> files = ConvertBatch(vantro, adder, request, quiet);
  if (files.size() != 1) {
    result.Message = "the batch gave " + std::to_string(files.size()) + " results";
    return result;
  }
  result.Converted = files[0].Verdict == fvConverted;
  result.Output = files[0].Output;
  result.Message = files[0].Message;
  return result;
}

TPictureShape PictureShapeOf(const std::string &AFile) {
  TPictureShape shape;
  AVFormatContext *ic = nullptr;
  if (AV.avformat_open_input(&ic, AFile.c_str(), nullptr, nullptr) < 0)
    return shape;
  AV.avformat_find_stream_info(ic, nullptr);
  const int index = AV.av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext *dec = nullptr;
  if (index >= 0) {
    const AVCodec *codec = AV.avcodec_find_decoder(ic->streams[index]->codecpar->codec_id);
    dec = codec ? AV.avcodec_alloc_context3(codec) : nullptr;
    if (dec) {
      AV.avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
      if (AV.avcodec_open2(dec, codec, nullptr) < 0)
        AV.avcodec_free_context(&dec);
    }
  }
  AVPacket *pkt = AV.av_packet_alloc();
  AVFrame *frame = AV.av_frame_alloc();
  // The tenth picture: past the first group's start, where an encoder's
  // first pictures may still settle.
  int pictures = 0;
  const auto measure = [&] {
    while (!shape.Decoded && AV.avcodec_receive_frame(dec, frame) == 0) {
      if (++pictures == 10 && frame->format == AV_PIX_FMT_YUV420P) {
        shape.Decoded = true;
        shape.Width = frame->width;
        shape.Height = frame->height;
        const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                                  : ic->streams[index]->sample_aspect_ratio;
        shape.Sar = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 0;
        int left = frame->width, right = -1, top = frame->height, bottom = -1;
        for (int y = 0; y < frame->height; ++y)
          for (int x = 0; x < frame->width; ++x)
            if (frame->data[0][y * frame->linesize[0] + x] > 128) {
              left = std::min(left, x);
              right = std::max(right, x);
              top = std::min(top, y);
              bottom = std::max(bottom, y);
            }
        shape.ContentWidth = right >= left ? right - left + 1 : 0;
        shape.ContentHeight = bottom >= top ? bottom - top + 1 : 0;
      }
      AV.av_frame_unref(frame);
    }
  };
  while (dec && !shape.Decoded && AV.av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == index && AV.avcodec_send_packet(dec, pkt) >= 0)
      measure();
    AV.av_packet_unref(pkt);
  }
  if (dec) {
    AV.avcodec_send_packet(dec, nullptr);
    measure();
    AV.avcodec_free_context(&dec);
  }
  AV.av_frame_free(&frame);
  AV.av_packet_free(&pkt);
  AV.avformat_close_input(&ic);
  return shape;
}
