#include "frontend/failure_reason.h"

#include <initializer_list>

namespace {

struct TCause {
  std::initializer_list<const char *> Marks; // parts of the messages that name the cause
  TFailureReason Reason;
};

const TCause kCauses[] = {
    // Before the file-system causes: a subtitle file that is not there is
    // not the input that is missing.
    {{"the subtitle file", "holds no subtitles", "has no subtitle stream", "can be neither drawn nor overlaid",
      "Cannot draw the subtitles", "the subtitles of"},
     {"The subtitles chosen to be burned into the picture cannot be read.", "选择烧录进画面的字幕无法读取。"}},
    {{"does not contain any stream", "Could not find input stream matching"},
     {"The file holds no stream this format can take (no sound for a sound format, neither picture nor sound for "
      "a video format).",
      "该文件中没有这种输出格式可以使用的音频或视频。"}},
    {{"is the same file as the input", "is the output file of another task"},
     {"The output would be written over an input file, so the input was left as it is.",
      "输出文件与输入文件是同一个文件，为保护输入文件，没有进行转换。"}},
    {{"Error while opening encoder", "Error while opening codec", "Encoder (codec id"},
     {"The format's encoder does not accept this file's sound or picture settings.",
      "该格式的编码器不接受这个文件的音频或视频参数。"}},
    {{"Could not write header"},
     {"The output format cannot hold the streams of this file as they are.",
      "该输出格式无法容纳这个文件的音频或视频流。"}},
    {{"Decoder (codec id", "Error while opening decoder"},
     {"The file uses a codec this program cannot read.", "该文件使用了本程序无法读取的编码。"}},
    {{"Invalid data found", "could not find codec parameters", "Unknown format", "End of file"},
     {"The file is damaged or is not a sound or video file.", "该文件已损坏，或者不是音频或视频文件。"}},
    {{"No such file or directory"}, {"The file is not there (any more).", "该文件不存在。"}},
    {{"Permission denied"},
     {"The file or the output folder may not be read or written.", "没有读取该文件或写入输出文件夹的权限。"}},
    {{"No space left"}, {"The disk of the output folder is full.", "输出文件夹所在的磁盘已满。"}},
    {{"File too large"},
     {"The output grew larger than the disk or file system allows.", "输出文件超出了磁盘或文件系统允许的大小。"}},
    {{"Unable to find a suitable output format"},
     {"The output name has no extension of a known format.", "输出文件名的扩展名不是已知的格式。"}},
};

} // namespace

TFailureReason FailureReasonOf(const std::string &AMessage) {
  for (const TCause &cause : kCauses)
    for (const char *mark : cause.Marks)
      if (AMessage.find(mark) != std::string::npos)
        return cause.Reason;
  return {"The file could not be converted.", "该文件无法转换。"};
}

std::string ExplainedFailure(const std::string &AMessage) {
  const std::string sentence = FailureReasonOf(AMessage).English;
  return AMessage.empty() ? sentence : sentence + " (" + AMessage + ")";
}
