// Our ID3v2 reader against the tag library's MPEG reader it replaces, record field by
// record field: MP3 files made by lame and tagged by id3v2 and eyeD3, the MP3 sets of
// the corpus, and crafted tags.
#include "info/id3v2_tags.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v1genres.h>

#include <filesystem>
#include <sstream>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/error_log.h"
#include "info/media_info.h"
#include "localisation/messages.h"
#include "info/mpeg_info.h"
#include "text/code_page.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::RunProgram;
using test::TempDir;

// Packs the found flag and every field the two readers are compared on into one string, so a
// single EXPECT_EQ checks them all and a failure prints each field; later checks rely on the
// leading "tag" or "none" and on the genre standing last, between the final '|' and ']'.
std::string Describe(const TMPEGData& d, bool found) {
  std::ostringstream s;
  s << (found ? "tag" : "none") << ' ' << d.Duration << "s " << d.Version << " L" << int(d.Layer) << ' '
    << d.SampleRate << "Hz " << d.BitRate << "kbit mode " << int(d.Mode) << ' ' << d.CopyrightFlag
    << d.OriginalFlag << " [" << d.Title << '|' << d.Artist << '|' << d.Album << '|' << d.Year << '|'
    << d.Comment << '|' << int(d.Genre) << ']';
  return s.str();
}

// Both readers on one file, each starting from the record the search has in hand
// when it asks for the ID3v2 tag: the first frame header's fields and "?" tag fields.
struct Reading {
  // ours is our reader given the head buffer, reference is the tag library, and oursWithoutHead is
  // our reader given no head, so it must fetch every byte through the descriptor.
  std::string ours, reference, oursWithoutHead;
  TMPEGData record;  // ours
};

