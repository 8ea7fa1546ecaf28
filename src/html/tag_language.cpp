// The tag evaluator and the whole tag vocabulary.
#include "html/tag_language.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "core/file_util.h"
#include "core/local_time.h"
#include "platform/version.h"
#include "core/text.h"
#include "html/html_text.h"
#include "html/page_tags.h"

namespace folidex {

namespace {

constexpr int kKindMp3 = 4;
constexpr int kKindShortcut = 9;

// The shortcut's target is the description only while the shortcut itself gave it (a
// files.bbs line may have replaced it since).
bool HasShortcutTarget(const TEObj& e) {
  return e.Kind == kKindShortcut && e.InfoSource == "URL" && !e.DescriptionLines.empty();
}
constexpr size_t kMaxParameterLength = 255;
constexpr const char* kSupportAddress = "support@folidex.example";

bool IsSep(char c) { return c == '/' || c == '\\'; }

size_t LastSep(std::string_view s) { return s.find_last_of("/\\"); }

std::string_view FolderOf(std::string_view file) {
  size_t p = LastSep(file);
  return p == std::string_view::npos ? std::string_view() : file.substr(0, p + 1);
}

std::string_view FileNameOf(std::string_view file) {
  size_t p = LastSep(file);
  return p == std::string_view::npos ? file : file.substr(p + 1);
}

void AppendRed(std::string& out, std::string_view text) {
  out += "<span style=\"color:red\">Folidex: ";
  out += text;
  out += "</span>";
}

// A red error text ending in a quoted value: text &quot;value&quot;.
void AppendRedQuoted(std::string& out, std::string_view text, std::string_view value) {
  out += "<span style=\"color:red\">Folidex: ";
  out += text;
  out += "&quot;";
  AppendHtmlEscaped(out, value);
  out += "&quot;</span>";
}

bool ParseInt(std::string_view s, long long& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

enum class Tag {
  kUnknown, kName, kPath, kLocation, kSize, kDate, kAttr, kIsDir, kIsFile, kDirname,
  kDirsize, kAnchor, kOddeven, kDescription, kShortdesc, kInfo, kUrl, kFilepath, kLink,
  kLinks, kParentpath, kLinkparent, kImage, kPicxres, kPicyres, kPicdepth, kPictype,
  kPicture, kPicturepath, kPicturelink, kMp3title, kMp3artist, kMp3album, kMp3year,
  kMp3comment, kMp3genre, kMp3mode, kMp3layer, kMp3version, kMp3bitrate, kMp3samplerate,
  kMp3copyright, kMp3original, kMp3durationsec, kMp3durationmin, kDl144, kDl288, kDl56,
  kDl64, kDl2m, kItemscount, kDircount, kFilecount, kDircountabs, kFilecountabs,
  kItemscountabs, kIndex, kIndexli, kIndexbr, kThispage, kPages, kPrev, kNext, kPrevnext,
  kPagenav, kTitle, kLdate, kLtime, kInclude, kVersion, kRepeat, kEndrepeat, kTrail,
  kPagelinks, kJson, kNamerank, kBytes, kDatenum, kFolderdesc,
};

Tag LookUp(std::string_view name) {
  static const std::unordered_map<std::string_view, Tag> kTags = {
      {"name", Tag::kName}, {"path", Tag::kPath}, {"location", Tag::kLocation},
      {"size", Tag::kSize}, {"date", Tag::kDate}, {"attr", Tag::kAttr},
      {"is_dir", Tag::kIsDir}, {"is_file", Tag::kIsFile}, {"dirname", Tag::kDirname},
      {"root", Tag::kDirname}, {"dirsize", Tag::kDirsize}, {"totalsize", Tag::kDirsize},
      {"anchor", Tag::kAnchor}, {"oddeven", Tag::kOddeven},
      {"description", Tag::kDescription}, {"shortdesc", Tag::kShortdesc},
      {"info", Tag::kInfo}, {"url", Tag::kUrl}, {"filepath", Tag::kFilepath},
      {"link", Tag::kLink}, {"links", Tag::kLinks}, {"parentpath", Tag::kParentpath},
      {"linkparent", Tag::kLinkparent}, {"image", Tag::kImage}, {"picxres", Tag::kPicxres},
      {"picyres", Tag::kPicyres}, {"picdepth", Tag::kPicdepth}, {"pictype", Tag::kPictype},
      {"picture", Tag::kPicture}, {"picturepath", Tag::kPicturepath},
      {"picturelink", Tag::kPicturelink}, {"mp3title", Tag::kMp3title},
      {"mp3artist", Tag::kMp3artist}, {"mp3album", Tag::kMp3album},
      {"mp3year", Tag::kMp3year}, {"mp3comment", Tag::kMp3comment},
      {"mp3genre", Tag::kMp3genre}, {"mp3mode", Tag::kMp3mode}, {"mp3layer", Tag::kMp3layer},
      {"mp3version", Tag::kMp3version}, {"mp3bitrate", Tag::kMp3bitrate},
      {"mp3samplerate", Tag::kMp3samplerate}, {"mp3copyright", Tag::kMp3copyright},
      {"mp3original", Tag::kMp3original}, {"mp3durationsec", Tag::kMp3durationsec},
      {"mp3durationmin", Tag::kMp3durationmin}, {"dltime14.4k", Tag::kDl144},
      {"dltime28.8k", Tag::kDl288}, {"dltime56k", Tag::kDl56}, {"dltime64k", Tag::kDl64},
      {"dltime2m", Tag::kDl2m}, {"itemscount", Tag::kItemscount},
      {"dircount", Tag::kDircount}, {"filecount", Tag::kFilecount},
      {"dircountabs", Tag::kDircountabs}, {"filecountabs", Tag::kFilecountabs},
      {"itemscountabs", Tag::kItemscountabs}, {"index", Tag::kIndex},
      {"indexli", Tag::kIndexli}, {"indexbr", Tag::kIndexbr}, {"thispage", Tag::kThispage},
      {"pages", Tag::kPages}, {"prev", Tag::kPrev}, {"next", Tag::kNext},
      {"prevnext", Tag::kPrevnext}, {"pagenav", Tag::kPagenav}, {"title", Tag::kTitle},
      {"ldate", Tag::kLdate}, {"ltime", Tag::kLtime}, {"include", Tag::kInclude},
      {"version", Tag::kVersion}, {"repeat", Tag::kRepeat}, {"endrepeat", Tag::kEndrepeat},
      {"trail", Tag::kTrail}, {"pagelinks", Tag::kPagelinks}, {"json", Tag::kJson},
      {"namerank", Tag::kNamerank}, {"bytes", Tag::kBytes}, {"datenum", Tag::kDatenum},
      {"folderdesc", Tag::kFolderdesc},
  };
  auto it = kTags.find(name);
  return it == kTags.end() ? Tag::kUnknown : it->second;
}

// Splits the inner text of a tag into its lower-case name and its parameter text.
void SplitTag(std::string_view inner, std::string& name, std::string& params) {
  std::string_view n = inner;
  std::string_view p;
  size_t blank = inner.find(' ');
  if (blank != std::string_view::npos) {
    n = inner.substr(0, blank);
    p = inner.substr(blank + 1);
  }
  size_t eq = n.find('=');
  if (eq != std::string_view::npos) {
    p = n.substr(eq + 1);
    n = n.substr(0, eq);
  }
  name = AsciiLower(n);
  params = Utf8Left(p, kMaxParameterLength);
}

// The value of key="..." in a parameter text; false when it is not there.
bool QuotedParameter(std::string_view params, std::string_view key, std::string_view& value) {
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

int64_t PageSize(const OptionSet& o) { return o.EntriesPerPage < 1 ? 1 : o.EntriesPerPage; }

TEObj* ParentListHead(const TTagContext& c) {
  const TEObjList* pl = c.entry.ParentList ? c.entry.ParentList : &c.list;
  if (pl->Count() == 0) pl = &c.list;
  return pl->Count() ? pl->At(0) : nullptr;
}

bool IsMp3(const TEObj& e) { return e.Kind == kKindMp3 && e.MPEGInfo; }

// Whether a shortcut's target may become a link's address: a relative address or one
// of the schemes that name a resource. "javascript:", "data:" and the like would run
// code from the scanned medium in the reader's browser. Browsers ignore blanks and
// control characters inside a scheme, so they are ignored here too.
bool IsSafeLinkTarget(std::string_view target) {
  std::string t;
  for (char ch : target) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u > ' ' && u != 0x7F) t += static_cast<char>(std::tolower(u));
  }
  size_t colon = t.find(':');
  if (colon == std::string::npos) return true;
  size_t delimiter = t.find_first_of("/?#");
  if (delimiter < colon) return true;  // a relative address with a colon further on
  static const char* const kAllowed[] = {"http", "https", "ftp", "ftps", "sftp", "mailto",
                                         "news", "nntp", "file", "gopher"};
  std::string_view scheme(t.data(), colon);
  for (const char* allowed : kAllowed)
    if (scheme == allowed) return true;
  return false;
}

void AppendRelativeLink(std::string& out, const TEObj& e, const TTagContext& c) {
  AppendHtmlEscaped(out, e.GetRelativeLink(c.pageFile, c.run.general.ConvertSpaces));
}

void AppendDescriptionLine(std::string& out, const TTagContext& c, std::string_view line) {
  if (c.run.options.RawHTMLDescriptions)
    out.append(line);
  else
    AppendHtmlEscaped(out, line);
}

void AppendIndex(std::string& out, const TTagContext& c, Tag t) {
  for (size_t i = 1; i < c.count && i < c.list.Count(); ++i) {
    const TEObj* e = c.list.At(i);
    if (!e->IsDirectory) continue;
    if (t == Tag::kIndexli) out += "<li>";
    out += "<a href=\"#";
    out += std::to_string(i);
    out += "\">[";
    AppendHtmlEscaped(out, e->GetName());
    out += "]</a>";
    if (t == Tag::kIndex) out += ' ';
    if (t == Tag::kIndexli) out += "</li>";
    if (t == Tag::kIndexbr) out += "<br>";
  }
}

void AppendLinks(std::string& out, const TTagContext& c) {
  const TEObj& e = c.entry;
  if (e.Links.empty()) return;
  const std::string& root = c.run.rootCaption;
  const size_t L = root.size();
  const std::string full = e.FullPath();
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

void AppendThumbnail(std::string& out, const TTagContext& c, Tag t, std::string_view params) {
  const OptionSet& o = c.run.options;
  int w = o.PictureXRes, h = o.PictureYRes;
  size_t x = params.find('x');
  if (x != std::string_view::npos) {
    long long v;
    if (ParseInt(params.substr(0, x), v) && v > 0 && v <= 100000) w = static_cast<int>(v);
    if (ParseInt(Utf8Left(params.substr(x + 1), kMaxParameterLength), v) && v > 0 && v <= 100000)
      h = static_cast<int>(v);
  }
  std::string pageFolder(FolderOf(c.pageFile));
  if (!c.run.thumbnailFolderMade) {
    std::error_code ec;
    std::filesystem::create_directories(pageFolder + c.run.general.ThumbnailPath, ec);
    c.run.thumbnailFolderMade = true;
  }
  std::string address;
  if (c.run.MakeThumbnail) {
    address = c.run.MakeThumbnail(c.entry, pageFolder, c.run.rootCaption, w, h);
  } else {
    AppendAddress(address,
                  GuardRelativeAddress(GetThumbnailFileName(c.entry, c.run.rootCaption, c.run.general)),
                  c.run.general.ConvertSpaces);
  }
  if (t == Tag::kPicturepath) {
    out += address;
    return;
  }
  if (t == Tag::kPicturelink) {
    out += "<a href=\"";
    AppendRelativeLink(out, c.entry, c);
    out += "\">";
  }
  out += "<img src=\"";
  out += address;
  out += t == Tag::kPicturelink ? "\" width=" : "\" width=\"";
  out += std::to_string(w);
  out += t == Tag::kPicturelink ? " height=\"" : "\" height=\"";
  out += std::to_string(h);
  out += "\" border=\"0\"";
  if (t == Tag::kPicturelink) {
    out += " alt=\"";
    if (!c.entry.DescriptionLines.empty())
      AppendHtmlEscaped(out, c.entry.DescriptionLines[0]);
    else
      AppendHtmlEscaped(out, c.entry.GetName());
    out += "\"></a>";
  } else {
    out += '>';
  }
}

bool EvalInto(const TTagContext& c, std::string_view line, std::string& out, int depth);

// Evaluates trusted text (included files, navigation option texts) one level deeper.
bool EvalNested(const TTagContext& c, std::string_view text, std::string& out, int depth) {
  if (depth >= c.run.MaxDepth || c.run.nestedLeft <= 0) {
    AppendRed(out, "Tags nested too deeply (an include or navigation text repeats itself)");
    return true;
  }
  --c.run.nestedLeft;
  return EvalInto(c, text, out, depth + 1);
}

// Appends the output of one tag. Returns false when a nested parse error ends the line.
bool AppendTag(const TTagContext& c, const std::string& name, std::string_view params,
               std::string& out, int depth) {
  const TEObj& e = c.entry;
  const OptionSet& o = c.run.options;
  const GeneralSettings& g = c.run.general;
  const int64_t N = c.count > 0 ? static_cast<int64_t>(c.count) - 1 : 0;
  const Tag t = LookUp(name);
  switch (t) {
    case Tag::kUnknown:
      out += name;
      break;
    case Tag::kName:
      AppendHtmlEscaped(out, e.GetName());
      break;
    case Tag::kPath: {
      std::string full = e.FullPath();
      if (full.size() > c.run.rootCaption.size())
        AppendHtmlEscaped(out, std::string_view(full).substr(c.run.rootCaption.size()));
      break;
    }
    case Tag::kLocation: {
      std::string full = e.FullPath();
      std::string_view rest = full;
      size_t cut = LastSep(c.run.rootCaption);
      if (cut != std::string::npos) rest = cut + 1 <= rest.size() ? rest.substr(cut + 1) : "";
      size_t start = 0;
      for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || IsSep(rest[i])) {
          AppendHtmlEscaped(out, rest.substr(start, i - start));
          if (i < rest.size()) out += " -&gt; ";
          start = i + 1;
        }
      }
      break;
    }
    case Tag::kSize:
      out += e.GetSizeText(g.SizeFormat);
      break;
    case Tag::kDate:
      if (IsValidDosDateTime(e.Date))
        out += e.GetDateText();
      else
        AppendRedQuoted(out, "Error while executing DATE tag: ", "date");
      break;
    case Tag::kAttr:
      out += e.GetAttributeText();
      break;
    case Tag::kIsDir:
      if (e.IsDirectory) out.append(params);
      break;
    case Tag::kIsFile:
      if (!e.IsDirectory) out.append(params);
      break;
    case Tag::kDirname:
      if (e.ParentEntry) AppendHtmlEscaped(out, e.ParentEntry->GetName());
      break;
    case Tag::kDirsize:
      if (e.ParentEntry) out += e.ParentEntry->GetSizeText(g.SizeFormat);
      break;
    case Tag::kAnchor:
      out += "<a name=\"" + std::to_string(c.number) + "\">";
      break;
    case Tag::kOddeven: {
      bool even = c.number % 2 == 0;
      std::string_view v;
      if (QuotedParameter(params, even ? "even" : "odd", v)) {
        out.append(v);
      } else {
        AppendRedQuoted(out, "Wrong param in oddeven tag: ", params);
      }
      break;
    }
    case Tag::kDescription: {
      const std::vector<std::string>& lines = ShownDescription(e, c.run.PageTags());
      if (lines.empty()) {
        out += "&nbsp;";
      } else {
        for (const std::string& l : lines) {
          AppendDescriptionLine(out, c, l);
          out += "<br>";
        }
      }
      break;
    }
    case Tag::kShortdesc: {
      const std::vector<std::string>& lines = ShownDescription(e, c.run.PageTags());
      if (!lines.empty()) AppendDescriptionLine(out, c, lines[0]);
      break;
    }
    case Tag::kInfo:
      AppendHtmlEscaped(out, e.GetInfoText());
      break;
    case Tag::kUrl:
      if (HasShortcutTarget(e)) {
        std::string_view u = e.DescriptionLines[0];
        while (!u.empty() && static_cast<unsigned char>(u.front()) <= ' ') u.remove_prefix(1);
        while (!u.empty() && static_cast<unsigned char>(u.back()) <= ' ') u.remove_suffix(1);
        AppendHtmlEscaped(out, u);
      }
      break;
    case Tag::kFilepath:
      AppendRelativeLink(out, e, c);
      break;
    case Tag::kLink:
      out += "<a href=\"";
      if (HasShortcutTarget(e)) {
        if (IsSafeLinkTarget(e.DescriptionLines[0]))
          AppendHtmlEscaped(out, e.DescriptionLines[0]);
        else
          AppendRelativeLink(out, e, c);  // the shortcut file itself
        std::string n = e.GetName();
        size_t p = n.find(".url");
        if (p != std::string::npos) n.erase(p, 4);
        out += "\">";
        AppendHtmlEscaped(out, n);
      } else {
        AppendRelativeLink(out, e, c);
        out += "\">";
        AppendHtmlEscaped(out, e.GetName());
      }
      out += "</a>";
      break;
    case Tag::kLinks:
      AppendLinks(out, c);
      break;
    case Tag::kParentpath:
      if (TEObj* p = ParentListHead(c)) AppendHtmlEscaped(out, p->LinkPath());
      break;
    case Tag::kLinkparent:
      out += "<a href=\"";
      if (TEObj* p = ParentListHead(c)) AppendRelativeLink(out, *p, c);
      out += "\">";
      out.append(params);
      out += "</a>";
      break;
    case Tag::kImage:
      out += "<img src=\"";
      AppendRelativeLink(out, e, c);
      out += "\" width=\"" + e.GetPictureWidthText() + "\" height=\"" +
             e.GetPictureHeightText() + "\" alt=\"";
      AppendHtmlEscaped(out, e.DescriptionLines.empty() ? e.GetName() : e.DescriptionLines[0]);
      out += "\" border=\"0\">";
      break;
    case Tag::kPicxres:
      out += e.GetPictureWidthText();
      break;
    case Tag::kPicyres:
      out += e.GetPictureHeightText();
      break;
    case Tag::kPicdepth:
      out += e.GetPictureColorsText();
      break;
    case Tag::kPictype:
      AppendHtmlEscaped(out, e.GetPictureType());
      break;
    case Tag::kPicture:
    case Tag::kPicturepath:
    case Tag::kPicturelink:
      AppendThumbnail(out, c, t, params);
      break;
    case Tag::kMp3title: if (IsMp3(e)) AppendHtmlEscaped(out, e.MPEGInfo->Title); break;
    case Tag::kMp3artist: if (IsMp3(e)) AppendHtmlEscaped(out, e.MPEGInfo->Artist); break;
    case Tag::kMp3album: if (IsMp3(e)) AppendHtmlEscaped(out, e.MPEGInfo->Album); break;
    case Tag::kMp3year: if (IsMp3(e)) AppendHtmlEscaped(out, e.MPEGInfo->Year); break;
    case Tag::kMp3comment: if (IsMp3(e)) AppendHtmlEscaped(out, e.MPEGInfo->Comment); break;
    case Tag::kMp3genre: if (IsMp3(e)) out += HtmlEscape(GenreName(e.MPEGInfo->Genre)); break;
    case Tag::kMp3mode: if (IsMp3(e)) out += ChannelModeText(e.MPEGInfo->Mode); break;
    case Tag::kMp3layer: if (IsMp3(e)) out += LayerText(e.MPEGInfo->Layer); break;
    case Tag::kMp3version: if (IsMp3(e)) AppendHtmlEscaped(out, e.MPEGInfo->Version); break;
    case Tag::kMp3bitrate: if (IsMp3(e)) out += std::to_string(e.MPEGInfo->BitRate); break;
    case Tag::kMp3samplerate: if (IsMp3(e)) out += std::to_string(e.MPEGInfo->SampleRate); break;
    case Tag::kMp3copyright: if (IsMp3(e)) out += e.MPEGInfo->CopyrightFlag ? "yes" : "no"; break;
    case Tag::kMp3original: if (IsMp3(e)) out += e.MPEGInfo->OriginalFlag ? "yes" : "no"; break;
    case Tag::kMp3durationsec: if (IsMp3(e)) out += std::to_string(e.MPEGInfo->Duration); break;
    case Tag::kMp3durationmin: if (IsMp3(e)) out += e.GetDurationText(); break;
    case Tag::kDl144: out += DownloadTimeText(e.Size, 1750); break;
    case Tag::kDl288: out += DownloadTimeText(e.Size, 3500); break;
    case Tag::kDl56: out += DownloadTimeText(e.Size, 7000); break;
    case Tag::kDl64: out += DownloadTimeText(e.Size, 8000); break;
    case Tag::kDl2m: out += DownloadTimeText(e.Size, 256000); break;
    case Tag::kItemscount:
      out += std::to_string(N);
      break;
    case Tag::kDircount:
    case Tag::kFilecount: {
      int64_t dirs = 0, files = 0;
      c.run.ListCounts(c.list, c.count, dirs, files);
      out += std::to_string(t == Tag::kDircount ? dirs : files);
      break;
    }
    case Tag::kDircountabs: out += std::to_string(c.run.CatalogueCounts().dirs); break;
    case Tag::kFilecountabs: out += std::to_string(c.run.CatalogueCounts().files); break;
    case Tag::kItemscountabs: out += std::to_string(c.run.CatalogueCounts().items); break;
    case Tag::kIndex:
    case Tag::kIndexli:
    case Tag::kIndexbr:
      AppendIndex(out, c, t);
      break;
    case Tag::kThispage:
    case Tag::kPages:
    case Tag::kPrev:
    case Tag::kNext:
    case Tag::kPrevnext:
    case Tag::kPagenav: {
      if (!o.LimitedEntriesPerPage) break;
      const int64_t P = PageSize(o);
      const std::string_view pageName = FileNameOf(c.pageFile);
      if (t == Tag::kThispage) {
        out += std::to_string(c.page + 1);
      } else if (t == Tag::kPages) {
        // A directory without entries still has its one page.
        out += std::to_string(std::max<int64_t>(1, N / P + (N % P > 0 ? 1 : 0)));
      } else if (t == Tag::kPrev || t == Tag::kNext) {
        AppendAddress(out,
                      GuardRelativeAddress(
                          GetCountedFileName(t == Tag::kPrev ? c.page - 1 : c.page + 1, pageName)),
                      g.ConvertSpaces);
      } else {
        const bool more = (static_cast<int64_t>(c.page) + 1) * P < N;
        if (c.page > 0 && !EvalNested(c, o.PrevNextStart, out, depth)) return false;
        if (t == Tag::kPrevnext) {
          if (c.page > 0) out += o.PrevNextSeperator;
        } else {
          out += o.PrevNextSeperator;
          const int64_t K = std::max<int64_t>(0, N / P - (N % P == 0 ? 1 : 0));
          for (int64_t k = 0; k <= K; ++k) {
            out += "<a href=\"";
            AppendAddress(out, GuardRelativeAddress(GetCountedFileName(static_cast<int>(k), pageName)),
                          g.ConvertSpaces);
            out += "\">" + std::to_string(k + 1) + "</a>";
            out += o.PrevNextSeperator;
          }
        }
        if (more && !EvalNested(c, o.PrevNextEnd, out, depth)) return false;
      }
      break;
    }
    case Tag::kTitle:
      AppendHtmlEscaped(out, o.Header);
      break;
    case Tag::kLdate: {
      out += DosDateText(PackDosDateTime(static_cast<int64_t>(std::time(nullptr))));
      break;
    }
    case Tag::kLtime: {
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      out += LongTimeText(tm);
      break;
    }
    case Tag::kInclude: {
      const TTagRun::Included& inc =
          c.run.Include(std::string(params), std::string(FolderOf(c.pageFile)));
      if (!inc.found) {
        AppendRedQuoted(out, "File does not exists: ", inc.path);
        break;
      }
      if (!EvalNested(c, inc.text, out, depth)) return false;
      break;
    }
    case Tag::kVersion:
      out += "<!-- PROGRAM  : Folidex -->\r\n<!-- VERSION  : ";
      out += kProgramVersion;
      out += "-->\r\n<!-- AUTHOR   : Quillmark -->\r\n<!-- HOMEPAGE : ";
      out += g.Homepage;
      out += "-->\r\n<!-- eMail    : ";
      out += kSupportAddress;
      out += "-->\r\n";
      break;
    case Tag::kRepeat:
    case Tag::kEndrepeat:
      break;
    case Tag::kTrail:
      AppendTrail(out, c);
      break;
    case Tag::kPagelinks:
      if (o.LimitedEntriesPerPage) AppendPageLinks(out, c, PageSize(o));
      break;
    case Tag::kJson:
      AppendJsonRecord(out, c);
      break;
    case Tag::kNamerank:
      out += std::to_string(NameRank(c));
      break;
    case Tag::kBytes:
      out += std::to_string(e.Size < 0 ? 0 : e.Size);
      break;
    case Tag::kFolderdesc:
      AppendFolderDescription(out, c);
      break;
    case Tag::kDatenum:
      out += std::to_string(static_cast<uint32_t>(e.Date));
      break;
  }
  return true;
}

// Cuts the line's text at MaxLineBytes (never inside a character) and appends the
// parse error text once the line has grown past it; true when it did.
bool LineTooLong(const TTagContext& c, std::string& out) {
  TTagRun& run = c.run;
  if (run.lineTooLong) return true;
  if (out.size() - run.lineBase <= run.MaxLineBytes) return false;
  size_t cut = run.lineBase + run.MaxLineBytes;
  while (cut > run.lineBase && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  out.append(kParseErrorText);
  run.lineTooLong = true;
  return true;
}

bool EvalInto(const TTagContext& c, std::string_view line, std::string& out, int depth) {
  const size_t base = out.size();
  size_t pos = 0;
  std::string name, params;
  for (;;) {
    if (LineTooLong(c, out)) return false;
    size_t s = line.find("<%", pos);
    size_t e = line.find("%>", pos);
    if (s == std::string_view::npos && e == std::string_view::npos) {
      out.append(line.substr(pos));
      return !LineTooLong(c, out);
    }
    if (s != std::string_view::npos && e != std::string_view::npos && e >= s && e < s + 2)
      e = line.find("%>", s + 2);  // "<%>" is a start, not a whole tag
    if (s == std::string_view::npos) {
      out.append(line.substr(pos));
      out.insert(base, kParseErrorText);
      return false;
    }
    if (e == std::string_view::npos || e < s) {
      out.append(line.substr(pos, s - pos));
      out.append(kParseErrorText);
      out.append(line.substr(s));
      return false;
    }
    out.append(line.substr(pos, s - pos));
    SplitTag(line.substr(s + 2, e - s - 2), name, params);
    pos = e + 2;
    if (!AppendTag(c, name, params, out, depth)) {
      if (!c.run.lineTooLong) out.append(line.substr(pos));
      LineTooLong(c, out);
      return false;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

TTagRun::TTagRun(const OptionSet& o, const GeneralSettings& g, const MessageTable& m,
                 ErrorLog& l, const DirNode* r, std::string caption)
    : options(o), general(g), messages(m), log(l), root(r), rootCaption(std::move(caption)) {}

TPageTagCache& TTagRun::PageTags() {
  if (!pageTags_) pageTags_ = std::make_shared<TPageTagCache>();
  return *pageTags_;
}

const TTagRun::AbsCounts& TTagRun::CatalogueCounts() {
  if (!haveAbs_) {
    haveAbs_ = true;
    if (root) {
      int64_t nodes = 0;
      const_cast<DirNode*>(root)->ForEachPreOrder([&](DirNode& n) {
        ++nodes;
        if (!n.Entries) return;
        const TEObjList& l = *n.Entries;
        if (l.Count() > 0) abs_.items += static_cast<int64_t>(l.Count()) - 1;
        for (size_t i = 0; i < l.Count(); ++i)
          if (!l.At(i)->IsDirectory) ++abs_.files;
      });
      abs_.dirs = nodes - 1;
    }
  }
  return abs_;
}

void TTagRun::ListCounts(const TEObjList& list, size_t count, int64_t& dirs, int64_t& files) {
  if (countedList_ != &list || countedCount_ != count) {
    countedList_ = &list;
    countedCount_ = count;
    countedDirs_ = countedFiles_ = 0;
    for (size_t i = 1; i < count && i < list.Count(); ++i)
      ++(list.At(i)->IsDirectory ? countedDirs_ : countedFiles_);
  }
  dirs = countedDirs_;
  files = countedFiles_;
}

const TTagRun::Included& TTagRun::Include(const std::string& parameter,
                                           const std::string& pageFolder) {
  std::string key = pageFolder;
  key += '\n';
  key += parameter;
  auto it = includes_.find(key);
  if (it != includes_.end()) return it->second;
  Included inc;
  std::string path = parameter;
  if (path.empty() || !IsRegularFile(path)) path = pageFolder + parameter;
  inc.path = path;
  if (!path.empty() && IsRegularFile(path)) {
    inc.found = true;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) log.Report(messages, "SFileAccessError", path);
    for (const std::string& l : SplitTemplateLines(DecodeTextFile(bytes, general.ANSICodePage))) {
      inc.text += l;
      inc.text += "\r\n";
    }
  }
  return includes_.emplace(std::move(key), std::move(inc)).first->second;
}

TTag NextTag(std::string& line) {
  TTag tag;
  size_t s = line.find("<%");
  size_t e = line.find("%>");
  if (s == std::string::npos && e == std::string::npos) return tag;
  if (s != std::string::npos && e != std::string::npos && e >= s && e < s + 2)
    e = line.find("%>", s + 2);
  if (s == std::string::npos || e == std::string::npos || e < s) {
    line.insert(s == std::string::npos ? 0 : s, kParseErrorText);
    return tag;
  }
  SplitTag(std::string_view(line).substr(s + 2, e - s - 2), tag.name, tag.parameters);
  line.erase(s, e + 2 - s);
  tag.found = true;
  tag.position = s;
  return tag;
}

std::string EvaluateLine(const TTagContext& ctx, std::string_view line) {
  std::string out;
  out.reserve(line.size() + 64);
  EvaluateLineTo(ctx, line, out);
  return out;
}

void EvaluateLineTo(const TTagContext& ctx, std::string_view line, std::string& out) {
  ctx.run.nestedLeft = ctx.run.MaxNestedPerLine;
  ctx.run.lineBase = out.size();
  ctx.run.lineTooLong = false;
  EvalInto(ctx, line, out, 0);
}

std::string GetCountedFileName(int k, std::string_view name) {
  std::string out(name);
  if (k <= 0) return out;
  size_t fileStart = LastSep(name);
  fileStart = fileStart == std::string_view::npos ? 0 : fileStart + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < fileStart) dot = name.size();
  char buf[24];
  std::snprintf(buf, sizeof buf, "_%.2d", k);
  out.insert(dot, buf);
  return out;
}

std::string GetRelativePath(std::string_view folder, std::string_view pageFile) {
  return Space2HTML(RelativeFolderPath(folder, pageFile));
}

std::string RelativeFolderPath(std::string_view folder, std::string_view pageFile) {
  const bool windows = (folder.find('\\') != std::string_view::npos ||
                        pageFile.find('\\') != std::string_view::npos) &&
                       folder.find('/') == std::string_view::npos &&
                       pageFile.find('/') == std::string_view::npos;
  const char sep = windows ? '\\' : '/';
  std::string f = windows ? AsciiLower(folder) : std::string(folder);
  std::string h = windows ? AsciiLower(pageFile) : std::string(pageFile);
  if (f.empty() || f.back() != sep) f += sep;
  std::string_view fv = f, hv = h;
  std::string ups;
  for (;;) {
    size_t pf = fv.find(sep);
    if (pf == std::string_view::npos) break;
    size_t ph = hv.find(sep);
    if (ph != std::string_view::npos && fv.substr(0, pf) == hv.substr(0, ph)) {
      fv.remove_prefix(pf + 1);
      hv.remove_prefix(ph + 1);
      continue;
    }
    for (char ch : hv)
      if (ch == sep) ups += "../";
    break;
  }
  std::string out = ups;
  out.append(fv);
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  return out;
}

std::string Space2HTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == ' ')
      out += "%20";
    else
      out += ch;
  }
  return out;
}

