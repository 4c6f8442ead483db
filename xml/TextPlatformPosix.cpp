// Portable backend of the XML library's platform interface.
#include <clocale>
#include <cstring>
#include <langinfo.h>

#include "EncodingNames.h"
#include "TextPlatform.h"

namespace zr::xml {

// Without an ANSI code page of its own, the system's is the locale's
// character set where the table knows it, else UTF-8.
std::int32_t AnsiCodePage() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0') return kUtf8CodePage;
  XmlString name;
  for (const char* p = codeset; *p; ++p) name.push_back(static_cast<XmlChar>(static_cast<unsigned char>(*p)));
  const std::int32_t codePage = CodePageFromName(name);
  return codePage > 0 && codePage != kUtf32CodePage ? codePage : kUtf8CodePage;
}

}  // namespace zr::xml
