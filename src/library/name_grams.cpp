// Gram lists: folding, building in one pass over the texts, decoding and intersecting.
#include "library/name_grams.h"

#include <algorithm>

#include "text/case_map.h"

namespace folidex {

namespace {

bool IsAsciiText(std::string_view s) {
  for (char c : s)
    if ((unsigned char)c >= 0x80) return false;
  return true;
}

constexpr size_t kAsciiGrams = size_t(1) << 21;

// A gram of three ASCII bytes as a 21-bit number.
inline uint32_t AsciiSlot(TGram g) {
  // Each byte keeps its low seven bits, first byte highest: "abc" (0x61, 0x62, 0x63) gives
  // 0x61<<14 | 0x62<<7 | 0x63, a slot below 2^21.
  return ((g >> 16) & 0x7f) << 14 | ((g >> 8) & 0x7f) << 7 | (g & 0x7f);
}

// True when none of the three bytes has its top bit set; only then can AsciiSlot pack the gram
// without loss.
inline bool IsAsciiGram(TGram g) { return (g & 0x808080u) == 0; }

inline TGram GramAt(std::string_view s, size_t i) {
  return TGram((unsigned char)s[i]) << 16 | TGram((unsigned char)s[i + 1]) << 8 |
         TGram((unsigned char)s[i + 2]);
}

}  // namespace

std::string_view FoldForGrams(std::string_view text, std::string& out) {
  if (IsAsciiText(text)) {
    bool upper = false;
    for (char c : text)
      if (c >= 'A' && c <= 'Z') upper = true;
    // Lower-case ASCII needs no copy: the returned view is text itself, so text must outlive the
    // result.
    if (!upper) return text;
    out.assign(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
  }
  // Any byte of 0x80 or above sends the whole text through Utf8Lower, its ASCII letters included.
  out = Utf8Lower(text);
  return out;
}

std::vector<TGram> GramsOf(std::string_view folded) {
  std::vector<TGram> grams;
  if (folded.size() < 3) return grams;
  grams.reserve(folded.size() - 2);
  for (size_t i = 0; i + 3 <= folded.size(); ++i) grams.push_back(GramAt(folded, i));
  // Sorting and dropping repeats lists each gram once, so "aaaa" yields the single gram "aaa".
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}

// The trailing () zero-fills all 2^21 slots; zero means "no list yet", so a slot holds the list's
// position plus one.
TGramBuilder::TGramBuilder() : ascii_(new uint32_t[kAsciiGrams]()) {}
TGramBuilder::~TGramBuilder() = default;

TGramBuilder::TList& TGramBuilder::ListOf(TGram gram) {
  uint32_t* slot;
  if (IsAsciiGram(gram)) {
    slot = &ascii_[AsciiSlot(gram)];
  } else {
    slot = &other_[gram];
  }
  // First sight of a gram: a new list is appended and its position plus one is stored in the slot.
  if (*slot == 0) {
    lists_.emplace_back();
    lists_.back().gram = gram;
    *slot = uint32_t(lists_.size());
  }
  // The reference is valid only until the next new list is emplaced, since lists_ may reallocate;
  // Add uses it at once in Append.
  return lists_[*slot - 1];
}

void TGramBuilder::Append(TList& list, uint32_t ordinal) {
  // A text holding the same gram twice is listed once.
  if (list.any && list.last == ordinal) return;
  // Deltas rely on non-decreasing ordinals (see Add): ordinals 5 then 300 are stored as 5 then
  // 295.
  uint32_t delta = list.any ? ordinal - list.last : ordinal;
  list.last = ordinal;
  list.any = true;
  // Seven bits per byte, low group first, high bit set on every byte but the last: 295 becomes
  // 0xA7 0x02.
  while (delta >= 0x80) {
    list.ids.push_back(char((delta & 0x7f) | 0x80));
    delta >>= 7;
  }
  list.ids.push_back(char(delta));
}

void TGramBuilder::Add(uint32_t ordinal, std::string_view text) {
  const std::string_view folded = FoldForGrams(text, folded_);
  // Every three-byte window of the folded text is appended; a gram repeated within one text is
  // caught by Append's last-ordinal check.
  for (size_t i = 0; i + 3 <= folded.size(); ++i) Append(ListOf(GramAt(folded, i)), ordinal);
}

std::vector<std::pair<TGram, std::string>> TGramBuilder::Finish() {
  std::vector<std::pair<TGram, std::string>> out;
  out.reserve(lists_.size());
  for (TList& l : lists_) out.emplace_back(l.gram, std::move(l.ids));
  // Sorting by gram alone is enough, since each gram has exactly one list and no ties arise.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  lists_.clear();
  other_.clear();
  // Zeroing every slot, together with the cleared containers, lets the same builder collect a
  // fresh set of lists.
  std::fill(ascii_.get(), ascii_.get() + kAsciiGrams, 0u);
  return out;
}

namespace {

// Reads the next ordinal of a list at blob[i] (advancing i) after `value` (none before
// when first). False when the bytes are no list: a number cut off, over 32 bits, or a step
// of zero after the first.
bool NextOrdinal(std::string_view blob, size_t& i, bool first, uint64_t& value) {
  uint64_t delta = 0;
  int shift = 0;
  for (;;) {
    // At most five bytes per number (shifts 0 to 28); a continuation bit on the fifth byte, or
    // bytes running out mid-number, means the list is damaged.
    if (i == blob.size() || shift > 28) return false;
    const unsigned char b = (unsigned char)blob[i++];
    delta |= uint64_t(b & 0x7f) << shift;
    shift += 7;
    if (b < 0x80) break;
  }
  // A zero step would repeat an ordinal, which Append never writes.
  if (!first && delta == 0) return false;
  value = first ? delta : value + delta;
  // value is 64 bits wide, so a sum past 32 bits is caught here instead of wrapping around.
  return value <= UINT32_MAX;
}

}  // namespace

bool DecodeGramList(std::string_view blob, std::vector<uint32_t>& out) {
  out.clear();
  uint64_t value = 0;
  for (size_t i = 0; i < blob.size();) {
    // out.empty() marks the first number, which is stored as it is rather than as a step.
    if (!NextOrdinal(blob, i, out.empty(), value)) return false;
    out.push_back(uint32_t(value));
  }
  return true;
}

bool IntersectGramList(std::vector<uint32_t>& acc, std::string_view blob) {
  size_t keep = 0, a = 0, i = 0;
  uint64_t value = 0;
  bool first = true, ok = true;
  // Stops as soon as either side is exhausted; the rest of blob is then not read at all.
  while (i < blob.size() && a < acc.size()) {
    if (!NextOrdinal(blob, i, first, value)) {
      ok = false;
      break;
    }
    first = false;
    while (a < acc.size() && acc[a] < value) ++a;
    // Kept entries are compacted to the front in place: acc [2,5,9] against the list [5,9,12]
    // leaves [5,9].
    if (a < acc.size() && acc[a] == value) acc[keep++] = acc[a++];
  }
  acc.resize(keep);
  return ok;
}

}  // namespace folidex
