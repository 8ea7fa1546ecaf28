// The library index: search text, updates file by file, searches, and what a killed
// update leaves.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "library/library_index.h"
#include "library/library_query.h"
#include "support/test_support.h"
#include "text/code_page.h"

namespace folidex {
namespace {

using test::TempDir;

// --- Catalogue files written as text, as the program saves them ----------------------

struct FdxEntry {
  std::string name;
  int64_t size = 0;
  std::string description;  // one line, or empty
  bool dir = false;
  uint32_t date = 0;        // packed DOS
};

struct FdxFolder {
  std::string path;  // full path of the folder
  int level = 0;
  std::vector<FdxEntry> entries;
};

void AddRecord(std::string& out, const std::string& path, int level, const FdxEntry& e) {
  auto line = [&](const std::string& s) { out += s + "\r\n"; };
  line(path);
  line(std::to_string(level));
  line(std::to_string(e.size));
  line(e.dir ? "16" : "32");
  line(e.dir ? "TRUE" : "FALSE");
  line("0");
  line(std::to_string(int32_t(e.date)));
  line("0");
  line(e.description.empty() ? "" : "descript.ion");
  if (e.description.empty()) {
    line("0");
  } else {
    line("1");
    line(e.description);
  }
  line("0");
  line("FALSE");
  line("FALSE");
}

std::string FdxText(const std::string& headline, const std::vector<FdxFolder>& folders) {
  std::string out = "FDX\r\n9\r\n" + folders[0].path + "\r\n" + headline + "\r\nDefault\r\n" +
                    std::to_string(folders.size()) + "\r\n";
  for (const FdxFolder& f : folders) {
    out += std::to_string(f.entries.size() + 1) + "\r\n";
    AddRecord(out, f.path + "/", f.level, FdxEntry{"", 0, "", true, 0});
    for (const FdxEntry& e : f.entries) AddRecord(out, f.path + "/" + e.name, f.level + 1, e);
  }
  return out;
}

uint32_t Dos(int y, int m, int d) { return *PackedDosDay(y, m, d) | (12u << 11); }

// Two discs: music with descriptions and a subfolder, and a backup of papers.
std::string MusicFdx() {
  return FdxText("Music CD 7",
                 {{"/media/music", 0,
                   {{"Morgen im Garten.mp3", 4000000, "Lied vom Morgen", false, Dos(2001, 5, 4)},
                    {"track02.mp3", 3500000, "", false, Dos(2001, 5, 4)},
                    {"live", 0, "", true, Dos(2001, 5, 4)},
                    {"cover.jpg", 120000, "", false, Dos(2003, 1, 2)}}},
                  {"/media/music/live", 1,
                   {{"concert.mp3", 9000000, "", false, Dos(2002, 2, 2)},
                    {"notes.txt", 300, "the invoice for the hall", false, Dos(2002, 2, 3)}}}});
}

std::string PapersFdx() {
  return FdxText("Backup Papers",
                 {{"/home/anna/papers", 0,
                   {{"invoice-2019.pdf", 52000, "", false, Dos(2019, 3, 1)},
                    {"invoice-2021.pdf", 48000, "", false, Dos(2021, 7, 9)},
                    {"letter \"draft\" NEAR end -x*.txt", 900, "", false, Dos(2018, 1, 1)},
                    {"Ölkanne.txt", 10, "", false, Dos(2018, 1, 1)},
                    {"big.iso", 700LL * 1024 * 1024, "", false, Dos(2015, 6, 30)}}}});
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    index_ = TLibraryIndex::Open(dir_ / "library.db", error);
    ASSERT_TRUE(index_) << error;
    music_ = dir_.Write("lib/music.fdx", MusicFdx());
    papers_ = dir_.Write("lib/sub/papers.fdx", PapersFdx());
  }

  TLibraryReport Update() {
    TLibraryReport report;
    std::string error;
    EXPECT_TRUE(index_->Update(FindLibraryCatalogues({dir_ / "lib"}), ansi_, report, error))
        << error;
    return report;
  }