// Reads the head, lets the frame-header pass fill a starting record, then gives the same copy of
// it to all three readers, so fields a reader leaves alone (sample rate, bit rate, mode) must come
// out identical in every Describe string.
Reading ReadBoth(const std::string& path) {
  Reading r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  // The EXPECT has already recorded the failure; the empty Reading returned makes the later title
  // checks fail too, not crash.
  if (fd < 0) return r;
  struct stat st;
  ::fstat(fd, &st);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The head in a buffer of its exact size, so a read past it is caught by the
  // address sanitizer.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kMpegSearchHeadSize)));
  // The head is always the first bytes of the file, up to kMpegSearchHeadSize; a short read fails
  // the test.
  EXPECT_EQ(::pread(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  TCodePage ansi{"CP1252"};
  TMPEGData start;
  // Fills start with the first frame header's stream fields and the "?" tag fields that the ID3v2
  // readers then overwrite.
  ReadMPEGInfoFd(fd, size, head.data(), head.size(), start, ansi);

  // Three separate copies, so one reader's writes cannot leak into another's starting record.
  TMPEGData ref = start, ours = start, bare = start;
  bool refFound = ReadId3v2TagsWithLibrary(path, ref);
  // An empty file gives an empty head; nullptr is passed explicitly then, so the no-head case is
  // the same as the bare call below.
  bool found = ReadId3v2Tags(fd, size, head.empty() ? nullptr : head.data(), head.size(), ours);
  // With no head our reader takes the descriptor-only path; comparing it with the head-buffer
  // result shows both paths agree, including when the tag runs past the head.
  bool bareFound = ReadId3v2Tags(fd, size, nullptr, 0, bare);
  ::close(fd);
  r.ours = Describe(ours, found);
  r.reference = Describe(ref, refFound);
  r.oursWithoutHead = Describe(bare, bareFound);
  r.record = ours;
  return r;
}

// Asks the shell for each tool in turn and stops at the first that is missing.
bool HaveTools(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (RunProgram({"sh", "-c", std::string("command -v ") + t + " >/dev/null"}) != 0) return false;
  return true;
}

// ---------------------------------------------------------------------------------
// Files made by the real tools.

struct Audio {
  const char* name;
  const char* rate;
  const char* channels;
  const char* seconds;
  // Options given to lame after --quiet, ahead of the WAV and MP3 paths.
  std::vector<std::string> lame;
};

// Streams of each kind lame writes: constant, variable and average bit rate, with and without its
// Info frame (-t leaves it out), at 22.05, 44.1 and 48 kHz, mono and stereo, from 0.3 s up to over
// a minute.
const Audio kAudio[] = {
    {"cbr", "44100", "2", "3", {"-b", "128"}},
    {"vbr-long", "44100", "2", "70", {"-V", "2"}},
    {"abr-mono-48k", "48000", "1", "5", {"--abr", "96"}},
    {"noinfo-22k", "22050", "2", "2", {"-t", "-b", "64"}},
    {"noinfo-short-mono", "44100", "1", "0.3", {"-t", "-b", "128"}},
    {"noinfo-long-48k", "48000", "2", "65", {"-t", "--cbr", "-b", "192"}},
    {"vbr-short-22k-mono", "22050", "1", "0.3", {"-V", "5"}},
};

struct Tagging {
  const char* name;
  // Commands run one after the other on the file, "{f}" standing for it and "{pic}"
  // for a picture of about 300 KB.
  std::vector<std::vector<std::string>> commands;
  // Titles are at most 30 characters in the record: the long-title case expects exactly its first
  // 30 characters.
  const char* title;  // what our reader must give (besides agreeing with the library)
  // Expected genre number; 255 where the text names no listed genre, and -1 where the genre is not
  // checked.
  int genre;
};

// The first six entries reach genre 17 by number, by name and by both, and miss it with a custom
// name or an out-of-list number. The eyeD3 entries cover text encodings, comment frames with
// descriptions, missing padding, and a large picture frame ahead of the text frames.
const Tagging kTaggings[] = {
    {"id3v2-numbered-genre",
     {{"id3v2", "-2", "-t", "Plain Title", "-a", "Plain Artist", "-A", "Plain Album", "-y", "1999", "-c",
       "Plain comment", "-g", "17", "{f}"}},
     "Plain Title", 17},
    {"id3v2-genre-number-only", {{"id3v2", "-2", "-t", "Number", "--TCON", "17", "{f}"}}, "Number", 17},
    {"id3v2-genre-name", {{"id3v2", "-2", "-t", "Name", "--TCON", "Rock", "{f}"}}, "Name", 17},
    {"id3v2-genre-number-and-name", {{"id3v2", "-2", "-t", "Both", "--TCON", "(17)Rock", "{f}"}}, "Both", 17},
    {"id3v2-genre-custom", {{"id3v2", "-2", "-t", "Custom", "--TCON", "Chiptune", "{f}"}}, "Custom", 255},
    {"id3v2-genre-beyond-list", {{"id3v2", "-2", "-t", "Beyond", "--TCON", "(150)", "{f}"}}, "Beyond", 255},
    {"id3v2-long-title",
     {{"id3v2", "-2", "-t", "A title that is much longer than thirty characters", "-T", "3/12", "{f}"}},
     "A title that is much longer th", -1},
    {"id3v2-track-only", {{"id3v2", "-2", "-T", "7", "{f}"}}, "?", 255},
    {"eyed3-v23-utf16",
     {{"eyeD3", "--quiet", "--to-v2.3", "--encoding", "utf16", "-t", "Tïtle ∑ UTF-16", "-a", "Ärtist", "-A",
       "Älbum", "-Y", "2001", "-G", "Jazz", "{f}"}},
     "Tïtle ∑ UTF-16", 8},
    {"eyed3-v24-utf8-date",
     {{"eyeD3", "--quiet", "--to-v2.4", "--encoding", "utf8", "-t", "Ŧitle UTF-8 😀", "-a", "Ärtist",
       "--recording-date", "2024-05-01T10:00", "-G", "Rock", "{f}"}},
     "Ŧitle UTF-8 😀", 17},
    {"eyed3-v24-utf16be",
     {{"eyeD3", "--quiet", "--to-v2.4", "--encoding", "utf16-be", "-t", "Big Ënd", "-A", "Ålbum", "{f}"}},
     "Big Ënd", 255},
    {"eyed3-v23-latin1",
     {{"eyeD3", "--quiet", "--to-v2.3", "--encoding", "latin1", "-t", "Café", "-a", "Crème", "{f}"}},
     "Café", 255},
    {"eyed3-comments-described-first",
     {{"eyeD3", "--quiet", "--to-v2.4", "-t", "Comments", "--add-comment", "Described:desc", "--add-comment",
       "Plain one", "{f}"}},
     "Comments", 255},
    {"eyed3-comments-all-described",
     {{"eyeD3", "--quiet", "--to-v2.3", "-t", "Described", "--add-comment", "First:d1", "--add-comment",
       "Second:d2", "{f}"}},
     "Described", 255},
    {"eyed3-picture-first",
     {{"eyeD3", "--quiet", "--to-v2.3", "--add-image", "{pic}:FRONT_COVER", "{f}"},
      {"eyeD3", "--quiet", "--to-v2.3", "-t", "After Picture", "-a", "Artist", "-G", "Blues", "{f}"}},
     "After Picture", 0},
    {"eyed3-v24-picture-first",
     {{"eyeD3", "--quiet", "--to-v2.4", "--add-image", "{pic}:FRONT_COVER", "{f}"},
      {"eyeD3", "--quiet", "--to-v2.4", "-t", "After Picture 2.4", "--add-comment", "c", "{f}"}},
     "After Picture 2.4", 255},
    {"eyed3-no-padding",
     {{"eyeD3", "--quiet", "--to-v2.4", "--max-padding", "0", "-t", "Tight", "-Y", "1987", "{f}"}},
     "Tight", 255},
};

// One untagged MP3 per kAudio entry is made once for the whole suite; each test copies one and
// tags the copy.
class Id3v2ToolFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools({"sox", "lame", "id3v2", "eyeD3", "convert"})) return;
    // dir_ is created only when every tool is present; the tests treat a null dir_ as the signal
    // to skip.
    dir_ = new TempDir;
    // A picture of about 300 KB: noise does not compress.
    std::string pic = *dir_ / "cover.jpg";
    // Random noise keeps the JPEG large at quality 97; this result is not checked here, but the
    // test asserts the picture's size before using it.
    RunProgram({"convert", "-seed", "1", "-size", "360x360", "xc:", "+noise", "Random", "-quality", "97", pic});
    for (const Audio& a : kAudio) {
      std::string wav = *dir_ / (std::string(a.name) + ".wav"), mp3 = *dir_ / (std::string(a.name) + ".mp3");
      // A 300 to 3000 Hz sine sweep of the entry's length, rate and channel count.
      ASSERT_EQ(RunProgram({"sox", "-n", "-r", a.rate, "-c", a.channels, wav, "synth", a.seconds, "sine",
                            "300-3000"}),
                0);
      std::vector<std::string> argv = {"lame", "--quiet"};
      argv.insert(argv.end(), a.lame.begin(), a.lame.end());
      argv.push_back(wav);
      argv.push_back(mp3);
      ASSERT_EQ(RunProgram(argv), 0) << a.name;
      // Only the MP3 is needed from here on.
      fs::remove(wav);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* Id3v2ToolFilesTest::dir_ = nullptr;

// A genre number whose name the tag library spells differently from ours ("R&B"
// and "R & B"): the library's name is no genre to us, ours is.
bool LibrarySpellsGenreOtherwise(int genre) {
  // True only for a listed genre number whose library name, converted to 8-bit text, is not the
  // name GenreName gives.
  return genre >= 0 && genre <= kLastGenre &&
         TagLib::ID3v1::genre(genre).to8Bit(true) != GenreName(genre);
}

TEST_F(Id3v2ToolFilesTest, EveryFieldAgreesWithTheTagLibrary) {
  if (!dir_) GTEST_SKIP() << "sox, lame, id3v2, eyeD3 and ImageMagick are needed";
  const std::string pic = *dir_ / "cover.jpg";
  // 250u << 10 is 256000 bytes, so the picture frame alone is far larger than a small head buffer.
  ASSERT_GT(fs::file_size(pic), 250u << 10);
  // Every tagging on one stream kind in turn, and every stream kind under the plain
  // id3v2 tag and a picture before the text.
  std::vector<std::pair<const Audio*, const Tagging*>> files;
  // Tagging i goes on stream i mod 7: the 17 taggings wrap round the 7 streams twice and end on
  // the third; eyed3-picture-first (index 14), for example, lands on cbr.
  for (size_t i = 0; i < std::size(kTaggings); ++i) files.emplace_back(&kAudio[i % std::size(kAudio)], &kTaggings[i]);
  // 14 more pairs; some repeat pairs from the loop above, which just tags a fresh copy again.
  for (const Audio& a : kAudio)
    for (const char* name : {"id3v2-numbered-genre", "eyed3-picture-first"})
      for (const Tagging& t : kTaggings)
        if (t.name == std::string(name)) files.emplace_back(&a, &t);
  for (auto [audio, tagging] : files) {
    const Audio& a = *audio;
    const Tagging& t = *tagging;
    const std::string file = *dir_ / (std::string(a.name) + "-" + t.name + ".mp3");
    SCOPED_TRACE(file);
    // The copy is overwritten each time, so every pair starts from untagged audio instead of
    // stacking tags from an earlier pair.
    fs::copy_file(*dir_ / (std::string(a.name) + ".mp3"), file, fs::copy_options::overwrite_existing);
    for (const auto& command : t.commands) {
      std::vector<std::string> argv;
      for (const std::string& arg : command)
        argv.push_back(arg == "{f}" ? file : arg == "{pic}:FRONT_COVER" ? pic + ":FRONT_COVER" : arg);
      std::string out, err;
      ASSERT_EQ(RunProgram(argv, &out, &err), 0) << err;
    }
    const std::string bytes = test::ReadFile(file);
    ASSERT_EQ(bytes.compare(0, 3, "ID3"), 0);
    // The last 128 bytes must not begin with "TAG": with an ID3v1 tag present the search would
    // take that one instead.
    ASSERT_NE(bytes.compare(bytes.size() - 128, 3, "TAG"), 0) << "an ID3v1 tag would win";
    if (std::string(t.name).find("picture-first") != std::string::npos) {
      // The picture must lie before the text for the case to test the skip.
      ASSERT_LT(bytes.find("APIC"), bytes.find("TIT2"));
    }
    Reading r = ReadBoth(file);
    EXPECT_EQ(r.ours, r.reference);
    EXPECT_EQ(r.ours, r.oursWithoutHead);
    EXPECT_EQ(r.record.Title, t.title);
    // A genre of -1 means the expectation leaves the genre unchecked.
    if (t.genre >= 0) EXPECT_EQ(int(r.record.Genre), t.genre);
    // A positive rate shows the frame-header fields survived the tag read.
    EXPECT_GT(r.record.SampleRate, 0);
  }
}

TEST_F(Id3v2ToolFilesTest, GenreNumbersTheLibraryMisspellsKeepTheirGenre) {
  if (!dir_) GTEST_SKIP() << "sox, lame, id3v2, eyeD3 and ImageMagick are needed";
  // "(14)" is R & B to us; the library turns it into "R&B", no genre name of ours, and
  // its path gave no genre. Every other field agrees.
  ASSERT_TRUE(LibrarySpellsGenreOtherwise(14));
  const std::string file = *dir_ / "genre14.mp3";
  fs::copy_file(*dir_ / "cbr.mp3", file, fs::copy_options::overwrite_existing);
  ASSERT_EQ(RunProgram({"id3v2", "-2", "-t", "Soul", "-g", "14", file}), 0);
  Reading r = ReadBoth(file);
  EXPECT_EQ(r.record.Genre, 14);
  // Everything up to the last '|' matches, so every field but the genre agrees with the library.
  EXPECT_EQ(r.ours.substr(0, r.ours.rfind('|')), r.reference.substr(0, r.reference.rfind('|')));
  // The library's spelling maps to no genre, so its record keeps 255.
  EXPECT_NE(r.reference.find("|255]"), std::string::npos);
}

// ---------------------------------------------------------------------------------
// The corpus.

TEST(Id3v2CorpusTest, CorpusMp3FilesWithAnId3v2TagAgreeWithTheTagLibrary) {
  const std::string corpus = test::CorpusDir();
  // An empty path means the corpus is not installed.
  if (corpus.empty()) GTEST_SKIP() << "the shared corpus is absent";
  int compared = 0;
  for (const char* set : {"mp3", "id3v1"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(corpus) / set)) {
      if (!e.is_regular_file()) continue;
      const std::string path = e.path().string();
      // Only files that begin with an ID3v2 header are compared; the rest have no such tag at the
      // start.
      if (test::ReadFile(path).compare(0, 3, "ID3") != 0) continue;
      SCOPED_TRACE(path);
      Reading r = ReadBoth(path);
      EXPECT_EQ(r.ours, r.oursWithoutHead);
      EXPECT_EQ(r.ours, r.reference);
      ++compared;
    }
  }
  // The count keeps a missing or renamed set from letting the test pass with nothing compared.
  EXPECT_GT(compared, 30);
}

// ---------------------------------------------------------------------------------
// Crafted tags, each before real MPEG audio.

std::string BigEndian32(uint32_t v) {
  // Most significant byte first: 201 gives 00 00 00 C9.
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string SynchSafe32(uint32_t v) {
  // Seven bits per byte with the top bit clear, so at most 0x0FFFFFFF: 300 gives 00 00 02 2C.
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
// Version 2.2 frames have a 3-character id and a 24-bit size and no flags; 2.3 sizes are plain
// 32-bit and 2.4 sizes synchsafe, and both are followed by a zero status byte and the format flags
// given.
std::string Frame(int major, const std::string& id, const std::string& body, uint8_t flags2 = 0) {
  if (major == 2) {
    uint32_t n = static_cast<uint32_t>(body.size());
    return id + std::string{char(n >> 16), char(n >> 8), char(n)} + body;
  }
  std::string size = major == 3 ? BigEndian32(static_cast<uint32_t>(body.size()))
                                : SynchSafe32(static_cast<uint32_t>(body.size()));
  return id + size + std::string{0, char(flags2)} + body;
}
// The size in the header counts the frames and padding but not the 10-byte header; the flags byte
// sets tag-wide unsynchronisation (0x80), an extended header (0x40) or a footer (0x10).
std::string Tag(int major, uint8_t flags, const std::string& frames, size_t padding = 0) {
  return std::string("ID3") + char(major) + '\0' + char(flags) +
         SynchSafe32(static_cast<uint32_t>(frames.size() + padding)) + frames + std::string(padding, '\0');
}
// Text encoding byte 0 (ISO-8859-1) before the text.
std::string Latin1(const std::string& s) { return std::string(1, '\0') + s; }
// An MPEG-1 layer III frame (128 kbit/s, 44.1 kHz) holding a Xing header with the
// given counts of frames and bytes.
std::string XingFrame(uint32_t frames, uint32_t bytes) {
  // FF FB 90 64 is MPEG-1 layer III at 128 kbit/s and 44.1 kHz without padding, so the frame is
  // 144 * 128000 / 44100 = 417 bytes: 4 header bytes and 413 more.
  std::string f = "\xFF\xFB\x90\x64"s + std::string(413, '\0');
  // The Xing header sits after the 4-byte header and 32 bytes of stereo side information; flags 3
  // mark the frame count and the byte count as present, and id, flags and counts fill the 16 bytes
  // replaced.
  f.replace(36, 16, "Xing\0\0\0\x03"s + BigEndian32(frames) + BigEndian32(bytes));
  return f;
}

// A 0 byte after every 0xFF, as a tag unsynchronised as a whole is written.
std::string Unsynchronised(const std::string& frames) {
  std::string out;
  for (char c : frames) {
    out += c;
    if (c == '\xFF') out += '\0';
  }
  return out;
}

// Each test gets a 1-second 440 Hz stereo MP3 at 128 kbit/s without an Info frame, to put after
// the crafted bytes so the frame header search finds real audio.
class Id3v2CraftedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body.
    if (!HaveTools({"sox", "lame"})) GTEST_SKIP() << "sox and lame are needed";
    std::string wav = tmp / "a.wav", mp3 = tmp / "a.mp3";
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "1", "sine", "440"}), 0);
    ASSERT_EQ(RunProgram({"lame", "--quiet", "-t", "-b", "128", wav, mp3}), 0);
    audio = test::ReadFile(mp3);
  }
  std::string Write(const std::string& name, const std::string& bytes) { return tmp.Write(name, bytes); }
  TempDir tmp;
  std::string audio;
};

