// The library index in SQLite: tables, updates file by file, and the search.
#include "library/library_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unordered_set>

#include "catalogue/catalogue_file.h"
#include "config/ini_file.h"
#include "core/catalogue.h"
#include "library/name_grams.h"
#include "platform/unique_fd.h"
#include "text/case_map.h"
#include "text/text.h"
#include "text/utf8.h"

namespace folidex {

namespace {

// The layout of the tables; a database of another number is emptied and built anew
// (the index holds nothing that the catalogue files do not).
constexpr int kLayoutVersion = 7;

// How much of a catalogue file's beginning goes into its signature.
constexpr size_t kHeadBytes = 64 * 1024;

// The entries of a catalogue go in a contiguous range of row numbers, its folders in
// another, and each folder's entries in a range within it: a catalogue is removed by
// its ranges and a folder's path leads to its entries without an index of its own.
// Names, paths, and descriptions with tags go into gram lists (name_grams.h: any
// substring), one row per catalogue, field (0 names, 1 folder paths, 2 descriptions and
// tags) and gram, holding the ordinals of the texts within the catalogue's range. The
// lists are built in memory on a thread of their own while the rows go in: a full-text
// table built row by row costs several times the whole update.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS catalogue(
  id INTEGER PRIMARY KEY, file TEXT NOT NULL UNIQUE, headline TEXT NOT NULL,
  sep TEXT NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, head INTEGER NOT NULL,
  entries INTEGER NOT NULL, first_entry INTEGER NOT NULL, last_entry INTEGER NOT NULL,
  first_folder INTEGER NOT NULL, last_folder INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS folder(
  id INTEGER PRIMARY KEY, catalogue INTEGER NOT NULL, path TEXT NOT NULL,
  first_entry INTEGER NOT NULL, last_entry INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS entry(
  id INTEGER PRIMARY KEY, folder INTEGER NOT NULL, name TEXT NOT NULL,
  size INTEGER NOT NULL, date INTEGER NOT NULL, kind INTEGER NOT NULL, dir INTEGER NOT NULL,
  descr TEXT, tags TEXT);
CREATE TABLE IF NOT EXISTS gram(
  key INTEGER PRIMARY KEY, bytes INTEGER NOT NULL, ids BLOB NOT NULL);
)sql";

constexpr const char* kDropAll = R"sql(
DROP TABLE IF EXISTS entry_fts; DROP TABLE IF EXISTS text_fts; DROP TABLE IF EXISTS folder_fts;
DROP TABLE IF EXISTS gram;
DROP TABLE IF EXISTS entry; DROP TABLE IF EXISTS folder; DROP TABLE IF EXISTS catalogue;
)sql";

// A prepared statement, finalised at the end of its scope.
class TStatement {
 public:
  TStatement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~TStatement() { sqlite3_finalize(st_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  bool ok() const { return st_ != nullptr; }
  sqlite3_stmt* get() const { return st_; }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void Bind(int i, std::string_view s) {
    sqlite3_bind_text(st_, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
  }
  void BindNull(int i) { sqlite3_bind_null(st_, i); }
  void BindBlob(int i, std::string_view s) {
    sqlite3_bind_blob(st_, i, s.data(), int(s.size()), SQLITE_STATIC);
  }
  int Step() { return sqlite3_step(st_); }
  void Reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  int64_t Int(int col) const { return sqlite3_column_int64(st_, col); }
  std::string Text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? std::string(p, size_t(sqlite3_column_bytes(st_, col))) : std::string();
  }
  std::string_view Blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(st_, col))) : std::string_view();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  error = msg ? msg : sqlite3_errmsg(db);
  sqlite3_free(msg);
  return false;
}

// --- Text functions the statements call -----------------------------------------------

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Whether hay holds needle (already in lower case) without regard to case.
bool ContainsFolded(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (hay.size() < needle.size() && IsAscii(hay)) return false;
  if (IsAscii(hay)) {
    const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                                [](char a, char b) { return LowerAscii(a) == b; });
    return it != hay.end();
  }
  return Utf8Lower(hay).find(needle) != std::string::npos;
}

std::string_view ArgText(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, size_t(sqlite3_value_bytes(v))) : std::string_view();
}

// fdx_has(needle, text, ...): 1 when one of the texts holds needle.
void FnHas(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const std::string_view needle = ArgText(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) continue;
    if (ContainsFolded(ArgText(argv[i]), needle)) {
      sqlite3_result_int(ctx, 1);
      return;
    }
  }
  sqlite3_result_int(ctx, 0);
}

// fdx_wild(pattern, name): the wildcard match of the option Searchfiles.
void FnWild(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, WildcardMatch(ArgText(argv[0]), ArgText(argv[1])) ? 1 : 0);
}

