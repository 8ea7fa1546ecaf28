// The update check's rules without the network: the request's query, the reply's items,
// version order, and the per-user file that keeps the reply's identifier and whether
// the notice window is wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

/// The path asked on the homepage host.
inline constexpr std::string_view kUpdatePath = "/cgi/check-update.php";
/// The user agent of the request.
inline constexpr std::string_view kUpdateUserAgent = "Folidex Update";
/// A reply body larger than this is no answer: the server's reply is a few short items.
inline constexpr size_t kMaxUpdateReplyBytes = 64 * 1024;
/// An identifier longer than this is cut; the server hands out short tokens.
inline constexpr size_t kMaxUpdateIdLength = 64;

/// The items of a reply that the program uses.
struct TUpdateReply {
  std::optional<std::string> ProgramVersion;  ///< absent when the reply had no such item
  std::string InfoTextDE;
  std::string InfoTextEN;
  std::string Id;  ///< already sanitised (SanitiseUpdateId)
};

/// Splits a reply into its items: each is KEY=VALUE followed by "~" and one more
/// character; without a further "~" the item is the first 254 characters and 256 are
/// consumed. Keys compare exactly; the value is everything after the item's first "=";
/// an item without "=" has an empty key and is ignored. The last item of a key wins.
TUpdateReply ParseUpdateReply(std::string_view body);

/// A version string as numbers: "4.10.2" gives {4, 10, 2}. Each dot-separated part must
/// be 1 to 9 digits; anything else (letters, blanks, empty parts) gives nullopt.
std::optional<std::vector<uint32_t>> ParseVersion(std::string_view version);

/// Compares two parsed versions numerically, missing parts counting as 0 ("4.5" equals
/// "4.5.0"): negative, 0 or positive.
int CompareVersions(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

/// The outcome of a reply compared with the running program.
enum class TUpdateVerdict {
  Newer,    ///< the server offers a newer version
  Current,  ///< the same or an older version
  Invalid,  ///< no ProgramVersion, or one that is no version
};

/// Decides what a reply means for the program whose version is own.
TUpdateVerdict JudgeUpdateReply(const TUpdateReply& reply, std::string_view own);

/// The identifier as the program keeps and sends it: only ASCII letters, digits, "-",
/// "_" and "." survive (control characters, line breaks, "=" and the like are dropped),
/// at most kMaxUpdateIdLength characters.
std::string SanitiseUpdateId(std::string_view id);

/// The information text for the interface language: German (primary language 7) gets
/// InfoText_DE, any other InfoText_EN.
const std::string& UpdateInfoText(const TUpdateReply& reply, int32_t primaryLanguage);

/// The query of the request, percent-encoded: "v=VERSION&n=ID&c=LANG" where LANG is the
/// system language identifier minus 1024.
std::string UpdateQuery(std::string_view version, std::string_view id, int32_t systemLanguageId);

/// Percent-encodes text for a query value: every byte but the unreserved ASCII letters,
/// digits, "-", "_", ".", "~" becomes %XX.
std::string PercentEncode(std::string_view text);

/// The per-user values of the update check.
struct TUpdateState {
  bool NoInfo = false;  ///< never show the notice window
  std::string Id;       ///< the identifier of the last reply that offered another version
};

/// The per-user file: XDG_CONFIG_HOME/folidex/update-state, else HOME/.config/...
/// "" when neither is known.
std::string UpdateStatePath(const std::string& xdgConfigHome, const std::string& home);

/// Reads the file ("noinfo=1" and "in=ID" lines); a missing or unreadable file gives the
/// defaults. The identifier is sanitised as it is read.
TUpdateState ReadUpdateState(const std::string& path);

/// Writes the file atomically, creating its folder. False with a reason in error.
bool WriteUpdateState(const std::string& path, const TUpdateState& state, std::string* error);

}  // namespace folidex
