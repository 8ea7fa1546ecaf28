// Addresses of entries in pages: relative links and the encoding that keeps them intact.
#include "core/address.h"

#include <algorithm>

#include "core/entry.h"
#include "text/text.h"

namespace folidex {

std::string EncodeAddress(std::string_view link, bool convertSpaces) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(link.size() + 8);
  for (size_t i = 0; i < link.size(); ++i) {
    char c = link[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // Well-formed UTF-8 stays as it is (browsers send it as these bytes); a byte
      // that is no part of one is encoded, so the address names the same file and
      // the page stays valid UTF-8.
      size_t n = Utf8CharLength(link, i);
      if (n > 0) {
        out.append(link.substr(i, n));
        i += n - 1;
        continue;
      }
    }
    if (c == ' ' && !convertSpaces) {
      out += ' ';
    } else if (u <= ' ' || u >= 0x7F || c == '%' || c == '#' || c == '?' || c == '"' || c == '<' ||
               c == '>' || c == '\\') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string GuardRelativeAddress(std::string address) {
  size_t end = address.find_first_of("/?#");
  if (address.find(':') < end) address.insert(0, "./");
  return address;
}

std::string EncodeSpaces(std::string_view text, bool convertSpaces) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && convertSpaces)
      out += "%20";
    else
      out += c;
  }
  return out;
}

namespace {

// Drive part of a path: "c:" for drive paths, "\\server\share" for UNC paths, "" else.
std::string DrivePart(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':') return AsciiLower(p.substr(0, 2));
  if (p.rfind("\\\\", 0) == 0) {
    size_t a = p.find('\\', 2);
    size_t b = a == std::string_view::npos ? a : p.find('\\', a + 1);
    return AsciiLower(p.substr(0, b));
  }
  return std::string();
}

std::vector<std::string_view> SplitPath(std::string_view p, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(sep, start);
    if (end == std::string_view::npos) end = p.size();
    if (end > start) parts.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string TEObj::GetRelativeLink(std::string_view pagePath, bool convertSpaces) const {
  std::string link = LinkPath();
  char sep = PathSeparatorOf(link);
  if (DrivePart(link) != DrivePart(pagePath)) {
    if (sep == '\\') std::replace(link.begin(), link.end(), '\\', '/');
    // A drive path or a share of a Windows catalogue published here becomes a file
    // address: "c:/cd/a.txt" alone would read as an address of the scheme "c".
    if (link.size() >= 2 && link[1] == ':') return "file:///" + EncodeAddress(link, convertSpaces);
    if (link.rfind("//", 0) == 0) return "file:" + EncodeAddress(link, convertSpaces);
    return EncodeAddress(link, convertSpaces);
  }
  bool windows = sep == '\\';
  bool trailing = !link.empty() && link.back() == sep;
  size_t drive = DrivePart(link).size();
  auto linkParts = SplitPath(std::string_view(link).substr(drive), sep);
  char pageSep = PathSeparatorOf(pagePath);
  auto pageParts = SplitPath(pagePath.substr(DrivePart(pagePath).size()), pageSep);
  if (!pageParts.empty()) pageParts.pop_back();  // the page file's own name
  size_t common = 0;
  while (common < linkParts.size() && common < pageParts.size() &&
         (windows ? EqualsNoCase(linkParts[common], pageParts[common])
                  : linkParts[common] == pageParts[common]))
    ++common;
  std::string rel;
  for (size_t i = common; i < pageParts.size(); ++i) rel += "../";
  for (size_t i = common; i < linkParts.size(); ++i) {
    rel.append(linkParts[i]);
    if (i + 1 < linkParts.size() || trailing) rel += '/';
  }
  if (rel.empty()) rel = "./";
  return GuardRelativeAddress(EncodeAddress(rel, convertSpaces));
}

}  // namespace folidex