// fdx_ext(name, ext): 1 when name ends in "." and ext (in lower case).
void FnExt(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view name = ArgText(argv[0]), ext = ArgText(argv[1]);
  bool match = false;
  if (name.size() > ext.size()) {
    const std::string_view tail = name.substr(name.size() - ext.size() - 1);
    match = tail[0] == '.' && (IsAscii(tail) ? std::equal(ext.begin(), ext.end(), tail.begin() + 1,
                                                         [](char a, char b) { return a == LowerAscii(b); })
                                             : Utf8Lower(tail.substr(1)) == ext);
  }
  sqlite3_result_int(ctx, match ? 1 : 0);
}

// --- Signatures of catalogue files ---------------------------------------------------

struct TSignature {
  int64_t size = 0, mtime = 0, head = 0;
  bool operator==(const TSignature&) const = default;
};

bool SignatureOf(const std::string& path, TSignature& sig, int& err) {
  TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    err = errno;
    return false;
  }
  sig.size = st.st_size;
  sig.mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // FNV-1a over the first bytes: a file rewritten with the same size and time still
  // differs in its head (its headline, start path and first entries).
  std::string buf(kHeadBytes, '\0');
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd.Get(), buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < got; ++i) h = (h ^ (unsigned char)buf[i]) * 1099511628211ull;
  sig.head = int64_t(h);
  return true;
}

struct TIndexed {
  int64_t id = 0;
  TSignature sig;
  int64_t entries = 0, firstEntry = 0, lastEntry = -1, firstFolder = 0, lastFolder = -1;
};

// The row of a gram list: catalogue, field and gram in one number. The lists live in a
// table keyed by that number, not in one keyed by the three columns: a lookup in the
// latter compares whole rows, and a row whose list overflows its page is read whole at
// every step of the lookup.
constexpr int kGramKeyShift = 26;  // 24 bits of gram, 2 of field
int64_t GramKey(int64_t catalogue, int field, TGram gram) {
  return (catalogue << kGramKeyShift) | (int64_t(field) << 24) | int64_t(gram);
}

// Removes a catalogue's rows.
bool RemoveRows(sqlite3* db, const TIndexed& c, std::string& error) {
  const char* sql[] = {
      "DELETE FROM entry WHERE id BETWEEN ?1 AND ?2",
      "DELETE FROM folder WHERE id BETWEEN ?3 AND ?4",
      "DELETE FROM gram WHERE key BETWEEN ?6 AND ?7",
      "DELETE FROM catalogue WHERE id = ?5"};
  for (const char* s : sql) {
    TStatement st(db, s);
    if (!st.ok()) {
      error = sqlite3_errmsg(db);
      return false;
    }
    const int n = sqlite3_bind_parameter_count(st.get());
    const int64_t values[] = {c.firstEntry,  c.lastEntry, c.firstFolder,
                              c.lastFolder,  c.id,        GramKey(c.id, 0, 0),
                              GramKey(c.id + 1, 0, 0) - 1};
    // "?N" is parameter N: each statement names the values it uses.
    for (int i = 1; i <= n; ++i) st.Bind(i, values[i - 1]);
    if (st.Step() != SQLITE_DONE) {
      error = sqlite3_errmsg(db);
      return false;
    }
  }
  return true;
}

TLibraryChange ChangeOf(TLibraryChange::What what, const std::string& file, int64_t entries) {
  TLibraryChange c;
  c.Change = what;
  c.File = file;
  c.Entries = entries;
  return c;
}

int64_t NextId(sqlite3* db, const char* table) {
  TStatement st(db, std::string("SELECT coalesce(max(id), 0) + 1 FROM ") + table);
  return st.ok() && st.Step() == SQLITE_ROW ? st.Int(0) : 1;
}

// The lines joined by newlines, into out (replacing what it held: one buffer serves
// every entry of an update).
void JoinLinesInto(const std::vector<std::string>& lines, std::string& out) {
  out.clear();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
}

// The tag fields of an entry worth searching, a line each, into out: MP3 fields and a
// picture's size.
void TagsInto(const TEObj& e, std::string& out) {
  out.clear();
  auto add = [&](std::string_view part) {
    if (!out.empty()) out += '\n';
    out += part;
  };
  if (e.MPEGInfo) {
    for (const std::string* s : {&e.MPEGInfo->Title, &e.MPEGInfo->Artist, &e.MPEGInfo->Album,
                                 &e.MPEGInfo->Year, &e.MPEGInfo->Comment}) {
      const std::string_view t = Trim(*s);
      if (!t.empty()) add(t);
    }
  }
  if (e.ImageInfo && e.ImageInfo->Width && e.ImageInfo->Height)
    add(std::to_string(e.ImageInfo->Width) + "x" + std::to_string(e.ImageInfo->Height));
}

