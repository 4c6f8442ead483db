/*
 * Compiles an XSD once with libxml2, then checks documents held in memory against it and returns
 * the complaints as text. The constructor either leaves a compiled schema in parsed_ or throws, so
 * Problems uses it without a null test. Both pass one callback and a local string to libxml2;
 * Problems parses the bytes first and validates the resulting tree only when parsing succeeded.
 */
#include "AuditSchema.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <stdexcept>

namespace zr::schema {

namespace {

// Collects libxml2's messages instead of letting it print them.
void CollectStructured(void* sink, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr) return;
  auto* text = static_cast<std::string*>(sink);
  *text += "line " + std::to_string(error->line) + ": " + error->message;
  if (text->empty() || text->back() != '\n') *text += '\n';
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ValidCtxtFree {
  void operator()(xmlSchemaValidCtxt* context) const { xmlSchemaFreeValidCtxt(context); }
};

}  // namespace

struct AuditSchema::Parsed {
  xmlSchemaPtr schema = nullptr;
  ~Parsed() {
    if (schema != nullptr) xmlSchemaFree(schema);
  }
};

AuditSchema::AuditSchema(const std::string& xsdPath) : parsed_(std::make_unique<Parsed>()) {
  std::string problems;
  xmlSchemaParserCtxtPtr context = xmlSchemaNewParserCtxt(xsdPath.c_str());
  if (context == nullptr) throw std::runtime_error("cannot read " + xsdPath);
  xmlSchemaSetParserStructuredErrors(context, &CollectStructured, &problems);
  parsed_->schema = xmlSchemaParse(context);
  // Freed before the result is tested, so that the throw below leaves no context behind.
  xmlSchemaFreeParserCtxt(context);
  if (parsed_->schema == nullptr) throw std::runtime_error("not a schema: " + xsdPath + "\n" + problems);
}

// Defaulted here because unique_ptr can delete Parsed only where the type is complete.
AuditSchema::~AuditSchema() = default;

std::string AuditSchema::Problems(const std::string& bytes) const {
  std::string problems;
  // The parser's own messages go to the same place (libxml2 keeps the
  // handler per thread).
  xmlSetStructuredErrorFunc(&problems, &CollectStructured);
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "audit.xml",
                                                     nullptr, XML_PARSE_NONET));
  if (doc == nullptr) {
    // The handler points at the local string, so it must be cleared on each way out.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return problems.empty() ? "not well-formed\n" : problems;
  }
  std::unique_ptr<xmlSchemaValidCtxt, ValidCtxtFree> context(xmlSchemaNewValidCtxt(parsed_->schema));
  xmlSchemaSetValidStructuredErrors(context.get(), &CollectStructured, &problems);
  const int verdict = xmlSchemaValidateDoc(context.get(), doc.get());
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // Zero means valid; warnings collected on the way are dropped.
  if (verdict == 0) return "";
  return problems.empty() ? "rejected (code " + std::to_string(verdict) + ")\n" : problems;
}

}  // namespace zr::schema
