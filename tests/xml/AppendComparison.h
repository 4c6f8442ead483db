// Builds two documents side by side from one byte stream, the one through
// InsertElement (appending in place wherever nothing follows the new
// element) and the other through the splicing path alone, and compares them
// after every operation: the seeded test and the fuzz target share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zr::xml::test {

// Empty when both documents agreed after every operation; otherwise the
// operations up to the first difference and what differed.
std::string CompareAppendWithSplicing(const std::uint8_t* data, std::size_t size);

}  // namespace zr::xml::test
