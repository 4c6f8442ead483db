// The structural indexer. Each search is a bit scan over one of the masks
// (the next "<", the next ">" or quote, the next unit that may end a name),
// so a node costs a few bit steps wherever its characters lie. The open
// elements live on a stack of frames that carry what closing one needs
// (its start, its start tag's length, its parent's first child), so that
// an end tag writes its entry without reading the table: closing an element
// costs the same at any depth.
#include "StructuralIndexer.h"

#include <cstring>
#include <memory>

#include "IndexBuilding.h"
#include "ResultRecord.h"
#include "TextSearch.h"
#include "XmlScanner.h"

namespace zr::xml {

namespace {

inline int LowestBit64(std::uint64_t m) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(m);
#else
  const auto low = static_cast<std::uint32_t>(m);
  return low != 0 ? detail::LowestBit(low) : 32 + detail::LowestBit(static_cast<std::uint32_t>(m >> 32));
#endif
}

// The masks of the text as the walker reaches them: the whole text's when
// given, else a batch of blocks classified at a time. Searches only move
// forward (each starts at or after where the last one ended), so a batch
// is never needed again once the walker has passed it.
class MaskWindow {
 public:
  MaskWindow(const XmlChar* t, std::int32_t n, const MaskBlock* whole, std::size_t batchBlocks)
      : t_(t),
        n_(n),
        blocks_((static_cast<std::size_t>(n) + kMaskBlockUnits - 1) / kMaskBlockUnits),
        batchBlocks_(batchBlocks < 1 ? 1 : batchBlocks < kBatchBlocks ? batchBlocks : kBatchBlocks) {
    if (whole != nullptr) {
      window_ = whole;
      count_ = blocks_;
    } else {
      window_ = batch_;
      classify_ = BestClassifier();
    }
  }

  std::size_t blocks() const { return blocks_; }

  // Block b's masks (b below blocks()).
  const MaskBlock& block(std::size_t b) {
    if (b - base_ >= count_) refill(b);
    return window_[b - base_];
  }

  // The first offset from pos (at most n) whose bit is set in the mask that
  // Word reads from a block; n when none.
  template <typename Word>
  std::int32_t next(std::int32_t pos) {
    std::size_t b = static_cast<std::size_t>(pos) / kMaskBlockUnits;
    if (b >= blocks_) return n_;
    std::uint64_t m = Word{}(block(b)) & (~std::uint64_t{0} << (pos % kMaskBlockUnits));
    while (m == 0) {
      if (++b >= blocks_) return n_;
      m = Word{}(block(b));
    }
    return static_cast<std::int32_t>(b * kMaskBlockUnits) + LowestBit64(m);
  }

 private:

  void refill(std::size_t b) {
    base_ = b;
    count_ = blocks_ - b < batchBlocks_ ? blocks_ - b : batchBlocks_;
    const std::size_t whole = (static_cast<std::size_t>(n_) / kMaskBlockUnits) - b;
    const std::size_t full = whole < count_ ? whole : count_;
    const XmlChar* from = t_ + b * kMaskBlockUnits;
    if (full > 0) classify_(from, full, batch_);
    if (full < count_) {
      ClassifyPartialBlock(from + full * kMaskBlockUnits, static_cast<std::int32_t>(n_ % kMaskBlockUnits), batch_[full], classify_);
    }
  }

  const XmlChar* t_;
  std::int32_t n_;
  std::size_t blocks_;
  std::size_t batchBlocks_;
  const MaskBlock* window_;
  std::size_t base_ = 0;
  std::size_t count_ = 0;
  ClassifyFn classify_ = nullptr;
  MaskBlock batch_[kBatchBlocks];
};

struct Lt {
  std::uint64_t operator()(const MaskBlock& m) const { return m.lt; }
};
struct GtOrQuote {
  std::uint64_t operator()(const MaskBlock& m) const { return m.gtq; }
};
struct NameEnd {
  std::uint64_t operator()(const MaskBlock& m) const { return m.ne; }
};
// ">" alone: the one unit both masks hold.
struct Gt {
  std::uint64_t operator()(const MaskBlock& m) const { return m.gtq & m.ne; }
};

// The set bits of one mask in order, from a place on.
template <typename Word>
class BitCursor {
 public:
  BitCursor(MaskWindow& masks, std::int32_t pos) : masks_(masks), block_(static_cast<std::size_t>(pos) / kMaskBlockUnits) {
    bits_ = block_ < masks.blocks() ? Word{}(masks.block(block_)) & (~std::uint64_t{0} << (pos % kMaskBlockUnits)) : 0;
  }
  // The next set bit's offset; false when the text has no more.
  bool next(std::int32_t& at) {
    while (bits_ == 0) {
      if (++block_ >= masks_.blocks()) return false;
      bits_ = Word{}(masks_.block(block_));
    }
    at = static_cast<std::int32_t>(block_ * kMaskBlockUnits) + LowestBit64(bits_);
    bits_ &= bits_ - 1;
    return true;
  }

