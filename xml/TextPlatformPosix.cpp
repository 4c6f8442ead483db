// Portable backend of the XML library's platform interface: the C library's
// files and error texts, the library's own UTF-8 routines, iconv for other
// code pages.
#include <iconv.h>
#include <langinfo.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "EncodingNames.h"
#include "TextPlatform.h"
#include "Utf8Codec.h"

namespace zr::xml {

namespace {

// The iconv name of a Windows code page; empty for those handled elsewhere
// or unknown.
std::string IconvName(std::int32_t codePage) {
  // These cases go first because the last range below would catch some of them: 1361 would become
  // "CP1361" instead of "JOHAB".
  switch (codePage) {
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 54936: return "GB18030";
    case 10000: return "MACINTOSH";
    case 65000: return "UTF-7";
    case 20932: case 51932: return "EUC-JP";
    case 51936: return "EUC-CN";
    case 51949: return "EUC-KR";
    case 50220: case 50221: case 50222: return "ISO-2022-JP";
    case 50225: return "ISO-2022-KR";
    case 52936: return "HZ";
    case 1361: return "JOHAB";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    default: break;
  }
  // The suffix is the distance from 28590, so 28592 gives "ISO-8859-2". Parts 13 and 15 lie past
  // this range and are named in the switch.
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  // 1252 gives "CP1252". A number iconv doesn't know still gets a name here; iconv_open then
  // refuses it and the conversion returns 0.
  if (codePage > 0 && codePage < 20000) return "CP" + std::to_string(codePage);
  return {};
}

// Owns one conversion descriptor for the length of a call. Copying is deleted because two owners
// would close the same descriptor twice. The target encoding comes first, as in iconv_open.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as -1 cast to its handle type, not as null, so a null test would
  // miss it.
  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// Runs iconv over the whole input. Where the input cannot be converted,
// `onInvalid` says how many input bytes to skip and what to put in their
// place (already in the target encoding).
template <typename OnInvalid>
bool ConvertAll(iconv_t cd, const char* in, std::size_t inBytes, std::string& out, OnInvalid onInvalid) {
  char* input = const_cast<char*>(in);
  std::vector<char> block(4096);
  while (inBytes > 0) {
    char* output = block.data();
    std::size_t room = block.size();
    // iconv moves `input` and `output` forward and lowers `inBytes` and `room`, so each turn
    // resumes where the last one stopped. What it wrote before stopping is valid and is kept even
    // when it reports an error.
    const std::size_t r = iconv(cd, &input, &inBytes, &output, &room);
    out.append(block.data(), block.size() - room);
    if (r == static_cast<std::size_t>(-1)) {
      // Only the block was full: go round again with an empty one.
      if (errno == E2BIG) continue;
      // EILSEQ is a sequence that cannot be converted, EINVAL one cut off by the end of the input.
      // Both get a replacement; other errors end the conversion.
      if (errno != EILSEQ && errno != EINVAL) return false;
      std::string replacement;
      std::size_t skip = onInvalid(input, inBytes, replacement);
      // A skip of 0 would loop forever, and one beyond the input would wrap the unsigned count;
      // either drops the rest of the input.
      if (skip == 0 || skip > inBytes) skip = inBytes;
      out += replacement;
      input += skip;
      inBytes -= skip;
    }
  }
  char* output = block.data();
  std::size_t room = block.size();
  // A call without input writes what returns a stateful encoding such as ISO-2022-JP to its
  // initial state. Without it the text could end in a shifted state.
  iconv(cd, nullptr, nullptr, &output, &room);
  out.append(block.data(), block.size() - room);
  return true;
}

std::int32_t Resolve(std::int32_t codePage) { return codePage == 0 ? AnsiCodePage() : codePage; }

}  // namespace

std::int32_t AnsiCodePage() {
  // Without an ANSI code page of its own, the system's is the locale's
  // character set where the table knows it, else UTF-8.
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0') return kUtf8CodePage;
  XmlString name;
  for (const char* p = codeset; *p; ++p) name.push_back(static_cast<XmlChar>(static_cast<unsigned char>(*p)));
  const std::int32_t codePage = CodePageFromName(name);
  // Wide Unicode pages are turned down because both conversions below return 0 for them, which
  // would leave code page 0 unusable.
  return codePage > 0 && !IsWideUnicodeCodePage(codePage) ? codePage : kUtf8CodePage;
}

std::FILE* OpenFileByName(const XmlString& name, const char* mode) {
  // The name travels as UTF-8; one that holds NUL or an unpaired surrogate
  // names no file.
  if (name.empty() || name.find(u'\0') != XmlString::npos) {
    // errno is set by hand since no C library call has failed yet, and LastErrorCode reads it. A
    // NUL must be refused because fopen would stop at it and open a shorter name.
    errno = name.empty() ? ENOENT : EINVAL;
    return nullptr;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const XmlChar c = name[i];
    // A high surrogate with a low one behind it is stepped over as a pair. Any surrogate that
    // reaches the next branch is unpaired: D83D DE00 passes, DE00 alone is refused.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      errno = EILSEQ;
      return nullptr;
    }
  }
  const auto length = static_cast<std::int32_t>(name.size());
  // The first call, with a null target, measures; the second fills a string of exactly that size.
  std::string path(static_cast<std::size_t>(EncodeUtf8FromUtf16(name.data(), length, nullptr, 0)), '\0');
  EncodeUtf8FromUtf16(name.data(), length, path.data(), static_cast<std::int32_t>(path.size()));
  return std::fopen(path.c_str(), mode);
}

