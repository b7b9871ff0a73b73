/*
 * Maps UTF-8 file names to names the media libraries can open, then opens them. A name that the
 * locale's code set carries unchanged is passed in that code set. Any other name gets the
 * "unicode:utf8:" prefix and is opened through a file descriptor behind an AVIOContext. OpenWideIO
 * records each such context in Streams, so CloseWideIO can tell them from contexts the library
 * opened. OpenAnyInput attaches that stream as custom I/O, and CloseInputFormat releases the input
 * and then the stream. Raw mu-law and A-law inputs get a sample_rate option unless the caller gave
 * one.
 */
#include "media/wide_file.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Converts between code sets; false when a character cannot be expressed.
bool Recode(const std::string &AText, const char *AFrom, const char *ATo, std::string &AOut) {
  iconv_t cd = iconv_open(ATo, AFrom);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  // Room for 4 output bytes per input byte plus 16. A single iconv call is made, so running out of
  // room counts as failure.
  std::string out(AText.size() * 4 + 16, '\0');
  char *in = const_cast<char *>(AText.data());
  size_t inLeft = AText.size();
  char *o = out.data();
  size_t outLeft = out.size();
  const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // A result of -1 covers unconvertible and truncated input. The inLeft check rejects any input
  // that was not consumed.
  if (r == static_cast<size_t>(-1) || inLeft != 0)
    return false;
  out.resize(out.size() - outLeft);
  AOut = std::move(out);
  return true;
}

const char *LocaleCodeSet() { return nl_langinfo(CODESET); }

bool IsProtocolAddress(const std::string &AName) {
  static const char *const protocols[] = {"unicode", "stream", "gopher", "http", "pipe", "rtp", "tcp", "udp"};
  // Only the text before the first colon is compared, exactly and case-sensitively; a name without
  // a colon is a file.
  const size_t colon = AName.find(':');
  if (colon == std::string::npos)
    return false;
  const std::string head = AName.substr(0, colon);
  for (const char *p : protocols)
    if (head == p)
      return true;
  return false;
}

// Our byte stream: a file descriptor behind a custom I/O context.
struct TWideStream {
  int Fd = -1;
};

std::mutex StreamsLock;           // guards Streams
std::set<AVIOContext *> Streams;  // contexts made by OpenWideIO's own stream

