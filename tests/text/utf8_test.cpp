// UTF-8 decoding: malformed input becomes U+FFFD one byte at a time (name collation
// relies on it to order names with stray bytes).
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace folidex {
namespace {

TEST(Utf8, DecodeReplacesEachByteOfAMalformedSequence) {
  constexpr char32_t R = U'\uFFFD';
  struct Case {
    const char* what;
    std::string bytes;
    std::u32string cps;
  };
  const Case cases[] = {
      {"ASCII and the boundaries of each length", "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xF4\x8F\xBF\xBF",
       U"a\x7F\x80\x7FF\x800\x10FFFF"},
      {"stray continuation bytes", "\x80\xBF", {R, R}},
      {"C0 and C1 lead overlong two-byte forms", "\xC0\xAF\xC1\xBF", {R, R, R, R}},
      {"overlong three-byte form", "\xE0\x80\xAF", {R, R, R}},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
      {"surrogate", "\xED\xA0\x80x", {R, R, R, U'x'}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"bytes F5 to FF", "\xF5\xF8\xFE\xFF", {R, R, R, R}},
      {"cut at the end", "ab\xE2\x82", {U'a', U'b', R, R}},
      {"cut by the next character", "\xE2\x82" "A\xF0\x9F\x98" "\xC3\xA9",
       {R, R, U'A', R, R, R, U'\u00E9'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8Decode(c.bytes), c.cps) << c.what;
}

}  // namespace
}  // namespace folidex