// The gram lists of a catalogue's names and folder paths, made on a thread of their own
// while the entries go into their table (both walk the tree in the same order).
struct TCatalogueGrams {
  std::vector<std::pair<TGram, std::string>> names, paths, texts;
};

void BuildGrams(const Catalogue& cat, const std::atomic<bool>& stop, TCatalogueGrams& out) {
  TGramBuilder names, paths, texts;
  uint32_t entry = 0, folder = 0;
  std::string scratch, path, text, tags;
  cat.Root->ForEachPreOrder([&](DirNode& node) {
    if (stop.load(std::memory_order_relaxed) || !node.Entries || node.Entries->Empty()) return;
    const TEObjList& list = *node.Entries;
    for (size_t i = 1; i < list.Count(); ++i, ++entry) {
      const TEObj& e = *list.At(i);
      names.Add(entry, e.NameView(scratch));
      // A newline between description and tags: no piece of a search spans both.
      JoinLinesInto(e.DescriptionLines, text);
      TagsInto(e, tags);
      if (text.empty() && tags.empty()) continue;
      text += '\n';
      text += tags;
      texts.Add(entry, text);
    }
    list.At(0)->FullPathInto(path);
    paths.Add(folder++, path);
  });
  out.names = names.Finish();
  out.paths = paths.Finish();
  out.texts = texts.Finish();
}

bool InsertGrams(sqlite3* db, int64_t catalogueId, const TCatalogueGrams& grams,
                 std::string& error) {
  // The size of a list goes before the list: a search reads it without the list.
  TStatement ins(db, "INSERT INTO gram(key, bytes, ids) VALUES(?,?,?)");
  if (!ins.ok()) {
    error = sqlite3_errmsg(db);
    return false;
  }
  int field = 0;
  for (const auto* lists : {&grams.names, &grams.paths, &grams.texts}) {
    for (const auto& [gram, ids] : *lists) {
      ins.Bind(1, GramKey(catalogueId, field, gram));
      ins.Bind(2, int64_t(ids.size()));
      ins.BindBlob(3, ids);
      if (ins.Step() != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
      }
      ins.Reset();
    }
    ++field;
  }
  return true;
}

// Puts the catalogue's entries and folders into the tables, from the row numbers
// firstEntry and firstFolder on. False when progress asked to stop or on an error.
bool InsertCatalogue(sqlite3* db, const Catalogue& cat, int64_t catalogueId, TIndexed& rows,
                     const std::string& file, size_t fileIndex, size_t fileCount,
                     const TLibraryProgress& progress, bool& stopped, std::string& error) {
  TStatement insEntry(db,
                      "INSERT INTO entry(id, folder, name, size, date, kind, dir, descr, tags) "
                      "VALUES(?,?,?,?,?,?,?,?,?)");
  TStatement insFolder(db,
                       "INSERT INTO folder(id, catalogue, path, first_entry, last_entry) "
                       "VALUES(?,?,?,?,?)");
  if (!insEntry.ok() || !insFolder.ok()) {
    error = sqlite3_errmsg(db);
    return false;
  }
  std::atomic<bool> stopGrams{false};
  TCatalogueGrams grams;
  std::thread gramThread([&] { BuildGrams(cat, stopGrams, grams); });
  struct TJoin {
    std::thread& t;
    std::atomic<bool>& stop;
    ~TJoin() {
      stop = true;
      if (t.joinable()) t.join();
    }
  } joinOnExit{gramThread, stopGrams};

  int64_t entryId = rows.firstEntry, folderId = rows.firstFolder;
  const int64_t total = cat.EntryTotal;
  std::string scratch, path, descr, tags;
  bool ok = true;
  cat.Root->ForEachPreOrder([&](DirNode& node) {
    if (!ok || !node.Entries || node.Entries->Empty()) return;
    const TEObjList& list = *node.Entries;
    const int64_t first = entryId;
    for (size_t i = 1; i < list.Count() && ok; ++i) {
      const TEObj& e = *list.At(i);
      insEntry.Bind(1, entryId);
      insEntry.Bind(2, folderId);
      insEntry.Bind(3, e.NameView(scratch));
      insEntry.Bind(4, e.Size);
      insEntry.Bind(5, int64_t(uint32_t(e.Date)));
      insEntry.Bind(6, int64_t(KindNumber(e.Kind)));
      insEntry.Bind(7, int64_t(e.IsDirectory ? 1 : 0));
      if (e.DescriptionLines.empty()) {
        insEntry.BindNull(8);
      } else {
        JoinLinesInto(e.DescriptionLines, descr);
        insEntry.Bind(8, descr);
      }
      TagsInto(e, tags);
      if (tags.empty()) insEntry.BindNull(9); else insEntry.Bind(9, tags);
      if (insEntry.Step() != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        ok = false;
      }
      insEntry.Reset();
      ++entryId;
      if (ok && progress && (entryId - rows.firstEntry) % 65536 == 0 &&
          !progress(file, fileIndex, fileCount, entryId - rows.firstEntry, total)) {
        stopped = true;
        ok = false;
      }
    }
    if (!ok) return;
    list.At(0)->FullPathInto(path);
    insFolder.Bind(1, folderId);
    insFolder.Bind(2, catalogueId);
    insFolder.Bind(3, path);
    insFolder.Bind(4, first);
    insFolder.Bind(5, entryId - 1);
    if (insFolder.Step() != SQLITE_DONE) {
      error = sqlite3_errmsg(db);
      ok = false;
    }
    insFolder.Reset();
    ++folderId;
  });
  if (!ok) return false;
  rows.lastEntry = entryId - 1;
  rows.lastFolder = folderId - 1;
  rows.entries = entryId - rows.firstEntry;
  gramThread.join();
  return InsertGrams(db, catalogueId, grams, error);
}

