// Converts a buffer between two named encodings: through the platform's
// code-page conversions, or the library's own routines for UTF-32.
#pragma once

#include <cstdint>

#include "XmlTypes.h"

namespace zr::xml {

struct Transcoder {
  XmlString toEncoding;
  XmlString fromEncoding;
  const void* source = nullptr;
  // In units of the source encoding: UTF-16 units, bytes or code points.
  std::int32_t sourceLength = 0;
  // On entry the target's capacity in its units (0 with no target: measure);
  // on return the units produced.
  std::int32_t targetCount = 0;
  std::int32_t loss = 0;

  // Converts into `target` (char, XmlChar or std::uint32_t units by the
  // target encoding), or measures when it is null. Units produced or needed.
  std::int32_t Convert(void* target, const XmlString* newToEncoding = nullptr);
};

// The units of an encoding's code page in bytes: 2 for UTF-16, 4 for
// UTF-32, 1 for the rest.
int CodeUnitBytes(std::int32_t codePage);

// A name's code page as the transcoder uses it: unknown names are the ANSI
// code page 0.
std::int32_t TranscoderCodePage(const XmlString& name);

}  // namespace zr::xml
