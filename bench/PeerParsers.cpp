// The peers' public interfaces behind one table.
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

std::uint64_t CountPugi(const pugi::xml_node& root) {
  std::uint64_t n = 0;
  for (pugi::xml_node node = root.first_child(); node;) {
    if (node.type() == pugi::node_element) ++n;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling() && node != root) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return n;
}

void Held(std::size_t* held, std::size_t before) {
  if (held) *held = HeapInUse() - before;
}

std::uint64_t PugiParse(const std::string& text, unsigned options, std::size_t* held) {
  const std::size_t before = held ? HeapInUse() : 0;
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8)) return 0;
  Held(held, before);
  return CountPugi(doc);
}

std::uint64_t PugiBuild(std::size_t n, const std::string& value, const std::string& save) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Records");
  for (std::size_t i = 0; i < n; ++i) root.append_child("Field").text().set(value.c_str());
  if (!save.empty() && !doc.save_file(save.c_str(), "", pugi::format_default, pugi::encoding_utf8)) return 0;
  return n;
}

std::uint64_t CountRapid(rapidxml::xml_node<>* node) {
  std::uint64_t n = 0;
  for (rapidxml::xml_node<>* c = node->first_node(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element) n += 1 + CountRapid(c);
  }
  return n;
}

std::uint64_t RapidParse(const std::string& text, std::size_t* held) {
  const std::size_t before = held ? HeapInUse() : 0;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  rapidxml::xml_document<> doc;
  try {
    doc.parse<0>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    return 0;
  }
  Held(held, before);
  return CountRapid(&doc);
}

std::uint64_t RapidBuild(std::size_t n, const std::string& value, const std::string& save) {
  rapidxml::xml_document<> doc;
  rapidxml::xml_node<>* root = doc.allocate_node(rapidxml::node_element, "Records");
  doc.append_node(root);
  for (std::size_t i = 0; i < n; ++i) root->append_node(doc.allocate_node(rapidxml::node_element, "Field", value.c_str()));
  if (!save.empty()) {
    std::string out;
    rapidxml::print(std::back_inserter(out), doc, rapidxml::print_no_indenting);
    std::FILE* f = std::fopen(save.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) return 0;
  }
  return n;
}

std::uint64_t CountTiny(const tinyxml2::XMLNode* node) {
  std::uint64_t n = 0;
  for (const tinyxml2::XMLElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) n += 1 + CountTiny(e);
  return n;
}

std::uint64_t TinyParse(const std::string& text, std::size_t* held) {
  const std::size_t before = held ? HeapInUse() : 0;
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    std::fprintf(stderr, "tinyxml2: %s\n", doc.ErrorStr());
    return 0;
  }
  Held(held, before);
  return CountTiny(&doc);
}

std::uint64_t TinyBuild(std::size_t n, const std::string& value, const std::string& save) {
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = doc.NewElement("Records");
  doc.InsertEndChild(root);
  for (std::size_t i = 0; i < n; ++i) root->InsertNewChildElement("Field")->SetText(value.c_str());
  if (!save.empty() && doc.SaveFile(save.c_str(), true) != tinyxml2::XML_SUCCESS) return 0;
  return n;
}

std::uint64_t ExpatParse(const std::string& text, std::size_t* held) {
  if (held) *held = 0;  // keeps no document
  XML_Parser parser = XML_ParserCreate("UTF-8");
  std::uint64_t count = 0;
  XML_SetUserData(parser, &count);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<std::uint64_t*>(data); });
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok ? count : 0;
}

std::uint64_t CountLibxml(xmlNodePtr node) {
  std::uint64_t n = 0;
  for (xmlNodePtr c = node; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) n += 1 + CountLibxml(c->children);
  }
  return n;
}

std::uint64_t LibxmlParse(const std::string& text, std::size_t* held) {
  const std::size_t before = held ? HeapInUse() : 0;
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) return 0;
  Held(held, before);
  const std::uint64_t n = CountLibxml(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return n;
}

std::uint64_t LibxmlBuild(std::size_t n, const std::string& value, const std::string& save) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "Records");
  xmlDocSetRootElement(doc, root);
  for (std::size_t i = 0; i < n; ++i) xmlNewTextChild(root, nullptr, BAD_CAST "Field", BAD_CAST value.c_str());
  const bool ok = save.empty() || xmlSaveFormatFileEnc(save.c_str(), doc, "UTF-8", 1) >= 0;
  xmlFreeDoc(doc);
  return ok ? n : 0;
}

template <std::uint64_t (*Parse)(const std::string&, std::size_t*)>
std::uint64_t LoadThenParse(const std::string& path) {
  std::string bytes;
  return ReadFile(path, bytes) ? Parse(bytes, nullptr) : 0;
}

std::uint64_t PugiMinimal(const std::string& t, std::size_t* held) { return PugiParse(t, pugi::parse_minimal, held); }
std::uint64_t PugiDefault(const std::string& t, std::size_t* held) { return PugiParse(t, pugi::parse_default, held); }
std::uint64_t PugiMinimalFile(const std::string& path) {
  pugi::xml_document doc;
  return doc.load_file(path.c_str(), pugi::parse_minimal, pugi::encoding_utf8) ? CountPugi(doc) : 0;
}
std::uint64_t TinyFile(const std::string& path) {
  tinyxml2::XMLDocument doc;
  return doc.LoadFile(path.c_str()) == tinyxml2::XML_SUCCESS ? CountTiny(&doc) : 0;
}
std::uint64_t LibxmlFile(const std::string& path) {
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) return 0;
  const std::uint64_t n = CountLibxml(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return n;
}

}  // namespace

std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

const std::vector<Peer>& Peers() {
  static const std::vector<Peer> peers = {
      {"pugixml parse_minimal", PugiMinimal, PugiMinimalFile, PugiBuild},
      {"pugixml default", PugiDefault, nullptr, nullptr},
      {"RapidXML", RapidParse, LoadThenParse<RapidParse>, RapidBuild},
      {"tinyxml2", TinyParse, TinyFile, TinyBuild},
      {"expat", ExpatParse, LoadThenParse<ExpatParse>, nullptr},
      {"libxml2", LibxmlParse, LibxmlFile, LibxmlBuild},
  };
  return peers;
}

}  // namespace zr::bench
