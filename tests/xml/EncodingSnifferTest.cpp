// The encoding a text declares.
#include <gtest/gtest.h>

#include "EncodingSniffer.h"
#include "IndexInvariants.h"

namespace {

using namespace zr::xml;
using test::Utf8;

// The search ignores case, but the name comes back as the text spells it: ENCODING='GBK' gives
// "GBK" and not "gbk". An empty result means that nothing was declared.
TEST(SniffDeclaredEncoding, DeclarationOrHtmlMeta) {
  struct Case {
    const char16_t* text;
    const char* encoding;
  };
  // An XML declaration counts only at offset 0. In HTML the charset comes from the content of a
  // Content-Type meta element inside head; a meta element without http-equiv is ignored, and one
  // without a charset does not end the search, as the koi8-r case shows.
  const Case cases[] = {
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r/>", "UTF-8"},
      {u"<?XML VERSION='1.0' ENCODING='GBK'?><r/>", "GBK"},
      {u"<?xml version=\"1.0\"?><r/>", ""},
      {u" <?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", ""},  // not at offset 0
      {u"<?other encoding='x'?><r/>", ""},
      {u"<!-- c --><?xml version='1.0' encoding='gbk'?><html/>", ""},
      {u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head></html>", "gb2312"},
      {u"<!DOCTYPE html><HTML><HEAD><TITLE>t</TITLE><META HTTP-EQUIV='content-type' CONTENT='text/html;charset = big5'>", "big5"},
      {u"<html><head><meta name=\"x\" content=\"charset=a\"><meta http-equiv=\"Content-Type\" content=\"text/html\">"
       u"<meta http-equiv=\"Content-Type\" content=\"charset=koi8-r\"></head>", "koi8-r"},
      {u"<html><head></head><meta http-equiv=\"Content-Type\" content=\"charset=x\"></html>", ""},  // after head
      {u"<body><meta http-equiv=\"Content-Type\" content=\"charset=x\"></body>", ""},  // not html
      {u"<html><1><meta http-equiv=\"Content-Type\" content=\"charset=x\">", ""},     // an error node ends the search
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(SniffDeclaredEncoding(c.text)), c.encoding) << Utf8(c.text);
}

}  // namespace
