// The audit file reader shared by the collector and the tests (see AuditFileReader.h).
#include "tools/AuditFileReader.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "environment/UniqueResource.h"
#include "xml/TextFile.h"
#include "xml/WideText.h"
#include "xml/XmlDoc.h"

namespace zr::tools {

namespace {

// Element content back to text: the five predefined entities and numeric
// character references.
std::wstring Unescape(const std::wstring& text) {
  // Names are without "&" and ";", which the lookup cuts off first.
  static const std::pair<const wchar_t*, wchar_t> kNamed[] = {
      {L"lt", L'<'}, {L"gt", L'>'}, {L"amp", L'&'}, {L"apos", L'\''}, {L"quot", L'"'}};
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t semicolon = text[i] == L'&' ? text.find(L';', i) : std::wstring::npos;
    // An "&" with no semicolon within eight characters is plain text. The longest named entity,
    // "&quot;", has its semicolon at distance 5, and "&#xFFFF;" at 7.
    if (semicolon == std::wstring::npos || semicolon - i > 8) {
      out += text[i++];
      continue;
    }
    const std::wstring name = text.substr(i + 1, semicolon - i - 1);
    wchar_t decoded = 0;
    for (const auto& entity : kNamed) {
      if (name == entity.first) decoded = entity.second;
    }
    // "#65" is read as decimal and "#x41" as hexadecimal; both give "A".
    if (decoded == 0 && name.size() > 1 && name[0] == L'#') {
      const bool hex = name[1] == L'x';
      decoded = static_cast<wchar_t>(std::wcstoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
    }
    // Zero means nothing was recognised: the "&" is kept and scanning resumes right behind it, so
    // "A & B;" comes back unchanged.
    if (decoded == 0) {
      out += text[i++];
    } else {
      out += decoded;
      // Continues after the reference, so decoded text is not decoded again: "&amp;lt;" gives
      // "&lt;", not "<".
      i = semicolon + 1;
    }
  }
  return out;
}

// Cuts out what lies between the tags, still escaped. For "<PID>42</PID>" starting at 100, the
// length is 13 and the tags are 5 and 6 long, so the range runs from 105 to 107. An element
// without content gives an empty string.
std::wstring ElementText(const xml::XmlDoc& doc, std::int32_t element) {
  const xml::ElementEntry& entry = doc.elements[element];
  const std::int32_t begin = entry.start + entry.startTagLength();
  const std::int32_t end = entry.start + entry.length - entry.endTagLength();
  return end > begin ? ToWide(doc.text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)))
                     : std::wstring();
}

}  // namespace

// Returns early with the defaults when the file does not load or has no root, so callers test
// `loaded` before the rest.
AuditFileReading ReadAuditFileRecords(const std::wstring& path) {
  AuditFileReading reading;
  xml::XmlDoc doc;
  reading.loaded = xml::LoadTextFile(ToXml(path), doc);
  if (!reading.loaded) return reading;
  // Well-formed as the index judges the text itself, read records aside.
  reading.wellFormed = doc.AssignText(xml::XmlString(doc.text));
  // Entry 0 stands above the root element, which lets index 0 also serve as "none" in the child
  // and sibling links.
  const std::int32_t root = doc.elements[0].firstChild;
  if (root == 0) return reading;
  reading.rootName = ToWide(doc.ElementName(root));
  for (std::int32_t r = doc.elements[root].firstChild; r != 0; r = doc.elements[r].next) {
    AuditFileRecord record;
    record.name = ToWide(doc.ElementName(r));
    // Only this level is split into fields; markup nested inside a field would stay in its value
    // as text.
    for (std::int32_t f = doc.elements[r].firstChild; f != 0; f = doc.elements[f].next) {
      record.fields.emplace_back(ToWide(doc.ElementName(f)), Unescape(ElementText(doc, f)));
    }
    reading.records.push_back(std::move(record));
  }
  return reading;
}

// A missing folder and a folder without matches both give an empty list.
std::vector<std::wstring> FilesLike(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  const UniqueFindHandle search(::FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
  if (!search) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (::FindNextFileW(search.get(), &found));
  // The search order depends on the file system; sorting makes each sweep's order repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zr::tools