// --- Search -------------------------------------------------------------------------

// The runs of a wildcard pattern without '*' and '?' that every matching name holds.
// "x.*" also matches the name "x" without a dot, so a final ".*" requires nothing.
std::vector<std::string> PatternLiterals(std::string_view pattern) {
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    pattern.remove_suffix(2);
  std::vector<std::string> out;
  std::string cur;
  for (char c : pattern) {
    if (c == '*' || c == '?') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The gram lists find texts of at least three bytes.
bool Indexable(std::string_view s) { return s.size() >= 3; }

// A statement under construction: its text and the values bound to it, in order.
struct TSql {
  std::string text;
  std::vector<std::string> values;  // bound as text
  std::vector<int64_t> numbers;     // bound after the texts
  std::vector<bool> isNumber;       // order of the placeholders
  void Text(const std::string& v) {
    values.push_back(v);
    isNumber.push_back(false);
    text += '?';
  }
  void Number(int64_t v) {
    numbers.push_back(v);
    isNumber.push_back(true);
    text += '?';
  }
};

enum class TTier { kName, kContent, kPath };

constexpr const char* kColumns =
    "SELECT e.id, e.name, e.size, e.date, e.kind, e.dir, e.descr, e.tags, f.path, c.headline, "
    "c.file, c.sep ";
constexpr const char* kJoinFolder =
    " CROSS JOIN folder f ON f.id = e.folder CROSS JOIN catalogue c ON c.id = f.catalogue";

// The conditions every tier shares, and the tier's own on the words.
void AddConditions(TSql& sql, const TLibraryQuery& q, TTier tier,
                   const std::vector<int64_t>& catalogues) {
  sql.text += " WHERE 1";
  for (const std::string& w : q.Words) {
    sql.text += " AND fdx_has(";
    sql.Text(w);
    sql.text += tier == TTier::kName      ? ", e.name)"
                : tier == TTier::kContent ? ", e.name, e.descr, e.tags)"
                                          : ", e.name, e.descr, e.tags, f.path)";
  }
  for (const std::string& p : q.Wildcards) {
    sql.text += " AND fdx_wild(";
    sql.Text(p);
    sql.text += ", e.name)";
  }
  if (!q.Extensions.empty()) {
    sql.text += " AND (0";
    for (const std::string& x : q.Extensions) {
      sql.text += " OR fdx_ext(e.name, ";
      sql.Text(x);
      sql.text += ")";
    }
    sql.text += ")";
  }
  if (!q.Headlines.empty()) {
    sql.text += " AND f.catalogue IN (";
    for (size_t i = 0; i < catalogues.size(); ++i) {
      if (i) sql.text += ", ";
      sql.Number(catalogues[i]);
    }
    sql.text += ")";
  }
  if (q.MinSize) { sql.text += " AND e.size >= "; sql.Number(*q.MinSize); }
  if (q.MaxSize) { sql.text += " AND e.size <= "; sql.Number(*q.MaxSize); }
  if (q.DateFrom) { sql.text += " AND e.date >= "; sql.Number(*q.DateFrom); }
  if (q.DateBefore) { sql.text += " AND e.date < "; sql.Number(*q.DateBefore); }
}

void BindAll(TStatement& st, const TSql& sql) {
  size_t t = 0, n = 0;
  for (size_t i = 0; i < sql.isNumber.size(); ++i) {
    if (sql.isNumber[i])
      st.Bind(int(i + 1), sql.numbers[n++]);
    else
      st.Bind(int(i + 1), sql.values[t++]);
  }
}

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

std::unique_ptr<TLibraryIndex> TLibraryIndex::Open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  // One connection serves one thread at a time (the window's search opens its own on its
  // thread): SQLite's own locking of each call is not needed.
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) !=
      SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<TLibraryIndex> index(new TLibraryIndex(db));
  sqlite3_busy_timeout(db, 10000);
  sqlite3_create_function(db, "fdx_has", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FnHas,
                          nullptr, nullptr);
  sqlite3_create_function(db, "fdx_wild", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FnWild,
                          nullptr, nullptr);
  sqlite3_create_function(db, "fdx_ext", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FnExt,
                          nullptr, nullptr);
  if (!Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536;",
            error))
    return nullptr;
  TStatement version(db, "PRAGMA user_version");
  if (!version.ok() || version.Step() != SQLITE_ROW) {
    error = sqlite3_errmsg(db);
    return nullptr;
  }
  const int64_t have = version.Int(0);
  version.Reset();
  if (have != kLayoutVersion) {
    std::string sql = std::string("BEGIN IMMEDIATE;") + (have != 0 ? kDropAll : "") + kSchema +
                      "PRAGMA user_version=" + std::to_string(kLayoutVersion) + "; COMMIT;";
    if (!Exec(db, sql.c_str(), error)) {
      std::string ignored;
      Exec(db, "ROLLBACK", ignored);
      return nullptr;
    }
  }
  return index;
}

