// TextFile: writing a text in the file's encoding, and reading a file back
// block by block without cutting a character.
#include "TextFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ClassifyingUtf8.h"
#include "EncodingNames.h"
#include "EncodingSniffer.h"
#include "Loading.h"
#include "ResultRecord.h"
#include "TextPlatform.h"
#include "Transcoder.h"
#include "Utf8Codec.h"
#include "XmlDoc.h"
#include "XmlIndexer.h"

namespace zr::xml {

namespace {

struct ByteOrderMark {
  const char* bytes;
  std::int32_t length;
  const XmlChar* encoding;
  std::int32_t flag;
};
const ByteOrderMark ByteOrderMarks[] = {
    {"\xEF\xBB\xBF", 3, u"UTF-8", Utf8Bom},
    {"\xFF\xFE", 2, u"UTF-16LE", Utf16LeFile},
    {"\xFE\xFF", 2, u"UTF-16BE", Utf16BeFile},
};
constexpr std::int32_t kMarkFlags = Utf8Bom | Utf16LeFile | Utf16BeFile;
constexpr std::int32_t kModeFlags = ReadMode | WriteMode | AppendMode;

void Swap16(char* bytes, std::size_t count) {
  for (std::size_t i = 0; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

void AppendCapped(XmlString& result, const XmlString& records) {
  if (result.size() < kResultTextLimit) result += records;
}

// Where a block may end without cutting a character: the length of its
// complete characters. Equal to the size when nothing is cut.
std::size_t CompleteLength(const std::string& block, std::int32_t codePage, int unit) {
  const auto* b = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t n = block.size();
  if (unit == 2) {
    if (n >= 2) {
      const unsigned last = b[n - 2] | (b[n - 1] << 8);  // already little-endian here
      if (last >= 0xD800 && last <= 0xDBFF) return n - 2;
    }
    return n;
  }
  if (unit == 4) return n - n % 4;
  if (codePage == kUtf8CodePage) {
    // The last sequence's lead byte, within the 3 bytes a sequence may still need.
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
      const unsigned char c = b[n - back];
      if ((c & 0xC0) == 0x80) continue;
      const std::size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      return need > back ? n - back : n;
    }
    return n;
  }
  const int width = MaxCharBytes(codePage);
  if (width == 1) return n;
  std::size_t i = 0;
  while (i < n) {
    std::size_t length = 1;
    if (width == 4) {
      if (b[i] >= 0x81 && b[i] <= 0xFE) {
        if (i + 1 >= n) return i;
        length = (b[i + 1] >= 0x30 && b[i + 1] <= 0x39) ? 4 : 2;
      }
    } else if (IsLeadByte(codePage, b[i])) {
      length = 2;
    }
    if (i + length > n) return i;
    i += length;
  }
  return n;
}

bool IsWellFormedUtf8(const std::string& block, bool moreFollows) {
  const auto* b = reinterpret_cast<const unsigned char*>(block.data());
  const auto n = static_cast<std::int64_t>(block.size());
  for (std::int64_t i = 0; i < n;) {
    const int length = WellFormedUtf8Length(b + i, n - i);
    if (length == 0) {
      // A sequence cut by the block's end is judged with the next block.
      return moreFollows && n - i < 4 && CompleteLength(block.substr(static_cast<std::size_t>(i)), kUtf8CodePage, 1) == 0;
    }
    i += length;
  }
  return true;
}

}  // namespace

void TextFile::addFileError() {
  const std::int32_t code = LastErrorCode();
  XmlString message = ErrorMessage(code);
  const std::size_t lineEnd = message.find_first_of(u"\r\n");
  if (lineEnd != XmlString::npos) message.resize(lineEnd);
  AddResultRecord(result, u"file_error", message.c_str(), code, -1, MessageAttr | NumberAttr);
}

bool TextFile::OpenFile(const XmlString& name) {
  result.clear();
  Close();
  const char* mode = (flags & AppendMode) ? "ab" : (flags & WriteMode) ? "wb" : "rb";
  handle_ = OpenFileByName(name, mode);
  if (handle_ == nullptr) {
    addFileError();
    return false;
  }
  ownsHandle_ = true;
  unitSize = 1;
  if (!(flags & (WriteMode | AppendMode))) return openForReading();
  return startWriting();
}

bool TextFile::AttachStream(std::FILE* stream) {
  result.clear();
  Close();
  if (stream == nullptr || !(flags & (WriteMode | AppendMode))) return false;
  handle_ = stream;
  ownsHandle_ = false;
  unitSize = 1;
  return startWriting();
}

bool TextFile::startWriting() {
  // Each write is one whole call already; unbuffered, its outcome is known
  // at once instead of at a close whose flush error some runtimes drop.
  std::setvbuf(handle_, nullptr, _IONBF, 0);

  fileSize = 0;
  if (flags & AppendMode) {
    fileSize = SeekFile(handle_, 0, SEEK_END) ? TellFile(handle_) : -1;
    if (fileSize < 0) return refuseOpen(true);
  }
  std::int32_t markLength = 0;
  for (const ByteOrderMark& mark : ByteOrderMarks) {
    if (!(flags & mark.flag)) continue;
    encoding = mark.encoding;
    if (mark.length == 2) unitSize = 2;
    if (fileSize == 0) {
      if (std::fwrite(mark.bytes, static_cast<std::size_t>(mark.length), 1, handle_) != 1) return refuseOpen(true);
      markLength = mark.length;
    }
    break;
  }
  filePosition = (flags & AppendMode) ? fileSize : markLength;
  if (markLength > 0) AddResultRecord(result, u"bom", nullptr, -1, -1, 0);
  return true;
}

// The open fails after all: the record (a file error, read before closing
// can change the error code, or one already added), and the file is let go.
bool TextFile::refuseOpen(bool fileError) {
  if (fileError) addFileError();
  if (ownsHandle_) std::fclose(handle_);
  handle_ = nullptr;
  return false;
}

bool TextFile::openForReading() {
  // The size decides where blocks may be cut; an input that cannot say it
  // (a pipe) cannot be read whole this way.
  fileSize = SeekFile(handle_, 0, SEEK_END) ? TellFile(handle_) : -1;
  if (fileSize < 0 || !SeekFile(handle_, 0, SEEK_SET)) return refuseOpen(true);
  std::string head(1024, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), handle_));
  if (std::ferror(handle_)) return refuseOpen(true);
  flags &= ~kMarkFlags;
  std::int32_t markLength = 0;
  for (const ByteOrderMark& mark : ByteOrderMarks) {
    if (head.size() >= static_cast<std::size_t>(mark.length) && std::memcmp(head.data(), mark.bytes, static_cast<std::size_t>(mark.length)) == 0) {
      flags |= mark.flag;
      encoding = mark.encoding;
      if (mark.length == 2) unitSize = 2;
      markLength = mark.length;
      AddResultRecord(result, u"bom", nullptr, -1, -1, 0);
      break;
    }
  }
  if (markLength == 0) {
    // Without a mark, the first characters tell the unit: "<?" or "<" in
    // UTF-16 or UTF-32 has zero bytes where UTF-8 has none.
    const auto at = [&](std::size_t i) { return i < head.size() ? head[i] : '\x7F'; };
    if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0) {
      encoding = u"UTF-32LE";
    } else if (at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) {
      flags |= Utf16LeFile;
      encoding = u"UTF-16LE";
      unitSize = 2;
    } else if (at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') {
      flags |= Utf16BeFile;
      encoding = u"UTF-16BE";
      unitSize = 2;
    } else {
      XmlString decoded(static_cast<std::size_t>(DecodeUtf8ToUtf16(head.data(), static_cast<std::int32_t>(head.size()), nullptr, 0)), u'\0');
      DecodeUtf8ToUtf16(head.data(), static_cast<std::int32_t>(head.size()), decoded.data(), static_cast<std::int32_t>(decoded.size()));
      const XmlString declared = SniffDeclaredEncoding(decoded);
      const std::int32_t codePage = CodePageFromName(declared);
      // A declaration read through single bytes cannot name a wider form.
      if (!declared.empty() && !IsWideUnicodeCodePage(codePage)) {
        encoding = declared;
      } else if (!head.empty() && head[0] == '<') {
        encoding = u"UTF-8";
      }
    }
  }
  // UTF-16 and UTF-32 give at most one unit per two bytes, the rest one per byte.
  const std::int64_t bytesPerUnit = (unitSize == 2 || CodeUnitBytes(TranscoderCodePage(encoding)) == 4) ? 2 : 1;
  if ((fileSize - markLength) / bytesPerUnit > kMaxDocumentUnits) {
    const std::string size = std::to_string(fileSize);
    AddResultRecord(result, u"file_too_large", XmlString(size.begin(), size.end()).c_str(), -1, -1, MessageAttr);
    return refuseOpen(false);
  }
  if (!SeekFile(handle_, markLength, SEEK_SET)) return refuseOpen(true);
  filePosition = markLength;
  return true;
}

