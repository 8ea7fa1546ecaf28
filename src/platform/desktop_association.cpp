// The catalogue file type on a Linux desktop: MIME package, desktop entry,
// mimeapps.list and the desktop's databases.
#include "platform/desktop_association.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/process_runner.h"
#include "text/utf8.h"

namespace folidex {

namespace {

// Section headers are matched against the trimmed line exactly, so a header written with other
// spacing inside the brackets, or in another case, counts as a different section.
constexpr std::string_view kDefaultSection = "[Default Applications]";
constexpr std::string_view kAddedSection = "[Added Associations]";

// An environment folder by the base directory rules: set and absolute, else fallback
// below HOME.
std::string BaseFolder(const char* variable, const char* belowHome) {
  // A variable that is set but relative or empty falls through to HOME. For example, with
  // XDG_DATA_HOME unset and HOME="/home/u", the result is "/home/u/.local/share". An empty result,
  // when HOME is missing or relative, makes both register and unregister fail before touching any
  // file.
  const char* v = std::getenv(variable);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  std::string folder = home;
  if (folder.back() != '/') folder += '/';
  return folder + belowHome;
}

// Each prefix that ends just before a slash is created, and then the whole path. For "/a/b", "/a"
// is tried and then "/a/b". Starting at 1 skips the empty prefix before the root slash. EEXIST is
// accepted for any existing entry, even a plain file, so the final stat is what proves the path is
// a directory.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/x/y.txt" gives "/x". Both "/y" and a name without any slash give "/".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folders are made first, so a fresh DATA_HOME or CONFIG_HOME does not make the write fail. If
// making them fails, the file is not attempted.
bool WriteWithFolders(const std::string& path, std::string_view data, bool followLinks) {
  return MakeFolders(FolderOf(path)) && ReplaceFileAtomically(path, data, true, followLinks);
}

// The string value escape of a desktop entry: backslash, line breaks and tabs.
std::string EscapeStringValue(std::string_view s) {
  // Each character is handled once, so the backslashes this adds are never escaped a second time.
  // Every other byte, including UTF-8 sequences, passes through unchanged.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// A menu text without its accelerator marks: "&Open" is "Open", "&&" a literal "&".
std::string WithoutAccelerator(std::string_view text) {
  // "Sa&ve" gives "Save", and "A&&B" gives "A&B". A lone "&" at the end is dropped.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Trimming removes a carriage return as well, so lines of a CRLF file, split only at '\n', compare
// equal to their LF form.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// A final newline gives no empty last element: "a\n\nb\n" gives "a", "", "b", and empty text gives
// no lines. Because JoinLines ends every line with '\n', text without a final newline gains one.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Any line whose trimmed form starts with '[' counts as a header, even without a closing bracket.
bool IsSectionHeader(std::string_view line) {
  line = Trim(line);
  return !line.empty() && line.front() == '[';
}

// The key of a "key=value" line ("" for other lines).
std::string_view KeyOf(std::string_view line) {
  // Headers, blank lines, '#' comments and lines without '=' all give an empty key, so callers
  // skip them. For "a = b" the key is "a".
  if (IsSectionHeader(line)) return {};
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == '#') return {};
  const size_t eq = t.find('=');
  return eq == std::string_view::npos ? std::string_view() : Trim(t.substr(0, eq));
}

// This makes no check of its own; it is called only on lines for which KeyOf gave a key.
std::string_view ValueOf(std::string_view line) {
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : Trim(line.substr(eq + 1));
}

// Empty items are dropped, so "a;;b;" gives "a", "b" and an empty value gives nothing. Looping
// while start <= size also takes a last item that has no ';' after it.
std::vector<std::string> SplitList(std::string_view value) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= value.size()) {
    size_t semi = value.find(';', start);
    if (semi == std::string_view::npos) semi = value.size();
    std::string_view item = Trim(value.substr(start, semi - start));
    if (!item.empty()) items.emplace_back(item);
    start = semi + 1;
  }
  return items;
}

// Each item gets a ';' after it, so "a", "b" becomes "key=a;b;". No items gives "key=".
std::string ListLine(std::string_view key, const std::vector<std::string>& items) {
  std::string line(key);
  line += '=';
  for (const std::string& i : items) line += i + ";";
  return line;
}

// Index of the section header line equal to header, or -1.
int FindSection(const std::vector<std::string>& lines, std::string_view header) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (Trim(lines[i]) == header) return static_cast<int>(i);
  return -1;
}

// One past the last non-blank line of the section that starts at header.
size_t SectionEnd(const std::vector<std::string>& lines, size_t header) {
  size_t end = header + 1;
  for (size_t i = header + 1; i < lines.size() && !IsSectionHeader(lines[i]); ++i)
    if (!Trim(lines[i]).empty()) end = i + 1;
  return end;
}

