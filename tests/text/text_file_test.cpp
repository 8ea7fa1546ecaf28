// The one text-file decoder and line splitter shared by settings, language files,
// templates and description files.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/code_page.h"
#include "text/text_file.h"

namespace folidex {
namespace {

TEST(DecodeTextFileTest, BomUtf8AndCodePageFallbacks) {
  struct Case {
    std::string_view bytes;
    const char* codePage;
    TUndefinedBytes undefined;
    std::string want;
  };
  const Case cases[] = {
      // A byte-order mark goes, valid UTF-8 stays as it is.
      {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", "CP1252", TUndefinedBytes::kKeep, "gr\xC3\xBC\xC3\x9F"},
      {"gr\xC3\xBC\xC3\x9F", "CP437", TUndefinedBytes::kKeep, "gr\xC3\xBC\xC3\x9F"},
      // Not UTF-8: the fallback code page decodes every byte.
      {"gr\xFC\xDF \x80", "CP1252", TUndefinedBytes::kKeep, "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
      {"\xC9\xCD\xBB", "CP437", TUndefinedBytes::kKeep, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
      // A BOM before text that is not UTF-8 is decoded with the rest.
      {"\xEF\xBB\xBF\xFC", "CP1252", TUndefinedBytes::kKeep, "\xC3\xBC"},
      // 0x81 is undefined in CP1252: kept as U+0081, or the replacement character.
      {"a\x81z\xFC", "CP1252", TUndefinedBytes::kKeep, "a\xC2\x81z\xC3\xBC"},
      {"a\x81z\xFC", "CP1252", TUndefinedBytes::kReplace, "a\xEF\xBF\xBDz\xC3\xBC"},
      // An unknown code page decodes as ISO-8859-1.
      {"\xFC\x81", "NO-SUCH-PAGE", TUndefinedBytes::kReplace, "\xC3\xBC\xC2\x81"},
      {"", "CP1252", TUndefinedBytes::kReplace, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeTextFile(c.bytes, CodePageNamed(c.codePage), c.undefined), c.want)
        << c.codePage << " " << c.bytes;
  }
}

TEST(DecodeTextFileTest, MultiByteCodePageReplacesBrokenSequences) {
  const TCodePage& sjis = CodePageNamed("SHIFT_JIS");
  if (!sjis.Valid()) GTEST_SKIP() << "iconv has no SHIFT_JIS here";
  // "Nihon" in Shift-JIS, then a lead byte with nothing after it.
  EXPECT_EQ(DecodeTextFile("\x93\xFA\x96\x7B", sjis), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(DecodeTextFile("\x93\xFA\x93", sjis), "\xE6\x97\xA5\xEF\xBF\xBD");
}

TEST(CodePageNamedTest, OpensEachPageOnce) {
  const TCodePage& a = CodePageNamed("CP850");
  EXPECT_EQ(&a, &CodePageNamed("CP850"));
  EXPECT_TRUE(a.Valid());
  EXPECT_FALSE(CodePageNamed("NO-SUCH-PAGE").Valid());
}

struct LineCase {
  std::string_view text;
  std::vector<std::string_view> lines;
  std::vector<std::string_view> breaks;
};

void ExpectLines(const LineCase& c, TLineBreaks mode) {
  std::vector<std::string_view> lines, breaks;
  TLineReader reader(c.text, mode);
  std::string_view line, lineBreak;
  while (reader.Next(line, lineBreak)) {
    lines.push_back(line);
    breaks.push_back(lineBreak);
    // Line and break are consecutive pieces of the text, nothing skipped.
    EXPECT_EQ(line.data() + line.size(), lineBreak.data());
  }
  EXPECT_EQ(lines, c.lines) << c.text;
  EXPECT_EQ(breaks, c.breaks) << c.text;
  EXPECT_EQ(SplitLines(c.text, mode), c.lines) << c.text;
}

TEST(LineReaderTest, CrLfCrOrLf) {
  const LineCase cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {""}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}, {"\r\n", "\r", "\n", ""}},
      {"a\r\n", {"a"}, {"\r\n"}},
      {"\n\n", {"", ""}, {"\n", "\n"}},
      {"a\r\r\nb", {"a", "", "b"}, {"\r", "\r\n", ""}},
      {"a\n\rb\r", {"a", "", "b"}, {"\n", "\r", "\r"}},
      {"x\ry\rz", {"x", "y", "z"}, {"\r", "\r", ""}},
  };
  for (const LineCase& c : cases) ExpectLines(c, TLineBreaks::kCrLfCrOrLf);
}

TEST(LineReaderTest, LfOnlyKeepsLoneCrInTheLine) {
  const LineCase cases[] = {
      {"", {}, {}},
      {"a\r\nb\nc", {"a", "b", "c"}, {"\r\n", "\n", ""}},
      {"a\rb\n", {"a\rb"}, {"\n"}},
      {"a\r\r\n", {"a\r"}, {"\r\n"}},
      {"last\r", {"last"}, {"\r"}},
      {"\r\n\r\n", {"", ""}, {"\r\n", "\r\n"}},
  };
  for (const LineCase& c : cases) ExpectLines(c, TLineBreaks::kLf);
}

TEST(LineReaderTest, LongCrOnlyTextIsSplitWhole) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line\r";
  text += "tail\n";
  std::vector<std::string_view> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 100001u);
  EXPECT_EQ(lines.front(), "line");
  EXPECT_EQ(lines.back(), "tail");
}

}  // namespace
}  // namespace folidex
