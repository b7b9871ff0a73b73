#include "tests/app/stream_facts.h"

#include "app/cli_convert.h"
#include "frontend/job_file_adder.h"
#include "jobs/job_manager.h"
#include "media/ffmpeg_loader.h"
#include "playback/av_probe.h"

#include <filesystem>

namespace {

class TQuietReport : public IBatchReport {
public:
  void Refused(const TBatchFile &) override {}
  void Queued(int32_t, const TBatchFile &) override {}
  void Started(int32_t) override {}
  void Progress(int32_t, const TProgressInfo &) override {}
  void Ended(int32_t, const TBatchFile &) override {}
};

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
