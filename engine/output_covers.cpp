// Covers in Matroska: its muxer writes a cover only as an attachment (an
// attachment stream whose extradata is the picture, with a file name and a
// MIME type); an attached-picture stream would come out as a video track of
// one picture. The first input's covers are chosen before the plan marks
// every unused input stream as discarded, and made once the plan is built,
// so the plan never sees them: they carry no packets.
#include "engine/custom_ffmpeg.h"
#include "engine/source_traits.h"

#include <cstring>

void TCustomFFmpeg::ChooseCoverAttachments() {
  FCoverAttachments.clear();
  if (!Fkeep_covers || Fnb_stream_maps > 0 || Fnb_input_files == 0 || FJoinMode)
    return;
  const AVFormatContext *ic = Finput_files[0];
  for (unsigned s = 0; s < ic->nb_streams; ++s) {
    const AVStream *st = ic->streams[s];
    const AVCodecID id = st->codecpar->codec_id;
    // A cover the user turned off (no video from this input) stays out.
    if (IsAttachedPicture(st) && st->discard != AVDISCARD_ALL && st->attached_pic.size > 0 &&
        (id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PNG))
      FCoverAttachments.push_back(st);
  }
}

void TCustomFFmpeg::AttachCovers() {
  if (FCoverAttachments.empty())
    return;
  const int32_t outputs = FJoinMode ? std::min<int32_t>(Fnb_output_files, 1) : Fnb_output_files;
  for (int32_t o = 0; o < outputs; ++o) {
    AVFormatContext *oc = Foutput_files[static_cast<size_t>(o)];
    if (!KeepsCoversAsAttachments(oc->oformat))
      continue;
    int number = 0;
    for (const AVStream *cover : FCoverAttachments) {
      if (oc->nb_streams >= static_cast<unsigned>(MAX_STREAMS))
        break;
      const bool png = cover->codecpar->codec_id == AV_CODEC_ID_PNG;
      const AVPacket &picture = cover->attached_pic;
      AVStream *st = AV.avformat_new_stream(oc, nullptr);
      if (!st)
        throw FFmpegException("Could not alloc stream");
      AVCodecParameters *par = st->codecpar;
      par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
      par->codec_id = cover->codecpar->codec_id;
      par->extradata = static_cast<uint8_t *>(
          AV.av_mallocz(static_cast<size_t>(picture.size) + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!par->extradata)
        throw FFmpegException("av_mallocz fail");
      std::memcpy(par->extradata, picture.data, static_cast<size_t>(picture.size));
      par->extradata_size = picture.size;
      // Players look for "cover.jpg" / "cover.png" (the front cover); a name
      // the source gave its attachment is kept.
      ++number;
      const AVDictionaryEntry *name = AV.av_dict_get(cover->metadata, "filename", nullptr, 0);
      const std::string fallback =
          (number == 1 ? std::string("cover") : "cover_" + std::to_string(number)) + (png ? ".png" : ".jpg");
      AV.av_dict_set(&st->metadata, "filename", name ? name->value : fallback.c_str(), 0);
      AV.av_dict_set(&st->metadata, "mimetype", png ? "image/png" : "image/jpeg", 0);
      // ID3's picture kind ("Cover (front)") becomes the attachment's description.
      if (const AVDictionaryEntry *kind = AV.av_dict_get(cover->metadata, "comment", nullptr, 0))
        AV.av_dict_set(&st->metadata, "title", kind->value, AV_DICT_DONT_OVERWRITE);
      if (const AVDictionaryEntry *title = AV.av_dict_get(cover->metadata, "title", nullptr, 0))
        AV.av_dict_set(&st->metadata, "title", title->value, 0);
    }
  }
  // The input streams are not needed past the headers (nor valid past the run).
  FCoverAttachments.clear();
}