bool TextFile::WriteText(const XmlString& text, std::int32_t length) {
  result.clear();
  const std::size_t units = length < 0 ? text.size() : std::min(text.size(), static_cast<std::size_t>(length));
  if (units == 0) {
    AddResultRecord(result, u"write", encoding.c_str(), 0, -1, EncodingAttr | LengthAttr);
    return true;
  }
  if (flags & (Utf16LeFile | Utf16BeFile)) {
    operationUnits = static_cast<std::int32_t>(units);
    return WriteUnits(text.data());
  }
  Transcoder transcoder;
  transcoder.fromEncoding = u"UTF-16";
  transcoder.toEncoding = encoding;
  transcoder.source = text.data();
  transcoder.sourceLength = static_cast<std::int32_t>(units);
  transcoder.targetCount = 0;
  const std::int32_t codePage = TranscoderCodePage(encoding);
  // UTF-32 comes back in 32-bit units; the file takes bytes.
  const int unitBytes = CodeUnitBytes(codePage);
  std::int32_t needed;
  if (codePage == kUtf8CodePage && units <= static_cast<std::size_t>(INT32_MAX / 3)) {
    // UTF-8 takes at most 3 bytes a unit: one pass into a buffer that
    // large, left uninitialised so what is not written costs no pages.
    needed = static_cast<std::int32_t>(units) * 3;
  } else {
    needed = transcoder.Convert(nullptr);
  }
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(needed) * static_cast<std::size_t>(unitBytes) + 4]);
  transcoder.targetCount = needed;
  const std::int32_t produced = needed > 0 ? transcoder.Convert(buffer.get()) : 0;
  operationUnits = produced * unitBytes;
  AddResultRecord(result, u"converted_from", u"UTF-16", static_cast<std::int32_t>(units), -1, EncodingAttr | LengthAttr);
  if (transcoder.loss) AddResultRecord(result, u"conversion_loss", nullptr, -1, -1, 0);
  return WriteUnits(buffer.get());
}

