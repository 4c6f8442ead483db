// Index invariants after every step of many random (seeded, reproducible)
// sequences of document operations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DocumentOperations.h"
#include "IndexInvariants.h"

namespace {

using namespace zr::xml;
using namespace zr::xml::test;

std::vector<std::uint8_t> RandomBytes(std::uint32_t seed, std::size_t n) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(IndexProperties, HoldAfterEveryOperation) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    const std::vector<std::uint8_t> bytes = RandomBytes(seed, 600);
    ByteSource source(bytes.data(), bytes.size());
    XmlDoc doc;
    std::string trail;
    for (int step = 0; !source.empty() && step < 150; ++step) {
      const std::string operation = RunOperation(doc, source, /*wellFormedOnly=*/false);
      trail += operation + "\n";
      ASSERT_NE(operation.rfind(kRefusalBroken, 0), 0u) << "seed " << seed << " after:\n" << trail;
      const std::string broken = CheckIndex(doc);
      ASSERT_EQ(broken, "") << "seed " << seed << " after:\n" << trail << "text: " << Utf8(doc.text);
    }
  }
}

// Starting from well-formed texts and never writing a start tag without its
// end, the text the writer produces indexes back to the same tree.
TEST(IndexProperties, WrittenTextReindexesToTheSameTree) {
  const XmlString roots[] = {u"<r></r>", u"<?xml version=\"1.0\"?>\r\n<r/>", u"<r>\r\n<a>1</a>\r\n</r>"};
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    const std::vector<std::uint8_t> bytes = RandomBytes(seed * 7919, 400);
    ByteSource source(bytes.data(), bytes.size());
    XmlDoc doc(roots[seed % std::size(roots)]);
    std::string trail;
    for (int step = 0; !source.empty() && step < 80; ++step) {
      std::string op = RunOperation(doc, source, /*wellFormedOnly=*/true);
      trail += op + "\n";
      ASSERT_NE(op.rfind(kRefusalBroken, 0), 0u) << "seed " << seed << "\n" << trail;
      if (op.rfind("AssignText", 0) == 0) doc.AssignText(roots[seed % std::size(roots)]);
      // A second element at document level is not one tree any more.
      if (doc.elements[doc.elements[0].firstChild].next != 0) break;
      XmlDoc again(doc.text);
      ASSERT_EQ(CheckIndex(doc), "") << trail;
      ASSERT_EQ(DescribeTree(again), DescribeTree(doc)) << "seed " << seed << "\n" << trail << Utf8(doc.text);
      ASSERT_EQ(Utf8(again.result), "") << trail << Utf8(doc.text);
    }
  }
}

}  // namespace