TEST_F(Id3v2CraftedTest, TagsWithinTheRulesAgreeWithTheTagLibrary) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* title;
  };
  // In "v2.4 frame unsynchronisation and length" the flags 0x03 set unsynchronisation and a data
  // length: the 8 stored bytes shrink to 7 once the 0 after 0xFF is dropped, matching the length
  // field. In "v2.4 plain frame sizes" the size is written as a plain 201 (byte C9 has its top bit
  // set), which a synchsafe read would take wrongly.
  const std::vector<Case> cases = {
      {"v2.2", Tag(2, 0, Frame(2, "TT2", Latin1("Two Two")) + Frame(2, "TCO", Latin1("(8)")) +
                             Frame(2, "TYE", Latin1("1977")) + Frame(2, "COM", Latin1("eng\0note"s))),
       "Two Two"},
      {"v2.3 utf-16 little endian", Tag(3, 0, Frame(3, "TIT2", "\1\xFF\xFE" "T\0i\0\x1D\x20t\0l\0e\0"s), 64),
       "Ti\u201Dtle"},
      {"v2.4 several values", Tag(4, 0, Frame(4, "TIT2", "\3One\0Two\0\0"s) + Frame(4, "TCON", "\0" "17\0Rock"s) +
                                           Frame(4, "TPE1", "\1\xFF\xFE" "A\0\0\0B\0"s)),
       "One Two"},
      {"v2.4 genres that differ", Tag(4, 0, Frame(4, "TIT2", Latin1("G")) + Frame(4, "TCON", "\0Rock\0Pop"s)), "G"},
      {"v2.4 year with blanks and sign", Tag(4, 0, Frame(4, "TDRC", Latin1(" -5x"))), "?"},
      {"v2.3 tag-wide unsynchronisation",
       Tag(3, 0x80, Unsynchronised(Frame(3, "TIT2", Latin1("Sync\xFF" "ed")) + Frame(3, "TALB", Latin1("Al\xFF")))),
       "Sync\u00FF" "ed"},
      {"v2.4 frame unsynchronisation and length",
       Tag(4, 0, Frame(4, "TIT2", "\0\0\0\x07"s + Latin1("Un\xFF\0syn"s), 0x03)), "Un\u00FFsyn"},
      {"v2.3 encrypted title shadows the next",
       Tag(3, 0, Frame(3, "TIT2", Latin1("Secret"), 0x40) + Frame(3, "TIT2", Latin1("Open")) + Frame(3, "TPE1", Latin1("A"))),
       "?"},
      {"v2.3 comment without terminator",
       Tag(3, 0, Frame(3, "COMM", Latin1("engno terminator")) + Frame(3, "COMM", Latin1("engd\0text"s))), "?"},
      {"v2.3 utf-16 without mark", Tag(3, 0, Frame(3, "TIT2", "\1T\0i\0"s) + Frame(3, "TPE1", Latin1("A"))), "?"},
      {"v2.4 bad utf-8", Tag(4, 0, Frame(4, "TIT2", "\3" "Bad \xC3("s) + Frame(4, "TPE1", Latin1("A"))), "?"},
      {"v2.3 lone surrogate",
       Tag(3, 0, Frame(3, "TIT2", "\1\xFF\xFE" "A\0\0\xD8" "B\0"s) + Frame(3, "TPE1", Latin1("A"))), "?"},
      {"v2.3 frames of version 2.2", Tag(3, 0, "TT2\0"s + BigEndian32(4) + "\0\0"s + Latin1("Old")), "Old"},
      {"v2.4 plain frame sizes",
       Tag(4, 0, "TIT2" + BigEndian32(201) + "\0\0"s + Latin1(std::string(200, 'x')) + Frame(4, "TPE1", Latin1("After"))),
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"tag copied twice", Tag(3, 0, Frame(3, "TIT2", Latin1("First"))) + Tag(3, 0, Frame(3, "TIT2", Latin1("Second"))),
       "First"},
      {"control characters", Tag(3, 0, Frame(3, "TIT2", Latin1("\t A\x01" "B \n"))), "A B"},
      // An unknown encoding reads as big-endian UTF-16 whose strings end at a single NUL
      // byte looked for at even steps: "\0A\0B" ends at once, then "A\0B\0" is one string.
      {"encoding 5", Tag(3, 0, Frame(3, "TIT2", "\5\0A\0B\0\0\0C"s) + Frame(3, "COMM", "\5eng\0d\0\0x"s)),
       "\u4100\u4200"},
      {"a NUL inside a string ends it", Tag(3, 0, Frame(3, "COMM", Latin1("eng\0one\0two"s)) + Frame(3, "TIT2", "\1\xFF\xFEX\0\0\0"s)), "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The crafted tag goes straight before the audio, so the frame search meets real MPEG frames
    // right after it.
    Reading r = ReadBoth(Write("crafted.mp3", c.bytes + audio));
    EXPECT_EQ(r.ours, r.reference);
    EXPECT_EQ(r.ours, r.oursWithoutHead);
    EXPECT_EQ(r.record.Title, c.title);
  }
}