bool TextFile::WriteUnits(const void* buffer) {
  operationBytes = operationUnits * unitSize;
  const char* bytes = static_cast<const char*>(buffer);
  std::vector<char> swapped;
  if (flags & Utf16BeFile) {
    // The caller's text is never changed: swap a copy.
    swapped.assign(bytes, bytes + operationBytes);
    Swap16(swapped.data(), swapped.size());
    bytes = swapped.data();
    AddResultRecord(result, u"endian_swap", nullptr, -1, -1, 0);
  }
  if (handle_ == nullptr || std::fwrite(bytes, static_cast<std::size_t>(operationBytes), 1, handle_) != 1) {
    addFileError();
    return false;
  }
  filePosition += operationBytes;
  AddResultRecord(result, u"write", encoding.c_str(), operationUnits, -1, EncodingAttr | LengthAttr);
  return true;
}

bool TextFile::ReadText(XmlString& text) {
  result.clear();
  if (handle_ == nullptr) return false;
  const std::int32_t codePage = TranscoderCodePage(encoding);
  const int unit = unitSize == 2 ? 2 : CodeUnitBytes(codePage) == 4 ? 4 : 1;
  const std::size_t want = static_cast<std::size_t>(std::max(blockBytes - blockBytes % unit, unit));

  // A block shorter than one character is carried into the next read.
  std::string block = std::move(pending_);
  pending_.clear();
  bool moreFollows = false;
  std::string partial;
  for (;;) {
    const std::size_t at = block.size();
    block.resize(at + want);
    const std::size_t got = std::fread(block.data() + at, 1, want, handle_);
    block.resize(at + got);
    if (got < want && std::ferror(handle_)) {
      addFileError();
      readFailed_ = true;
      return false;
    }
    filePosition += static_cast<std::int64_t>(got);
    if (block.empty()) return false;
    moreFollows = filePosition < fileSize && got > 0;
    // Whole units only; a partial unit waits for the next block (or, at
    // the end, is dropped and reported below).
    const std::size_t whole = block.size() - block.size() % static_cast<std::size_t>(unit);
    if (whole == 0 && moreFollows) continue;
    if (moreFollows && block.size() < 8) {
      const std::int32_t knownCodePage = encoding.empty() ? kUtf8CodePage : codePage;
      std::string probe = block.substr(0, whole);
      if (unit == 2 && (flags & Utf16BeFile)) Swap16(probe.data(), probe.size());
      if (CompleteLength(probe, knownCodePage, unit) == 0) continue;
    }
    partial = block.substr(whole);
    block.resize(whole);
    break;
  }

  // NUL units are removed in place, the rest closing up.
  std::size_t nulls = 0;
  {
    const auto step = static_cast<std::size_t>(unit);
    // Up to the first NUL byte nothing moves: single bytes jump there at once.
    std::size_t kept = 0;
    if (step == 1) {
      const void* nul = std::memchr(block.data(), 0, block.size());
      kept = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - block.data()) : block.size();
    }
    for (std::size_t i = kept; i < block.size(); i += step) {
      bool zero = true;
      for (std::size_t k = 0; k < step; ++k) zero = zero && block[i + k] == 0;
      if (zero) {
        ++nulls;
      } else {
        if (kept != i) std::memmove(&block[kept], &block[i], step);
        kept += step;
      }
    }
    block.resize(kept);
  }
  const bool swap = unit == 2 && (flags & Utf16BeFile);
  if (swap) Swap16(block.data(), block.size());

  bool detected = false;
  bool detection = false;
  if (unit == 1 && encoding.empty() && !detectionDone_) {
    detection = true;
    detectionDone_ = true;
    detected = IsWellFormedUtf8(block, moreFollows);
    if (detected) encoding = u"UTF-8";
  }
  const std::int32_t blockCodePage = TranscoderCodePage(encoding);

  bool truncated = !partial.empty() && !moreFollows;
  const std::size_t complete = CompleteLength(block, blockCodePage, unit);
  if (complete < block.size()) {
    if (moreFollows && complete > 0) {
      pending_ = block.substr(complete);
      block.resize(complete);
    } else {
      truncated = true;  // nothing complete to keep, or the file ends inside a character
    }
  }
  // What is carried over goes back into the file's own byte order.
  if (swap) Swap16(pending_.data(), pending_.size());
  if (moreFollows) pending_ += partial;

  const auto units = static_cast<std::int32_t>(block.size() / static_cast<std::size_t>(unit));
  AddResultRecord(result, u"read", encoding.c_str(), units, -1, EncodingAttr | LengthAttr);
  if (nulls > 0) AddResultRecord(result, u"nulls_removed", nullptr, static_cast<std::int32_t>(nulls), -1, CountAttr);
  if (swap) AddResultRecord(result, u"endian_swap", nullptr, -1, -1, 0);
  if (detection) AddResultRecord(result, u"utf8_detection", detected ? u"UTF-8" : u"ANSI", -1, -1, EncodingAttr);
  if (truncated) {
    AddResultRecord(result, u"truncation_error", encoding.empty() ? u"ANSI" : encoding.c_str(), -1, -1, EncodingAttr);
  }

  if (unit == 2) {
    if (classified_) classified_->abandon();
    const std::size_t start = text.size();
    text.resize(start + block.size() / 2);
    for (std::size_t i = 0; i < block.size() / 2; ++i) {
      text[start + i] = static_cast<XmlChar>(static_cast<unsigned char>(block[2 * i]) | (static_cast<unsigned char>(block[2 * i + 1]) << 8));
    }
    return true;
  }
  Transcoder transcoder;
  transcoder.fromEncoding = encoding;
  transcoder.toEncoding = u"UTF-16";
  std::vector<std::uint32_t> points;
  if (unit == 4) {
    points.resize(block.size() / 4);
    for (std::size_t i = 0; i < points.size(); ++i) {
      points[i] = static_cast<unsigned char>(block[4 * i]) | (static_cast<unsigned char>(block[4 * i + 1]) << 8) |
                  (static_cast<unsigned char>(block[4 * i + 2]) << 16) | (static_cast<std::uint32_t>(static_cast<unsigned char>(block[4 * i + 3])) << 24);
    }
    transcoder.source = points.data();
    transcoder.sourceLength = static_cast<std::int32_t>(points.size());
  } else {
    transcoder.source = block.data();
    transcoder.sourceLength = static_cast<std::int32_t>(block.size());
  }
  std::int32_t produced = 0;
  if (blockCodePage == kUtf8CodePage && unit == 1) {
    // UTF-8 gives at most one unit a byte: decoded in one pass into the
    // kept buffer, then appended (a copy costs less than filling the text).
    if (decodedUnits_ < block.size()) {
      decoded_.reset(new XmlChar[block.size()]);
      decodedUnits_ = block.size();
    }
    transcoder.targetCount = static_cast<std::int32_t>(block.size());
    produced = -1;
    // Well-formed UTF-8 decodes the same by any decoder: the classifying
    // one, where it is asked for, else (or when it gives up) the platform's.
    if (classified_ && transcoder.sourceLength > 0) {
      produced = classified_->decode(block.data(), transcoder.sourceLength, decoded_.get(), transcoder.targetCount, text.size());
    }
    if (produced < 0) produced = transcoder.sourceLength > 0 ? transcoder.Convert(decoded_.get()) : 0;
    text.append(decoded_.get(), static_cast<std::size_t>(produced));
  } else {
    if (classified_) classified_->abandon();
    const std::int32_t needed = transcoder.sourceLength > 0 ? transcoder.Convert(nullptr) : 0;
    std::vector<XmlChar> wide(static_cast<std::size_t>(needed) + static_cast<std::size_t>(needed) / 100 + 1);
    transcoder.targetCount = static_cast<std::int32_t>(wide.size());
    produced = needed > 0 ? transcoder.Convert(wide.data()) : 0;
    text.append(wide.data(), static_cast<std::size_t>(produced));
  }
  AddResultRecord(result, u"converted_to", u"UTF-16", produced, -1, EncodingAttr | LengthAttr);
  return true;
}

