// The tag vocabulary: one handler per tag name, each writing what its tag stands for.
#include "html/tag_handlers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/local_time.h"
#include "platform/version.h"
#include "text/text.h"
#include "html/dos_date_check.h"
#include "html/download_time.h"
#include "html/html_text.h"
#include "html/page_naming.h"
#include "html/page_tags.h"
#include "html/tag_language.h"
#include "html/tag_thumbnail_name.h"
#include "html/thumbnail.h"
#include "info/mpeg_info.h"  // GenreName
#include "localisation/messages.h"

namespace folidex {

namespace {

// The shortcut's target is the description only while the shortcut itself gave it (a
// files.bbs line may have replaced it since).
bool HasShortcutTarget(const TEObj& e) {
  // When this holds, DescriptionLines[0] is the target that the link and url tags read.
  return e.Kind == TEntryKind::kInternetShortcut && e.InfoSource == kSourceShortcut &&
         !e.DescriptionLines.empty();
}
constexpr const char* kSupportAddress = "support@folidex.example";

// Both separators count, whatever the platform.
bool IsSep(char c) { return c == '/' || c == '\\'; }

// Returns npos when there is no separator.
size_t LastSep(std::string_view s) { return s.find_last_of("/\\"); }

// The folder part keeps its trailing separator, and it is empty when there is no separator.
// Example: "out/a/index.html" gives "out/a/".
std::string_view FolderOf(std::string_view file) {
  size_t p = LastSep(file);
  return p == std::string_view::npos ? std::string_view() : file.substr(0, p + 1);
}

std::string_view FileNameOf(std::string_view file) {
  size_t p = LastSep(file);
  return p == std::string_view::npos ? file : file.substr(p + 1);
}

// The message text goes in as it is; in AppendRedQuoted only the quoted value is escaped.
void AppendRed(std::string& out, std::string_view text) {
  out += "<span style=\"color:red\">Folidex: ";
  out += text;
  out += "</span>";
}

// A red error text ending in a quoted value: text &quot;value&quot;.
void AppendRedQuoted(std::string& out, std::string_view text, std::string_view value) {
  out += "<span style=\"color:red\">Folidex: ";
  out += text;
  out += " &quot;";
  AppendHtmlEscaped(out, value);
  out += "&quot;</span>";
}

// The whole text must be a number. from_chars takes a leading '-' but not '+' or blanks, so "12a"
// and " 12" both fail.
bool ParseInt(std::string_view s, long long& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// How the index tags set the folder links apart.
enum class TIndexStyle { kBlanks, kListItems, kLineBreaks };
// What the picture tags write: the image, the image linked to the file, or the address.
enum class TThumbnailStyle { kImage, kLinkedImage, kAddress };

// The value of key="..." in a parameter text; false when it is not there.
bool QuotedParameter(std::string_view params, std::string_view key, std::string_view& value) {
  // The key is found as a plain substring, first occurrence only, and the value ends at the next
  // quote. Example: params even="a" odd="b" with key odd gives b.
  std::string pattern(key);
  pattern += "=\"";
  size_t p = params.find(pattern);
  if (p == std::string_view::npos) return false;
  p += pattern.size();
  size_t q = params.find('"', p);
  if (q == std::string_view::npos) return false;
  value = params.substr(p, q - p);
  return true;
}

// The result is never below 1, so the divisions in PageNavigation cannot divide by zero.
int64_t PageSize(const OptionSet& o) { return o.EntriesPerPage < 1 ? 1 : o.EntriesPerPage; }

TEObj* ParentListHead(const TTagContext& c) {
  // The entry's parent list is used, or the page's own list when there is none or it is empty;
  // returns nullptr when both are empty.
  const TEObjList* pl = c.entry.ParentList ? c.entry.ParentList : &c.list;
  if (pl->Count() == 0) pl = &c.list;
  return pl->Count() ? pl->At(0) : nullptr;
}

// Requires MPEGInfo to be set, so the mp3 handlers may dereference it after this test.
bool IsMp3(const TEObj& e) { return e.Kind == TEntryKind::kAudio && e.MPEGInfo; }

// Whether a shortcut's target may become a link's address: a relative address or one
// of the schemes that name a resource. "javascript:", "data:" and the like would run
// code from the scanned medium in the reader's browser. Browsers ignore blanks and
// control characters inside a scheme, so they are ignored here too.
bool IsSafeLinkTarget(std::string_view target) {
  // The target is lowercased and stripped of blanks and control bytes before checking. Example: "
  // Java Script:x" becomes "javascript:x", which is refused.
  std::string t;
  for (char ch : target) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u > ' ' && u != 0x7F) t += static_cast<char>(std::tolower(u));
  }
  size_t colon = t.find(':');
  // With no colon at all, the target is a relative address.
  if (colon == std::string::npos) return true;
  size_t delimiter = t.find_first_of("/?#");
  // npos from find_first_of is never below colon, so a target with no '/', '?' or '#' falls
  // through to the scheme check. Example: "docs/a:b" is accepted.
  if (delimiter < colon) return true;  // a relative address with a colon further on
  static const char* const kAllowed[] = {"http", "https", "ftp", "ftps", "sftp", "mailto",
                                         "news", "nntp", "file", "gopher"};
  // The scheme is everything before the first colon, and it must equal one entry of kAllowed
  // exactly.
  std::string_view scheme(t.data(), colon);
  for (const char* allowed : kAllowed)
    if (scheme == allowed) return true;
  return false;
}

void AppendRelativeLink(std::string& out, const TEObj& e, const TTagContext& c) {
  AppendHtmlEscaped(out, e.GetRelativeLink(c.pageFile, c.run.general.ConvertSpaces));
}

void AppendDescriptionLine(std::string& out, const TTagContext& c, std::string_view line) {
  // With RawHTMLDescriptions set, description lines are written as HTML, unescaped.
  if (c.run.options.RawHTMLDescriptions)
    out.append(line);
  else
    AppendHtmlEscaped(out, line);
}

void AppendIndex(std::string& out, const TTagContext& c, TIndexStyle t) {
  // Position 0 is the list's own entry, so the loop starts at 1. It stops at whichever comes
  // first, c.count or the list size. Each folder links to "#i", its position in the list.
  for (size_t i = 1; i < c.count && i < c.list.Count(); ++i) {
    const TEObj* e = c.list.At(i);
    if (!e->IsDirectory) continue;
    if (t == TIndexStyle::kListItems) out += "<li>";
    out += "<a href=\"#";
    out += std::to_string(i);
    out += "\">[";
    AppendHtmlEscaped(out, e->GetName());
    out += "]</a>";
    if (t == TIndexStyle::kBlanks) out += ' ';
    if (t == TIndexStyle::kListItems) out += "</li>";
    if (t == TIndexStyle::kLineBreaks) out += "<br>";
  }
}

void AppendLinks(std::string& out, const TTagContext& c) {
  const TEObj& e = c.entry;
  if (e.Links.empty()) return;
  // L is the length of the root caption; the entry's path below the root starts after it.
  const std::string& root = c.run.rootCaption;
  const size_t L = root.size();
  const std::string full = e.FullPath();
  // Returns the path after its first skip characters, with backslashes turned to slashes, or empty
  // when the path is not longer than skip.
  auto below = [&](size_t skip) {
    std::string t = full.size() > skip ? full.substr(skip) : std::string();
    for (char& ch : t)
      if (ch == '\\') ch = '/';
    return t;
  };
  bool sameStart = !c.pageFile.empty() && !root.empty() &&
                   AsciiLower(c.pageFile.substr(0, 1)) == AsciiLower(root.substr(0, 1));
  for (const std::string& link : e.Links) {
    std::string address;
    if (sameStart) {
      // The folder part stays unencoded here: AppendAddress encodes the whole address once.
      address = RelativeFolderPath(root, c.pageFile);
      // L + 1 also skips the separator after the root. Example: root "D:\cd" and full path
      // "D:\cd\music\a" give "music/a".
      std::string mid = below(L + 1);
      address += mid;
      if (!mid.empty() && mid.back() != '/') address += '/';
      address += link;
      out += "<a href=\"";
      AppendAddress(out, GuardRelativeAddress(address), c.run.general.ConvertSpaces);
    } else {
      std::string r = root;
      for (char& ch : r)
        if (ch == '\\') ch = '/';
      address = "file://" + r + below(L);
      if (address.back() != '/') address += '/';
      address += link;
      out += "<a href=\"";
      AppendAddress(out, address, false);
    }
    out += "\">";
    AppendHtmlEscaped(out, link);
    out += "</a> ";
  }
}

void AppendThumbnail(std::string& out, const TTagContext& c, TThumbnailStyle t,
                     std::string_view params) {
  const OptionSet& o = c.run.options;
  // The parameter "WxH" overrides each side on its own when that side parses to 1 to 100000.
  // Example: "160x120" gives 160 by 120, and "abcx90" keeps the default width with height 90.
  int w = o.PictureXRes, h = o.PictureYRes;
  size_t x = params.find('x');
  if (x != std::string_view::npos) {
    long long v;
    if (ParseInt(params.substr(0, x), v) && v > 0 && v <= 100000) w = static_cast<int>(v);
    if (ParseInt(Utf8Left(params.substr(x + 1), kMaxTagParameterLength), v) && v > 0 && v <= 100000)
      h = static_cast<int>(v);
  }
  std::string pageFolder(FolderOf(c.pageFile));
  // The thumbnail folder is made at most once per run; the flag lives in the shared run state.
  if (!c.run.thumbnailFolderMade) {
    // A level that is a link is left alone: the thumbnail reports it.
    MakeThumbnailFolder(pageFolder, c.run.general.ThumbnailPath);
    c.run.thumbnailFolderMade = true;
  }
  std::string address;
  // When a MakeThumbnail callback is set, it returns the finished address; otherwise only the
  // thumbnail's file name is computed and encoded as an address.
  if (c.run.MakeThumbnail) {
    address = c.run.MakeThumbnail(c.entry, pageFolder, c.run.rootCaption, w, h);
  } else {
    AppendAddress(address,
                  GuardRelativeAddress(GetThumbnailFileName(c.entry, c.run.rootCaption, c.run.general)),
                  c.run.general.ConvertSpaces);
  }
  // picturepath writes the address alone, with no markup.
  if (t == TThumbnailStyle::kAddress) {
    out += address;
    return;
  }
  if (t == TThumbnailStyle::kLinkedImage) {
    out += "<a href=\"";
    AppendRelativeLink(out, c.entry, c);
    out += "\">";
  }
  out += "<img src=\"";
  out += address;
  out += t == TThumbnailStyle::kLinkedImage ? "\" width=" : "\" width=\"";
  out += std::to_string(w);
  out += t == TThumbnailStyle::kLinkedImage ? " height=\"" : "\" height=\"";
  out += std::to_string(h);
  out += "\" border=\"0\"";
  if (t == TThumbnailStyle::kLinkedImage) {
    out += " alt=\"";
    // The alt text is the first description line, or the entry's name when there is no
    // description.
    if (!c.entry.DescriptionLines.empty())
      AppendHtmlEscaped(out, c.entry.DescriptionLines[0]);
    else
      AppendHtmlEscaped(out, c.entry.GetName());
    out += "\"></a>";
  } else {
    out += '>';
  }
}

// Evaluates trusted text (included files, navigation option texts) one level deeper.
bool EvalNested(const TTagContext& c, std::string_view text, std::string& out, int depth) {
  // Two limits apply: the depth of this chain and a run-wide budget of nested evaluations. Going
  // past either writes a red message and returns true, so the line goes on.
  if (depth >= c.run.MaxDepth || c.run.nestedLeft <= 0) {
    AppendRed(out, c.run.messages.Get("STagsNestedTooDeeply"));
    return true;
  }
  // The budget is spent before evaluating, so evaluations nested inside see the smaller count.
  --c.run.nestedLeft;
  return EvaluateInto(c, text, out, depth + 1);
}

// ---------------------------------------------------------------------------
// The tags

// One tag's call: the context, its parameter text, the output and the nesting depth.
struct TTagCall {
  // The fields are references, valid only for the one handler call that receives this object.
  const TTagContext& c;
  std::string_view params;
  std::string& out;
  int depth;

