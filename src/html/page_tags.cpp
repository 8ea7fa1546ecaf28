// Path trail, pager, shown descriptions and catalogue records of the page tags.
#include "html/page_tags.h"

#include <algorithm>
#include <numeric>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/entry_list.h"
#include "html/html_text.h"
#include "html/page_naming.h"
#include "html/tag_language.h"
#include "text/utf8.h"
#include "text/collation.h"

namespace folidex {

namespace {

const TEObj* OwnEntryOfParent(const TEObj& own) {
  const TEObjList* parent = own.ParentList;
  if (!parent || parent->Count() == 0) return nullptr;
  const TEObj* head = parent->At(0);
  // The start folder's list is its own parent list (a copy of the start folder's own
  // entry has its path). Paths are compared only there: a walk up a deep tree would
  // otherwise build two whole paths at every step.
  if (head == &own) return nullptr;
  if (head->ParentList == parent && head->FullPath() == own.FullPath()) return nullptr;
  return head;
}

// The own entry of the folder that lists entry (entry itself for a folder's own entry).
const TEObj* FolderOf(const TEObj& entry, const TEObjList& list) {
  if (entry.IsDirectory && (entry.ParentEntry == &entry || entry.ParentEntry == nullptr))
    return &entry;
  if (entry.ParentEntry) return entry.ParentEntry;
  return list.Count() ? list.At(0) : nullptr;
}

std::string_view BelowStart(const std::string& full, const std::string& rootCaption) {
  if (full.size() <= rootCaption.size()) return {};
  std::string_view rest = std::string_view(full).substr(rootCaption.size());
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  return rest;
}

void AppendUnsigned(std::string& out, uint64_t v) { out += std::to_string(v); }

}  // namespace

const std::vector<std::string>& ShownDescription(const TEObj& entry, TPageTagCache& cache) {
  if (!entry.DescriptionLines.empty() || !entry.IsDirectory) return entry.DescriptionLines;
  const TEObjList* parent = entry.ParentList;
  if (!parent || parent->Count() == 0 || parent->At(0) == &entry) return entry.DescriptionLines;
  auto [it, fresh] = cache.dirsByName.try_emplace(parent);
  if (fresh) {
    for (size_t i = 1; i < parent->Count(); ++i) {
      const TEObj* e = parent->At(i);
      if (e->IsDirectory) it->second.emplace(e->GetName(), e);
    }
  }
  auto found = it->second.find(entry.GetName());
  if (found == it->second.end() || found->second == &entry) return entry.DescriptionLines;
  // Only the row of this very folder: same path, not a namesake elsewhere.
  if (found->second->FullPath() != entry.FullPath()) return entry.DescriptionLines;
  return found->second->DescriptionLines;
}

void AppendFolderDescription(std::string& out, const TTagContext& c) {
  const TEObj* folder = FolderOf(c.entry, c.list);
  if (!folder) return;
  const std::vector<std::string>& lines = ShownDescription(*folder, c.run.PageTags());
  if (lines.empty()) return;
  if (c.run.options.RawHTMLDescriptions)
    out += lines[0];
  else
    AppendHtmlEscaped(out, lines[0]);
}

void AppendTrail(std::string& out, const TTagContext& c) {
  const TEObj* folder = FolderOf(c.entry, c.list);
  if (!folder) return;
  std::vector<const TEObj*> chain{folder};
  for (const TEObj* up = OwnEntryOfParent(*folder); up && chain.size() < 4096;
       up = OwnEntryOfParent(*up))
    chain.push_back(up);
  std::reverse(chain.begin(), chain.end());
  // A trail shows the start folder and the nearest kTrailFolders folders above the
  // page's own; deeper ones are left out as "…". Every page of a folder nested
  // thousands deep would otherwise carry thousands of links, and the pages of such a
  // tree would grow with the square of its depth.
  constexpr size_t kTrailFolders = 30;
  const size_t skipFrom = 1, skipTo = chain.size() > kTrailFolders + 2
                                          ? chain.size() - kTrailFolders - 1
                                          : 1;  // chain[skipFrom, skipTo) is left out
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i >= skipFrom && i < skipTo) {
      if (i == skipFrom) out += " / &hellip;";
      continue;
    }
    if (i) out += " / ";
    std::string name = chain[i]->GetName();
    if (i == 0) {
      // The start folder shows its own name, not the whole path it was scanned at.
      size_t cut = name.find_last_of("/\\", name.size() > 1 ? name.size() - 2 : 0);
      if (cut != std::string::npos && cut + 1 < name.size()) name = name.substr(cut + 1);
      while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    }
    if (i + 1 == chain.size()) {
      out += "<span class=\"here\">";
      AppendHtmlEscaped(out, name);
      out += "</span>";
    } else {
      out += "<a href=\"";
      AppendHtmlEscaped(out, chain[i]->GetRelativeLink(c.pageFile, c.run.general.ConvertSpaces));
      out += "\">";
      AppendHtmlEscaped(out, name);
      out += "</a>";
    }
  }
}