TLibraryIndex::~TLibraryIndex() { sqlite3_close_v2(db_); }

bool TLibraryIndex::Update(const std::vector<std::string>& files, const TCodePage& ansi,
                           TLibraryReport& report, std::string& error,
                           const TLibraryProgress& progress) {
  report = TLibraryReport{};
  std::map<std::string, TIndexed> indexed;
  {
    TStatement st(db_,
                  "SELECT id, file, size, mtime, head, entries, first_entry, last_entry, "
                  "first_folder, last_folder FROM catalogue");
    if (!st.ok()) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    while (st.Step() == SQLITE_ROW) {
      TIndexed c;
      c.id = st.Int(0);
      c.sig = {st.Int(2), st.Int(3), st.Int(4)};
      c.entries = st.Int(5);
      c.firstEntry = st.Int(6);
      c.lastEntry = st.Int(7);
      c.firstFolder = st.Int(8);
      c.lastFolder = st.Int(9);
      indexed[st.Text(1)] = c;
    }
  }
  auto inTransaction = [&](const std::function<bool()>& work) {
    if (!Exec(db_, "BEGIN IMMEDIATE", error)) return false;
    if (work() && Exec(db_, "COMMIT", error)) return true;
    std::string ignored;
    Exec(db_, "ROLLBACK", ignored);
    return false;
  };

  std::set<std::string> wanted(files.begin(), files.end());
  // Files that left the library first: their rows go before new ones come.
  for (const auto& item : indexed) {
    // Named apart: a lambda may not capture a structured binding in every compiler.
    const std::string& file = item.first;
    const auto& c = item.second;
    if (wanted.count(file)) continue;
    if (!inTransaction([&] { return RemoveRows(db_, c, error); })) return false;
    report.Changes.push_back(ChangeOf(TLibraryChange::kRemoved, file, c.entries));
  }

  size_t fileIndex = 0;
  for (const std::string& file : wanted) {
    ++fileIndex;
    const auto old = indexed.find(file);
    const bool had = old != indexed.end();
    TSignature sig;
    int err = 0;
    TCatalogueProblem problem;
    Catalogue cat;
    bool readable = SignatureOf(file, sig, err);
    if (readable && had && old->second.sig == sig) {
      ++report.Unchanged;
      continue;
    }
    if (progress && !progress(file, fileIndex, wanted.size(), 0, 0)) return true;
    if (!readable) {
      problem.What = TCatalogueProblem::kAccess;
      problem.Errno = err;
      problem.Reason = std::strerror(err);
    } else {
      readable = ReadCatalogueFile(file, ansi, 0, cat, problem) && !cat.Empty();
      if (readable == false && problem.What == TCatalogueProblem::kNone) {
        problem.What = TCatalogueProblem::kDamaged;
        problem.Reason = "no entries";
      }
    }
    if (!readable) {
      // What was indexed from the file no longer stands for it.
      if (had && !inTransaction([&] { return RemoveRows(db_, old->second, error); })) return false;
      TLibraryChange change = ChangeOf(TLibraryChange::kSkipped, file, 0);
      change.Reason = problem.Reason;
      change.ReasonKey = problem.ReasonKey;
      change.FieldKey = problem.FieldKey;
      change.Value = problem.Value;
      change.Line = problem.Line;
      if (problem.What == TCatalogueProblem::kNotCatalogue) {
        change.ReasonKey = "SInvalidFileFormat";
        if (change.Reason.empty()) change.Reason = "not a catalogue file";
      }
      if (problem.What == TCatalogueProblem::kAccess) change.ReasonKey.clear();
      report.Changes.push_back(change);
      continue;
    }
    bool stopped = false;
    TIndexed rows;
    const bool done = inTransaction([&] {
      if (had && !RemoveRows(db_, old->second, error)) return false;
      rows.firstEntry = NextId(db_, "entry");
      rows.firstFolder = NextId(db_, "folder");
      rows.sig = sig;
      TStatement ins(db_,
                     "INSERT INTO catalogue(file, headline, sep, size, mtime, head, entries, "
                     "first_entry, last_entry, first_folder, last_folder) "
                     "VALUES(?,?,?,?,?,?,0,0,-1,0,-1)");
      if (!ins.ok()) {
        error = sqlite3_errmsg(db_);
        return false;
      }
      ins.Bind(1, file);
      ins.Bind(2, cat.Headline);
      ins.Bind(3, std::string_view(&cat.Separator, 1));
      ins.Bind(4, sig.size);
      ins.Bind(5, sig.mtime);
      ins.Bind(6, sig.head);
      if (ins.Step() != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
      }
      rows.id = sqlite3_last_insert_rowid(db_);
      if (!InsertCatalogue(db_, cat, rows.id, rows, file, fileIndex, wanted.size(), progress,
                           stopped, error))
        return false;
      TStatement set(db_,
                     "UPDATE catalogue SET entries = ?, first_entry = ?, last_entry = ?, "
                     "first_folder = ?, last_folder = ? WHERE id = ?");
      set.Bind(1, rows.entries);
      set.Bind(2, rows.firstEntry);
      set.Bind(3, rows.lastEntry);
      set.Bind(4, rows.firstFolder);
      set.Bind(5, rows.lastFolder);
      set.Bind(6, rows.id);
      if (set.Step() != SQLITE_DONE) {
        error = sqlite3_errmsg(db_);
        return false;
      }
      return true;
    });
    if (stopped) return true;
    if (!done) return false;
    report.Changes.push_back(
        ChangeOf(had ? TLibraryChange::kUpdated : TLibraryChange::kAdded, file, rows.entries));
    if (progress) progress(file, fileIndex, wanted.size(), rows.entries, rows.entries);
  }
  return true;
}