  // The paths found for text (all of them), in the order given.
  std::vector<std::string> Find(const std::string& text) {
    TLibraryQuery q;
    TQueryError qe;
    EXPECT_TRUE(ParseLibraryQuery(text, q, qe)) << text << ": " << qe.Key;
    std::vector<TLibraryHit> hits;
    bool more = false;
    std::string error;
    EXPECT_TRUE(index_->Search(q, 0, hits, more, error)) << text << ": " << error;
    std::vector<std::string> paths;
    for (const auto& h : hits) paths.push_back(h.Path);
    return paths;
  }

  TempDir dir_;
  TCodePage ansi_{"CP1252"};
  std::unique_ptr<TLibraryIndex> index_;
  std::string music_, papers_;
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(LibraryQuery, PartsBecomeWordsWildcardsAndFilters) {
  TLibraryQuery q;
  TQueryError e;
  ASSERT_TRUE(ParseLibraryQuery(
      R"(Morgen *.MP3 "size>1K" size>10M size<=2g ext:.Flac in:"My Photos" date>=2020-01-01 date<2020-02-01)",
      q, e));
  EXPECT_EQ(q.Words, (std::vector<std::string>{"morgen", "size>1k"}));
  EXPECT_EQ(q.Wildcards, std::vector<std::string>{"*.mp3"});
  EXPECT_EQ(q.Extensions, std::vector<std::string>{"flac"});
  EXPECT_EQ(q.Headlines, std::vector<std::string>{"my photos"});
  EXPECT_EQ(*q.MinSize, 10 * 1024 * 1024 + 1);
  EXPECT_EQ(*q.MaxSize, 2LL * 1024 * 1024 * 1024);
  EXPECT_EQ(*q.DateFrom, *PackedDosDay(2020, 1, 1));
  EXPECT_EQ(*q.DateBefore, *PackedDosDay(2020, 2, 1));

  // A day's bounds: "<=" and "=" take the whole day, ">" starts after it.
  ASSERT_TRUE(ParseLibraryQuery("date=2020-02-29", q, e));
  EXPECT_EQ(*q.DateFrom, *PackedDosDay(2020, 2, 29));
  EXPECT_EQ(*q.DateBefore, *PackedDosDay(2020, 3, 1));
  ASSERT_TRUE(ParseLibraryQuery("date>2020-12-31", q, e));
  EXPECT_EQ(*q.DateFrom, *PackedDosDay(2021, 1, 1));
  EXPECT_FALSE(q.DateBefore);
}

TEST(LibraryQuery, BadSearchTextsSayWhy) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"", "SQueryEmpty"},
      {"   \"\" ", "SQueryEmpty"},
      {"\"open quote", "SQueryOpenQuote"},
      {"size>lots", "SQueryBadSize"},
      {"size>10X", "SQueryBadSize"},
      {"size<", "SQueryBadSize"},
      {"date<2020-02-30", "SQueryBadDate"},
      {"date<1979-12-31", "SQueryBadDate"},
      {"date>yesterday", "SQueryBadDate"},
      {"ext:", "SQueryNoValue"},
      {"in:", "SQueryNoValue"},
  };
  for (const auto& c : cases) {
    TLibraryQuery q;
    TQueryError e;
    EXPECT_FALSE(ParseLibraryQuery(c.text, q, e)) << c.text;
    EXPECT_EQ(e.Key, c.key) << c.text;
  }
}