// Puts desktopFile first in the list of key mimeType in section header.
void PutFirst(std::vector<std::string>& lines, std::string_view header, std::string_view mimeType,
              std::string_view desktopFile) {
  int section = FindSection(lines, header);
  // A missing section is appended at the end. A blank line is put before it unless the text is
  // empty or already ends in a blank line.
  if (section < 0) {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(header);
    section = static_cast<int>(lines.size()) - 1;
  }
  const size_t end = SectionEnd(lines, static_cast<size_t>(section));
  // Only the first line with this key in the section is rewritten; later duplicates stay as they
  // were.
  for (size_t i = static_cast<size_t>(section) + 1; i < end; ++i) {
    if (KeyOf(lines[i]) != mimeType) continue;
    // The entry goes first and its later copies are dropped, while the others keep their order:
    // "x;me;y;" becomes "me;x;y;".
    std::vector<std::string> items{std::string(desktopFile)};
    for (std::string& item : SplitList(ValueOf(lines[i])))
      if (item != desktopFile) items.push_back(std::move(item));
    lines[i] = ListLine(mimeType, items);
    return;
  }
  // The key is not in the section, so a new line goes right after the section's last content line.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end),
               ListLine(mimeType, {std::string(desktopFile)}));
}

// DatabasesUpdated stays false, because every failure returns before the tools run.
TAssociationResult Failed(std::string path) {
  TAssociationResult r;
  r.Ok = false;
  r.FailedPath = std::move(path);
  return r;
}

// PATH unset falls back to a fixed list. PATH set but empty gives one empty element, which is
// skipped, so nothing is found. A candidate must be a regular file that is executable.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string search = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= search.size()) {
    size_t colon = search.find(':', start);
    if (colon == std::string::npos) colon = search.size();
    // Empty and relative elements would mean whatever folder we are in: skipped.
    if (colon > start && search[start] == '/') {
      std::string candidate = search.substr(start, colon - start) + "/" + name;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = colon + 1;
  }
  return {};
}

// Runs the two database tools on DATA_HOME; true when both were found and ended well.
bool UpdateDatabases(const TAssociationPaths& paths, std::chrono::milliseconds limit) {
  // Both tools must be found before either one runs. Each folder is made before its tool runs. A
  // folder that cannot be made skips its tool and leaves ok as it was.
  const std::string mimeTool = FindOnPath("update-mime-database");
  const std::string desktopTool = FindOnPath("update-desktop-database");
  if (mimeTool.empty() || desktopTool.empty()) return false;
  bool ok = true;
  const std::string mimeDir = paths.DataHome + "/mime";
  const std::string appsDir = paths.DataHome + "/applications";
  if (MakeFolders(mimeDir + "/packages")) {
    TProcessRequest r;
    r.Args = {mimeTool, mimeDir};
    r.TimeLimit = limit;
    const TProcessResult res = RunProcess(r);
    ok = ok && res.Started && !res.TimedOut && res.ExitStatus == 0;
  }
  if (MakeFolders(appsDir)) {
    TProcessRequest r;
    r.Args = {desktopTool, appsDir};
    r.TimeLimit = limit;
    const TProcessResult res = RunProcess(r);
    ok = ok && res.Started && !res.TimedOut && res.ExitStatus == 0;
  }
  return ok;
}

}  // namespace

// The values are in field order: data first, then config.
TAssociationPaths TAssociationPaths::FromEnvironment() {
  return {BaseFolder("XDG_DATA_HOME", ".local/share"), BaseFolder("XDG_CONFIG_HOME", ".config")};
}

// These paths are plain concatenations, so an empty DataHome would give "/mime/packages/…". This
// is why both entry points reject empty fields first.
std::string TAssociationPaths::MimePackage() const {
  return DataHome + "/mime/packages/" + std::string(kCatalogueMimePackage);
}

std::string TAssociationPaths::DesktopEntry() const {
  return DataHome + "/applications/" + std::string(kCatalogueDesktopFile);
}

std::string TAssociationPaths::MimeApps() const { return ConfigHome + "/mimeapps.list"; }

// Only bytes below 0x20 and 0x7F are rejected; bytes of 0x80 and above pass once the UTF-8 check
// has succeeded. Example: /opt/a b$ becomes "/opt/a b\$" in quotes, and then, with the backslash
// doubled by EscapeStringValue, "/opt/a b\\$".
std::optional<std::string> QuoteExecArgument(std::string_view arg) {
  if (!IsValidUtf8(arg)) return std::nullopt;
  std::string quoted = "\"";
  for (char c : arg) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return EscapeStringValue(quoted);
}