  const TEObj& e() const { return c.entry; }
  // Entries of the list, the own entry not counted.
  int64_t ItemCount() const { return c.count > 0 ? static_cast<int64_t>(c.count) - 1 : 0; }
};

// Appends what the tag writes; false when a nested parse error ends the line.
using TTagHandler = bool (*)(const TTagCall&);

bool Location(const TTagCall& t) {
  // The path below the root caption's last separator is split at separators and joined with " ->
  // ". Example: root "D:\cd" and full path "D:\cd\music\a" give "cd -> music -> a".
  std::string full = t.e().FullPath();
  std::string_view rest = full;
  size_t cut = LastSep(t.c.run.rootCaption);
  // When the root is longer than the path, nothing is written.
  if (cut != std::string::npos) rest = cut + 1 <= rest.size() ? rest.substr(cut + 1) : "";
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    // Reaching i == rest.size() writes the last part, with no arrow after it.
    if (i == rest.size() || IsSep(rest[i])) {
      AppendHtmlEscaped(t.out, rest.substr(start, i - start));
      if (i < rest.size()) t.out += " -&gt; ";
      start = i + 1;
    }
  }
  return true;
}

bool DirName(const TTagCall& t) {
  // Writes nothing when the entry has no parent entry; the root tag shares this handler.
  if (t.e().ParentEntry) AppendHtmlEscaped(t.out, t.e().ParentEntry->GetName());
  return true;
}