bool TextFile::Close() {
  if (handle_ == nullptr) return true;
  // A borrowed stream stays open for its owner; what was written is flushed.
  const int status = ownsHandle_ ? std::fclose(handle_) : std::fflush(handle_);
  handle_ = nullptr;
  if (status != 0) {
    addFileError();
    return false;
  }
  return true;
}

namespace {

bool SaveOpened(TextFile& file, bool opened, const XmlString& text, XmlString* result, std::int32_t* docFlags) {
  if (result) *result = file.result;
  if (!opened) return false;
  if (file.encoding.empty() && !text.empty()) {
    const XmlString declared = SniffDeclaredEncoding(text);
    file.encoding = declared.empty() ? XmlString(u"UTF-8") : declared;
  }
  const bool written = file.WriteText(text, -1);
  // A failed close may have lost what was written: the save failed too.
  const bool closed = file.Close();
  file.flags &= ~kModeFlags;
  if (result) AppendCapped(*result, file.result);
  if (docFlags) *docFlags = file.flags;
  return written && closed;
}

}  // namespace

bool SaveTextFile(const XmlString& name, const XmlString& text, XmlString* result, std::int32_t* docFlags) {
  TextFile file((docFlags ? *docFlags : 0) | WriteMode);
  const bool opened = file.OpenFile(name);
  return SaveOpened(file, opened, text, result, docFlags);
}