// This undoes QuoteExecArgument. "/opt/a b\\$" %f loses one backslash in the first pass and then
// splits into /opt/a b$ and %f.
std::optional<std::vector<std::string>> SplitExecValue(std::string_view exec) {
  // The string value escapes first.
  std::string value;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '\\') {
      value += exec[i];
      continue;
    }
    // A backslash at the very end has nothing to escape.
    if (++i == exec.size()) return std::nullopt;
    switch (exec[i]) {
      case '\\': value += '\\'; break;
      case 's': value += ' '; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      // An unknown escape such as "\x" makes the whole value malformed.
      default: return std::nullopt;
    }
  }
  // '%' is not reserved, so field codes such as "%f" pass through unquoted and unchanged.
  constexpr std::string_view kReserved = "\t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ' ') {
      // Runs of spaces collapse, so "a  b" gives two arguments, not three.
      if (inArg) args.push_back(std::move(current)), current.clear(), inArg = false;
      continue;
    }
    inArg = true;
    // inArg is already set, so "" yields an empty argument. A quoted part also joins the
    // characters around it: a"b c" gives one argument, "ab c".
    if (c == '"') {
      for (++i;; ++i) {
        if (i >= value.size()) return std::nullopt;
        const char q = value[i];
        if (q == '"') break;
        if (q == '\\') {
          if (++i >= value.size()) return std::nullopt;
          const char e = value[i];
          if (e != '"' && e != '`' && e != '$' && e != '\\') return std::nullopt;
          current += e;
        } else if (q == '%' && i + 1 < value.size() && value[i + 1] == '%') {
          current += '%';
          ++i;
        } else {
          current += q;
        }
      }
      continue;
    }
    if (kReserved.find(c) != std::string_view::npos) return std::nullopt;
    if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      current += '%';
      ++i;
      continue;
    }
    current += c;
  }
  if (inArg) args.push_back(std::move(current));
  return args;
}

// The text is fixed, so every registration writes identical bytes.
std::string CatalogueMimeXml() {
  std::string xml;
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  xml += "  <mime-type type=\"" + std::string(kCatalogueMimeType) + "\">\n";
  xml += "    <comment>Folidex catalogue</comment>\n";
  xml += "    <comment xml:lang=\"de\">Folidex-Katalog</comment>\n";
  xml += "    <sub-class-of type=\"text/plain\"/>\n";
  xml += "    <glob pattern=\"*.fdx\" case-sensitive=\"false\"/>\n";
  xml += "    <magic priority=\"50\">\n";
  xml += "      <match type=\"string\" offset=\"0\" value=\"FDX\"/>\n";
  xml += "    </magic>\n";
  xml += "  </mime-type>\n";
  xml += "</mime-info>\n";
  return xml;
}

std::optional<std::string> CatalogueDesktopEntry(std::string_view program, std::string_view verb) {
  // A relative program path is rejected before quoting, since the desktop launches Exec from no
  // fixed folder.
  if (program.empty() || program.front() != '/') return std::nullopt;
  const std::optional<std::string> quoted = QuoteExecArgument(program);
  if (!quoted) return std::nullopt;
  // The same Exec line is used in the main entry and in the "open" action.
  const std::string exec = "Exec=" + *quoted + " %f\n";
  std::string name = EscapeStringValue(WithoutAccelerator(verb));
  // A verb that is blank after dropping accelerators and trimming gets a fixed name instead.
  if (Trim(name).empty()) name = "Open (Folidex)";
  std::string e;
  e += "[Desktop Entry]\n";
  e += "Type=Application\n";
  e += "Version=1.4\n";
  e += "Name=Folidex\n";
  e += "GenericName=Directory Cataloguer\n";
  e += "Comment=Open Folidex catalogue files\n";
  e += "Icon=folidex\n";
  e += exec;
  e += "Terminal=false\n";
  e += "NoDisplay=true\n";
  e += "MimeType=" + std::string(kCatalogueMimeType) + ";\n";
  e += "Actions=open;\n";
  e += "\n";
  e += "[Desktop Action open]\n";
  e += "Name=" + name + "\n";
  e += exec;
  return e;
}

// The default section is handled first, so on empty text it comes before [Added Associations],
// with one blank line between them. Applying this to its own output changes nothing, because the
// entry is already first in both lists.
std::string SetDefaultHandler(std::string_view text, std::string_view mimeType,
                              std::string_view desktopFile) {
  std::vector<std::string> lines = SplitLines(text);
  PutFirst(lines, kDefaultSection, mimeType, desktopFile);
  PutFirst(lines, kAddedSection, mimeType, desktopFile);
  return JoinLines(lines);
}