 private:
  MaskWindow& masks_;
  std::size_t block_;
  std::uint64_t bits_;
};

// The first `length` units at a and b are the same. `room`: eight units
// may be read at both (a name of up to eight units in one compare).
inline bool SameUnits(const XmlChar* a, const XmlChar* b, std::int32_t length, bool room) {
#ifdef ZR_XML_SEARCH_SSE2
  if (room && length <= 8) {
    const __m128i diff = _mm_xor_si128(detail::Load8(a, 0), detail::Load8(b, 0));
    const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(diff, _mm_setzero_si128())));
    const unsigned wanted = (1u << (2 * length)) - 1u;
    return (equal & wanted) == wanted;
  }
#else
  (void)room;
#endif
  std::int32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) return false;
  }
  for (; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Bit i: whether an odd number of x's bits lie at or below i.
inline std::uint64_t PrefixParity64(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

inline bool IsQuoteUnit(XmlChar c) { return c == u'"' || c == u'\''; }

class StructuralIndexer {
 public:
  StructuralIndexer(XmlDoc& doc, const MaskBlock* masks, std::size_t batchBlocks)
      : doc_(doc),
        table_(doc.elements),
        t_(doc.text.data()),
        n_(static_cast<std::int32_t>(doc.text.size())),
        masks_(t_, n_, masks, batchBlocks),
        cursor_(doc.text, doc.docFlags),
        level0_(static_cast<std::uint32_t>(doc.elements[0].level())) {
    st_.next = doc.nextFree;
    st_.capacity = doc.elements.capacity();
    st_.first = table_[0].firstChild;
    st_.last = st_.first != 0 ? table_[st_.first].prev : 0;
    root_ = &table_[0];
    st_.parentEntry = root_;
  }

  std::int32_t run() {
    // The common nodes on copies of the state and of the current block's
    // masks that the compiler keeps in registers; everything else through
    // node(), on the state itself.
    State s = st_;
    Scan sc;
    for (std::int32_t pos = 0;;) {
      // Text between tags makes no entries and no records.
      const std::int32_t p = next<Lt>(sc, pos);
      if (p >= n_) break;
      std::int32_t after = -1;
      // A "<" at the text's end reads the string's terminating NUL here,
      // which takes neither quick path.
      const XmlChar c = t_[p + 1];
      if (IsNameStart(c)) {
        after = quickStartTag(s, sc, p);
      } else if (c == u'/') {
        after = quickEndTag(s, sc, p);
      }
      if (after < 0) {
        st_ = s;
        after = node(p);
        s = st_;
      }
      pos = after;
    }
    st_ = s;
    doc_.nextFree = st_.next;
    closeUnended(0, n_);
    return st_.firstElement;
  }

 private:
  // An open element.
  struct Frame {
    ElementEntry* entry;  // the element's, until the table grows (then made again)
    std::int32_t element;
    std::int32_t nameAt;
    std::int32_t nameLength;
    std::int32_t start;
    std::int32_t startTagLength;
    std::int32_t parentFirst;  // its parent's first child
  };
  // The frames as CloseUnended reads a stack.
  struct FrameStack {
    const Frame* frames;
    std::size_t count;
    const XmlChar* text;
    std::size_t depth() const { return count; }
    std::int32_t element(std::size_t i) const { return frames[i].element; }
    const XmlChar* name(std::size_t i) const { return text + frames[i].nameAt; }
    std::size_t nameLength(std::size_t i) const { return static_cast<std::size_t>(frames[i].nameLength); }
  };
  struct State {
    std::int32_t parent = 0;
    ElementEntry* parentEntry = nullptr;  // parent's entry, as a frame's
    // The children of parent so far.
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t next = 0;      // the next entry to take
    std::int32_t capacity = 0;  // the table's
    std::int32_t firstElement = 0;
    Frame* frames = nullptr;
    std::size_t depth = 0;
    std::size_t room = 0;
  };

  // The masks of the block the walker is in.
  struct Scan {
    std::size_t block = ~std::size_t{0};
    MaskBlock masks{0, 0, 0, 0};
  };

  void load(Scan& sc, std::size_t b) {
    sc.block = b;
    sc.masks = masks_.block(b);
  }

  // MaskWindow::next through the current block.
  template <typename Word>
  std::int32_t next(Scan& sc, std::int32_t pos) {
    std::size_t b = static_cast<std::size_t>(pos) / kMaskBlockUnits;
    if (b != sc.block) {
      if (b >= masks_.blocks()) return n_;
      load(sc, b);
    }
    std::uint64_t m = Word{}(sc.masks) & (~std::uint64_t{0} << (pos % kMaskBlockUnits));
    while (m == 0) {
      if (++b >= masks_.blocks()) return n_;
      load(sc, b);
      m = Word{}(sc.masks);
    }
    return static_cast<std::int32_t>(b * kMaskBlockUnits) + LowestBit64(m);
  }

  // tagEnd through the current block: the ">" and quote bits in order; a
  // tag with several values still to come goes on in blockTagEnd.
  std::int32_t tagEnd(Scan& sc, std::int32_t q) {
    std::size_t b = static_cast<std::size_t>(q) / kMaskBlockUnits;
    if (b != sc.block) load(sc, b);  // q is below n: its block exists
    std::uint64_t m = sc.masks.gtq & (~std::uint64_t{0} << (q % kMaskBlockUnits));
    XmlChar quote = 0;  // inside a value that this quote closes
    int values = 0;
    for (;;) {
      while (m == 0) {
        if (++b >= masks_.blocks()) return n_;
        load(sc, b);
        m = sc.masks.gtq;
      }
      const auto j = static_cast<std::int32_t>(b * kMaskBlockUnits) + LowestBit64(m);
      m &= m - 1;
      const XmlChar x = t_[j];
      if (quote != 0) {
        if (x == quote) {
          quote = 0;
          // A tag that goes on past its second value and past this block
          // (no ">" left in it): settling the blocks costs less than
          // walking the values still to come.
          if (++values >= 2 && (m & sc.masks.ne) == 0) return blockTagEnd(sc, q, j + 1);
        }
        continue;
      }
      if (x == u'>') return j;
      if (opensValue(q, j)) quote = x;
    }
  }

  // The rest of a tag from `at`, just past a value's closing quote,
  // settled a block at a time from the masks alone, where the tag's values
  // are written as values mostly are: each opened by a quote straight after
  // an "=" (not one after another "="), closed by the same quote, no value
  // within another. Then the units inside values follow from the parity of
  // each quote's bits, and the first ">" outside them is the end. Where
  // that does not hold up to the end (a value opened after spaces, a quote
  // that opens nothing, the other quote inside a value), or the text ends
  // first, the tag is walked bit by bit from its name's end q again (by
  // the walk that node() uses: the masks it reads back are classified
  // again where they are no longer kept). Taken for a tag that goes on
  // past its second value and its block, so that short tags keep the walk
  // that costs least for them.
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((noinline))
#endif
  std::int32_t blockTagEnd(Scan& sc, std::int32_t q, std::int32_t at) {
    std::size_t b = static_cast<std::size_t>(at) / kMaskBlockUnits;
    if (b >= masks_.blocks()) return tagEnd(q);
    if (b != sc.block) load(sc, b);
    std::uint64_t from = ~std::uint64_t{0} << (at % kMaskBlockUnits);
    // At the block's start: inside a value of either quote (all ones), an
    // "=" in the unit before, and whether that "=" opens a value (at `at`
    // none of these: the unit before it is a quote).
    std::uint64_t inDoubleBefore = 0, inSingleBefore = 0, equalsBefore = 0, opensBefore = 0;
    for (;;) {
      const MaskBlock& m = sc.masks;
      const std::uint64_t gtq = m.gtq & from;
      const std::uint64_t gt = gtq & m.ne;
      const std::uint64_t quotes = gtq & ~m.ne;
      const std::uint64_t equals = m.eqa & ~m.gtq & from;
      const std::uint64_t inDouble = PrefixParity64(quotes & ~m.eqa) ^ inDoubleBefore;  // an opening quote's bit on, a closing one's off
      const std::uint64_t inSingle = PrefixParity64(quotes & m.eqa) ^ inSingleBefore;
      const std::uint64_t inValue = inDouble | inSingle;
      const std::uint64_t ends = gt & ~inValue;
      const std::uint64_t upTo = ends != 0 ? ends ^ (ends - 1) : ~std::uint64_t{0};  // through the first end
      const std::uint64_t opens = equals & ~((equals << 1) | equalsBefore) & ~inValue;
      const std::uint64_t wrong = (inDouble & inSingle) | (((opens << 1) | opensBefore) ^ (quotes & inValue));
      if ((wrong & upTo) != 0) return tagEnd(q);
      if (ends != 0) return static_cast<std::int32_t>(b * kMaskBlockUnits) + LowestBit64(ends);
      inDoubleBefore = 0 - (inDouble >> 63);
      inSingleBefore = 0 - (inSingle >> 63);
      equalsBefore = equals >> 63;
      opensBefore = opens >> 63;
      if (++b >= masks_.blocks()) return tagEnd(q);
      load(sc, b);
      from = ~std::uint64_t{0};
    }
  }

  // A start tag when its entry and frame need no growth: where scanning
  // goes on, or -1 (nothing changed) for node() to take it.
  std::int32_t quickStartTag(State& s, Scan& sc, std::int32_t p) {
    const std::int32_t q = next<NameEnd>(sc, p + 2);
    if (q >= n_) return -1;
    const std::int32_t end = tagEnd(sc, q);
    if (end >= n_ || s.next >= s.capacity || s.depth >= s.room || end + 1 - p > kMaxStartTagLength) return -1;
    open(s, p, end + 1 - p, p + 1, q - p - 1, emptyElement(q, end));
    return end + 1;
  }

  // An end tag that closes the innermost element; else -1 (nothing changed).
  std::int32_t quickEndTag(State& s, Scan& sc, std::int32_t p) {
    const std::int32_t q = next<NameEnd>(sc, p + 2);
    if (q >= n_ || s.depth == 0) return -1;
    const std::int32_t end = t_[q] == u'>' ? q : next<Gt>(sc, q);
    if (end >= n_ || end + 1 - p > kMaxEndTagLength || !spelledAsTop(s, p + 2, q - p - 2)) return -1;
    completeTop(s, p, end + 1 - p);
    return end + 1;
  }

  // The node whose "<" is at p, on st_; where scanning goes on after it.
  // Each form read here gives -1 before it changes anything when the node
  // is not one it settles; ScanNode then reads it.
  std::int32_t node(std::int32_t p) {
    std::int32_t after = -1;
    if (p + 1 < n_) {
      const XmlChar c = t_[p + 1];
      if (IsNameStart(c)) {
        after = startTag(p);
      } else if (c == u'/') {
        after = endTag(p);
      } else if (c == u'?') {
        after = processingInstruction(p);
      } else if (c == u'!' && p + 3 < n_) {
        const XmlChar c1 = t_[p + 2], c2 = t_[p + 3];
        if (c1 == u'-' && c2 == u'-') after = terminated(p + 4, u'-', u'-', 3);
        if (c1 == u'[' && c2 == u'C') after = terminated(p + 4, u']', u']', 3);
      }
    }
    return after >= 0 ? after : scanned(p);
  }

  // The first unit from q that ends a tag's name (space, tab, LF, CR, "/",
  // ">"); n when none.
  std::int32_t nameEnd(std::int32_t q) { return masks_.next<NameEnd>(q); }

  // The first ">" from q (quotes are ordinary characters); n when none.
  std::int32_t plainEnd(std::int32_t q) { return masks_.next<Gt>(q); }

  // FindTagEndPlain's rule from the name's end q: the first ">" not inside
  // a quoted value, going through the ">" and quote bits in order. A quote
  // opens a value when the last unit before it that is not a space is an
  // "=" (at q or after: the unit at q ends the name, so it is no quote and
  // no "=") that does not follow another "="; the same quote closes it.
  std::int32_t tagEnd(std::int32_t q) {
    BitCursor<GtOrQuote> bits(masks_, q);
    for (std::int32_t j; bits.next(j);) {
      const XmlChar x = t_[j];
      if (x == u'>') return j;
      if (!opensValue(q, j)) continue;
      std::int32_t k;
      do {
        if (!bits.next(k)) return n_;
      } while (t_[k] != x);
    }
    return n_;
  }

  // Does the quote at j (outside any value, after the name's end q) open a value?
  bool opensValue(std::int32_t q, std::int32_t j) const {
    const XmlChar before = t_[j - 1];
    if (before == u'=') return t_[j - 2] != u'=';
    if (!IsXmlSpace(before)) return false;
    std::int32_t k = j - 2;
    while (k >= q && IsXmlSpace(t_[k])) --k;
    return k >= q && t_[k] == u'=' && !(k > 0 && t_[k - 1] == u'=');
  }

  // Does the start tag whose name ends at q and whose ">" is at end close
  // itself ("/>" with a space, quote or the name's end before the "/")?
  bool emptyElement(std::int32_t q, std::int32_t end) const {
    if (t_[end - 1] != u'/') return false;
    const std::int32_t slash = end - 1;
    const XmlChar before = t_[slash - 1];
    return slash == q || IsXmlSpace(before) || IsQuoteUnit(before);
  }

  // The ">" of a terminator "…ab>" from q, as ScanNode's terminatorEnd; n when none.
  std::int32_t terminatorEnd(std::int32_t q, XmlChar a, XmlChar b, std::int32_t terminatorLength) {
    for (;; ++q) {
      q = plainEnd(q);
      if (q >= n_) return n_;
      if (q > terminatorLength && (a == 0 || t_[q - 2] == a) && t_[q - 1] == b) return q;
    }
  }

  // A comment or CDATA section (its terminator searched from q): passed over.
  std::int32_t terminated(std::int32_t q, XmlChar a, XmlChar b, std::int32_t terminatorLength) {
    const std::int32_t end = terminatorEnd(q, a, b, terminatorLength);
    return end < n_ ? end + 1 : -1;
  }

  std::int32_t processingInstruction(std::int32_t p) {
    const std::int32_t q = nameEnd(p + 2);
    if (q >= n_) return -1;
    return terminated(q, 0, u'?', 2);
  }

  std::int32_t startTag(std::int32_t p) {
    const std::int32_t q = nameEnd(p + 2);
    if (q >= n_) return -1;
    const std::int32_t end = tagEnd(q);
    if (end >= n_) return -1;
    openElement(p, end + 1 - p, p + 1, q - p - 1, emptyElement(q, end));
    return end + 1;
  }

  std::int32_t endTag(std::int32_t p) {
    const std::int32_t q = nameEnd(p + 2);
    if (q >= n_) return -1;
    const std::int32_t end = plainEnd(q);
    if (end >= n_) return -1;
    closeElement(p, end + 1 - p, p + 2, q - p - 2);
    return end + 1;
  }

  // Any node by ScanNode, handled as the plain indexer does.
  std::int32_t scanned(std::int32_t p) {
    cursor_.next = p;
    switch (ScanNode(cursor_, node_)) {
      case kStartTagNode:
        openElement(node_.start, node_.length, cursor_.nameStart, cursor_.nameLength(), (node_.flags & kEmptyElementNode) != 0);
        break;
      case kEndTagNode: closeElement(node_.start, node_.length, cursor_.nameStart, cursor_.nameLength()); break;
      case kErrorNode:
        markError();
        AppendNodeRecords(doc_.result, node_.records);
        break;
      default: break;
    }
    return cursor_.next;
  }

  void markError() {
    table_[0].flags |= IllFormed;
    table_[st_.parent].flags |= HoldsError;
  }

  void tooLong(std::int32_t start) {
    markError();
    AddResultRecord(doc_.result, u"tag_length_limit", nullptr, start, -1, 0);
  }

  // The element entry and frame of a start tag (room for both taken).
  void open(State& s, std::int32_t start, std::int32_t length, std::int32_t nameAt, std::int32_t nameLength, bool empty) {
    const std::int32_t index = s.next++;
    std::uint32_t flags = (level0_ + static_cast<std::uint32_t>(s.depth)) & kLevelMask;
    std::int32_t prev;
    if (s.last == 0) {
      s.parentEntry->firstChild = index;
      flags |= IsFirstChild;
      prev = index;
      s.first = index;
    } else {
      table_[s.last].next = index;
      prev = s.last;
      table_[s.first].prev = index;
    }
    // Written whole; an open element's length is set when it closes.
    ElementEntry& e = table_[index];
    e = ElementEntry{start, length, static_cast<std::uint32_t>(length), flags, s.parent, 0, 0, prev};
    s.last = index;
    if (empty) return;
    s.frames[s.depth++] = Frame{&e, index, nameAt, nameLength, start, length, s.first};
    s.parent = index;
    s.parentEntry = &e;
    s.first = 0;
    s.last = 0;
  }

  // open() on st_, growing the table and the frames first as needed.
  void openElement(std::int32_t start, std::int32_t length, std::int32_t nameAt, std::int32_t nameLength, bool empty) {
    if (length > kMaxStartTagLength) return tooLong(start);
    if (st_.next >= st_.capacity) {
      doc_.nextFree = st_.next;
      doc_.TakeEntry();  // grows the table by its rule; open() takes the entry
      st_.capacity = table_.capacity();
      // The segment that grew may have moved.
      root_ = &table_[0];
      for (std::size_t i = 0; i < st_.depth; ++i) st_.frames[i].entry = &table_[st_.frames[i].element];
      st_.parentEntry = &table_[st_.parent];
    }
    if (st_.depth == st_.room) {
      const std::size_t room = st_.room * 2 + 16;
      std::unique_ptr<Frame[]> frames(new Frame[room]);
      for (std::size_t i = 0; i < st_.depth; ++i) frames[i] = st_.frames[i];
      frameStore_ = std::move(frames);
      st_.frames = frameStore_.get();
      st_.room = room;
    }
    // The first element is always made here: the quick path needs room for
    // a frame, and the frames are first made here, for the element opened
    // right after.
    if (st_.firstElement == 0) st_.firstElement = st_.next;
    open(st_, start, length, nameAt, nameLength, empty);
  }

  // Completes the innermost frame with the end tag at start.
  void completeTop(State& s, std::int32_t start, std::int32_t length) {
    const Frame& f = s.frames[--s.depth];
    ElementEntry& e = *f.entry;
    e.length = start + length - f.start;
    e.tagLengths = static_cast<std::uint32_t>(f.startTagLength) | (static_cast<std::uint32_t>(length) << 22);
    s.first = f.parentFirst;
    s.last = f.element;
    s.parent = s.depth == 0 ? 0 : s.frames[s.depth - 1].element;
    s.parentEntry = s.depth == 0 ? root_ : s.frames[s.depth - 1].entry;
  }

  bool spelledAsTop(const State& s, std::int32_t nameAt, std::int32_t nameLength) const {
    const Frame& f = s.frames[s.depth - 1];
    // The start tag's name comes first: room at the end tag's is room at both.
    return f.nameLength == nameLength && SameUnits(t_ + f.nameAt, t_ + nameAt, nameLength, nameAt + 8 <= n_);
  }

  void closeElement(std::int32_t start, std::int32_t length, std::int32_t nameAt, std::int32_t nameLength) {
    cursor_.nameStart = nameAt;
    cursor_.nameEnd = nameAt + nameLength - 1;
    const std::size_t depth = st_.depth;
    std::size_t found = depth;
    // Mostly the innermost open element, spelled the same.
    if (depth > 0 && spelledAsTop(st_, nameAt, nameLength)) found = depth - 1;
    for (std::size_t i = found == depth ? depth : 0; i-- > 0;) {
      if (NameMatches(cursor_, t_ + st_.frames[i].nameAt, static_cast<std::size_t>(st_.frames[i].nameLength))) {
        found = i;
        break;
      }
    }
    if (found == depth) {
      AddResultRecord(doc_.result, u"lone_end_tag", XmlString(t_ + nameAt, static_cast<std::size_t>(nameLength)).c_str(), start, -1, 0);
      markError();
      return;
    }
    if (length > kMaxEndTagLength) return tooLong(start);
    if (found + 1 < depth) closeUnended(found + 1, start + 1);
    completeTop(st_, start, length);
  }

  void closeUnended(std::size_t from, std::int32_t closedAt) {
    if (from >= st_.depth) return;
    st_.parent = CloseUnended(doc_, FrameStack{st_.frames, st_.depth, t_}, from, closedAt);
    st_.depth = from;
    st_.parentEntry = &table_[st_.parent];
    st_.first = table_[st_.parent].firstChild;
    st_.last = st_.first != 0 ? table_[st_.first].prev : 0;
  }

  XmlDoc& doc_;
  ElementTable& table_;
  const XmlChar* t_;
  std::int32_t n_;
  MaskWindow masks_;
  ScanCursor cursor_;
  NodeSpan node_;
  std::uint32_t level0_;
  State st_;
  ElementEntry* root_;  // entry 0, until the table grows
  std::unique_ptr<Frame[]> frameStore_;
};

}  // namespace

std::int32_t IndexElementsStructural(XmlDoc& document, const MaskBlock* masks, std::size_t batchBlocks) {
  return StructuralIndexer(document, masks, batchBlocks).run();
}

}  // namespace zr::xml