TEST_F(Id3v2CraftedTest, BrokenTagsReadCleanly) {
  const std::string title = Frame(3, "TIT2", Latin1("Kept"));
  struct Case {
    const char* name;
    std::string bytes;
    bool found;
    const char* title;
  };
  // In "tag size past the end of the file", 7F 7F 7F 7F is the largest synchsafe size, 0x0FFFFFFF
  // bytes, far beyond the file. A frame of size 0 ends the frame walk, so the title after it is
  // never reached. 0x80 bytes are not synchsafe, and the header is rejected.
  const std::vector<Case> cases = {
      {"tag size past the end of the file", "ID3\3\0\0\x7F\x7F\x7F\x7F"s + title, true, "Kept"},
      {"frame size past the tag", Tag(3, 0, title + "TALB" + BigEndian32(5000) + "\0\0x"s), true, "Kept"},
      {"frame size 0xFFFFFFFF", Tag(3, 0, title + "TALB" + BigEndian32(0xFFFFFFFF) + "\0\0xyz"s), true, "Kept"},
      {"frame size 0", Tag(3, 0, "TALB" + BigEndian32(0) + "\0\0"s + title), false, "?"},
      {"truncated utf-16", Tag(3, 0, title + Frame(3, "TPE1", "\1\xFF"s)), true, "Kept"},
      {"odd-length utf-16", Tag(3, 0, Frame(3, "TIT2", "\1\xFF\xFE" "O\0d\0d"s)), true, "Od"},
      {"unsynchronisation at the last byte", Tag(3, 0x80, title + Frame(3, "TPE1", Latin1("\xFF"))), true, "Kept"},
      {"synchsafe size with high bits set", "ID3\3\0\0\x80\x80\x80\x8F"s + title, false, "?"},
      {"version 2.1: frames of no known kind", Tag(1, 0, Frame(2, "TT2", Latin1("One"))), true, "?"},
      {"header only", "ID3\4\0\0\0\0\0\0"s, false, "?"},
      {"header cut short", "ID3\4\0"s, false, "?"},
      {"frame header cut by the end of the file", "ID3\3\0\0\0\0\1\0TIT2\0\0"s, false, "?"},
      {"extended header larger than the tag", Tag(4, 0x40, SynchSafe32(0x0FFFFFFF) + title), false, "?"},
      {"data length beyond the tag", Tag(4, 0, Frame(4, "TIT2", "\x7F\x7F\x7F\x7F" + Latin1("Len"), 0x01)), true, "Len"},
      // A play time of more than 24 days in milliseconds does not fit: none is given.
      {"Xing header counting 0xFFFFFFFF frames", Tag(3, 0, title) + XingFrame(0xFFFFFFFF, 1u << 30), true, "Kept"},
      {"Xing header counting one frame of 4 GB", Tag(3, 0, title) + XingFrame(1, 0xFFFFFFFF), true, "Kept"},
  };
  for (const Case& c : cases) {
    // Each broken tag is read both at the end of the file and with audio after it, so running off
    // the end and running into audio are both covered.
    for (bool withAudio : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (withAudio ? " with audio" : ""));
      const std::string path = Write("broken.mp3", c.bytes + (withAudio ? audio : ""));
      Reading r = ReadBoth(path);
      EXPECT_EQ(r.ours, r.oursWithoutHead);
      // The found flag is taken from Describe's "tag" or "none" prefix.
      EXPECT_EQ(r.ours.compare(0, 3, "tag") == 0, c.found) << r.ours;
      EXPECT_EQ(r.record.Title, c.title);
      EXPECT_EQ(r.ours, r.reference);
    }
  }
  // Not an MP3 at all.
  for (const std::string& bytes : {""s, "ID"s, std::string(5000, '\xFF'), "<html>no music</html>"s}) {
    const std::string path = Write("none.mp3", bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    TMPEGData d;
    std::vector<uint8_t> head(bytes.begin(), bytes.end());
    EXPECT_FALSE(ReadId3v2Tags(fd, bytes.size(), head.empty() ? nullptr : head.data(), head.size(), d));
    EXPECT_EQ(d.Title, "");
    ::close(fd);
  }
}

