// Real documents nobody here wrote: every XML file the installed packages
// bring under /usr/share, indexed and compared element by element (names and
// nesting) with what libxml2 reads in the same text.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "IndexInvariants.h"
#include "XmlDoc.h"

namespace {

using namespace zr::xml;
namespace fs = std::filesystem;

// 8 << 20 is 8,388,608 bytes. The walk passes over larger files, which also keeps every size well
// inside the int that xmlReadMemory takes.
constexpr std::uintmax_t kMaxFileBytes = 8 << 20;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Strict UTF-8 to UTF-16; false for anything that is not UTF-8.
bool DecodeUtf8(const std::string& bytes, XmlString& out) {
  out.clear();
  out.reserve(bytes.size());
  // The step is made in the body, since a character takes one to four bytes.
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::uint32_t c;
    int extra;
    // The lead byte gives the number of continuation bytes and the top bits of the character; each
    // continuation byte then adds six bits. E4 B8 AD: 0xE4 & 0x0F = 4, then 4 << 6 | 0x38 = 0x138,
    // then 0x138 << 6 | 0x2D = 0x4E2D.
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else return false;
    // The last continuation byte would be at i + extra, so a sequence cut off by the end of the
    // file is refused before anything beyond it is read.
    if (i + static_cast<std::size_t>(extra) >= bytes.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((n & 0xC0) != 0x80) return false;
      c = (c << 6) | (n & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    // Characters beyond 0xFFFF need two units. For U+1F600 the remainder is 0xF600: 0xF600 >> 10 =
    // 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<XmlChar>(0xD800 + (c >> 10)));
      out.push_back(static_cast<XmlChar>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<XmlChar>(c));
    }
  }
  return true;
}

// Writes the elements in document order, one per line, indented by one space per level. The format
// has to stay the same as that of test::DescribeTree, because the test compares the two strings.
// An explicit stack replaces recursion, so deep nesting costs heap and not call stack.
std::string LibXmlTree(xmlDocPtr doc) {
  std::string out;
  std::vector<std::pair<xmlNodePtr, int>> work;
  for (xmlNodePtr n = doc->children; n; n = n->next) {
    // Inserting at the front leaves the first top-level element at the back, where it is popped
    // first.
    if (n->type == XML_ELEMENT_NODE) work.insert(work.begin(), {n, 0});
  }
  while (!work.empty()) {
    auto [node, depth] = work.back();
    work.pop_back();
    std::string name = reinterpret_cast<const char*>(node->name);
    // libxml2 keeps prefix and local name apart; they are joined again to give the name as the
    // text spells it.
    if (node->ns && node->ns->prefix) name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
    out += std::string(static_cast<std::size_t>(depth), ' ') + name + "\n";
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr c = node->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) children.push_back(c);
    }
    // Pushed last to first, so that the first child is popped next and its whole subtree is
    // written before its sibling.
    for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back({*it, depth + 1});
  }
  return out;
}

TEST(Corpus, IndexerAgreesWithLibxml2OnRealDocuments) {
  std::size_t candidates = 0, wellFormed = 0, agreeing = 0, rejected = 0, notUtf8 = 0;
  std::uintmax_t units = 0;
  std::vector<std::string> disagreements;
  std::error_code error;
  for (fs::recursive_directory_iterator it("/usr/share", fs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    if (error) break;
    // is_regular_file follows links, so links need their own test; without it a file could be
    // counted again under a second name.
    if (!it->is_regular_file(error) || it->is_symlink(error) || it->file_size(error) > kMaxFileBytes) continue;
    char head[5] = {};
    {
      // Only five bytes are read to sort out other files cheaply. The zeroed buffer makes a
      // shorter file fail the comparison.
      std::ifstream in(it->path(), std::ios::binary);
      in.read(head, 5);
      if (std::string(head, 5) != "<?xml") continue;
    }
    ++candidates;
    const std::string bytes = ReadFile(it->path());
    XmlString text;
    if (!DecodeUtf8(bytes, text)) {
      ++notUtf8;
      continue;
    }
    units += text.size();
    XmlDoc doc(text);
    // Checked before libxml2 has its say, so the index must also be consistent for texts that
    // libxml2 then rejects.
    ASSERT_EQ(test::CheckIndex(doc), "") << it->path();

    // The options forbid network access, silence messages about malformed files and lift the
    // parser's built-in size limits.
    xmlDocPtr parsed = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (parsed == nullptr) {
      ++rejected;
      continue;
    }
    ++wellFormed;
    const std::string expected = LibXmlTree(parsed);
    // The description holds copies of the names, so the tree can be freed before the comparison.
    xmlFreeDoc(parsed);
    if (test::DescribeTree(doc) == expected) {
      ++agreeing;
    } else {
      disagreements.push_back(it->path().string());
    }
  }
  std::cout << "corpus: " << candidates << " files starting with an XML declaration, " << notUtf8
            << " not UTF-8 (skipped), " << wellFormed << " well-formed for libxml2, " << rejected
            << " rejected by libxml2 (indexed without a crash), " << agreeing << " of " << wellFormed
            << " agree element by element; " << units << " UTF-16 units indexed\n";
  for (const std::string& path : disagreements) std::cout << "disagrees: " << path << "\n";
  // Without a lower bound the test would pass on a machine with few or no XML files, having
  // compared nothing.
  EXPECT_GT(wellFormed, 200u) << "the corpus is too small to say anything";
  EXPECT_TRUE(disagreements.empty());
}

}  // namespace