bool DirSize(const TTagCall& t) {
  if (t.e().ParentEntry) t.out += t.e().ParentEntry->GetSizeText(t.c.run.general.SizeFormat);
  return true;
}

template <bool Directories>
bool ListCount(const TTagCall& t) {
  int64_t dirs = 0, files = 0;
  // Both counts are always computed; the template argument picks which one is written.
  t.c.run.ListCounts(t.c.list, t.c.count, dirs, files);
  t.out += std::to_string(Directories ? dirs : files);
  return true;
}

bool Description(const TTagCall& t) {
  const std::vector<std::string>& lines = ShownDescription(t.e(), t.c.run.PageTags());
  if (lines.empty()) {
    // Writes a non-breaking space when there is no description to show; otherwise each line is
    // followed by <br>.
    t.out += "&nbsp;";
  } else {
    for (const std::string& l : lines) {
      AppendDescriptionLine(t.out, t.c, l);
      t.out += "<br>";
    }
  }
  return true;
}

bool Link(const TTagCall& t) {
  const TEObj& e = t.e();
  std::string& out = t.out;
  out += "<a href=\"";
  // A shortcut's target becomes the address only when IsSafeLinkTarget accepts it; otherwise the
  // address is the shortcut file's own link. The link text is the name with its first ".url"
  // removed, so "Site.url" gives "Site".
  if (HasShortcutTarget(e)) {
    if (IsSafeLinkTarget(e.DescriptionLines[0]))
      AppendHtmlEscaped(out, e.DescriptionLines[0]);
    else
      AppendRelativeLink(out, e, t.c);  // the shortcut file itself
    std::string n = e.GetName();
    size_t p = n.find(".url");
    if (p != std::string::npos) n.erase(p, 4);
    out += "\">";
    AppendHtmlEscaped(out, n);
  } else {
    AppendRelativeLink(out, e, t.c);
    out += "\">";
    AppendHtmlEscaped(out, e.GetName());
  }
  out += "</a>";
  return true;
}

