// Output files that are whole or absent: a plain file is written under its
// temporary name and renamed to its own when FreeSession finds it complete,
// so a process killed at any moment leaves nothing broken under that name.
#include "engine/custom_ffmpeg.h"

#include "media/error_text.h"
#include "media/wide_file.h"
#include "platform/temp_outputs.h"

#include <cstring>
#include <filesystem>

namespace {

// A name the file protocol writes: not another protocol, not a device or a
// pipe that happens to have a name in a folder.
bool WrittenAsPlainFile(const std::string &AURL, const std::string &AFinal) {
  if (AURL.rfind(kUnicodeURLPrefix, 0) != 0) {
    const char *protocol = AV.avio_find_protocol_name(AURL.c_str());
    if (!protocol || std::strcmp(protocol, "file") != 0 || AURL.rfind("file:", 0) == 0)
      return false;
  }
  std::error_code ec;
  return !std::filesystem::exists(AFinal, ec) || std::filesystem::is_regular_file(AFinal, ec);
}

} // namespace

int TCustomFFmpeg::OpenOutputStream(AVFormatContext *AContext, const std::string &AURL) {
  const std::string final = URLToWideFileName(AURL);
  if (!WrittenAsPlainFile(AURL, final))
    return OpenWideIO(&AContext->pb, AURL, AVIO_FLAG_WRITE);
  const std::string temporary = TemporaryOutputName(final);
  // Noted (and on the disk) before the file exists: a kill right after
  // creating it still leaves it listed for the next start to remove.
  if (!NoteTemporaryOutput(temporary))
    FFLogger().LogFmt(this, llWarning, "Cannot note %s in the journal of temporaries: a kill would leave it",
                      temporary.c_str());
  // Made now, so that a folder refusing it is reported while the task is
  // built and the name counts as taken; opened again when the run starts,
  // so a task waiting for its turn holds no descriptor for its output.
  AVIOContext *made = nullptr;
  const int ret = OpenWideIO(&made, WideFileNameToURL(temporary), AVIO_FLAG_WRITE);
  if (ret < 0)
    return ret;
  CloseWideIO(&made);
  FOutputTemporaries[AContext] = temporary;
  return 0;
}

void TCustomFFmpeg::OpenWaitingOutputs() {
  for (const auto &[context, temporary] : FOutputTemporaries) {
    AVFormatContext *oc = const_cast<AVFormatContext *>(context);
    if (oc->pb)
      continue;
    const int ret = OpenWideIO(&oc->pb, WideFileNameToURL(temporary), AVIO_FLAG_WRITE);
    if (ret < 0)
      throw FFmpegException(URLToWideFileName(oc->url ? oc->url : "") + ": " + OpenErrorText(ret));
  }
}

std::string TCustomFFmpeg::TakeOutputTemporary(const AVFormatContext *AContext) {
  const auto it = FOutputTemporaries.find(AContext);
  if (it == FOutputTemporaries.end())
    return {};
  std::string temporary = std::move(it->second);
  FOutputTemporaries.erase(it);
  return temporary;
}

void TCustomFFmpeg::CommitOutputFile(const std::string &ATemporary, const std::string &AFinal) {
  std::error_code ec;
  std::filesystem::rename(ATemporary, AFinal, ec);
  if (!ec)
    return;
  // A folder of the final name, or one that went away: the result cannot be
  // placed, and a hidden leftover would only fill the disk.
  FFLogger().LogFmt(this, llError, "Cannot name the output %s: %s", AFinal.c_str(), ec.message().c_str());
  std::filesystem::remove(ATemporary, ec);
}
