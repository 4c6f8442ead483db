// The peers' public interfaces behind one table, each at its fastest: the
// in-place parsers get a mutable copy of the input made in setup.
#include "PeerParsers.h"

#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <tinyxml2.h>

#include <malloc.h>

#include <cstdio>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include "BenchInputs.h"

namespace zr::bench {

namespace {

// Wraps five XML libraries as jobs of one shape, so that a harness can run and time them alike. A
// job prepares a buffer, document or parser in setup where it needs one, makes the library's calls
// in timed, and in finish returns the number of elements and frees the document or parser. The
// parse jobs keep only a reference to the caller's text, which must outlive them; the file, build
// and save jobs own copies of their strings. A save job fills a build job in setup and writes that
// document. The table at the end offers factories for the jobs, null where a peer lacks the
// operation.
std::uint64_t CountPugi(const pugi::xml_node& root) {
  std::uint64_t n = 0;
  for (pugi::xml_node node = root.first_child(); node;) {
    if (node.type() == pugi::node_element) ++n;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling() && node != root) node = node.parent();
    // The climb above ends at root once the last subtree is done. For an element a holding b and
    // c, the walk counts a, b and c, climbs from c past a to the document, and stops with 3.
    // Following links instead of recursing keeps deep nesting off the call stack.
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return n;
}

// The parse flags are a template argument, so each mode is a class of its own that From can
// construct from the text alone.
template <unsigned Options>
class PugiParse final : public Job {
 public:
  explicit PugiParse(const std::string& text) : text_(text) {}
  void setup() override {
    // Parsing in place overwrites the buffer, so every run needs a fresh copy of the text. Making
    // it here keeps the copy out of the timed step.
    buffer_.assign(text_.begin(), text_.end());
    doc_ = std::make_unique<pugi::xml_document>();
  }
  bool timed() override {
    // The nodes point into buffer_ afterwards, so it must stay untouched until finish has counted
    // them and dropped the document.
    return static_cast<bool>(doc_->load_buffer_inplace(buffer_.data(), buffer_.size(), Options, pugi::encoding_utf8));
  }
  std::uint64_t finish() override {
    const std::uint64_t n = CountPugi(*doc_);
    doc_.reset();
    return n;
  }

 private:
  const std::string& text_;
  std::vector<char> buffer_;
  // Declared after buffer_, so it is destroyed first and its nodes never outlive the characters
  // they point to.
  std::unique_ptr<pugi::xml_document> doc_;
};

class PugiFile final : public Job {
 public:
  explicit PugiFile(const std::string& path) : path_(path) {}
  void setup() override { doc_ = std::make_unique<pugi::xml_document>(); }
  bool timed() override { return static_cast<bool>(doc_->load_file(path_.c_str(), pugi::parse_minimal, pugi::encoding_utf8)); }
  std::uint64_t finish() override {
    const std::uint64_t n = CountPugi(*doc_);
    doc_.reset();
    return n;
  }

 private:
  std::string path_;
  std::unique_ptr<pugi::xml_document> doc_;
};

class PugiBuild final : public Job {
 public:
  PugiBuild(std::size_t n, std::size_t repeats, const std::string& value) : n_(n), repeats_(repeats), value_(value) {}
  bool timed() override {
    // Every document stays in docs_ until finish, so the timed step does not pay for tearing one
    // down. With n_ = 1000 and repeats_ = 100 it makes 100 documents of 1000 fields each.
    for (std::size_t r = 0; r < repeats_; ++r) {
      docs_.push_back(std::make_unique<pugi::xml_document>());
      pugi::xml_node root = docs_.back()->append_child("Records");
      for (std::size_t i = 0; i < n_; ++i) root.append_child("Field").text().set(value_.c_str());
    }
    return true;
  }
  std::uint64_t finish() override {
    // Only the last document is counted, since all repeats are alike. Taking off 1 leaves out the
    // Records root: for n_ = 1000 the walk finds 1001 elements and the job reports 1000.
    const std::uint64_t n = docs_.empty() ? 0 : CountPugi(*docs_.back()) - 1;
    docs_.clear();
    return n;
  }
  // Needs at least one document, so timed must have run with repeats_ of 1 or more and finish must
  // not have run since.
  pugi::xml_document& doc() { return *docs_.back(); }