bool SaveTextStream(std::FILE* stream, const XmlString& text, XmlString* result, std::int32_t* docFlags) {
  TextFile file((docFlags ? *docFlags : 0) | WriteMode);
  const bool opened = file.AttachStream(stream);
  return SaveOpened(file, opened, text, result, docFlags);
}

bool LoadTextFile(const XmlString& name, XmlDoc& doc, std::int32_t blockBytes) {
  return LoadTextFileAs(name, doc, blockBytes, /*classifying=*/true);
}

bool LoadTextFileAs(const XmlString& name, XmlDoc& doc, std::int32_t blockBytes, bool classifying) {
  if (doc.docFlags & (ReadMode | WriteMode)) return false;
  TextFile file(doc.docFlags & ~(kModeFlags | kMarkFlags));
  file.blockBytes = blockBytes > 0 ? blockBytes : kDefaultReadBlockBytes;
  if (!file.OpenFile(name)) {
    doc.result = file.result;
    return false;
  }
  XmlString records = file.result;
  XmlString text;
  // Room for the whole text at once (a unit a byte at most): no regrowth.
  const auto room = static_cast<std::size_t>(std::min<std::int64_t>(file.fileSize, kMaxDocumentUnits));
  ReserveText(text, room);
  ClassifiedText classified(classifying ? room : 0);
  if (classifying) file.ClassifyInto(&classified);
  while (file.ReadText(text)) {
    AppendCapped(records, file.result);
    if (static_cast<std::int64_t>(text.size()) > kMaxDocumentUnits) {
      // The file grew while it was read.
      const std::string size = std::to_string(file.filePosition);
      AddResultRecord(records, u"file_too_large", XmlString(size.begin(), size.end()).c_str(), -1, -1, MessageAttr);
      doc.result = records;
      return false;
    }
  }
  if (file.readFailed()) {
    AppendCapped(records, file.result);
    doc.result = records;
    return false;
  }
  file.Close();
  doc.docFlags = (doc.docFlags & ~kMarkFlags) | (file.flags & kMarkFlags);
  if (const MaskBlock* masks = classifying ? classified.finish(text.size()) : nullptr) {
    AssignClassifiedText(doc, std::move(text), masks);
  } else if (classifying) {
    doc.AssignText(std::move(text));
  } else {
    AssignTextPlain(doc, std::move(text));
  }
  XmlString parse = std::move(doc.result);
  doc.result = std::move(records);
  AppendCapped(doc.result, parse);
  return true;
}

}  // namespace zr::xml