void AppendPageLinks(std::string& out, const TTagContext& c, int64_t P) {
  const int64_t N = c.count > 0 ? static_cast<int64_t>(c.count) - 1 : 0;
  const int64_t pages = std::max<int64_t>(1, N / P + (N % P > 0 ? 1 : 0));
  if (pages <= 1) return;
  size_t slash = c.pageFile.find_last_of("/\\");
  std::string_view pageName =
      slash == std::string_view::npos ? c.pageFile : c.pageFile.substr(slash + 1);
  auto href = [&](int64_t k) {
    std::string a;
    AppendAddress(a, GuardRelativeAddress(GetCountedFileName(static_cast<int>(k), pageName)),
                  c.run.general.ConvertSpaces);
    return a;
  };
  const int64_t cur = c.page;
  out += "<nav class=\"pager\" aria-label=\"Pages\"><span class=\"pageof\">Page ";
  out += std::to_string(cur + 1) + " of " + std::to_string(pages) + "</span>";
  if (cur > 0) out += " <a rel=\"prev\" href=\"" + href(cur - 1) + "\">&laquo; previous</a>";
  // The first and last pages and those near the current one; the rest as "…", so a
  // folder of many pages does not repeat a link to each of them on every one of them.
  constexpr int64_t kNear = 5;
  for (int64_t k = 0; k < pages; ++k) {
    if (k > 0 && k + 1 < pages && (k < cur - kNear || k > cur + kNear)) {
      if (k == 1 || k == cur + kNear + 1) out += " &hellip;";
      k = k < cur ? cur - kNear - 1 : pages - 2;
      continue;
    }
    if (k == cur)
      out += " <strong class=\"here\">" + std::to_string(k + 1) + "</strong>";
    else
      out += " <a href=\"" + href(k) + "\">" + std::to_string(k + 1) + "</a>";
  }
  if (cur + 1 < pages) out += " <a rel=\"next\" href=\"" + href(cur + 1) + "\">next &raquo;</a>";
  out += "</nav>";
}

void AppendJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;
        default:
          if (b < 0x20 || b == 0x7F) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 15];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    // A whole, shortest-form UTF-8 sequence passes; anything else becomes U+FFFD.
    size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
    if (b >= 0xF5) len = 0;
    bool ok = len > 0 && i + len <= n;
    uint32_t cp = 0;
    if (ok) {
      cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) { ok = false; break; }
        cp = (cp << 6) | (t & 0x3F);
      }
      if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                 (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
        ok = false;
    }
    if (!ok) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (cp == 0x2028) out += "\\u2028";
    else if (cp == 0x2029) out += "\\u2029";
    else out.append(s.substr(i, len));
    i += len;
  }
  out += '"';
}

uint32_t NameRank(const TTagContext& c) {
  TPageTagCache& cache = c.run.PageTags();
  // Ranks of every entry of the list in the name order, made once per list.
  if (cache.rankedList != &c.list || cache.rank.size() != c.list.Count()) {
    const size_t n = c.list.Count();
    std::vector<std::string> scratch(n);
    std::vector<std::string_view> names(n);
    for (size_t i = 0; i < n; ++i) names[i] = c.list.At(i)->NameView(scratch[i]);
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return CompareNames(names[a], names[b]) < 0;
    });
    cache.rank.assign(n, 0);
    for (size_t r = 0; r < n; ++r) cache.rank[order[r]] = static_cast<uint32_t>(r);
    cache.rankedList = &c.list;
  }
  const size_t idx = static_cast<size_t>(c.number);
  return idx < cache.rank.size() ? cache.rank[idx] : 0;
}

void AppendJsonRecord(std::string& out, const TTagContext& c) {
  const TEObj& e = c.entry;
  TPageTagCache& cache = c.run.PageTags();
  const std::vector<std::string>& desc = ShownDescription(e, cache);
  std::string joined;
  for (size_t i = 0; i < desc.size(); ++i) {
    if (i) joined += '\n';
    joined += desc[i];
  }
  const bool blockStart =
      e.IsDirectory && (c.number == 0 ||
                        (c.list.Count() && e.Level > c.list.At(0)->Level && &e == e.ParentEntry));
  if (blockStart) {
    const std::string full = e.FullPath();
    out += "[0,";
    AppendJsonString(out, BelowStart(full, c.run.rootCaption));
    out += ',';
    AppendJsonString(out, e.GetRelativeLink(c.pageFile, c.run.general.ConvertSpaces));
  } else {
    out += '[';
    AppendJsonString(out, e.GetName());
  }
  out += ',';
  out += std::to_string(e.Size < 0 ? 0 : e.Size);
  out += ',';
  AppendUnsigned(out, static_cast<uint32_t>(e.Date));
  out += ',';
  AppendJsonString(out, joined);
  if (!blockStart) {
    out += ',';
    out += std::to_string(NameRank(c));
    // A name that is not UTF-8 shows with U+FFFD; its address, with those bytes
    // percent-encoded, still reaches the file.
    std::string scratch;
    const std::string_view name = e.NameView(scratch);
    if (!IsValidUtf8(name)) {
      out += ',';
      AppendJsonString(out, EncodeAddress(name, true));
    }
  }
  out += ']';
}

}  // namespace folidex