bool Image(const TTagCall& t) {
  const TEObj& e = t.e();
  t.out += "<img src=\"";
  AppendRelativeLink(t.out, e, t.c);
  // The width and height attributes come from the entry's picture information.
  t.out += "\" width=\"" + e.GetPictureWidthText() + "\" height=\"" + e.GetPictureHeightText() +
           "\" alt=\"";
  AppendHtmlEscaped(t.out, e.DescriptionLines.empty() ? e.GetName() : e.DescriptionLines[0]);
  t.out += "\" border=\"0\">";
  return true;
}

// The pager of a folder written on several pages (LimitedEntriesPerPage).
enum class TPager { kThisPage, kPages, kPrevious, kNext, kPreviousNext, kNavigation };

bool PageNavigation(const TTagCall& t, TPager which) {
  const TTagContext& c = t.c;
  const OptionSet& o = c.run.options;
  std::string& out = t.out;
  // Every pager tag writes nothing unless entries are split across pages.
  if (!o.LimitedEntriesPerPage) return true;
  const int64_t N = t.ItemCount();
  const int64_t P = PageSize(o);
  const std::string_view pageName = FileNameOf(c.pageFile);
  if (which == TPager::kThisPage) {
    // c.page counts from 0 and is shown counting from 1.
    out += std::to_string(c.page + 1);
  } else if (which == TPager::kPages) {
    // A directory without entries still has its one page.
    out += std::to_string(std::max<int64_t>(1, N / P + (N % P > 0 ? 1 : 0)));
  } else if (which == TPager::kPrevious || which == TPager::kNext) {
    // The neighbouring page's file name is page index minus one or plus one, passed to
    // GetCountedFileName.
    AppendAddress(out,
                  GuardRelativeAddress(GetCountedFileName(
                      which == TPager::kPrevious ? c.page - 1 : c.page + 1, pageName)),
                  c.run.general.ConvertSpaces);
  } else {
    // more is true when pages follow this one. Example: page 1 with P = 10 and N = 25 gives 20 <
    // 25.
    const bool more = (static_cast<int64_t>(c.page) + 1) * P < N;
    // The start text is written only after the first page, and a nested parse error ends the tag.
    if (c.page > 0 && !EvalNested(c, o.PrevNextStart, out, t.depth)) return false;
    if (which == TPager::kPreviousNext) {
      // prevnext puts the separator only after a start text.
      if (c.page > 0) out += o.PrevNextSeperator;
    } else {
      out += o.PrevNextSeperator;
      // K is the last page's index. Example: N = 20 and P = 10 give K = 1, so pages 1 and 2 are
      // linked; N = 0 gives one link.
      const int64_t K = std::max<int64_t>(0, N / P - (N % P == 0 ? 1 : 0));
      for (int64_t k = 0; k <= K; ++k) {
        out += "<a href=\"";
        AppendAddress(out, GuardRelativeAddress(GetCountedFileName(static_cast<int>(k), pageName)),
                      c.run.general.ConvertSpaces);
        out += "\">" + std::to_string(k + 1) + "</a>";
        out += o.PrevNextSeperator;
      }
    }
    // The end text is written only when more pages follow.
    if (more && !EvalNested(c, o.PrevNextEnd, out, t.depth)) return false;
  }
  return true;
}