 private:
  std::size_t n_, repeats_;
  std::string value_;
  std::vector<std::unique_ptr<pugi::xml_document>> docs_;
};

// The build job is used with one repeat and its timed step runs inside this setup, so building is
// off the clock. Each setup needs its finish, or the documents pile up in docs_.
class PugiSave final : public Job {
 public:
  PugiSave(std::size_t n, const std::string& value, const std::string& file) : build_(n, 1, value), file_(file) {}
  void setup() override { build_.timed(); }
  bool timed() override { return build_.doc().save_file(file_.c_str(), "", pugi::format_default, pugi::encoding_utf8); }
  std::uint64_t finish() override { return build_.finish(); }

 private:
  PugiBuild build_;
  std::string file_;
};

// Counts the elements below node, not node itself, so passing the document includes the root
// element. It recurses once per level, so stack use grows with the nesting depth.
std::uint64_t CountRapid(rapidxml::xml_node<>* node) {
  std::uint64_t n = 0;
  for (rapidxml::xml_node<>* c = node->first_node(); c; c = c->next_sibling()) {
    // Text is held in data nodes beside the elements, so the type test keeps it out of the count.
    if (c->type() == rapidxml::node_element) n += 1 + CountRapid(c);
  }
  return n;
}

class RapidParse final : public Job {
 public:
  explicit RapidParse(const std::string& text) : text_(text) {}
  void setup() override {
    buffer_.assign(text_.begin(), text_.end());
    // The parse call takes no length and stops at the NUL, so the copy must end with one.
    buffer_.push_back('\0');
    doc_ = std::make_unique<rapidxml::xml_document<>>();
  }
  bool timed() override {
    try {
      // This mode leaves the buffer as it is, without terminators or expanded entities, but the
      // nodes still point into it. The buffer therefore has to last until the document is reset.
      doc_->parse<rapidxml::parse_non_destructive>(buffer_.data());
    } catch (const rapidxml::parse_error&) {
      // RapidXML reports malformed input by throwing; it is turned into false here so that a
      // refusal looks the same as from the other parsers.
      return false;
    }
    return true;
  }
  std::uint64_t finish() override {
    const std::uint64_t n = CountRapid(doc_.get());
    doc_.reset();
    return n;
  }

 private:
  const std::string& text_;
  std::vector<char> buffer_;
  std::unique_ptr<rapidxml::xml_document<>> doc_;
};

// RapidXML has no file reader: the file is read into a buffer it parses.
class RapidFile final : public Job {
 public:
  explicit RapidFile(const std::string& path) : path_(path) {}
  void setup() override { doc_ = std::make_unique<rapidxml::xml_document<>>(); }
  bool timed() override {
    // Reading and copying are inside the timed step, because together with the parse they make up
    // the load of a file.
    if (!ReadFile(path_, bytes_)) return false;
    buffer_.assign(bytes_.begin(), bytes_.end());
    buffer_.push_back('\0');
    try {
      doc_->parse<rapidxml::parse_non_destructive>(buffer_.data());
    } catch (const rapidxml::parse_error&) {
      return false;
    }
    return true;
  }
  std::uint64_t finish() override {
    const std::uint64_t n = CountRapid(doc_.get());
    doc_.reset();
    // Swapping with an empty vector gives the storage back, which clear would not do, so the next
    // run has to allocate its buffers again. The document is reset first because its nodes point
    // into this buffer.
    std::vector<char>().swap(buffer_);
    std::string().swap(bytes_);
    return n;
  }

 private:
  std::string path_, bytes_;
  std::vector<char> buffer_;
  std::unique_ptr<rapidxml::xml_document<>> doc_;
};

class RapidBuild final : public Job {
 public:
  RapidBuild(std::size_t n, std::size_t repeats, const std::string& value) : n_(n), repeats_(repeats), value_(value) {}
  bool timed() override {
    for (std::size_t r = 0; r < repeats_; ++r) {
      docs_.push_back(std::make_unique<rapidxml::xml_document<>>());
      rapidxml::xml_document<>& doc = *docs_.back();
      rapidxml::xml_node<>* root = doc.allocate_node(rapidxml::node_element, "Records");
      doc.append_node(root);
      // RapidXML stores the pointer it is given and copies no characters. All fields share the
      // text of value_, which must therefore stay unchanged while the documents live; the names
      // are literals and last anyway.
      for (std::size_t i = 0; i < n_; ++i) root->append_node(doc.allocate_node(rapidxml::node_element, "Field", value_.c_str()));
    }
    return true;
  }
  std::uint64_t finish() override {
    const std::uint64_t n = docs_.empty() ? 0 : CountRapid(docs_.back().get()) - 1;
    docs_.clear();
    return n;
  }
  rapidxml::xml_document<>& doc() { return *docs_.back(); }

