// Gram lists: what a search for a piece of text finds among the texts given to the builder.
#include "library/name_grams.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace folidex {
namespace {

// The ordinals whose texts may hold needle, as a search through the lists gives them.
std::vector<uint32_t> Lookup(const std::vector<std::pair<TGram, std::string>>& lists,
                             std::string_view needle) {
  std::map<TGram, std::string> byGram(lists.begin(), lists.end());
  std::string folded;
  const std::vector<TGram> grams = GramsOf(FoldForGrams(needle, folded));
  std::vector<uint32_t> acc;
  for (size_t i = 0; i < grams.size(); ++i) {
    const auto it = byGram.find(grams[i]);
    if (it == byGram.end()) return {};
    if (i == 0) {
      EXPECT_TRUE(DecodeGramList(it->second, acc));
    } else {
      EXPECT_TRUE(IntersectGramList(acc, it->second));
    }
  }
  return acc;
}

TEST(NameGrams, FindsEveryTextHoldingThePieceWithoutRegardToCase) {
  TGramBuilder b;
  // Ordinals with gaps of every size a list encodes in one, two and three bytes.
  const std::vector<std::pair<uint32_t, std::string>> texts = {
      {0, "Invoice-2019.pdf"}, {5, "invoice-2020.PDF"}, {200, "notes.txt"},
      {20000, "INVOICE.txt"},  {3000000, "Ärger über Öl.mp3"}, {3000001, "aaaaaa"},
      {3000002, "ab"}};
  for (const auto& [o, t] : texts) b.Add(o, t);
  const auto lists = b.Finish();
  ASSERT_TRUE(std::is_sorted(lists.begin(), lists.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; }));

  const struct {
    const char* needle;
    std::vector<uint32_t> found;
  } cases[] = {
      {"invoice", {0, 5, 20000}},
      {"INVOICE-20", {0, 5}},
      {".pdf", {0, 5}},
      {".txt", {200, 20000}},
      {"ärger", {3000000}},      // lower case of non-ASCII letters
      {"ÜBER ÖL", {3000000}},
      {"aaa", {3000001}},        // a text holding a gram many times is listed once
      {"aaaaaaa", {3000001}},    // the lists narrow; the caller compares the texts
      {"zzz", {}},
      {"voice-2021", {}},        // "021" is in no text
  };
  for (const auto& c : cases) EXPECT_EQ(Lookup(lists, c.needle), c.found) << c.needle;
}

TEST(NameGrams, ShortTextsHaveNoGramsAndDamagedListsAreReported) {
  EXPECT_TRUE(GramsOf("ab").empty());
  EXPECT_EQ(GramsOf("abcabc").size(), 3u);  // abc, bca, cab

  std::vector<uint32_t> out;
  EXPECT_FALSE(DecodeGramList(std::string("\x85", 1), out));            // cut in a number
  EXPECT_FALSE(DecodeGramList(std::string("\x01\x00", 2), out));        // a step of zero
  EXPECT_FALSE(DecodeGramList(std::string(6, '\xff'), out));            // more than 32 bits
  std::vector<uint32_t> acc{1, 2, 3};
  EXPECT_FALSE(IntersectGramList(acc, std::string("\x01\x80", 2)));
  EXPECT_TRUE(DecodeGramList("", out));
  EXPECT_TRUE(out.empty());
}

TEST(NameGrams, TheBuilderCanBeUsedAgainAfterFinish) {
  TGramBuilder b;
  b.Add(1, "alpha");
  ASSERT_FALSE(b.Finish().empty());
  b.Add(0, "beta");
  const auto lists = b.Finish();
  EXPECT_EQ(Lookup(lists, "alp"), std::vector<uint32_t>{});
  EXPECT_EQ(Lookup(lists, "eta"), std::vector<uint32_t>{0});
}

}  // namespace
}  // namespace folidex
