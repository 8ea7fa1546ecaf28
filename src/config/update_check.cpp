/*
 * Parses the update server's reply, judges whether the offered version is newer, builds the query
 * string and keeps a small per-user state file. A reply body goes through ParseUpdateReply, then
 * JudgeUpdateReply compares its ProgramVersion with the program's own through ParseVersion and
 * CompareVersions. ReadUpdateState and WriteUpdateState store a no-info flag and an ID, and both
 * pass the ID through SanitiseUpdateId.
 */
#include "config/update_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace folidex {

TUpdateReply ParseUpdateReply(std::string_view body) {
  TUpdateReply reply;
  std::string_view rest = body;
  // Items end at a '~' followed by one more skipped character, so "ID=ab~xProgramVersion=1.2"
  // yields "ID=ab", then "ProgramVersion=1.2". A last item without '~' is cut at 254 characters. A
  // single leftover character is dropped. A key that appears again overwrites the earlier value.
  while (rest.size() > 1) {
    std::string_view item;
    const size_t tilde = rest.find('~');
    if (tilde == std::string_view::npos) {
      item = rest.substr(0, 254);
      rest.remove_prefix(std::min<size_t>(rest.size(), 256));
    } else {
      item = rest.substr(0, tilde);
      rest.remove_prefix(std::min<size_t>(rest.size(), tilde + 2));
    }
    // The key ends at the first '=', so the value may itself contain '='.
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;  // no key
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    if (key == "ProgramVersion")
      reply.ProgramVersion = std::string(value);
    else if (key == "InfoText_DE")
      reply.InfoTextDE = std::string(value);
    else if (key == "InfoText_EN")
      reply.InfoTextEN = std::string(value);
    else if (key == "ID")
      reply.Id = SanitiseUpdateId(value);
  }
  return reply;
}

std::optional<std::vector<uint32_t>> ParseVersion(std::string_view version) {
  std::vector<uint32_t> parts;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    uint32_t n = 0;
    while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
      // More than nine digits are rejected, so n stays within 999,999,999 and cannot overflow
      // uint32_t. "1.10.3" gives {1,10,3}, while "", "1." and "1..2" give nothing.
      if (++digits > 9) return std::nullopt;
      n = n * 10 + uint32_t(version[i] - '0');
      ++i;
    }
    if (digits == 0) return std::nullopt;
    parts.push_back(n);
    if (i == version.size()) return parts;
    if (version[i] != '.') return std::nullopt;
    ++i;
  }
}

int CompareVersions(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, so "1.2" equals "1.2.0", and "1.10" is newer than "1.9".
    const uint32_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

TUpdateVerdict JudgeUpdateReply(const TUpdateReply& reply, std::string_view own) {
  if (!reply.ProgramVersion) return TUpdateVerdict::Invalid;
  const auto offered = ParseVersion(*reply.ProgramVersion);
  if (!offered) return TUpdateVerdict::Invalid;
  const auto mine = ParseVersion(own);
  // A build whose own version is no plain number (a developer's) announces nothing.
  if (!mine) return TUpdateVerdict::Current;
  return CompareVersions(*offered, *mine) > 0 ? TUpdateVerdict::Newer : TUpdateVerdict::Current;
}

std::string SanitiseUpdateId(std::string_view id) {
  std::string out;
  for (char c : id) {
    // The ID is cut at kMaxUpdateIdLength kept characters. Characters other than letters, digits,
    // '-', '_' and '.' are dropped, not counted.
    if (out.size() >= kMaxUpdateIdLength) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.')
      out += c;
  }
  return out;
}

const std::string& UpdateInfoText(const TUpdateReply& reply, int32_t primaryLanguage) {
  // Only 7 selects the DE text; every other value gets the EN text.
  return primaryLanguage == 7 ? reply.InfoTextDE : reply.InfoTextEN;
}

std::string PercentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      // Each byte outside the unreserved set becomes '%' with two uppercase hex digits, e.g. a
      // space becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string UpdateQuery(std::string_view version, std::string_view id, int32_t systemLanguageId) {
  return "v=" + PercentEncode(version) + "&n=" + PercentEncode(id) +
         "&c=" + std::to_string(systemLanguageId - 1024);
}

std::string UpdateStatePath(const std::string& xdgConfigHome, const std::string& home) {
  // $XDG_CONFIG_HOME is used only when absolute. The "" result for neither makes reads return
  // defaults and writes fail with a message.
  if (!xdgConfigHome.empty() && xdgConfigHome[0] == '/') return xdgConfigHome + "/folidex/update-state";
  if (!home.empty()) return home + "/.config/folidex/update-state";
  return "";
}

TUpdateState ReadUpdateState(const std::string& path) {
  TUpdateState state;
  std::string text;
  // Without a path or a readable file, the state keeps its defaults. Lines not matching a known
  // form are ignored, and a later "in=" line wins.
  if (path.empty() || !ReadWholeFile(path, text, 64 * 1024)) return state;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "noinfo=1") state.NoInfo = true;
    else if (line.substr(0, 3) == "in=") state.Id = SanitiseUpdateId(line.substr(3));
    pos = end + 1;
  }
  return state;
}

namespace {

bool MakeFolders(const std::string& folder, std::string* error) {
  // Creates each prefix that ends before a '/', then the whole folder, with mode 0700. Folders
  // that already exist are accepted.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteUpdateState(const std::string& path, const TUpdateState& state, std::string* error) {
  if (path.empty()) {
    if (error) *error = "no folder for the per-user settings (HOME is not set)";
    return false;
  }
  const size_t slash = path.rfind('/');
  // slash > 0 keeps a file directly under "/" from trying to create the root folder.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error)) return false;
  std::string text;
  if (state.NoInfo) text += "noinfo=1\n";
  text += "in=" + SanitiseUpdateId(state.Id) + "\n";
  if (!ReplaceFileAtomically(path, text)) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace folidex
