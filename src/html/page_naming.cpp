// Names and relative addresses of page files.
#include "html/page_naming.h"

#include <cstdio>

#include "text/text.h"

namespace folidex {

std::string GetCountedFileName(int k, std::string_view name) {
  std::string out(name);
  if (k <= 0) return out;
  size_t fileStart = name.find_last_of("/\\");
  fileStart = fileStart == std::string_view::npos ? 0 : fileStart + 1;
  size_t dot = name.rfind('.');
  // A dot found only in a folder part, as in "a.b/page", does not count, so the counter goes at
  // the end of the name.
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
  // Backslash paths are used only when no "/" appears in either path. Mixed paths are split on
  // "/".
  const bool windows = (folder.find('\\') != std::string_view::npos ||
                        pageFile.find('\\') != std::string_view::npos) &&
                       folder.find('/') == std::string_view::npos &&
                       pageFile.find('/') == std::string_view::npos;
  const char sep = windows ? '\\' : '/';
  // Windows paths are lowered so that folder names differing only in case still match.
  std::string f = windows ? AsciiLower(folder) : std::string(folder);
  std::string h = windows ? AsciiLower(pageFile) : std::string(pageFile);
  // A trailing separator lets the loop find the folder's last name with find(sep).
  if (f.empty() || f.back() != sep) f += sep;
  std::string_view fv = f, hv = h;
  std::string ups;
  // Drops the leading names the two paths share. At the first difference, each separator left in
  // the page path adds "../", and the rest of the folder follows. Example: "/a/b/c" from
  // "/a/x/p.htm" gives "../b/c/".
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
  // Every backslash becomes "/" for the address, in either mode.
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  return out;
}

// Only blanks are changed. Other characters that need encoding pass through unchanged.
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

}  // namespace folidex
