/*
 * Adds a record by loading the whole result text as a document, inserting or finding an element
 * there, setting its attributes and moving the text back at the end.
 */
#include "ResultRecord.h"

#include <string>

#include "XmlDoc.h"

namespace zr::xml {

namespace {

XmlString Decimal(std::int32_t number) {
  const std::string digits = std::to_string(number);
  // Widens each char to one unit, which suffices for digits and a minus sign.
  return XmlString(digits.begin(), digits.end());
}

}  // namespace

void AddResultRecord(XmlString& result, const XmlChar* name, const XmlChar* value, std::int32_t number,
                     std::int32_t number2, std::int32_t options) {
  // Tested only before adding, so a text of 999 units still takes a whole record and ends above
  // the limit.
  if (result.size() >= kResultTextLimit) return;
  XmlDoc records(result);
  const XmlString recordName = name ? name : u"";
  if (options & FindExisting) {
    // Returns before the final assignment to result, so no record is added in its place.
    if (!records.FindElement(recordName)) return;
  } else if (!records.InsertElement(recordName, u"", NoLineBreaks)) {
    return;
  }
  const std::int32_t element = records.currentPos;
  if (value) {
    const XmlChar* attribute = (options & TypeAttr)       ? u"type"
                               : (options & EncodingAttr) ? u"encoding"
                               : (options & MessageAttr)  ? u"msg"
                                                           : u"tagname";
    records.SetAttribute(element, attribute, value, 0);
  }
  // A naming option writes the number even when it is -1; without one, -1 means no attribute.
  const XmlChar* numberName = (options & NumberAttr)   ? u"n"
                              : (options & CountAttr)  ? u"count"
                              : (options & LengthAttr) ? u"length"
                              : (number != -1)          ? u"offset"
                                                        : nullptr;
  if (numberName) records.SetAttribute(element, numberName, Decimal(number), 0);
  if (number2 != -1) records.SetAttribute(element, u"offset2", Decimal(number2), 0);
  result = std::move(records.text);
}

}  // namespace zr::xml