bool Include(const TTagCall& t) {
  // The parameter is resolved relative to the page's folder. A file that is missing gives a red
  // message with its path and the line goes on. A file that is found is evaluated one level
  // deeper, so tags inside it expand.
  const TTagRun::TIncluded& inc =
      t.c.run.Include(std::string(t.params), std::string(FolderOf(t.c.pageFile)));
  if (!inc.found) {
    AppendRedQuoted(t.out, t.c.run.messages.Get("SIncludeMissing"), inc.path);
    return true;
  }
  return EvalNested(t.c, inc.text, t.out, t.depth);
}

bool Version(const TTagCall& t) {
  // Writes HTML comments with CRLF line ends.
  t.out += "<!-- PROGRAM  : Folidex -->\r\n<!-- VERSION  : ";
  t.out += kProgramVersion;
  t.out += "-->\r\n<!-- AUTHOR   : Quillmark -->\r\n<!-- HOMEPAGE : ";
  t.out += t.c.run.general.Homepage;
  t.out += "-->\r\n<!-- eMail    : ";
  t.out += kSupportAddress;
  t.out += "-->\r\n";
  return true;
}

template <int64_t BytesPerSecond>
bool DownloadTime(const TTagCall& t) {
  // The rate is fixed by the template argument of each dltime tag.
  t.out += DownloadTimeText(t.e().Size, BytesPerSecond);
  return true;
}

