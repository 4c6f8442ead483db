// An open file together with its encoding state, for writing a document's
// text in its encoding and for reading a file back into UTF-16. Every
// operation reports through result records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "XmlTypes.h"

namespace zr::xml {

inline constexpr std::int32_t kDefaultReadBlockBytes = 64 * 1024;
// The most UTF-16 units a document's text may hold: its offsets are 32-bit.
inline constexpr std::int64_t kMaxDocumentUnits = INT32_MAX;

class ClassifiedText;

class TextFile {
 public:
  explicit TextFile(std::int32_t fileFlags) : flags(fileFlags) {}
  ~TextFile() { Close(); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // "ab" with AppendMode, "wb" with WriteMode, else "rb". Reading needs an
  // input that can seek and whose text fits a document: a pipe gives a
  // file_error record, a file too large a "file_too_large" record (its
  // size in bytes in "msg"), and false.
  bool OpenFile(const XmlString& name);
  // Writes onto a stream that the caller opened for writing and keeps
  // owning: Close() flushes it and leaves it open. For callers that must
  // create the file themselves (exclusively, or through a checked handle).
  bool AttachStream(std::FILE* stream);
  // Writes `length` units of the text (-1: all of it) in the file's encoding.
  bool WriteText(const XmlString& text, std::int32_t length = -1);
  // Writes the first operationUnits units of `buffer` (file units).
  bool WriteUnits(const void* buffer);
  // Reads the next block and appends it to `text` as UTF-16; false at the
  // end of the file or on a read error.
  bool ReadText(XmlString& text);
  // False (with a file error record) when closing fails; true when closed
  // or not open.
  bool Close();

  // While set, UTF-8 blocks are decoded by its classifying decoder, so that
  // the text read comes with its masks for the indexer (LoadTextFile).
  void ClassifyInto(ClassifiedText* classified) { classified_ = classified; }

  bool isOpen() const { return handle_ != nullptr; }
  // True after ReadText failed for a reason other than the end of the file.
  bool readFailed() const { return readFailed_; }

  std::int32_t flags;
  std::int32_t operationBytes = 0;
  std::int64_t fileSize = 0;
  std::int64_t filePosition = 0;
  std::int32_t unitSize = 1;
  std::int32_t operationUnits = 0;
  XmlString result;
  XmlString encoding;
  // Bytes per read; a test sets it small so that block ends fall inside characters.
  std::int32_t blockBytes = kDefaultReadBlockBytes;

 private:
  void addFileError();
  bool openForReading();
  bool refuseOpen(bool fileError);
  bool startWriting();

  // Owned: Close() releases it, and the destructor calls Close().
  std::FILE* handle_ = nullptr;
  bool ownsHandle_ = true;
  std::string pending_;  // bytes moved back from the end of the last block
  // UTF-8 blocks decode here, kept from block to block: growing the text to
  // decode in place would first fill every unit.
  std::unique_ptr<XmlChar[]> decoded_;
  std::size_t decodedUnits_ = 0;
  ClassifiedText* classified_ = nullptr;
  bool detectionDone_ = false;
  bool readFailed_ = false;
};

// Saves a document's text as a file in the encoding it declares (UTF-8 when
// none), with a byte-order mark as docFlags ask. The file's records replace
// `result`; the mode bits 0x70 are cleared in `docFlags`.
bool SaveTextFile(const XmlString& name, const XmlString& text, XmlString* result, std::int32_t* docFlags);

// SaveTextFile onto a stream the caller opened and keeps: the same records,
// encoding and marks; the stream is flushed, not closed, so the caller can
// still act on the file it names before closing it.
bool SaveTextStream(std::FILE* stream, const XmlString& text, XmlString* result, std::int32_t* docFlags);

class XmlDoc;

// The counterpart of SaveTextFile: reads a file in its encoding (byte-order
// mark, UTF-8 detection or declared encoding) into the document's text and
// indexes it. The document's result holds the file's records, then the
// parse records; its docFlags take the file's byte-order-mark flags. False
// when the file cannot be opened or read (the document's text unchanged) or
// the document is tied to a file.
bool LoadTextFile(const XmlString& name, XmlDoc& doc, std::int32_t blockBytes = kDefaultReadBlockBytes);

// The same from memory, for a text known to be UTF-8: AssignText of the
// text that the transcoder decodes from the bytes (malformed sequences as
// the platform replaces them; a byte-order mark is kept as U+FEFF). The
// document's result holds the parse records. False, changing nothing, when
// the document is tied to a file or the text would not fit a document.
bool LoadUtf8Text(const char* bytes, std::size_t length, XmlDoc& doc);

}  // namespace zr::xml
