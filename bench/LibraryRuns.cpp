/*
 * Wraps the XML library's indexing, loading, building, saving and transcoding for the benchmark,
 * as jobs and as plain conversion functions. A run calls setup, timed and finish in that order;
 * finish releases the documents, so one job can be run again and again. The build job also serves
 * the save job, which runs it off the clock to get a document to write. The conversion functions
 * and the encode job go through one shared helper, so they measure the same call.
 */
#include "LibraryRuns.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "BenchInputs.h"
#include "TextFile.h"
#include "Transcoder.h"
#include "Utf8Codec.h"
#include "XmlDoc.h"

namespace zr::bench {

namespace {

// Each byte becomes one UTF-16 unit without decoding, so the path has to be plain ASCII.
xml::XmlString Name(const std::string& path) { return xml::XmlString(path.begin(), path.end()); }

// One conversion as the transcoder's callers set it up; units produced.
std::int32_t Convert(const xml::XmlChar* from, const xml::XmlChar* to, const void* source, std::size_t length,
                     void* target, std::size_t capacity) {
  xml::Transcoder t;
  t.fromEncoding = from;
  t.toEncoding = to;
  t.source = source;
  // Lengths count units of their own encoding, bytes for UTF-8 and 16-bit units for UTF-16, and
  // must fit a signed 32-bit integer.
  t.sourceLength = static_cast<std::int32_t>(length);
  t.targetCount = static_cast<std::int32_t>(capacity);
  return t.Convert(target);
}

// Read from the index's next free slot, so counting walks nothing; it has to happen before the
// document is released.
std::uint64_t Elements(const xml::XmlDoc& doc) { return static_cast<std::uint64_t>(doc.nextFree - 1); }

class IndexJob final : public Job {
 public:
  explicit IndexJob(const std::u16string& text) : source_(text) {}
  void setup() override {
    // The timed step moves text_ away, so each run needs a fresh copy, made here where it is not
    // measured.
    text_.assign(source_);
    doc_ = std::make_unique<xml::XmlDoc>();
  }
  bool timed() override { return doc_->AssignText(std::move(text_)); }
  std::uint64_t finish() override {
    const std::uint64_t n = Elements(*doc_);
    doc_.reset();
    return n;
  }

 private:
  const std::u16string& source_;
  xml::XmlString text_;
  std::unique_ptr<xml::XmlDoc> doc_;
};

// Decode and index from memory: LoadUtf8Text, which decodes the UTF-8 and
// classifies it for the index in one pass over the bytes.
class LoadMemoryJob final : public Job {
 public:
  explicit LoadMemoryJob(const std::string& utf8) : utf8_(utf8) {}
  void setup() override { doc_ = std::make_unique<xml::XmlDoc>(); }
  bool timed() override { return xml::LoadUtf8Text(utf8_.data(), utf8_.size(), *doc_); }
  std::uint64_t finish() override {
    const std::uint64_t n = Elements(*doc_);
    doc_.reset();
    return n;
  }

 private:
  const std::string& utf8_;
  std::unique_ptr<xml::XmlDoc> doc_;
};

// Opening and reading the file are part of the timed step here, unlike in the job that loads from
// memory. The name is converted once and owned by the job.
class LoadFileJob final : public Job {
 public:
  explicit LoadFileJob(const std::string& path) : name_(Name(path)) {}
  void setup() override { doc_ = std::make_unique<xml::XmlDoc>(); }
  bool timed() override { return xml::LoadTextFile(name_, *doc_); }
  std::uint64_t finish() override {
    const std::uint64_t n = Elements(*doc_);
    doc_.reset();
    return n;
  }