TEST_F(LibraryTest, WordsMatchNamesDescriptionsAndPathsNameMatchesFirst) {
  const TLibraryReport r = Update();
  ASSERT_EQ(r.Changes.size(), 2u);
  EXPECT_EQ(index_->EntryCount(), 6 + 5);
  // "invoice": two names first, then the description of notes.txt.
  EXPECT_EQ(Find("invoice"), (std::vector<std::string>{"/home/anna/papers/invoice-2019.pdf",
                                                       "/home/anna/papers/invoice-2021.pdf",
                                                       "/media/music/live/notes.txt"}));
  // "morgen" in a name and its description; case does not matter, nor does "Ö".
  EXPECT_EQ(Find("MORGEN"), std::vector<std::string>{"/media/music/Morgen im Garten.mp3"});
  EXPECT_EQ(Find("ölkan"), std::vector<std::string>{"/home/anna/papers/Ölkanne.txt"});
  // "live" is a folder: its own entry by name first, then what lies in it by path.
  EXPECT_EQ(Find("live"), (std::vector<std::string>{"/media/music/live",
                                                   "/media/music/live/concert.mp3",
                                                   "/media/music/live/notes.txt"}));
  // Every word must match, each anywhere; short words too (without the trigram index).
  EXPECT_EQ(Find("live mp3"), std::vector<std::string>{"/media/music/live/concert.mp3"});
  EXPECT_EQ(Find("02"), (std::vector<std::string>{"/media/music/track02.mp3",
                                                 "/home/anna/papers/invoice-2021.pdf"}));
  EXPECT_TRUE(Find("invoice morgen").empty());
  // Words of descriptions, also several of them and the beginning of one.
  EXPECT_EQ(Find("vom lied"), std::vector<std::string>{"/media/music/Morgen im Garten.mp3"});
  EXPECT_EQ(Find("hal"), std::vector<std::string>{"/media/music/live/notes.txt"});
  // Inside a word of a description and across two of its words.
  EXPECT_EQ(Find("nvoic"), (std::vector<std::string>{"/home/anna/papers/invoice-2019.pdf",
                                                     "/home/anna/papers/invoice-2021.pdf",
                                                     "/media/music/live/notes.txt"}));
  EXPECT_EQ(Find("\"the hall\""), std::vector<std::string>{"/media/music/live/notes.txt"});
  EXPECT_EQ(Find("VOM MOR"), std::vector<std::string>{"/media/music/Morgen im Garten.mp3"});

  // The hit carries its catalogue and the entry's fields.
  TLibraryQuery q;
  TQueryError qe;
  ASSERT_TRUE(ParseLibraryQuery("garten", q, qe));
  std::vector<TLibraryHit> hits;
  bool more = true;
  std::string error;
  ASSERT_TRUE(index_->Search(q, 10, hits, more, error));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FALSE(more);
  EXPECT_EQ(hits[0].Headline, "Music CD 7");
  EXPECT_EQ(hits[0].CatalogueFile, music_);
  EXPECT_EQ(hits[0].Size, 4000000);
  EXPECT_EQ(hits[0].Description, std::vector<std::string>{"Lied vom Morgen"});
  EXPECT_EQ(LibraryDateText(hits[0].Date), "2001-05-04 12:00");
}

