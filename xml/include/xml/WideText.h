// The module's Windows side speaks wchar_t, the portable XML library char16_t.
// On Windows both are the same UTF-16 code units, so conversion is a copy;
// this is the one place that crosses between them. Where wchar_t holds UTF-32
// (the native tree that fuzzes the audit document) it is converted properly.
#pragma once

#include <string>

#include "XmlTypes.h"

namespace zr {

inline xml::XmlString ToXml(const std::wstring& text) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    return xml::XmlString(text.begin(), text.end());
  } else {
    xml::XmlString out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
      const auto point = static_cast<char32_t>(c);
      if (point > 0xFFFF && point <= 0x10FFFF) {
        out += static_cast<char16_t>(0xD800 | ((point - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 | (point & 0x3FF));
      } else {
        out += static_cast<char16_t>(point > 0x10FFFF ? 0xFFFD : point);
      }
    }
    return out;
  }
}

inline std::wstring ToWide(const xml::XmlString& text) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    return std::wstring(text.begin(), text.end());
  } else {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00));
      } else {
        out += static_cast<wchar_t>(c);
      }
    }
    return out;
  }
}

}  // namespace zr