 private:
  std::size_t n_, repeats_;
  std::string value_;
  std::vector<std::unique_ptr<rapidxml::xml_document<>>> docs_;
};

class RapidSave final : public Job {
 public:
  RapidSave(std::size_t n, const std::string& value, const std::string& file) : build_(n, 1, value), file_(file) {}
  void setup() override { build_.timed(); }
  bool timed() override {
    std::string out;
    // The whole document is printed to memory first and then written with one call, and both steps
    // are timed.
    rapidxml::print(std::back_inserter(out), build_.doc(), rapidxml::print_no_indenting);
    std::FILE* f = std::fopen(file_.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The file is closed even after a short write. The result of fclose counts too, because
    // buffered bytes may reach the file only then and fail there.
    return std::fclose(f) == 0 && ok;
  }
  std::uint64_t finish() override { return build_.finish(); }

 private:
  RapidBuild build_;
  std::string file_;
};

// Counts the elements below node. The element-only child and sibling calls skip text and comments,
// so no type test is needed as in CountRapid.
std::uint64_t CountTiny(const tinyxml2::XMLNode* node) {
  std::uint64_t n = 0;
  for (const tinyxml2::XMLElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) n += 1 + CountTiny(e);
  return n;
}

class TinyParse final : public Job {
 public:
  explicit TinyParse(const std::string& text) : text_(text) {}
  void setup() override { doc_ = std::make_unique<tinyxml2::XMLDocument>(); }
  // Parse works on a copy of its own, so the caller's text is passed directly and setup only has
  // to supply an empty document.
  bool timed() override { return doc_->Parse(text_.data(), text_.size()) == tinyxml2::XML_SUCCESS; }
  std::uint64_t finish() override {
    const std::uint64_t n = CountTiny(doc_.get());
    doc_.reset();
    return n;
  }

 private:
  const std::string& text_;
  std::unique_ptr<tinyxml2::XMLDocument> doc_;
};

class TinyFile final : public Job {
 public:
  explicit TinyFile(const std::string& path) : path_(path) {}
  void setup() override { doc_ = std::make_unique<tinyxml2::XMLDocument>(); }
  bool timed() override { return doc_->LoadFile(path_.c_str()) == tinyxml2::XML_SUCCESS; }
  std::uint64_t finish() override {
    const std::uint64_t n = CountTiny(doc_.get());
    doc_.reset();
    return n;
  }

 private:
  std::string path_;
  std::unique_ptr<tinyxml2::XMLDocument> doc_;
};

class TinyBuild final : public Job {
 public:
  TinyBuild(std::size_t n, std::size_t repeats, const std::string& value) : n_(n), repeats_(repeats), value_(value) {}
  bool timed() override {
    for (std::size_t r = 0; r < repeats_; ++r) {
      docs_.push_back(std::make_unique<tinyxml2::XMLDocument>());
      tinyxml2::XMLDocument& doc = *docs_.back();
      // A tinyxml2 node belongs to the document that created it and can be linked only there,
      // hence creating the root through doc before inserting it.
      tinyxml2::XMLElement* root = doc.NewElement("Records");
      doc.InsertEndChild(root);
      for (std::size_t i = 0; i < n_; ++i) root->InsertNewChildElement("Field")->SetText(value_.c_str());
    }
    return true;
  }
  std::uint64_t finish() override {
    const std::uint64_t n = docs_.empty() ? 0 : CountTiny(docs_.back().get()) - 1;
    docs_.clear();
    return n;
  }
  tinyxml2::XMLDocument& doc() { return *docs_.back(); }

 private:
  std::size_t n_, repeats_;
  std::string value_;
  std::vector<std::unique_ptr<tinyxml2::XMLDocument>> docs_;
};

class TinySave final : public Job {
 public:
  TinySave(std::size_t n, const std::string& value, const std::string& file) : build_(n, 1, value), file_(file) {}
  void setup() override { build_.timed(); }
  // The second argument asks for compact output, without line breaks and indentation between
  // elements.
  bool timed() override { return build_.doc().SaveFile(file_.c_str(), true) == tinyxml2::XML_SUCCESS; }
  std::uint64_t finish() override { return build_.finish(); }