TEST_F(LibraryTest, WildcardsExtensionsAndFilters) {
  Update();
  const struct {
    const char* text;
    std::vector<std::string> paths;  // in any order
  } cases[] = {
      {"*.mp3", {"/media/music/Morgen im Garten.mp3", "/media/music/track02.mp3",
                 "/media/music/live/concert.mp3"}},
      {"track??.MP3", {"/media/music/track02.mp3"}},
      {"invoice-*", {"/home/anna/papers/invoice-2019.pdf", "/home/anna/papers/invoice-2021.pdf"}},
      {"inv*-20?1.pdf", {"/home/anna/papers/invoice-2021.pdf"}},
      // "x.*" also takes the name without a dot.
      {"live.*", {"/media/music/live"}},
      {"ext:pdf", {"/home/anna/papers/invoice-2019.pdf", "/home/anna/papers/invoice-2021.pdf"}},
      {"ext:jpg ext:iso", {"/media/music/cover.jpg", "/home/anna/papers/big.iso"}},
      {"size>10M", {"/home/anna/papers/big.iso"}},
      {"size>=9000000 size<10M", {"/media/music/live/concert.mp3"}},
      {"date<2002-01-01 *.mp3", {"/media/music/Morgen im Garten.mp3", "/media/music/track02.mp3"}},
      {"date=2002-02-03", {"/media/music/live/notes.txt"}},
      {"in:papers invoice", {"/home/anna/papers/invoice-2019.pdf", "/home/anna/papers/invoice-2021.pdf"}},
      {"in:\"cd 7\" invoice", {"/media/music/live/notes.txt"}},
      {"in:nowhere invoice", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sorted(Find(c.text)), Sorted(c.paths)) << c.text;
}

TEST_F(LibraryTest, UserTextIsNeverSyntax) {
  Update();
  const std::string letter = "/home/anna/papers/letter \"draft\" NEAR end -x*.txt";
  // Quotes, NEAR, '-' and '*' in the text are characters of the name, not operators of
  // the full-text engine, and SQL in the text is just text.
  const struct {
    const char* text;
    std::vector<std::string> paths;
  } cases[] = {
      {R"("\"draft\"")", {}},  // a backslash is no escape: nothing holds \"draft\"
      {R"(letter"""draft""")", {}},
      {"\"letter \"\"draft\"", {}},
      {"\"NEAR end\"", {letter}},
      {"NEAR", {letter}},
      {"\"-x*\"", {letter}},
      {"-x", {letter}},
      {"\"draft\"\" NEAR\"", {}},
      {"name:invoice", {}},
      {"\"{name}:invoice\"", {}},
      {"'); DROP TABLE entry; --", {}},
      {"invoice OR letter", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.text), c.paths) << c.text;
  // Quotes in the text only group; a name's own quotes are found through a wildcard.
  EXPECT_EQ(Find("letter*NEAR*"), std::vector<std::string>{letter});
  EXPECT_EQ(index_->EntryCount(), 11);
  EXPECT_EQ(Find("invoice").size(), 3u);
}

TEST_F(LibraryTest, OnlyChangedFilesAreReadAgainAndRemovedOnesLeave) {
  TLibraryReport r = Update();
  ASSERT_EQ(r.Changes.size(), 2u);
  r = Update();
  EXPECT_TRUE(r.Changes.empty());
  EXPECT_EQ(r.Unchanged, 2u);

  // Same size and modification time, another headline: the head's hash tells.
  struct stat before;
  ASSERT_EQ(::stat(music_.c_str(), &before), 0);
  std::string text = MusicFdx();
  text.replace(text.find("Music CD 7"), 10, "Music CD 8");
  dir_.Write("lib/music.fdx", text);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, music_.c_str(), times, 0), 0);
  r = Update();
  ASSERT_EQ(r.Changes.size(), 1u);
  EXPECT_EQ(r.Changes[0].Change, TLibraryChange::kUpdated);
  EXPECT_EQ(r.Changes[0].File, music_);
  EXPECT_EQ(r.Unchanged, 1u);
  EXPECT_EQ(Find("in:\"cd 8\" garten").size(), 1u);
  EXPECT_TRUE(Find("in:\"cd 7\" garten").empty());
  EXPECT_EQ(index_->EntryCount(), 11);

  // The papers leave the library: their entries leave the index, the text index too.
  ASSERT_EQ(std::remove(papers_.c_str()), 0);
  r = Update();
  ASSERT_EQ(r.Changes.size(), 1u);
  EXPECT_EQ(r.Changes[0].Change, TLibraryChange::kRemoved);
  EXPECT_EQ(r.Changes[0].Entries, 5);
  EXPECT_EQ(Find("invoice"), std::vector<std::string>{"/media/music/live/notes.txt"});
  EXPECT_EQ(index_->CatalogueCount(), 1);
  EXPECT_EQ(index_->EntryCount(), 6);
}

TEST_F(LibraryTest, DamagedCatalogueIsSkippedAndTheOthersIndexed) {
  Update();
  // The papers break (cut in an entry record) and a file that is no catalogue appears.
  const std::string text = PapersFdx();
  dir_.Write("lib/sub/papers.fdx", text.substr(0, text.size() / 2));
  const std::string junk = dir_.Write("lib/junk.FDX", "hello\r\nworld\r\n");
  const TLibraryReport r = Update();
  ASSERT_EQ(r.Changes.size(), 2u);
  for (const TLibraryChange& c : r.Changes) {
    EXPECT_EQ(c.Change, TLibraryChange::kSkipped) << c.File;
    EXPECT_FALSE(c.Reason.empty()) << c.File;
  }
  EXPECT_EQ(r.Unchanged, 1u);
  // What the broken file held is gone; the music stays searchable.
  EXPECT_EQ(Find("invoice"), std::vector<std::string>{"/media/music/live/notes.txt"});
  EXPECT_EQ(index_->EntryCount(), 6);
}

TEST(LibraryIndex, NoDatabaseIsRefused) {
  TempDir dir;
  const std::string path = dir.Write("library.db", std::string(4096, 'x'));
  std::string error;
  EXPECT_FALSE(TLibraryIndex::Open(path, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(test::ReadFile(path), std::string(4096, 'x'));
}

// A catalogue of n files in one folder, names "bulk-<i>.dat".
std::string BulkFdx(int n) {
  FdxFolder f{"/srv/bulk", 0, {}};
  for (int i = 0; i < n; ++i) f.entries.push_back({"bulk-" + std::to_string(i) + ".dat", i, "", false, 0});
  return FdxText("Bulk", {f});
}

TEST(LibraryIndex, KilledUpdateLeavesTheLastCommittedIndex) {
  TempDir dir;
  const std::string a = dir.Write("lib/a.fdx", MusicFdx());
  const std::string b = dir.Write("lib/b.fdx", BulkFdx(70000));
  const std::string db = dir / "library.db";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string error;
    auto index = TLibraryIndex::Open(db, error);
    TCodePage ansi("CP1252");
    TLibraryReport report;
    // Killed in the middle of the second file, with its first rows written.
    index->Update({a, b}, ansi, report, error,
                  [&](const std::string& file, size_t, size_t, int64_t entries, int64_t) {
                    if (file == b && entries > 0) ::raise(SIGKILL);
                    return true;
                  });
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  std::string error;
  auto index = TLibraryIndex::Open(db, error);
  ASSERT_TRUE(index) << error;
  EXPECT_EQ(index->CatalogueCount(), 1);
  EXPECT_EQ(index->EntryCount(), 6);
  TLibraryQuery q;
  TQueryError qe;
  std::vector<TLibraryHit> hits;
  bool more = false;
  ASSERT_TRUE(ParseLibraryQuery("garten", q, qe));
  ASSERT_TRUE(index->Search(q, 0, hits, more, error)) << error;
  EXPECT_EQ(hits.size(), 1u);
  ASSERT_TRUE(ParseLibraryQuery("bulk", q, qe));
  ASSERT_TRUE(index->Search(q, 0, hits, more, error)) << error;
  EXPECT_TRUE(hits.empty());
  // Nothing of the catalogue under way is left: no gram lists, folders or entries
  // outside the ranges of the catalogues indexed.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  for (const char* check :
       {"SELECT count(*) FROM gram WHERE (key >> 26) NOT IN (SELECT id FROM catalogue)",
        "SELECT count(*) FROM folder WHERE catalogue NOT IN (SELECT id FROM catalogue)",
        "SELECT count(*) FROM entry e WHERE NOT EXISTS (SELECT 1 FROM catalogue c "
        "WHERE e.id BETWEEN c.first_entry AND c.last_entry)"}) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, check, -1, &st, nullptr), SQLITE_OK) << check;
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << check;
    EXPECT_EQ(sqlite3_column_int64(st, 0), 0) << check;
    sqlite3_finalize(st);
  }
  sqlite3_close(raw);

  // The next update finishes the work; a limited search says there is more.
  TCodePage ansi("CP1252");
  TLibraryReport report;
  ASSERT_TRUE(index->Update({a, b}, ansi, report, error)) << error;
  EXPECT_EQ(report.Unchanged, 1u);
  EXPECT_EQ(index->EntryCount(), 70006);
  ASSERT_TRUE(index->Search(q, 25, hits, more, error)) << error;
  EXPECT_EQ(hits.size(), 25u);
  EXPECT_TRUE(more);
  ASSERT_TRUE(ParseLibraryQuery("bulk-69999.dat", q, qe));
  ASSERT_TRUE(index->Search(q, 0, hits, more, error)) << error;
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].Size, 69999);
}

}  // namespace
}  // namespace folidex