namespace zr::xml {

bool LoadUtf8Text(const char* bytes, std::size_t length, XmlDoc& doc) {
  return LoadUtf8TextAs(bytes, length, doc, /*classifying=*/true);
}

bool LoadUtf8TextAs(const char* bytes, std::size_t length, XmlDoc& doc, bool classifying) {
  if ((doc.docFlags & (ReadMode | WriteMode)) || length > static_cast<std::size_t>(kMaxDocumentUnits)) return false;
  const auto n = static_cast<std::int32_t>(length);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  XmlString text;
  ReserveText(text, length);
  ClassifiedText classified(classifying ? length : 0);
  // Decoded a piece at a time through a buffer that stays in the cache,
  // each piece ending before a byte that starts a character.
  constexpr std::int32_t kPiece = 16384;
  const std::unique_ptr<XmlChar[]> piece(new XmlChar[kPiece]);
  bool whole = classifying;
  for (std::int32_t at = 0; whole && at < n;) {
    std::int32_t end = n - at > kPiece ? at + kPiece : n;
    for (int back = 0; back < 3 && end < n && (b[end] & 0xC0) == 0x80; ++back) --end;
    const std::int32_t units = classified.decode(bytes + at, end - at, piece.get(), kPiece, text.size());
    if (units < 0) {
      whole = false;
      break;
    }
    text.append(piece.get(), static_cast<std::size_t>(units));
    at = end;
  }
  const MaskBlock* masks = whole ? classified.finish(text.size()) : nullptr;
  if (masks != nullptr) return AssignClassifiedText(doc, std::move(text), masks);
  // Not well-formed (or the plain form): the transcoder decodes the whole,
  // as the definition says.
  Transcoder transcoder;
  transcoder.fromEncoding = u"UTF-8";
  transcoder.toEncoding = u"UTF-16";
  transcoder.source = bytes;
  transcoder.sourceLength = n;
  transcoder.targetCount = n;
  XmlString().swap(text);
  std::unique_ptr<XmlChar[]> decoded(new XmlChar[length > 0 ? length : 1]);
  const std::int32_t produced = n > 0 ? transcoder.Convert(decoded.get()) : 0;
  text.assign(decoded.get(), static_cast<std::size_t>(produced));
  return classifying ? doc.AssignText(std::move(text)) : AssignTextPlain(doc, std::move(text));
}

}  // namespace zr::xml
