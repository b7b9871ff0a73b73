/*
 * Turns a media library error code from a failed open into the text shown after the file name.
 * Codes in the table get a fixed text, and several codes share one text. Any other code gets a
 * generic "Error number N occurred", with the system's own words for it added when the system has
 * them.
 */
#include "media/error_text.h"

#include "media/ffmpeg_loader.h"
#include "platform/convert.h"

#include <cerrno>
#include <cstring>

std::string OpenErrorText(int ACode) {
  const struct {
    int Code;
    const char *Text;
  } texts[] = {
      {-2, "No such file or directory"},
      {-5, "I/O error"},
      {-12, "Not enough memory"},
      {-22, "Invalid data found when processing input"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {-32, "End of file"},
      {AVERROR_EOF, "End of file"},
      {-33, "Number syntax expected in filename"},
      {-42, "Unknown format"},
      {AVERROR(EILSEQ), "Unknown format"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {-10043, "Unsupported network protocol"},
      {AVERROR(EPROTONOSUPPORT), "Unsupported network protocol"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {-1163346256, "Not yet implemented in FFmpeg"},
  };
  // Linear scan; the first entry whose code matches wins.
  for (const auto &t : texts)
    if (t.Code == ACode)
      return t.Text;
  // The system's own words for its error numbers, so "-24" tells the user
  // that too many files are open.
  std::string text = Format("Error number %d occurred", ACode);
  // Only -1 to -4095 are read as a negated system error number, so -24 asks strerror_r for 24;
  // zero and positive codes never get parentheses.
  if (ACode < 0 && ACode > -4096) {
    char words[256] = "";
    // This strerror_r returns a pointer that may point at its own text rather than at words, so
    // the result is read through said.
    const char *said = strerror_r(-ACode, words, sizeof words);
    // Empty answers and the system's "Unknown error ..." replies add nothing, so those codes keep
    // the bare generic text.
    if (said && *said && std::strncmp(said, "Unknown error", 13) != 0)
      text += Format(" (%s)", said);
  }
  return text;
}