bool TLibraryIndex::Search(const TLibraryQuery& q, size_t limit, std::vector<TLibraryHit>& hits,
                           bool& more, std::string& error) {
  hits.clear();
  more = false;
  // The catalogues an in: filter leaves: their headlines are few, so they are compared here.
  std::vector<int64_t> catalogues;
  if (!q.Headlines.empty()) {
    TStatement st(db_, "SELECT id, headline FROM catalogue");
    while (st.ok() && st.Step() == SQLITE_ROW) {
      const std::string headline = st.Text(1);
      for (const std::string& h : q.Headlines) {
        if (ContainsFolded(headline, h)) {
          catalogues.push_back(st.Int(0));
          break;
        }
      }
    }
    if (catalogues.empty()) return true;
  }

  // The text that leads each statement through the trigram index: the longest word, or
  // the longest fixed part of a wildcard or an extension (those hold only for names).
  // Every fixed part of three characters or more narrows the name search: the trigram
  // index answers them together.
  std::string word, nameLiteral;
  std::vector<std::string> nameLiterals;
  for (const std::string& w : q.Words)
    if (Indexable(w) && Utf8Length(w) > Utf8Length(word)) word = w;
  for (const std::string& p : q.Wildcards) {
    for (const std::string& lit : PatternLiterals(p)) {
      if (!Indexable(lit)) continue;
      nameLiterals.push_back(lit);
      if (Utf8Length(lit) > Utf8Length(nameLiteral)) nameLiteral = lit;
    }
  }
  if (q.Extensions.size() == 1 && Indexable("." + q.Extensions[0]) &&
      Utf8Length(q.Extensions[0]) + 1 > Utf8Length(nameLiteral))
    nameLiteral = "." + q.Extensions[0];
  if (q.Extensions.size() == 1 && Indexable("." + q.Extensions[0]))
    nameLiterals.push_back("." + q.Extensions[0]);
  const bool byName = !nameLiteral.empty() && Utf8Length(nameLiteral) >= Utf8Length(word);

  // Each statement: how it reaches the entries, and which tier of the ranking it gives.
  struct TPlan {
    TTier tier;
    enum { kScan, kEntryText, kDescription, kPath } source;
    std::vector<std::string> literals;  // what the texts must hold
  };
  std::vector<TPlan> plans;
  const std::vector<TTier> tiers =
      q.Words.empty() ? std::vector<TTier>{TTier::kName}
                      : std::vector<TTier>{TTier::kName, TTier::kContent, TTier::kPath};
  // What a name must hold in every tier (wildcards and extensions are always about the
  // name), and in the name tier every word as well.
  std::vector<std::string> nameTier = nameLiterals;
  for (const std::string& w : q.Words)
    if (Indexable(w)) nameTier.push_back(w);
  std::vector<std::string> withWord = nameLiterals;
  if (!word.empty()) withWord.push_back(word);
  for (TTier tier : tiers) {
    if (byName) {
      plans.push_back({tier, TPlan::kEntryText, tier == TTier::kName ? nameTier : nameLiterals});
    } else if (!word.empty()) {
      if (tier == TTier::kPath) plans.push_back({tier, TPlan::kPath, {word}});
      // With one word every entry whose name holds it came with the name tier already.
      if (tier == TTier::kName || q.Words.size() > 1)
        plans.push_back({tier, TPlan::kEntryText, tier == TTier::kName ? nameTier : withWord});
      // With one word the content tier found every entry whose description holds it.
      if (tier == TTier::kContent || (tier == TTier::kPath && q.Words.size() > 1))
        plans.push_back({tier, TPlan::kDescription, {word}});
    } else {
      plans.push_back({tier, TPlan::kScan, {}});
    }
  }

  // The catalogues in the order of their rows, for the plans led by gram lists.
  struct TRange {
    int64_t id, firstEntry, firstFolder;
  };
  std::vector<TRange> ranges;
  {
    TStatement st(db_, "SELECT id, first_entry, first_folder FROM catalogue ORDER BY first_entry");
    if (!st.ok()) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    while (st.Step() == SQLITE_ROW) {
      const int64_t id = st.Int(0);
      if (!q.Headlines.empty() && std::find(catalogues.begin(), catalogues.end(), id) == catalogues.end())
        continue;
      ranges.push_back({id, st.Int(1), st.Int(2)});
    }
  }
  TStatement gramSt(db_, "SELECT ids FROM gram WHERE key = ?");
  TStatement sizeSt(db_,
                    "SELECT bytes FROM gram WHERE key = ?");
  if (!gramSt.ok() || !sizeSt.ok()) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  // The ordinals of the texts of one catalogue's field that may hold every gram. The
  // sizes of the lists come first (without reading them): a gram without a list means
  // nothing, and the shortest list leads. A list far longer than what is left narrows
  // little and is not read: the statement compares the texts themselves anyway.
  std::vector<std::pair<int64_t, TGram>> sizes;
  std::string blob;
  auto candidates = [&](int64_t catalogue, int field, const std::vector<TGram>& grams,
                        std::vector<uint32_t>& out) {
    out.clear();
    sizes.clear();
    for (TGram g : grams) {
      sizeSt.Bind(1, GramKey(catalogue, field, g));
      const bool found = sizeSt.Step() == SQLITE_ROW;
      if (found) sizes.emplace_back(sizeSt.Int(0), g);
      sizeSt.Reset();
      if (!found) return;
    }
    std::sort(sizes.begin(), sizes.end());
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (i > 0 && (out.empty() || uint64_t(sizes[i].first) > 64 * out.size() + 4096)) break;
      gramSt.Bind(1, GramKey(catalogue, field, sizes[i].second));
      if (gramSt.Step() == SQLITE_ROW) {
        blob.assign(gramSt.Blob(0));
      } else {
        blob.clear();
      }
      gramSt.Reset();
      if (i == 0) {
        DecodeGramList(blob, out);
      } else {
        IntersectGramList(out, blob);
      }
    }
  };

  std::unordered_set<int64_t> seen;
  // Takes the rows of a stepped statement; 1 when the limit is reached, -1 on an error.
  auto drain = [&](TStatement& st) {
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
      const int64_t id = st.Int(0);
      if (!seen.insert(id).second) continue;
      if (limit && hits.size() == limit) {
        more = true;
        return 1;
      }
      TLibraryHit h;
      h.Id = id;
      h.Name = st.Text(1);
      h.Size = st.Int(2);
      h.Date = uint32_t(st.Int(3));
      h.Kind = int32_t(st.Int(4));
      h.IsDirectory = st.Int(5) != 0;
      if (sqlite3_column_type(st.get(), 6) != SQLITE_NULL) h.Description = SplitLines(st.Text(6));
      h.Tags = st.Text(7);
      const std::string folder = st.Text(8);
      h.Headline = st.Text(9);
      h.CatalogueFile = st.Text(10);
      const std::string sep = st.Text(11);
      h.Path = folder;
      if (h.Path.empty() || h.Path.back() != (sep.empty() ? '/' : sep[0])) h.Path += sep.empty() ? "/" : sep;
      h.Path += h.Name;
      hits.push_back(std::move(h));
    }
    if (rc != SQLITE_DONE) {
      error = sqlite3_errmsg(db_);
      return -1;
    }
    return 0;
  };

  std::vector<uint32_t> ordinals;
  std::string folded;
  for (const TPlan& plan : plans) {
    TSql sql;
    sql.text = kColumns;
    // The statements led by gram lists take their candidate rows as a JSON array in
    // their first value, in batches that grow while no limit is reached.
    switch (plan.source) {
      case TPlan::kScan:
        sql.text += "FROM entry e";
        sql.text += kJoinFolder;
        break;
      case TPlan::kEntryText:
      case TPlan::kDescription:
        sql.text += "FROM json_each(";
        sql.Text("[]");
        sql.text += ") j CROSS JOIN entry e ON e.id = j.value";
        sql.text += kJoinFolder;
        break;
      case TPlan::kPath:
        sql.text += "FROM json_each(";
        sql.Text("[]");
        sql.text +=
            ") j CROSS JOIN folder f ON f.id = j.value "
            "CROSS JOIN entry e ON e.id BETWEEN f.first_entry AND f.last_entry "
            "CROSS JOIN catalogue c ON c.id = f.catalogue";
        break;
    }
    AddConditions(sql, q, plan.tier, catalogues);
    TStatement st(db_, sql.text);
    if (!st.ok()) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    BindAll(st, sql);
    if (plan.source == TPlan::kScan) {
      const int r = drain(st);
      if (r != 0) return r > 0;
      continue;
    }
    // Led by gram lists: each candidate row in turn through the statement's conditions.
    std::vector<TGram> grams;
    for (const std::string& lit : plan.literals) {
      const std::vector<TGram> g = GramsOf(FoldForGrams(lit, folded));
      grams.insert(grams.end(), g.begin(), g.end());
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    const int field = plan.source == TPlan::kEntryText ? 0 : plan.source == TPlan::kPath ? 1 : 2;
    size_t batch = 64;
    std::string json;
    for (const TRange& r : ranges) {
      candidates(r.id, field, grams, ordinals);
      const int64_t base = field == 1 ? r.firstFolder : r.firstEntry;
      for (size_t from = 0; from < ordinals.size();) {
        const size_t to = std::min(ordinals.size(), from + batch);
        json = "[";
        for (size_t i = from; i < to; ++i) {
          if (i > from) json += ',';
          json += std::to_string(base + int64_t(ordinals[i]));
        }
        json += ']';
        st.Bind(1, json);
        const int d = drain(st);
        sqlite3_reset(st.get());
        if (d != 0) return d > 0;
        from = to;
        batch = std::min<size_t>(batch * 4, 65536);
      }
    }
  }
  return true;
}

