// Stage one for a text that arrives as UTF-8: the decoder that writes the
// UTF-16 units and their mask bits (StructuralMasks.h) in the same pass over
// the bytes, so that loading a document costs little more than indexing
// it. It decodes well-formed UTF-8 only; on anything else it gives up, and
// its caller decodes as before (the platform's rules for malformed input
// stay the platform's) and lets the indexer classify the text itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "StructuralMasks.h"
#include "XmlTypes.h"

namespace zr::xml {

// Decodes `length` bytes of well-formed UTF-8 into target and pushes each
// unit's bits onto `masks`: the units produced, or -1 at the first
// malformed, overlong or surrogate sequence or when the target has no room
// (what was written and pushed then means nothing). Runs of ASCII go 16 and
// 64 bytes a step with SSE2 where the compiler targets it.
std::int32_t DecodeUtf8Classifying(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity,
                                   MaskAccumulator& masks);
// The same a character at a time: the reference the fast form is held to.
std::int32_t DecodeUtf8ClassifyingPlain(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity,
                                        MaskAccumulator& masks);

// The masks of a whole text decoded in pieces, or nothing once a piece
// could not be classified on the way.
class ClassifiedText {
 public:
  // Room for the masks of up to maxUnits units.
  explicit ClassifiedText(std::size_t maxUnits);
  // Decodes one piece as DecodeUtf8Classifying, its units following those
  // decoded so far (`unitsBefore` of them, checked); -1 when it could not,
  // and the masks are given up.
  std::int32_t decode(const char* source, std::int32_t length, XmlChar* target, std::int32_t capacity,
                      std::size_t unitsBefore);
  // Units that came some other way: the masks are given up.
  void abandon() { valid_ = false; }
  // The whole text's masks, if every one of its `units` units was decoded
  // here; null otherwise.
  const MaskBlock* finish(std::size_t units);

 private:
  std::size_t maxUnits_;
  std::unique_ptr<MaskBlock[]> blocks_;
  MaskAccumulator masks_;
  bool valid_ = true;
};

}  // namespace zr::xml