TEST_F(Id3v2CraftedTest, FramesTheLibraryLosesAreKept) {
  // A version 2.3 extended header's size does not count its own four bytes; the
  // library reads it as a 2.4 one, lands inside it and finds no frames.
  const std::string extended = BigEndian32(6) + std::string(6, '\0');
  // The extended header is 10 bytes in all: the size field's value 6 plus the four bytes of the
  // field itself.
  Reading r = ReadBoth(Write("ext.mp3", Tag(3, 0x40, extended + Frame(3, "TIT2", Latin1("Extended"))) + audio));
  EXPECT_EQ(r.record.Title, "Extended");
  // The library's record reports no tag.
  EXPECT_EQ(r.reference.compare(0, 4, "none"), 0) << r.reference;

  // A footer follows the tag's size; the library takes it off the frames once more
  // and drops a last frame of ten bytes or less.
  std::string frames = Frame(4, "TIT2", Latin1("Footer")) + Frame(4, "TDRC", Latin1("2024"));
  std::string tag = Tag(4, 0x10, frames);
  // The footer is the header again with the id "3DI"; the tag's size does not include it.
  std::string footer = tag.substr(0, 10);
  footer.replace(0, 3, "3DI");
  r = ReadBoth(Write("footer.mp3", tag + footer + audio));
  EXPECT_EQ(r.record.Title, "Footer");
  EXPECT_EQ(r.record.Year, "2024");
  // The library's record keeps "?" for a field, here the year from the last frame it dropped.
  EXPECT_NE(r.reference.find("|?|"), std::string::npos) << r.reference;
}

