// Substring search of names and paths: for every three bytes that occur in a text (in
// lower case), the ordered list of the texts that hold them. A search for "invoice"
// reads the lists of "inv", "nvo", "voi", "oic", "ice" and keeps what is on all of them;
// only those texts are compared with the search text itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace folidex {

/// Three bytes as one number (first byte highest).
using TGram = uint32_t;

/// The text folded as names are compared: ASCII letters lowered, other texts through the
/// Unicode lower case. out is overwritten; returns a view of it or of text itself.
std::string_view FoldForGrams(std::string_view text, std::string& out);

/// The distinct grams of a folded text, in ascending order (none below three bytes).
std::vector<TGram> GramsOf(std::string_view folded);

/// Collects the gram lists of texts given in ascending ordinal order. Memory grows with
/// the encoded lists (one to three bytes per gram of each text), not with the texts.
class TGramBuilder {
 public:
  TGramBuilder();
  ~TGramBuilder();
  TGramBuilder(const TGramBuilder&) = delete;
  TGramBuilder& operator=(const TGramBuilder&) = delete;

  /// Adds the text with the given ordinal; ordinals must not decrease between calls.
  void Add(uint32_t ordinal, std::string_view text);

  /// The lists, ascending by gram: each ordinal list as differences in LEB128 (the first
  /// ordinal as it is, then each as its distance from the one before).
  std::vector<std::pair<TGram, std::string>> Finish();

 private:
  struct TList {
    TGram gram = 0;
    uint32_t last = 0;
    bool any = false;
    std::string ids;
  };
  TList& ListOf(TGram gram);
  void Append(TList& list, uint32_t ordinal);

  // Grams of three ASCII bytes (21 bits) find their list directly; the others by hashing.
  std::unique_ptr<uint32_t[]> ascii_;
  std::unordered_map<TGram, uint32_t> other_;
  std::vector<TList> lists_;
  std::string folded_;
};

/// Decodes one list into out (replacing what it held). False when the bytes are no list
/// (a damaged index): out then holds what could be read.
bool DecodeGramList(std::string_view blob, std::vector<uint32_t>& out);

/// Keeps in acc only the ordinals that are also on the list blob (both ascending).
bool IntersectGramList(std::vector<uint32_t>& acc, std::string_view blob);

}  // namespace folidex
