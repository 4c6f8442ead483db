// LoadTextFile and LoadUtf8Text with a choice of form: classifying (the
// fused decoder and the structural indexer, as the library runs them) or
// plain (the transcoder, then the plain indexer), the reference the first
// is held to. For the library's own tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TextFile.h"
#include "XmlDoc.h"

namespace zr::xml {

bool LoadTextFileAs(const XmlString& name, XmlDoc& doc, std::int32_t blockBytes, bool classifying);
bool LoadUtf8TextAs(const char* bytes, std::size_t length, XmlDoc& doc, bool classifying);

}  // namespace zr::xml
