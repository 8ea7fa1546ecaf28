// Legacy code pages to and from UTF-8 through iconv.
#include "text/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "text/utf8.h"

namespace folidex {

namespace {

constexpr char32_t kNoChar = 0xFFFFFFFF;

// iconv_open signals failure with (iconv_t)-1, so only a descriptor that opened is closed; callers
// test ok() before converting.
struct Iconv {
  iconv_t cd;
  Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Converts one complete byte sequence; returns false on any error.
bool ConvertAll(iconv_t cd, std::string_view in, std::string& out) {
  // Resets the shift state, so a descriptor reused for several pieces starts each one from the
  // initial state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.clear();
  char buf[64];
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    // E2BIG only means the 64-byte buffer filled up, so its output is kept and the loop goes on;
    // any other error, including an incomplete sequence at the end of in (EINVAL), fails the whole
    // call.
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  // With no input left, iconv writes whatever brings a stateful encoding back to its initial
  // state.
  if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
  out.append(buf, static_cast<size_t>(dst - buf));
  return true;
}

// Decodes a UTF-8 sequence at s[i]; returns its length, 0 when malformed.
size_t NextCodePoint(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // The lead byte gives the length (110xxxxx two, 1110xxxx three, 11110xxx four, anything else 0).
  // For the bytes C3 A9, n is 2 and v becomes (0x03 << 6) | 0x29 = 0xE9.
  size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  std::string_view seq = s.substr(i, n);
  if (!IsValidUtf8(seq)) return 0;
  char32_t v = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  cp = v;
  return n;
}

}  // namespace

TCodePage::TCodePage(const std::string& name) : name_(name) {
  for (int b = 0; b < 256; ++b) {
    table_[b] = static_cast<char32_t>(b);
    defined_[b] = true;
  }
  // Each byte is converted alone to UTF-32LE, so a character of a single-byte page comes out as
  // one 4-byte little-endian code point.
  Iconv cd("UTF-32LE", name.c_str());
  valid_ = cd.ok();
  if (valid_) {
    for (int b = 0; b < 256 && singleByte_; ++b) {
      iconv(cd.cd, nullptr, nullptr, nullptr, nullptr);
      char in = static_cast<char>(b);
      char* src = &in;
      size_t srcLeft = 1;
      char out[16];
      char* dst = out;
      size_t dstLeft = sizeof out;
      size_t r = iconv(cd.cd, &src, &srcLeft, &dst, &dstLeft);
      size_t produced = static_cast<size_t>(dst - out);
      // EINVAL marks the lead byte of an incomplete sequence; the loop condition then stops the
      // probing, and Decode and Encode leave the table unused.
      if (r == static_cast<size_t>(-1) && errno == EINVAL) {
        singleByte_ = false;  // a lead byte: the code page has multi-byte characters
      } else if (r != static_cast<size_t>(-1) && produced == 4) {
        table_[b] = static_cast<char32_t>(static_cast<unsigned char>(out[0]) |
                                          static_cast<unsigned char>(out[1]) << 8 |
                                          static_cast<unsigned char>(out[2]) << 16 |
                                          static_cast<unsigned char>(out[3]) << 24);
      } else if (r == static_cast<size_t>(-1)) {
        defined_[b] = false;
      }
      // Undefined bytes (EILSEQ) keep the control character of the same number.
    }
  }
  reverse_.reserve(256);
  for (int b = 255; b >= 0; --b) reverse_.emplace_back(table_[b], static_cast<uint8_t>(b));
  // Stable sort after reversed insertion: the lowest byte wins where two bytes decode
  // to the same character.
  std::stable_sort(reverse_.begin(), reverse_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // After sorting, unique leaves one entry per code point for Encode's binary search. Undefined
  // bytes keep their entries, so Encode can give such a byte back when no other byte decodes to
  // the same code point.
  reverse_.erase(std::unique(reverse_.begin(), reverse_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 reverse_.end());
}

TCodePage::~TCodePage() = default;

std::string TCodePage::Decode(std::string_view bytes, TUndefinedBytes undefined) const {
  std::string out;
  if (!singleByte_) {
    Iconv cd("UTF-8", name_.c_str());
    out.reserve(bytes.size() + bytes.size() / 2);
    std::string piece;
    // Convert as a whole; on a bad sequence fall back to byte-wise conversion with
    // U+FFFD for bytes that start no valid character.
    if (cd.ok() && ConvertAll(cd.cd, bytes, out) && IsValidUtf8(out)) return out;
    out.clear();
    size_t i = 0;
    while (i < bytes.size()) {
      bool done = false;
      // Shortest prefix first: ConvertAll fails on an incomplete sequence, so a two-byte character
      // fails at one byte and succeeds at two. When no length up to four converts to something,
      // the byte becomes U+FFFD and decoding moves on by one.
      for (size_t n = 1; n <= 4 && i + n <= bytes.size() && cd.ok(); ++n) {
        if (ConvertAll(cd.cd, bytes.substr(i, n), piece) && !piece.empty()) {
          out += piece;
          i += n;
          done = true;
          break;
        }
      }
      if (!done) {
        AppendUtf8(out, U'\uFFFD');
        ++i;
      }
    }
    return out;
  }
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    char32_t cp = table_[b];
    // With kKeep an undefined byte decodes to the code point of its own number (0x81 to U+0081)
    // and can be encoded back; with kReplace it becomes U+FFFD.
    if (undefined == TUndefinedBytes::kReplace && !defined_[b]) cp = U'\uFFFD';
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      AppendUtf8(out, cp);
    }
  }
  return out;
}

// exact is only ever cleared, so the caller must set it to true beforehand.
std::string TCodePage::Encode(std::string_view utf8, bool* exact) const {
  std::string out;
  out.reserve(utf8.size());
  if (!singleByte_) {
    Iconv cd(name_.c_str(), "UTF-8");
    if (cd.ok() && ConvertAll(cd.cd, utf8, out)) return out;
    out.clear();
    std::string piece;
    for (size_t i = 0; i < utf8.size();) {
      char32_t cp;
      size_t n = NextCodePoint(utf8, i, cp);
      if (n && cd.ok() && ConvertAll(cd.cd, utf8.substr(i, n), piece)) {
        out += piece;
      } else {
        out.push_back('?');
        if (exact) *exact = false;
      }
      // A malformed byte advances by one, so the walk picks up again at the next byte.
      i += n ? n : 1;
    }
    return out;
  }
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    size_t n = NextCodePoint(utf8, i, cp);
    if (n == 0) {
      out.push_back('?');
      if (exact) *exact = false;
      ++i;
      continue;
    }
    i += n;
    if (cp < 0x80 && table_[cp] == cp) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // Binary search in reverse_ for the byte whose table entry equals cp; when there is no such
    // byte, the result is '?'.
    auto it = std::lower_bound(reverse_.begin(), reverse_.end(), cp,
                               [](const auto& e, char32_t v) { return e.first < v; });
    if (it != reverse_.end() && it->first == cp) {
      out.push_back(static_cast<char>(it->second));
    } else {
      out.push_back('?');
      if (exact) *exact = false;
    }
  }
  return out;
}

std::string OemToAnsi(std::string_view oemBytes, const TCodePages& pages) {
  return pages.Oem.Decode(oemBytes);
}

std::string AnsiToOem(std::string_view text, const TCodePages& pages) {
  return pages.Oem.Encode(text);
}

// Function-local statics are initialised once; the mutex serialises lookup and construction, so
// each name is probed once. Entries are never removed and unique_ptr keeps each page at a fixed
// address, so the returned reference stays valid; unknown names are kept too.
const TCodePage& CodePageNamed(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TCodePage>, std::less<>> pages;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = pages.find(name);
  if (it == pages.end()) it = pages.emplace(name, std::make_unique<TCodePage>(name)).first;
  return *it->second;
}

}  // namespace folidex