int ReadPacket(void *AOpaque, uint8_t *ABuf, int ASize) {
  const ssize_t n = ::read(static_cast<TWideStream *>(AOpaque)->Fd, ABuf, static_cast<size_t>(ASize));
  // Read errors pass the system's error number up as a negative library code.
  if (n < 0)
    return AVERROR(errno);
  // A read of 0 bytes is reported as AVERROR_EOF, not as 0.
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

// The library takes any non-negative result as "all written", so a short
// write (a disk filling up, a file-size limit) is carried on until the rest
// is written or the system refuses with a reason.
int WritePacket(void *AOpaque, uint8_t *ABuf, int ASize) {
  const int fd = static_cast<TWideStream *>(AOpaque)->Fd;
  size_t done = 0;
  while (done < static_cast<size_t>(ASize)) {
    const ssize_t n = ::write(fd, ABuf + done, static_cast<size_t>(ASize) - done);
    // An interrupted write is retried without counting as progress.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return AVERROR(errno);
    // A write that accepts nothing would otherwise loop forever.
    if (n == 0)
      return AVERROR(EIO);
    done += static_cast<size_t>(n);
  }
  return ASize;
}

int64_t Seek(void *AOpaque, int64_t APos, int AWhence) {
  const int fd = static_cast<TWideStream *>(AOpaque)->Fd;
  // AVSEEK_SIZE asks only for the size; it is answered from fstat without moving the file
  // position.
  if (AWhence & AVSEEK_SIZE) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  // The AVSEEK_FORCE bit is masked off, so lseek receives only SEEK_SET, SEEK_CUR or SEEK_END.
  const off_t r = ::lseek(fd, static_cast<off_t>(APos), AWhence & ~AVSEEK_FORCE);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

} // namespace

std::string WideFileNameToURL(const std::string &AFileName) {
  if (IsProtocolAddress(AFileName))
    return AFileName;
  std::string narrow, back;
  // The round trip catches conversions that quietly substitute characters. For example, a name
  // with a Cyrillic letter under a Latin-1 locale fails the first Recode and gets the prefix.
  if (Recode(AFileName, "UTF-8", LocaleCodeSet(), narrow) && Recode(narrow, LocaleCodeSet(), "UTF-8", back) &&
      back == AFileName)
    return narrow;
  return kUnicodeURLPrefix + AFileName;
}

std::string URLToWideFileName(const std::string &AURL) {
  const std::string prefix = kUnicodeURLPrefix;
  if (AURL.compare(0, prefix.size(), prefix) == 0)
    return AURL.substr(prefix.size());
  std::string wide;
  // A name that the locale cannot convert is returned as it came.
  return Recode(AURL, LocaleCodeSet(), "UTF-8", wide) ? wide : AURL;
}

int OpenWideIO(AVIOContext **APB, const std::string &AURL, int AFlags) {
  *APB = nullptr;
  // Only "unicode:" is tested here. The path is whatever follows the second colon, so
  // "unicode:utf8:/a/b.wav" opens "/a/b.wav".
  if (AURL.compare(0, 8, "unicode:") != 0)
    return AV.avio_open(APB, AURL.c_str(), AFlags);
  // Everything up to and including the second ":" is the prefix.
  const size_t first = AURL.find(':');
  const size_t second = AURL.find(':', first + 1);
  const std::string path = second == std::string::npos ? std::string() : AURL.substr(second + 1);
  int mode = O_RDONLY;
  // READ_WRITE is both the READ and the WRITE bit, so it must be tested before WRITE alone.
  if ((AFlags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
    mode = O_RDWR | O_CREAT | O_TRUNC;
  else if (AFlags & AVIO_FLAG_WRITE)
    mode = O_WRONLY | O_CREAT | O_TRUNC;
  const int fd = path.empty() ? -1 : ::open(path.c_str(), mode | O_CLOEXEC, 0666);
  if (fd < 0)
    return path.empty() ? AVERROR(ENOENT) : AVERROR(errno); // the reason the file protocol would give
  constexpr int kBufferSize = 64 * 1024;
  // The I/O buffer comes from av_malloc because the library manages it through the context.
  auto *buffer = static_cast<unsigned char *>(AV.av_malloc(kBufferSize));
  auto *stream = new TWideStream{fd};
  AVIOContext *pb = buffer ? AV.avio_alloc_context(buffer, kBufferSize, (AFlags & AVIO_FLAG_WRITE) ? 1 : 0, stream,
                                                   ReadPacket, WritePacket, Seek)
                           : nullptr;
  // Undoes whatever was made, whether the buffer allocation failed or the context allocation
  // failed.
  if (!pb) {
    AV.av_free(buffer);
    ::close(fd);
    delete stream;
    return AVERROR(ENOMEM);
  }
  {
    // Registered under the lock, so any thread closing the context can tell that it is one of
    // ours.
    std::lock_guard<std::mutex> g(StreamsLock);
    Streams.insert(pb);
  }
  *APB = pb;
  return 0;
}

void CloseWideIO(AVIOContext **APB) {
  if (!*APB)
    return;
  bool ours;
  {
    std::lock_guard<std::mutex> g(StreamsLock);
    // The erase doubles as the test. A context that was never registered is closed by the library
    // instead.
    ours = Streams.erase(*APB) > 0;
  }
  if (!ours) {
    AV.avio_closep(APB);
    return;
  }
  AVIOContext *pb = *APB;
  // Buffered output must reach the descriptor before it is closed.
  AV.avio_flush(pb);
  auto *stream = static_cast<TWideStream *>(pb->opaque);
  ::close(stream->Fd);
  delete stream;
  // The buffer is taken from the context, since the library may have replaced the one it was
  // given.
  AV.av_freep(&pb->buffer);
  AV.avio_context_free(APB);
}

namespace {

// Raw µ-law and A-law files carry no rate; they are telephone recordings
// (8 kHz mono), which the demuxers' music default would play 5.5 times fast.
constexpr int kTelephoneSampleRate = 8000;

bool IsTelephoneLawInput(const AVInputFormat *AFormat, const std::string &AURL) {
  if (AFormat)
    return std::strcmp(AFormat->name, "mulaw") == 0 || std::strcmp(AFormat->name, "alaw") == 0;
  // Found by their extensions only: these demuxers have no probe.
  const size_t dot = AURL.rfind('.');
  // The dot must lie in the last path component, so "/a.ul/b" is not matched.
  if (dot == std::string::npos || AURL.find('/', dot) != std::string::npos)
    return false;
  std::string ext = AURL.substr(dot + 1);
  for (char &c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "ul" || ext == "al";
}

int OpenAnyInput(AVFormatContext **AIC, const std::string &AURL, const AVInputFormat *AFormat,
                 AVDictionary **AOptions);

} // namespace

int OpenInputFormat(AVFormatContext **AIC, const std::string &AURL, const AVInputFormat *AFormat,
                    AVDictionary **AOptions) {
  // A sample_rate given by the caller wins over the telephone default.
  if (!IsTelephoneLawInput(AFormat, AURL) ||
      (AOptions && AV.av_dict_get(*AOptions, "sample_rate", nullptr, 0)))
    return OpenAnyInput(AIC, AURL, AFormat, AOptions);
  AVDictionary *own = nullptr;
  // The option goes into the caller's dictionary when there is one, so the caller sees it
  // afterwards. Otherwise a local dictionary is used and freed after the open.
  AVDictionary **options = AOptions ? AOptions : &own;
  AV.av_dict_set_int(options, "sample_rate", kTelephoneSampleRate, 0);
  const int ret = OpenAnyInput(AIC, AURL, AFormat, options);
  AV.av_dict_free(&own);
  return ret;
}

namespace {

int OpenAnyInput(AVFormatContext **AIC, const std::string &AURL, const AVInputFormat *AFormat,
                 AVDictionary **AOptions) {
  if (AURL.compare(0, 8, "unicode:") != 0)
    return AV.avformat_open_input(AIC, AURL.c_str(), AFormat, AOptions);
  AVIOContext *pb = nullptr;
  const int ret = OpenWideIO(&pb, AURL, AVIO_FLAG_READ);
  // On failure a context the caller passed in is freed too, so *AIC ends null as promised.
  if (ret < 0) {
    if (*AIC)
      AV.avformat_free_context(*AIC);
    *AIC = nullptr;
    return ret;
  }
  if (!*AIC)
    *AIC = AV.avformat_alloc_context();
  (*AIC)->pb = pb;
  (*AIC)->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int r = AV.avformat_open_input(AIC, AURL.c_str(), AFormat, AOptions);
  if (r < 0)
    CloseWideIO(&pb); // the library freed the context but leaves custom I/O to us
  return r;
}

} // namespace

void CloseInputFormat(AVFormatContext **AIC) {
  if (!*AIC)
    return;
  // pb is taken first, because closing the input frees the context that holds it.
  AVIOContext *pb = ((*AIC)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*AIC)->pb : nullptr;
  AV.avformat_close_input(AIC);
  CloseWideIO(&pb);
}