TEST_F(Id3v2CraftedTest, CompressedFramesAreLeftUnread) {
  // The library inflates a compressed frame; we skip it as we skip an encrypted one
  // (and, as the library does with those, let it stand for its kind). Writers do not
  // compress text frames in practice.
  const std::string text = Latin1("Packed");
  // Adler-32 of the text, both sums modulo 65521, for the zlib stream's trailer.
  uint32_t a = 1, b = 0;
  for (unsigned char c : text) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint16_t n = static_cast<uint16_t>(text.size());
  // A zlib header, then one final stored block whose length and its complement are little-endian,
  // the text uncompressed, and the big-endian checksum.
  std::string zlib = "\x78\x01\x01"s + char(n & 0xFF) + char(n >> 8) + char(~n & 0xFF) + char((~n >> 8) & 0xFF) +
                     text + BigEndian32((b << 16) | a);
  // The four-byte data length in front of the zlib stream; the text's 7 bytes fit in one byte, so
  // it is valid synchsafe.
  std::string frame = "\0\0\0"s + char(text.size()) + zlib;
  // Frame flags 0x09 set compression and the data length indicator.
  Reading r = ReadBoth(Write("packed.mp3", Tag(4, 0, Frame(4, "TIT2", frame, 0x09) + Frame(4, "TPE1", Latin1("A"))) + audio));
  EXPECT_EQ(r.record.Title, "?");
  EXPECT_EQ(r.record.Artist, "A");
  EXPECT_NE(r.reference.find("[Packed|A|"), std::string::npos) << r.reference;
}