bool SeekFile(std::FILE* file, std::int64_t offset, int origin) {
  // Where off_t has 32 bits the cast below would cut off large offsets, so such a build stops
  // here.
  static_assert(sizeof(off_t) >= 8, "64-bit file offsets");
  return fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t TellFile(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

// Read it straight after the failure: later library calls may overwrite errno.
std::int32_t LastErrorCode() { return errno; }

XmlString ErrorMessage(std::int32_t code) {
  const char* text = std::strerror(code);
  if (text == nullptr) return {};
  const auto length = static_cast<std::int32_t>(std::strlen(text));
  XmlString message(static_cast<std::size_t>(DecodeUtf8ToUtf16(text, length, nullptr, 0)), u'\0');
  DecodeUtf8ToUtf16(text, length, message.data(), static_cast<std::int32_t>(message.size()));
  // Like a message that does not fit the platform's 100-unit buffer.
  if (message.size() >= 100) return {};
  return message;
}

std::int32_t WideToMultiByte(std::int32_t codePage, const XmlChar* source, std::int32_t length, char* target,
                             std::int32_t capacity, bool* loss) {
  if (loss) *loss = false;
  if (length <= 0) return 0;
  codePage = Resolve(codePage);
  if (codePage == kUtf8CodePage) return EncodeUtf8FromUtf16(source, length, target, capacity);
  const std::string name = IconvName(codePage);
  // The name test alone is not enough, since numbers below 20000 get a name whether or not they
  // are byte encodings: 1200 becomes "CP1200".
  if (name.empty() || IsWideUnicodeCodePage(codePage)) return 0;
  // Naming the byte order keeps iconv from looking for a byte order mark; the loop below writes
  // the low byte first on any host to match.
  Iconv cd(name, "UTF-16LE");
  if (!cd.ok()) return 0;
  std::string in;
  in.reserve(static_cast<std::size_t>(length) * 2);
  for (std::int32_t i = 0; i < length; ++i) {
    in.push_back(static_cast<char>(source[i] & 0xFF));
    in.push_back(static_cast<char>(source[i] >> 8));
  }
  std::string out;
  bool replaced = false;
  // The callback rebuilds the unit at the stopping point from its two bytes. A surrogate pair is
  // skipped as four bytes, so U+1F600 going to code page 1252 gives one "?" rather than two.
  const bool ok = ConvertAll(cd.get(), in.data(), in.size(), out, [&](const char* at, std::size_t left, std::string& with) {
    replaced = true;
    with = "?";
    const auto unit = static_cast<unsigned>(static_cast<unsigned char>(at[0]) | (static_cast<unsigned char>(at[1]) << 8));
    return (unit >= 0xD800 && unit <= 0xDBFF && left >= 4) ? std::size_t{4} : std::size_t{2};
  });
  if (!ok) return 0;
  if (loss) *loss = replaced;
  const auto produced = static_cast<std::int32_t>(out.size());
  if (target) {
    // A target that is too small gets nothing written, not a cut-off text. When measuring,
    // `capacity` is ignored.
    if (produced > capacity) return 0;
    std::memcpy(target, out.data(), out.size());
  }
  return produced;
}

std::int32_t MultiByteToWide(std::int32_t codePage, const char* source, std::int32_t length, XmlChar* target,
                             std::int32_t capacity) {
  if (length <= 0) return 0;
  codePage = Resolve(codePage);
  if (codePage == kUtf8CodePage) return DecodeUtf8ToUtf16(source, length, target, capacity);
  const std::string name = IconvName(codePage);
  if (name.empty() || IsWideUnicodeCodePage(codePage)) return 0;
  Iconv cd("UTF-16LE", name);
  if (!cd.ok()) return 0;
  std::string out;
  // Only one byte is skipped per failure, so conversion tries again at the very next byte and a
  // bad lead byte doesn't swallow a good character after it.
  const bool ok = ConvertAll(cd.get(), source, static_cast<std::size_t>(length), out,
                             [](const char*, std::size_t, std::string& with) {
                               with = std::string("\xFD\xFF", 2);  // U+FFFD
                               return std::size_t{1};
                             });
  if (!ok) return 0;
  // `out` holds bytes, while the result and `capacity` count UTF-16 units: six bytes are three
  // units.
  const auto produced = static_cast<std::int32_t>(out.size() / 2);
  if (target) {
    if (produced > capacity) return 0;
    for (std::int32_t i = 0; i < produced; ++i) {
      target[i] = static_cast<XmlChar>(static_cast<unsigned char>(out[2 * static_cast<std::size_t>(i)]) |
                                       (static_cast<unsigned char>(out[2 * static_cast<std::size_t>(i) + 1]) << 8));
    }
  }
  return produced;
}

bool IsLeadByte(std::int32_t codePage, unsigned char b) {
  // The answer has meaning only for double-byte pages: for a page not listed, every byte from 0x80
  // up counts as a lead byte.
  switch (Resolve(codePage)) {
    // The gap from 0xA0 to 0xDF holds the single-byte katakana, so 0xB1 is a character by itself.
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950: case 54936: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    case 20932: case 51932: return b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE);
    case 51936: case 51949: return b >= 0xA1 && b <= 0xFE;
    default: return b >= 0x80;
  }
}

void AdviseLargeBuffer(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  if (bytes < kLargeBufferBytes) return;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end down to 2 MiB, so memory next to the buffer is not touched
  // by the advice. A 5 MiB buffer starting 1 MiB past a boundary spans 1 to 6 MiB, and the advice
  // covers 2 to 6 MiB.
  const std::uintptr_t begin = (at + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (at + bytes) & ~(kLargePage - 1);
  // Only whole large pages inside the buffer; a refusal leaves small pages.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace zr::xml