int64_t TLibraryIndex::CatalogueCount() {
  TStatement st(db_, "SELECT count(*) FROM catalogue");
  return st.ok() && st.Step() == SQLITE_ROW ? st.Int(0) : 0;
}

int64_t TLibraryIndex::EntryCount() {
  TStatement st(db_, "SELECT coalesce(sum(entries), 0) FROM catalogue");
  return st.ok() && st.Step() == SQLITE_ROW ? st.Int(0) : 0;
}

std::vector<std::string> FindLibraryCatalogues(const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  std::set<std::string> found;
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string name = p.filename().string();
      if (name.size() < 4 || AsciiLower(name.substr(name.size() - 4)) != ".fdx") continue;
      std::error_code sec;
      if (!it->is_regular_file(sec)) continue;
      found.insert(fs::absolute(p, sec).lexically_normal().string());
    }
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> LibraryFolders(const std::string& programFolder,
                                        const std::string& iniPath) {
  std::vector<std::string> folders{programFolder + "/library"};
  const TIniFile ini(iniPath);
  const int32_t count = ini.ReadInteger("Library", "Count", 0);
  for (int32_t i = 0; i < count && i < 10000; ++i) {
    const std::string f = ini.ReadString("Library", "Folder" + std::to_string(i), "");
    if (!f.empty() && std::find(folders.begin(), folders.end(), f) == folders.end())
      folders.push_back(f);
  }
  return folders;
}

std::string LibraryIndexPath(const std::string& programFolder) {
  return programFolder + "/library.db";
}

std::string LibraryDateText(uint32_t packed) {
  if (packed == 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u", 1980 + (packed >> 25),
                (packed >> 21) & 15, (packed >> 16) & 31, (packed >> 11) & 31, (packed >> 5) & 63);
  return buf;
}

}  // namespace folidex