std::string RemoveHandler(std::string_view text, std::string_view desktopFile) {
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  // Sections from which a line went: those left with nothing in them go too.
  std::vector<size_t> touchedHeaders;
  // Lines before any header record no section, so nothing there is ever dropped as a section.
  int header = -1;
  for (const std::string& line : lines) {
    if (IsSectionHeader(line)) {
      header = static_cast<int>(kept.size());
      kept.push_back(line);
      continue;
    }
    const std::string_view key = KeyOf(line);
    if (!key.empty()) {
      std::vector<std::string> items = SplitList(ValueOf(line));
      const size_t before = items.size();
      // Every copy of the entry goes, not just the first.
      std::erase(items, std::string(desktopFile));
      if (items.size() != before) {
        if (header >= 0) touchedHeaders.push_back(static_cast<size_t>(header));
        if (!items.empty()) kept.push_back(ListLine(key, items));
        continue;
      }
    }
    // A line that does not change keeps its original spacing and order.
    kept.push_back(line);
  }
  // Drop touched sections that hold no line but blanks now (from the last one up, so
  // earlier indices stay valid).
  touchedHeaders.erase(std::unique(touchedHeaders.begin(), touchedHeaders.end()),
                       touchedHeaders.end());
  for (auto it = touchedHeaders.rbegin(); it != touchedHeaders.rend(); ++it) {
    const size_t h = *it;
    // Indices above h are erased first, so h still indexes the header recorded for it.
    if (h >= kept.size() || !IsSectionHeader(kept[h])) continue;
    size_t end = h + 1;
    bool empty = true;
    for (; end < kept.size() && !IsSectionHeader(kept[end]); ++end)
      if (!Trim(kept[end]).empty()) empty = false;
    if (!empty) continue;
    // The header and its blank lines; the blank line before it now separates the
    // section before from the one after.
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(h),
               kept.begin() + static_cast<std::ptrdiff_t>(end));
  }
  while (!kept.empty() && Trim(kept.back()).empty()) kept.pop_back();
  // When nothing but blanks was left, the result is "", and UnregisterCatalogueType removes the
  // file.
  return JoinLines(kept);
}

TAssociationResult RegisterCatalogueType(const TAssociationPaths& paths, const std::string& program,
                                         std::string_view verb, std::chrono::milliseconds limit) {
  // Empty base folders fail with no path, before any file is touched.
  if (paths.DataHome.empty() || paths.ConfigHome.empty()) return Failed("");
  const std::optional<std::string> entry = CatalogueDesktopEntry(program, verb);
  // The entry fails when the program is not absolute or cannot be quoted. Nothing has been written
  // yet.
  if (!entry) return Failed(paths.DesktopEntry());
  // The order is package, then entry, then mimeapps.list. A later failure leaves the earlier files
  // in place.
  if (!WriteWithFolders(paths.MimePackage(), CatalogueMimeXml(), false))
    return Failed(paths.MimePackage());
  if (!WriteWithFolders(paths.DesktopEntry(), *entry, false)) return Failed(paths.DesktopEntry());
  std::string list;
  // ReadWholeFile clears list first, so a missing mimeapps.list is edited as empty text.
  if (!ReadWholeFile(paths.MimeApps(), list) && errno != ENOENT) return Failed(paths.MimeApps());
  const std::string updated = SetDefaultHandler(list, kCatalogueMimeType, kCatalogueDesktopFile);
  // The file is written only when the text changed, so registering again leaves it untouched.
  // Unlike the two files above, it is written with followLinks set.
  if (updated != list && !WriteWithFolders(paths.MimeApps(), updated, true))
    return Failed(paths.MimeApps());
  TAssociationResult r;
  // Ok stays true whatever the tools did.
  r.DatabasesUpdated = UpdateDatabases(paths, limit);
  return r;
}

TAssociationResult UnregisterCatalogueType(const TAssociationPaths& paths,
                                           std::chrono::milliseconds limit) {
  if (paths.DataHome.empty() || paths.ConfigHome.empty()) return Failed("");
  // A file that is already gone counts as removed.
  for (const std::string& file : {paths.MimePackage(), paths.DesktopEntry()})
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return Failed(file);
  std::string list;
  if (ReadWholeFile(paths.MimeApps(), list)) {
    const std::string updated = RemoveHandler(list, kCatalogueDesktopFile);
    if (updated != list) {
      // When no lines are left, the file is deleted rather than left empty. Its folder exists
      // because the file was just read.
      const bool ok = updated.empty() ? ::unlink(paths.MimeApps().c_str()) == 0
                                      : ReplaceFileAtomically(paths.MimeApps(), updated, true, true);
      if (!ok) return Failed(paths.MimeApps());
    }
  } else if (errno != ENOENT) {
    // Only a missing mimeapps.list counts as nothing to undo.
    return Failed(paths.MimeApps());
  }
  TAssociationResult r;
  // The databases are rebuilt so the removed package and entry stop being used.
  r.DatabasesUpdated = UpdateDatabases(paths, limit);
  return r;
}

}  // namespace folidex
