// An audit file as the agent's collector reads it with the module's XML
// library: the records below the root, each with its fields in file order.
// The simulator's collector and the tests read audit files through this one
// reader; each keeps its own byte-level verdict apart from it, so that a
// parser and a writer that are wrong together cannot pass.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zr::tools {

using AuditFieldList = std::vector<std::pair<std::wstring, std::wstring>>;

struct AuditFileRecord {
  std::wstring name;
  AuditFieldList fields;  // name and content, entities and character references decoded
};

struct AuditFileReading {
  bool loaded = false;      // the library could read the file
  bool wellFormed = false;  // the index's verdict on the text as a whole
  std::wstring rootName;    // empty when there is no root element
  std::vector<AuditFileRecord> records;
};

AuditFileReading ReadAuditFileRecords(const std::wstring& path);

// Names (not paths) of the files in `folder` that match `pattern`, sorted.
std::vector<std::wstring> FilesLike(const std::wstring& folder, const wchar_t* pattern);

}  // namespace zr::tools