 private:
  TinyBuild build_;
  std::string file_;
};

// expat keeps no document: its start-element handler counts.
class ExpatParse final : public Job {
 public:
  explicit ExpatParse(const std::string& text) : text_(text) {}
  // Frees the parser of a job that is dropped after setup without reaching finish.
  ~ExpatParse() override { release(); }
  void setup() override {
    // Frees a parser left by an earlier setup, which the assignment below would otherwise leak.
    release();
    count_ = 0;
    parser_ = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser_, &count_);
    // The lambda captures nothing, so it converts to the plain function pointer expat wants. The
    // counter reaches it as the user data set above, so this object must stay where it is while
    // the parser lives.
    XML_SetStartElementHandler(parser_, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<std::uint64_t*>(data); });
  }
  bool timed() override {
    // The last argument marks the text as the final piece, so expat also reports a document that
    // ends too early.
    return XML_Parse(parser_, text_.data(), static_cast<int>(text_.size()), 1) == XML_STATUS_OK;
  }
  std::uint64_t finish() override {
    release();
    return count_;
  }

 private:
  void release() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
    parser_ = nullptr;
  }
  const std::string& text_;
  XML_Parser parser_ = nullptr;
  std::uint64_t count_ = 0;
};

// expat has no file reader either.
class ExpatFile final : public Job {
 public:
  // parse_ keeps a reference to the still empty bytes_ and sees the file's content once timed has
  // read it. bytes_ is declared before parse_, so it exists when the reference is bound.
  explicit ExpatFile(const std::string& path) : path_(path), parse_(bytes_) {}
  void setup() override { parse_.setup(); }
  // If the file cannot be read, the parser is not called and the run fails.
  bool timed() override { return ReadFile(path_, bytes_) && parse_.timed(); }
  std::uint64_t finish() override {
    const std::uint64_t n = parse_.finish();
    std::string().swap(bytes_);
    return n;
  }

 private:
  std::string path_, bytes_;
  ExpatParse parse_;
};

// Unlike the other recursive counters, this one takes the first of a row of siblings and counts
// that row and everything below it. Given the root element it counts the root too; given null it
// returns 0.
std::uint64_t CountLibxml(xmlNodePtr node) {
  std::uint64_t n = 0;
  for (xmlNodePtr c = node; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) n += 1 + CountLibxml(c->children);
  }
  return n;
}

// Owns the one document of a libxml2 job. The derived timed steps overwrite doc_ without freeing
// it, so finish must run between two of them.
class LibxmlDoc : public Job {
 public:
  ~LibxmlDoc() override { release(); }
  std::uint64_t finish() override {
    // A refused input leaves doc_ null and is reported as 0 elements.
    const std::uint64_t n = doc_ ? CountLibxml(xmlDocGetRootElement(doc_)) : 0;
    release();
    return n;
  }

 protected:
  void release() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
    doc_ = nullptr;
  }
  xmlDocPtr doc_ = nullptr;
};