const std::unordered_map<std::string_view, TTagHandler>& Handlers() {
  // The map is built once, on the first call. Its keys view string literals, which live for the
  // whole program. Lookup is exact and case-sensitive.
  static const std::unordered_map<std::string_view, TTagHandler> kHandlers = {
      {"name", [](const TTagCall& t) { AppendHtmlEscaped(t.out, t.e().GetName()); return true; }},
      {"path",
       [](const TTagCall& t) {
         // Cuts as many characters as the root caption has, and writes nothing when the path is
         // not longer.
         std::string full = t.e().FullPath();
         if (full.size() > t.c.run.rootCaption.size())
           AppendHtmlEscaped(t.out, std::string_view(full).substr(t.c.run.rootCaption.size()));
         return true;
       }},
      {"location", Location},
      {"size", [](const TTagCall& t) { t.out += t.e().GetSizeText(t.c.run.general.SizeFormat); return true; }},
      {"date",
       [](const TTagCall& t) {
         // The date is checked before it is formatted; a date that fails the check gives a red
         // error instead.
         if (IsValidDosDateTime(t.e().Date))
           t.out += t.e().GetDateText();
         else
           AppendRedQuoted(t.out, t.c.run.messages.Get("SDateTagError"), "date");
         return true;
       }},
      {"attr", [](const TTagCall& t) { t.out += t.e().GetAttributeText(); return true; }},
      {"is_dir", [](const TTagCall& t) { if (t.e().IsDirectory) t.out.append(t.params); return true; }},
      {"is_file", [](const TTagCall& t) { if (!t.e().IsDirectory) t.out.append(t.params); return true; }},
      {"dirname", DirName},
      {"root", DirName},
      {"dirsize", DirSize},
      {"totalsize", DirSize},
      {"anchor", [](const TTagCall& t) { t.out += "<a name=\"" + std::to_string(t.c.number) + "\">"; return true; }},
      {"oddeven",
       [](const TTagCall& t) {
         // The parity of c.number picks the even or the odd quoted parameter. When that parameter
         // is missing, a red error quotes the whole parameter text.
         bool even = t.c.number % 2 == 0;
         std::string_view v;
         if (QuotedParameter(t.params, even ? "even" : "odd", v))
           t.out.append(v);
         else
           AppendRedQuoted(t.out, t.c.run.messages.Get("SOddEvenParamError"), t.params);
         return true;
       }},
      {"description", Description},
      {"shortdesc",
       [](const TTagCall& t) {
         const std::vector<std::string>& lines = ShownDescription(t.e(), t.c.run.PageTags());
         if (!lines.empty()) AppendDescriptionLine(t.out, t.c, lines[0]);
         return true;
       }},
      {"info", [](const TTagCall& t) { AppendHtmlEscaped(t.out, t.e().GetInfoText()); return true; }},
      {"url",
       [](const TTagCall& t) {
         if (HasShortcutTarget(t.e())) {
           // Bytes at or below a blank are trimmed from both ends before escaping.
           std::string_view u = t.e().DescriptionLines[0];
           while (!u.empty() && static_cast<unsigned char>(u.front()) <= ' ') u.remove_prefix(1);
           while (!u.empty() && static_cast<unsigned char>(u.back()) <= ' ') u.remove_suffix(1);
           AppendHtmlEscaped(t.out, u);
         }
         return true;
       }},
      {"filepath", [](const TTagCall& t) { AppendRelativeLink(t.out, t.e(), t.c); return true; }},
      {"link", Link},
      {"links", [](const TTagCall& t) { AppendLinks(t.out, t.c); return true; }},
      {"parentpath",
       [](const TTagCall& t) {
         if (TEObj* p = ParentListHead(t.c)) AppendHtmlEscaped(t.out, p->LinkPath());
         return true;
       }},
      {"linkparent",
       [](const TTagCall& t) {
         // The anchor is always written. Its address is empty when there is no list head, and the
         // parameter text becomes the link text unescaped.
         t.out += "<a href=\"";
         if (TEObj* p = ParentListHead(t.c)) AppendRelativeLink(t.out, *p, t.c);
         t.out += "\">";
         t.out.append(t.params);
         t.out += "</a>";
         return true;
       }},
      {"image", Image},
      {"picxres", [](const TTagCall& t) { t.out += t.e().GetPictureWidthText(); return true; }},
      {"picyres", [](const TTagCall& t) { t.out += t.e().GetPictureHeightText(); return true; }},
      {"picdepth", [](const TTagCall& t) { t.out += t.e().GetPictureColorsText(); return true; }},
      {"pictype", [](const TTagCall& t) { AppendHtmlEscaped(t.out, t.e().GetPictureType()); return true; }},
      {"picture",
       [](const TTagCall& t) { AppendThumbnail(t.out, t.c, TThumbnailStyle::kImage, t.params); return true; }},
      {"picturepath",
       [](const TTagCall& t) { AppendThumbnail(t.out, t.c, TThumbnailStyle::kAddress, t.params); return true; }},
      {"picturelink",
       [](const TTagCall& t) {
         AppendThumbnail(t.out, t.c, TThumbnailStyle::kLinkedImage, t.params);
         return true;
       }},
      {"mp3title",
       [](const TTagCall& t) {
         // This tag and each mp3 tag after it write nothing for an entry that is not an MP3.
         if (IsMp3(t.e())) AppendHtmlEscaped(t.out, t.e().MPEGInfo->Title);
         return true;
       }},
      {"mp3artist",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) AppendHtmlEscaped(t.out, t.e().MPEGInfo->Artist);
         return true;
       }},
      {"mp3album",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) AppendHtmlEscaped(t.out, t.e().MPEGInfo->Album);
         return true;
       }},
      {"mp3year",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) AppendHtmlEscaped(t.out, t.e().MPEGInfo->Year);
         return true;
       }},
      {"mp3comment",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) AppendHtmlEscaped(t.out, t.e().MPEGInfo->Comment);
         return true;
       }},
      {"mp3genre",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += HtmlEscape(GenreName(t.e().MPEGInfo->Genre));
         return true;
       }},
      {"mp3mode",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += ChannelModeText(t.e().MPEGInfo->Mode);
         return true;
       }},
      {"mp3layer",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += LayerText(t.e().MPEGInfo->Layer);
         return true;
       }},
      {"mp3version",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) AppendHtmlEscaped(t.out, t.e().MPEGInfo->Version);
         return true;
       }},
      {"mp3bitrate",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += std::to_string(t.e().MPEGInfo->BitRate);
         return true;
       }},
      {"mp3samplerate",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += std::to_string(t.e().MPEGInfo->SampleRate);
         return true;
       }},
      {"mp3copyright",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += t.e().MPEGInfo->CopyrightFlag ? "yes" : "no";
         return true;
       }},
      {"mp3original",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += t.e().MPEGInfo->OriginalFlag ? "yes" : "no";
         return true;
       }},
      {"mp3durationsec",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += std::to_string(t.e().MPEGInfo->Duration);
         return true;
       }},
      {"mp3durationmin",
       [](const TTagCall& t) {
         if (IsMp3(t.e())) t.out += t.e().GetDurationText();
         return true;
       }},
      {"dltime14.4k", DownloadTime<1750>},
      {"dltime28.8k", DownloadTime<3500>},
      {"dltime56k", DownloadTime<7000>},
      {"dltime64k", DownloadTime<8000>},
      {"dltime2m", DownloadTime<256000>},
      {"itemscount", [](const TTagCall& t) { t.out += std::to_string(t.ItemCount()); return true; }},
      {"dircount", ListCount<true>},
      {"filecount", ListCount<false>},
      {"dircountabs", [](const TTagCall& t) { t.out += std::to_string(t.c.run.CatalogueCounts().dirs); return true; }},
      {"filecountabs", [](const TTagCall& t) { t.out += std::to_string(t.c.run.CatalogueCounts().files); return true; }},
      {"itemscountabs", [](const TTagCall& t) { t.out += std::to_string(t.c.run.CatalogueCounts().items); return true; }},
      {"index", [](const TTagCall& t) { AppendIndex(t.out, t.c, TIndexStyle::kBlanks); return true; }},
      {"indexli", [](const TTagCall& t) { AppendIndex(t.out, t.c, TIndexStyle::kListItems); return true; }},
      {"indexbr", [](const TTagCall& t) { AppendIndex(t.out, t.c, TIndexStyle::kLineBreaks); return true; }},
      {"thispage", [](const TTagCall& t) { return PageNavigation(t, TPager::kThisPage); }},
      {"pages", [](const TTagCall& t) { return PageNavigation(t, TPager::kPages); }},
      {"prev", [](const TTagCall& t) { return PageNavigation(t, TPager::kPrevious); }},
      {"next", [](const TTagCall& t) { return PageNavigation(t, TPager::kNext); }},
      {"prevnext", [](const TTagCall& t) { return PageNavigation(t, TPager::kPreviousNext); }},
      {"pagenav", [](const TTagCall& t) { return PageNavigation(t, TPager::kNavigation); }},
      {"title", [](const TTagCall& t) { AppendHtmlEscaped(t.out, t.c.run.options.Header); return true; }},
      {"ldate",
       [](const TTagCall& t) {
         // The current time is packed into a DOS date and time and then formatted.
         t.out += DosDateText(PackDosDateTime(static_cast<int64_t>(std::time(nullptr))));
         return true;
       }},
      {"ltime",
       [](const TTagCall& t) {
         std::time_t now = std::time(nullptr);
         std::tm tm{};
         // localtime_r fills the caller's tm instead of shared static storage.
         localtime_r(&now, &tm);
         t.out += LongTimeText(tm);
         return true;
       }},
      {"include", Include},
      {"version", Version},
      // Section markers: the page writer acts on them; inside a line they write nothing.
      {"repeat", [](const TTagCall&) { return true; }},
      {"endrepeat", [](const TTagCall&) { return true; }},
      {"trail", [](const TTagCall& t) { AppendTrail(t.out, t.c); return true; }},
      {"pagelinks",
       [](const TTagCall& t) {
         // Page links are written only when entries are split across pages.
         if (t.c.run.options.LimitedEntriesPerPage) AppendPageLinks(t.out, t.c, PageSize(t.c.run.options));
         return true;
       }},
      {"json", [](const TTagCall& t) { AppendJsonRecord(t.out, t.c); return true; }},
      {"namerank", [](const TTagCall& t) { t.out += std::to_string(NameRank(t.c)); return true; }},
      {"bytes", [](const TTagCall& t) { t.out += std::to_string(t.e().Size < 0 ? 0 : t.e().Size); return true; }},
      {"datenum", [](const TTagCall& t) { t.out += std::to_string(static_cast<uint32_t>(t.e().Date)); return true; }},
      {"folderdesc", [](const TTagCall& t) { AppendFolderDescription(t.out, t.c); return true; }},
  };
  return kHandlers;
}

}  // namespace

bool AppendTag(const TTagContext& c, std::string_view name, std::string_view params,
               std::string& out, int depth) {
  const auto& handlers = Handlers();
  auto it = handlers.find(name);
  // An unknown name is written back as text and its parameters are dropped.
  if (it == handlers.end()) {
    out += name;  // not a tag: the text stands as written
    return true;
  }
  // The handler's result is passed on; false only comes from handlers that pass on a nested parse
  // error.
  return it->second(TTagCall{c, params, out, depth});
}

}  // namespace folidex