 private:
  xml::XmlString name_;
  std::unique_ptr<xml::XmlDoc> doc_;
};

// Has no setup of its own: creating each document is part of the measured work. The value is held
// by reference and must outlive the job.
class BuildJob final : public Job {
 public:
  BuildJob(std::size_t n, std::size_t repeats, const std::u16string& value) : n_(n), repeats_(repeats), value_(value) {}
  bool timed() override {
    // The audit writer passes names and values as strings.
    const xml::XmlString name = u"Field";
    for (std::size_t r = 0; r < repeats_; ++r) {
      // Finished documents stay in the list until finish, so that tearing them down is not timed;
      // memory use therefore grows with the number of repeats.
      docs_.push_back(std::make_unique<xml::XmlDoc>());
      xml::XmlDoc& doc = *docs_.back();
      doc.AssignText(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
      doc.InsertElement(u"Records", nullptr, 0);
      // Entered after the root is inserted, so that the fields become its children and not its
      // siblings.
      doc.EnterElement();
      for (std::size_t i = 0; i < n_; ++i) doc.InsertElement(name, value_, 0);
      doc.LeaveElement();
    }
    return true;
  }
  std::uint64_t finish() override {
    // One less than Elements would give, which leaves out the root: 100 fields count as 100, not
    // 101. Only the last document is counted, whatever the number of repeats.
    const std::uint64_t n = docs_.empty() ? 0 : static_cast<std::uint64_t>(docs_.back()->nextFree - 2);
    docs_.clear();
    return n;
  }
  // Valid only between timed and finish; at other times the list is empty and has no last
  // document.
  xml::XmlDoc& doc() { return *docs_.back(); }

 private:
  std::size_t n_, repeats_;
  const std::u16string& value_;
  std::vector<std::unique_ptr<xml::XmlDoc>> docs_;
};

class SaveJob final : public Job {
 public:
  SaveJob(std::size_t n, const std::u16string& value, const std::string& file) : build_(n, 1, value), name_(Name(file)) {}
  // Builds a single document before the clock starts. The finish step must clear it again, or
  // documents would pile up from run to run.
  void setup() override { build_.timed(); }
  bool timed() override {
    xml::XmlString result;
    // A copy, because the save takes the flags by address; the document's own flags stay as they
    // were built.
    std::int32_t flags = build_.doc().docFlags;
    return xml::SaveTextFile(name_, build_.doc().text, &result, &flags);
  }
  std::uint64_t finish() override { return build_.finish(); }

 private:
  BuildJob build_;
  xml::XmlString name_;
};

}  // namespace

std::u16string Utf16Of(const std::string& utf8) {
  const auto n = static_cast<std::int32_t>(utf8.size());
  // The first call has no target and only returns the number of units needed; the second fills a
  // string of that size. "a王" is 4 bytes and gives 2 units.
  std::u16string out(static_cast<std::size_t>(xml::DecodeUtf8ToUtf16(utf8.data(), n, nullptr, 0)), u'\0');
  xml::DecodeUtf8ToUtf16(utf8.data(), n, out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

// The index, memory, build and save jobs keep references to the text or value passed in, so the
// caller must hold it until the job is gone. Paths are copied and may be temporaries.
std::unique_ptr<Job> LibraryIndex(const std::u16string& text) { return std::make_unique<IndexJob>(text); }
std::unique_ptr<Job> LibraryLoadMemory(const std::string& utf8) { return std::make_unique<LoadMemoryJob>(utf8); }
std::unique_ptr<Job> LibraryLoadFile(const std::string& path) { return std::make_unique<LoadFileJob>(path); }
std::unique_ptr<Job> LibraryBuild(std::size_t n, std::size_t repeats, const std::u16string& value) {
  return std::make_unique<BuildJob>(n, repeats, value);
}
std::unique_ptr<Job> LibrarySave(std::size_t n, const std::u16string& value, const std::string& file) {
  return std::make_unique<SaveJob>(n, value, file);
}

// Saving and reading convert UTF-8 in one pass into a buffer of the
// largest size the text can need (3 bytes a unit; a unit a byte).
std::size_t LibraryUtf16ToUtf8(const std::u16string& in, char* out, std::size_t capacity) {
  // Three bytes a unit is enough for surrogate pairs too: a pair is 2 units and takes 4 bytes,
  // under the 6 allowed.
  return static_cast<std::size_t>(Convert(u"UTF-16", u"UTF-8", in.data(), in.size(), out, capacity));
}

std::unique_ptr<Job> LibraryEncode(bool asciiHeavy) {
  class EncodeJob final : public Job {
   public:
    // The buffer of 3 bytes a unit is the job's, touched here, so that a
    // profile holds the conversion alone.
    explicit EncodeJob(bool ascii)
        : text_(Utf16Of(ascii ? AsciiHeavyText(8 << 20) : CjkHeavyText(8 << 20))), out_(new char[text_.size() * 3]()) {}
    bool timed() override {
      produced_ = static_cast<std::size_t>(
          Convert(u"UTF-16", u"UTF-8", text_.data(), text_.size(), out_.get(), text_.size() * 3));
      return true;
    }
    // Gives the bytes produced by the last run, not a number of elements. Text and buffer are kept
    // for the next run.
    std::uint64_t finish() override { return produced_; }

   private:
    // Must be declared before out_: members are initialised in this order, and the buffer's size
    // is taken from the text.
    std::u16string text_;
    std::unique_ptr<char[]> out_;
    std::size_t produced_ = 0;
  };
  return std::make_unique<EncodeJob>(asciiHeavy);
}

std::size_t LibraryUtf8ToUtf16(const std::string& in, char16_t* out, std::size_t capacity) {
  // One unit a byte is the most that can come out: ASCII gives 1 unit for 1 byte, a three-byte
  // character 1, and a four-byte character 2.
  return static_cast<std::size_t>(Convert(u"UTF-8", u"UTF-16", in.data(), in.size(), out, capacity));
}

}  // namespace zr::bench