class LibxmlParse final : public LibxmlDoc {
 public:
  explicit LibxmlParse(const std::string& text) : text_(text) {}
  bool timed() override {
    // The options forbid network access and relax the parser's built-in size limits. No base
    // address or encoding is given, so libxml2 takes the encoding from the input.
    doc_ = xmlReadMemory(text_.data(), static_cast<int>(text_.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    return doc_ != nullptr;
  }

 private:
  const std::string& text_;
};

class LibxmlFile final : public LibxmlDoc {
 public:
  explicit LibxmlFile(const std::string& path) : path_(path) {}
  bool timed() override {
    doc_ = xmlReadFile(path_.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    return doc_ != nullptr;
  }

 private:
  std::string path_;
};

class LibxmlBuild final : public Job {
 public:
  LibxmlBuild(std::size_t n, std::size_t repeats, const std::string& value) : n_(n), repeats_(repeats), value_(value) {}
  ~LibxmlBuild() override { release(); }
  bool timed() override {
    for (std::size_t r = 0; r < repeats_; ++r) {
      xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
      docs_.push_back(doc);
      xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "Records");
      // The document takes ownership of the root here, so freeing the document in release frees
      // the whole tree.
      xmlDocSetRootElement(doc, root);
      // This call escapes markup characters in the value, where xmlNewChild would expect it to be
      // escaped already.
      for (std::size_t i = 0; i < n_; ++i) xmlNewTextChild(root, nullptr, BAD_CAST "Field", BAD_CAST value_.c_str());
    }
    return true;
  }
  std::uint64_t finish() override {
    // The count starts at the Records root, which the subtraction removes again.
    const std::uint64_t n = docs_.empty() ? 0 : CountLibxml(xmlDocGetRootElement(docs_.back())) - 1;
    release();
    return n;
  }
  xmlDocPtr doc() { return docs_.back(); }

 private:
  void release() {
    for (xmlDocPtr d : docs_) xmlFreeDoc(d);
    docs_.clear();
  }
  std::size_t n_, repeats_;
  std::string value_;
  std::vector<xmlDocPtr> docs_;
};

class LibxmlSave final : public Job {
 public:
  LibxmlSave(std::size_t n, const std::string& value, const std::string& file) : build_(n, 1, value), file_(file) {}
  void setup() override { build_.timed(); }
  // The call returns the number of bytes written, or -1 on failure; the final 1 asks for indented
  // output.
  bool timed() override { return xmlSaveFormatFileEnc(file_.c_str(), build_.doc(), "UTF-8", 1) >= 0; }
  std::uint64_t finish() override { return build_.finish(); }

 private:
  LibxmlBuild build_;
  std::string file_;
};

// Each instantiation is an ordinary function with the signature of the parse and load pointers in
// Peer, so a job class can be named in the table without a factory of its own.
template <typename J>
std::unique_ptr<Job> From(const std::string& s) {
  return std::make_unique<J>(s);
}
template <typename J>
std::unique_ptr<Job> Builder(std::size_t n, std::size_t repeats, const std::string& value) {
  return std::make_unique<J>(n, repeats, value);
}
template <typename J>
std::unique_ptr<Job> Saver(std::size_t n, const std::string& value, const std::string& file) {
  return std::make_unique<J>(n, value, file);
}

}  // namespace

std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  // The first figure covers blocks carved from the heap, the second blocks that malloc mapped
  // separately. Large buffers are usually mapped, so either figure alone would miss part of a
  // document.
  return m.uordblks + m.hblkhd;
}

// Built on the first call and never changed, so pointers to its entries stay valid. The names
// double as column keys in the result files and in the harness's lookups, so renaming a peer
// separates it from earlier results.
const std::vector<Peer>& Peers() {
  static const std::vector<Peer> peers = {
      {"pugixml parse_minimal",
       "`load_buffer_inplace(buffer, size, parse_minimal, encoding_utf8)` on a mutable copy; files: `load_file(path, "
       "parse_minimal, encoding_utf8)`; build: `append_child(\"Field\").text().set(value)`; save: `save_file(path, \"\", "
       "format_default, encoding_utf8)`",
       From<PugiParse<pugi::parse_minimal>>, From<PugiFile>, Builder<PugiBuild>, Saver<PugiSave>},
      {"pugixml default", "`load_buffer_inplace(buffer, size, parse_default, encoding_utf8)` on a mutable copy",
       From<PugiParse<pugi::parse_default>>, nullptr, nullptr, nullptr},
      {"RapidXML",
       "`parse<parse_non_destructive>(buffer)` on a mutable, NUL-terminated copy; files: the file read into such a buffer "
       "(timed); build: `allocate_node` and `append_node`; save: `print(..., print_no_indenting)` into a string, written "
       "with `fwrite`",
       From<RapidParse>, From<RapidFile>, Builder<RapidBuild>, Saver<RapidSave>},
      {"tinyxml2",
       "`XMLDocument::Parse(text, size)` (it copies the text itself); files: `LoadFile(path)`; build: "
       "`InsertNewChildElement(\"Field\")->SetText(value)`; save: `SaveFile(path, compact)`",
       From<TinyParse>, From<TinyFile>, Builder<TinyBuild>, Saver<TinySave>},
      {"expat",
       "`XML_Parse(parser, text, size, final)` with a start-element handler that counts (the parser is created in setup); "
       "files: the file read into a string (timed), then the same",
       From<ExpatParse>, From<ExpatFile>, nullptr, nullptr},
      {"libxml2",
       "`xmlReadMemory(text, size, NULL, NULL, XML_PARSE_NONET | XML_PARSE_HUGE)`; files: `xmlReadFile`; build: "
       "`xmlNewTextChild`; save: `xmlSaveFormatFileEnc(path, doc, \"UTF-8\", 1)`",
       From<LibxmlParse>, From<LibxmlFile>, Builder<LibxmlBuild>, Saver<LibxmlSave>},
  };
  return peers;
}

}  // namespace zr::bench
