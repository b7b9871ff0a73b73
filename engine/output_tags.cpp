// The tags an output takes from its input, and the names of the opened files.
#include "engine/custom_ffmpeg.h"

#include "media/wide_file.h"

namespace {

// The tags a music library shows, by their generic name, with the other
// names demuxers leave them under (Vorbis comments keep their own names
// when a demuxer does not convert them).
struct TTagNames {
  const char *Generic;
  const char *Others[3];
};
constexpr TTagNames kTags[] = {
    {"title", {}},
    {"artist", {"author"}},
    {"album", {}},
    {"album_artist", {"albumartist", "album artist"}},
    {"track", {"tracknumber"}},
    {"disc", {"discnumber"}},
    {"date", {"year"}},
    {"genre", {}},
    {"comment", {"description"}},
    {"composer", {}},
};

// The first value AMetadata holds for the tag (names compared without case).
const char *TagValue(const AVDictionary *AMetadata, const TTagNames &ATag) {
  if (!AMetadata)
    return nullptr;
  if (const AVDictionaryEntry *e = AV.av_dict_get(AMetadata, ATag.Generic, nullptr, 0))
    return e->value;
  for (const char *other : ATag.Others)
    if (other)
      if (const AVDictionaryEntry *e = AV.av_dict_get(AMetadata, other, nullptr, 0))
        return e->value;
  return nullptr;
}

bool HasAnyTag(const AVDictionary *AMetadata) {
  for (const TTagNames &tag : kTags)
    if (TagValue(AMetadata, tag))
      return true;
  return false;
}

} // namespace

std::string TCustomFFmpeg::InputFileName(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Fnb_input_files || !Finput_files[static_cast<size_t>(AIndex)])
    return {};
  const char *url = Finput_files[static_cast<size_t>(AIndex)]->url;
  return url ? URLToWideFileName(url) : std::string();
}

std::string TCustomFFmpeg::OutputFileName(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Fnb_output_files || !Foutput_files[static_cast<size_t>(AIndex)])
    return {};
  const char *url = Foutput_files[static_cast<size_t>(AIndex)]->url;
  return url ? URLToWideFileName(url) : std::string();
}

void TCustomFFmpeg::CopyInputTags() {
  if (!Fkeep_tags || Fnb_input_files < 1)
    return;
  const AVFormatContext *ic = Finput_files[0];
  const AVDictionary *source = ic->metadata;
  if (!HasAnyTag(source))
    for (unsigned s = 0; s < ic->nb_streams; ++s)
      if (ic->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        source = ic->streams[s]->metadata;
        break;
      }
  if (!HasAnyTag(source))
    return;
  // Join entries share one file: it is tagged once.
  const int32_t outputs = FJoinMode ? std::min<int32_t>(Fnb_output_files, 1) : Fnb_output_files;
  for (int32_t o = 0; o < outputs; ++o) {
    bool mapped = false;
    for (int32_t m = 0; m < Fnb_meta_data_maps; ++m)
      mapped = mapped || Fmeta_data_maps[static_cast<size_t>(m)].out_file == o;
    if (mapped)
      continue;
    // The muxers write the generic names under their own format's keys.
    AVFormatContext *oc = Foutput_files[static_cast<size_t>(o)];
    for (const TTagNames &tag : kTags)
      if (const char *value = TagValue(source, tag))
        AV.av_dict_set(&oc->metadata, tag.Generic, value, AV_DICT_DONT_OVERWRITE);
  }
}