std::string DownloadTimeText(int64_t size, int64_t rate) {
  if (size < 0) size = 0;
  int64_t q = size / rate, r = size % rate;
  if (2 * r > rate || (2 * r == rate && (q & 1))) ++q;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%.2lld", static_cast<long long>(q / 60),
                static_cast<long long>(q % 60));
  return buf;
}

bool IsValidDosDateTime(int32_t packed) {
  const uint32_t v = static_cast<uint32_t>(packed);
  const unsigned sec2 = v & 0x1F, minute = (v >> 5) & 0x3F, hour = (v >> 11) & 0x1F;
  const unsigned day = (v >> 16) & 0x1F, month = (v >> 21) & 0x0F, year = 1980 + (v >> 25);
  if (sec2 > 29 || minute > 59 || hour > 23 || month < 1 || month > 12 || day < 1) return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned dim = kDays[month - 1];
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) dim = 29;
  return day <= dim;
}

std::string GetThumbnailFileName(const TEObj& entry, std::string_view rootCaption,
                                 const GeneralSettings& general) {
  std::string name = general.ThumbnailPath;
  for (char& ch : name)
    if (ch == '\\') ch = '/';
  if (!name.empty() && name.back() != '/') name += '/';
  name += general.ThumbnailPrefix;
  const bool picture = entry.Kind >= 1 && entry.Kind <= 3;
  if (!picture) {
    name += std::to_string(entry.IconIndex);
  } else {
    std::string full = entry.FullPath();
    std::string p = full.size() > rootCaption.size() + 1 ? full.substr(rootCaption.size() + 1)
                                                         : std::string();
    p = AsciiLower(Utf8Left(p, 255));
    for (char& ch : p)
      if (ch == '\\' || ch == '/' || ch == ' ') ch = '_';
    size_t dot = p.rfind('.');
    if (dot != std::string::npos) p.erase(dot);
    name += p;
  }
  int format;
  if (entry.ImageInfo && !entry.ImageInfo->Palette)
    format = general.SaveHighColorImagesAs == 1 ? 2 : 0;  // jpg or png
  else
    format = general.SavePaletteImagesAs == 1 ? 1 : 2;    // gif or png
  static const char* const kExt[] = {".jpg", ".gif", ".png"};
  name += kExt[format];
  return name;
}

}  // namespace folidex
