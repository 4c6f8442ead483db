// The module's Windows side speaks wchar_t, the portable XML library char16_t.
// On Windows both are the same UTF-16 code units, so conversion is a copy;
// this is the one place that crosses between them.
#pragma once

#include <string>

#include "XmlTypes.h"

namespace zr {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t holds UTF-16 units on Windows");

inline xml::XmlString ToXml(const std::wstring& text) { return xml::XmlString(text.begin(), text.end()); }
inline xml::XmlString ToXml(const wchar_t* text) { return ToXml(std::wstring(text)); }
inline std::wstring ToWide(const xml::XmlString& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace zr