TEST_F(Id3v2CraftedTest, TheSearchReadsTheTagOnlyWithoutAnId3v1TagAndWhenTheSettingAllows) {
  const std::string v2 = Tag(3, 0, Frame(3, "TIT2", Latin1("From v2")) + Frame(3, "TPE1", Latin1("Artist")));
  // ID3v1 layout: "TAG", the title from offset 3, and genre 0x11 (17) in the last of the 128
  // bytes.
  std::string v1(128, '\0');
  v1.replace(0, 3, "TAG");
  v1.replace(3, 7, "From v1");
  v1[127] = '\x11';
  const std::string onlyV2 = Write("only-v2.mp3", v2 + audio), both = Write("both.mp3", v2 + audio + v1);
  int dirFd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  OptionSet options;
  MessageTable messages;
  RecordingErrorLog log;
  for (bool setting : {true, false}) {
    GeneralSettings general;
    general.ReadModernTags = setting;
    // The readers take the settings when they are built, so a new set is built for each value of
    // ReadModernTags.
    TMediaReaders readers(options, general, messages, log, tmp.Mkdir("temp"));
    struct Expect {
      std::string path, title;
      bool found;
    };
    // With an ID3v1 tag present its title always wins, whatever the setting; the ID3v2-only file
    // gives a tag only when the setting is on, and "?" otherwise.
    for (const Expect& e : {Expect{onlyV2, setting ? "From v2" : "?", setting}, Expect{both, "From v1", true}}) {
      SCOPED_TRACE(e.path + (setting ? " with the setting on" : " with it off"));
      TEObj byPath, byDir;
      byPath.SetPath(e.path);
      byDir.SetPath(e.path);
      EXPECT_EQ(readers.ReadMP3(byPath), e.found);
      // The second call reads the same file through the TInfoFile form with the open directory
      // descriptor; the record must match the by-path one field for field.
      EXPECT_EQ(readers.ReadMP3(byDir, TInfoFile{e.path, dirFd}), e.found);
      EXPECT_EQ(byPath.MPEGInfo->Title, e.title);
      EXPECT_EQ(Describe(*byDir.MPEGInfo, true), Describe(*byPath.MPEGInfo, true));
      // The stream fields come from the first frame header either way.
      EXPECT_EQ(byDir.MPEGInfo->SampleRate, 44100);
    }
  }
  ::close(dirFd);
  // None of these reads may log an error.
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace folidex
