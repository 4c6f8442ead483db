// Result records: small XML elements appended to a result text, by which the
// library reports details of what it did or met (file records, parse
// records). A result text is capped at 1,000 units.
#pragma once

#include <cstdint>

#include "XmlTypes.h"

namespace zr::xml {

inline constexpr std::size_t kResultTextLimit = 1000;

// Appends one record `name` with a value attribute (named by the options),
// a number attribute and "offset2" when number2 is not -1.
void AddResultRecord(XmlString& result, const XmlChar* name, const XmlChar* value, std::int32_t number,
                     std::int32_t number2, std::int32_t options);

}  // namespace zr::xml
