// The structural index and the classifying loads on real documents nobody
// here wrote (the XML files under /usr/share, as the libxml2 comparison
// finds them): each gives exactly what its plain twin gives, entry for
// entry and record for record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "IndexInvariants.h"
#include "Loading.h"
#include "Utf8Codec.h"
#include "XmlIndexer.h"

namespace {

using namespace zr::xml;
namespace fs = std::filesystem;

// Besides bounding the run time, the limit keeps the byte count within the std::int32_t that the
// decoder takes.
constexpr std::uintmax_t kMaxFileBytes = 8 << 20;

// Each file goes through three ways of loading, and each way runs twice, once per form. The
// returned verdicts are kept because IndexDifference compares them along with the documents.
TEST(Corpus, StructuralIndexAndClassifyingLoadsMatchTheirPlainTwins) {
  std::size_t files = 0, elements = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it("/usr/share", fs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error) || it->is_symlink(error) || it->file_size(error) > kMaxFileBytes) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.compare(0, 5, "<?xml") != 0) continue;
    SCOPED_TRACE(it->path().string());
    ++files;
    const auto length = static_cast<std::int32_t>(bytes.size());
    // The first call has no output buffer and only yields the number of units needed; the second
    // fills a string of exactly that size.
    XmlString text(static_cast<std::size_t>(DecodeUtf8ToUtf16(bytes.data(), length, nullptr, 0)), u'\0');
    DecodeUtf8ToUtf16(bytes.data(), length, text.data(), static_cast<std::int32_t>(text.size()));

    XmlDoc fast, plain;
    const bool a = fast.AssignText(text);
    // The plain form gets its own copy, so both forms start from the same text.
    const bool b = AssignTextPlain(plain, XmlString(text));
    ASSERT_EQ(test::IndexDifference(fast, a, plain, b), "") << "AssignText";
    // Entry 0 stands for the whole document, so a nextFree of 4 means three elements.
    elements += static_cast<std::size_t>(fast.nextFree - 1);

    XmlDoc fromMemory, fromMemoryPlain;
    // The last argument selects the form: true for the classifying load, false for its plain twin.
    const bool c = LoadUtf8TextAs(bytes.data(), bytes.size(), fromMemory, true);
    const bool d = LoadUtf8TextAs(bytes.data(), bytes.size(), fromMemoryPlain, false);
    ASSERT_EQ(test::IndexDifference(fromMemory, c, fromMemoryPlain, d), "") << "LoadUtf8Text";

    const std::string path = it->path().string();
    const XmlString name(path.begin(), path.end());
    XmlDoc fromFile, fromFilePlain;
    // Name and block size are the same in both calls, so any difference comes from the form alone.
    const bool e = LoadTextFileAs(name, fromFile, kDefaultReadBlockBytes, true);
    const bool f = LoadTextFileAs(name, fromFilePlain, kDefaultReadBlockBytes, false);
    ASSERT_EQ(test::IndexDifference(fromFile, e, fromFilePlain, f), "") << "LoadTextFile";
  }
  std::cout << "corpus: " << files << " files, " << elements << " elements, each the same by both forms\n";
  // Guards against a pass that rests on an almost empty directory.
  EXPECT_GT(files, 200u) << "the corpus is too small to say anything";
}

}  // namespace
