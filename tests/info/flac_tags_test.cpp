// Our FLAC reader against the tag library's: files made by the real flac and metaflac
// tools give the same record and the same answer through every caller, and crafted or
// cut files give a clean "no tag" with the record untouched.
#include "info/flac_tags.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/error_log.h"
#include "info/media_info.h"
#include "info/mpeg_info.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A record whose every field shows whether a reader touched it.
TMPEGData Untouched() {
  TMPEGData d;
  d.Duration = 7;
  d.SampleRate = 1;
  d.BitRate = 2;
  d.Mode = 1;
  d.Title = d.Artist = d.Album = d.Year = d.Comment = "untouched";
  d.Genre = 42;
  return d;
}

// Flattens the answer and every record field into one string, so a single EXPECT_EQ compares a
// whole reading. Mode, Genre and Layer go through int so they print as numbers. Text fields sit
// between '|' signs, which later checks search for, such as "[Early|?|".
std::string Describe(bool tag, const TMPEGData& d) {
  std::ostringstream s;
  s << (tag ? "tag " : "no tag ") << d.Duration << "s " << d.BitRate << "kbit/s " << d.SampleRate
    << "Hz mode " << int(d.Mode) << " [" << d.Title << '|' << d.Artist << '|' << d.Album << '|'
    << d.Year << '|' << d.Comment << '|' << int(d.Genre) << "] " << d.Version << int(d.Layer)
    << d.CopyrightFlag << d.OriginalFlag;
  return s.str();
}

// Owns a read-only descriptor and closes it when it goes out of scope. fd stays negative when open
// fails; the destructor then skips close, so callers check fd themselves.
struct Fd {
  explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// The tag library's reading of the file: the reference.
std::string Reference(const std::string& path) {
  Fd f(path);
  // EXPECT rather than ASSERT, so a failed open still gives a line, and that line then differs
  // from ours.
  EXPECT_GE(f.fd, 0) << path;
  TMPEGData d = Untouched();
  bool tag = ReadFlacTagsWithTagLib(f.fd, d);
  return Describe(tag, d);
}

// Our reader over bytes held whole in a buffer of exactly their size, so that a read
// past the end is a read past the buffer (which the sanitizer build catches).
std::string FromMemory(const std::string& bytes, bool* id3 = nullptr) {
  // The vector is sized exactly to the bytes. The descriptor is -1, and the buffer length is
  // passed both as file size and as head length, so the whole file is in the head and nothing can
  // be read from disk.
  std::vector<uint8_t> buf(bytes.begin(), bytes.end());
  TMPEGData d = Untouched();
  bool tag = ReadFlacTags(-1, buf.size(), buf.data(), buf.size(), d, id3);
  return Describe(tag, d);
}

// Our reader over the file with only its first headLen bytes at hand: the rest is read.
std::string FromFile(const std::string& path, size_t headLen) {
  Fd f(path);
  struct stat st;
  EXPECT_EQ(::fstat(f.fd, &st), 0);
  // The head is the first headLen bytes, or the whole file when the file is shorter. For example,
  // a 40-byte file with headLen 64 gives a 40-byte head.
  std::vector<uint8_t> head(std::min<size_t>(headLen, static_cast<size_t>(st.st_size)));
  EXPECT_EQ(::pread(f.fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  TMPEGData d = Untouched();
  // The real descriptor and the full file size go with the head, so anything past the head must be
  // read from the file.
  bool tag = ReadFlacTags(f.fd, static_cast<uint64_t>(st.st_size), head.data(), head.size(), d);
  return Describe(tag, d);
}

class FlacTagsTest : public ::testing::Test {
 protected:
  // readers is built from tmp, which is declared first among the members, so tmp exists when this
  // initializer runs. The temp folder itself is made only afterwards, in the body.
  FlacTagsTest() : readers(options, general, messages, log, tmp / "temp") {
    fs::create_directories(tmp / "temp");
  }

  // A zero exit status from each tool's --version run counts as the tool being present.
  static bool HaveTools() {
    return test::RunProgram({"sox", "--version"}) == 0 && test::RunProgram({"flac", "--version"}) == 0 &&
           test::RunProgram({"metaflac", "--version"}) == 0;
  }

  // What every caller of the program gives for the file, one line each.
  std::vector<std::string> ThroughEveryCaller(const std::string& path) {
    std::vector<std::string> out;
    fs::path p(path);
    // This descriptor goes with the path to the second ReadMP3 call and is closed once both
    // ReadMP3 calls are done.
    int dirFd = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    TEObj byPath, byDir;
    byPath.SetPath(path);
    byDir.SetPath(path);
    // Each caller starts from its own Untouched record, as the reference does, so a line that
    // matches the reference also matches in every field the reader left alone.
    byPath.MPEGInfo = std::make_unique<TMPEGData>(Untouched());
    byDir.MPEGInfo = std::make_unique<TMPEGData>(Untouched());
    bool tag = readers.ReadMP3(byPath);
    // Each line carries the caller's name before ": ". ExpectCallersSameAsReference strips that
    // prefix before comparing.
    out.push_back("ReadMP3(entry): " + Describe(tag, *byPath.MPEGInfo));
    tag = readers.ReadMP3(byDir, TInfoFile{path, dirFd});
    out.push_back("ReadMP3(entry, dir): " + Describe(tag, *byDir.MPEGInfo));
    ::close(dirFd);
    TMPEGData d = Untouched();
    tag = ReadModernTags(path, d, false);
    out.push_back("ReadModernTags(path): " + Describe(tag, d));
    Fd f(path);
    d = Untouched();
    tag = ReadModernTags(f.fd, path, d, false);
    out.push_back("ReadModernTags(fd): " + Describe(tag, d));
    return out;
  }

  // Checks every caller against the reference; returns the reference.
  std::string ExpectCallersSameAsReference(const std::string& path) {
    const std::string ref = Reference(path);
    // The text up to the first ": " is the caller's name, so each remainder must equal the
    // reference exactly.
    for (const std::string& line : ThroughEveryCaller(path))
      EXPECT_EQ(line.substr(line.find(": ") + 2), ref) << path << ' ' << line;
    return ref;
  }

  // The same, and our reader with the file whole in memory and with a short head.
  std::string ExpectSameAsReference(const std::string& path) {
    const std::string ref = ExpectCallersSameAsReference(path);
    EXPECT_EQ(FromMemory(test::ReadFile(path)), ref) << path;
    // The marker, a block header and the 34-byte stream info take 42 bytes. A 64-byte head
    // therefore leaves at most 22 bytes of what follows, and later blocks must come from the file.
    EXPECT_EQ(FromFile(path, 64), ref) << path << " (head of 64 bytes)";
    EXPECT_EQ(FromFile(path, kMpegSearchHeadSize), ref) << path;
    return ref;
  }

  TempDir tmp;
  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  TMediaReaders readers;
};

// One generated file. sox makes the given rate, channels, bits and seconds of the signal, flac
// encodes it with the encoder options, then each metaflac run edits it in turn. The fields from
// tag onward are what the plain scan must give.
struct MadeFlac {
  const char* name;
  int rate, channels, bits;
  const char* seconds;
  const char* signal;                    // sox synth type
  std::vector<std::string> encoder;      // flac options: -T tags, padding, seek points
  std::vector<std::vector<std::string>> metaflac;  // metaflac runs ("PIC": the picture)
  // What the record must hold (besides matching the reference): "" skips a field.
  bool tag;
  // Text fields are compared as written unless empty, so "?" is checked literally: it is what the
  // record must hold when the file gives no such field.
  const char* title;
  const char* year;
  const char* comment;
  int genre;       // -1 skips
  int duration;    // -1 skips
  uint8_t mode;
};

// 200 one-byte characters, and below them 200 two-byte characters making 400 bytes. This tests the
// same character count with byte lengths that differ.
const std::string k200(200, 'x');
const std::string k200Utf8 = [] {
  std::string s;
  for (int i = 0; i < 200; ++i) s += "\xC3\xA9";  // é
  return s;
}();

TEST_F(FlacTagsTest, MadeFilesReadAsTheTagLibraryReadsThem) {
  // Skips rather than fails when a tool is missing. convert is not among the tools checked here;
  // it is asserted on below.
  if (!HaveTools()) GTEST_SKIP() << "sox, flac and metaflac are needed";
  const std::string pic = tmp / "pic.png";
  // About 300 KB of noise: a picture block far longer than the head.
  ASSERT_EQ(test::RunProgram({"convert", "-size", "230x230", "xc:", "+noise", "Random", pic}), 0);
  ASSERT_GT(fs::file_size(pic), 250000u);

  // Cases cover these rules: titles joined with spaces whatever the key's case; DESCRIPTION
  // winning over COMMENT; a year taken after leading blanks of DATE, but not from YEAR beside a
  // DATE without digits; genre by name, bracket or number; two genres giving 255; a lone empty
  // value giving no tag; and layouts with big padding, dense seek tables, and pictures on either
  // side of the comment.
  const std::vector<MadeFlac> cases = {
      {"none", 8000, 1, 16, "0.3", "sine", {}, {}, false, "?", "?", "?", 255, 0, 3},
      {"one-field", 44100, 2, 16, "1", "sine", {"-T", "TITLE=Only Title"}, {}, true, "Only Title", "?", "?", 255, 1, 0},
      {"every-field", 48000, 2, 24, "2.5", "whitenoise",
       {"-T", "TITLE=Song", "-T", "ARTIST=Band", "-T", "ALBUM=Record", "-T", "DATE=2024-05-01", "-T",
        "COMMENT=Fine", "-T", "GENRE=Jazz", "-T", "TRACKNUMBER=3"},
       {}, true, "Song", "2024", "Fine", 8, 2, 0},
      {"repeated-title", 22050, 1, 16, "1.5", "sine", {"-T", "TITLE=One", "-T", "TITLE=Two", "-T", "title=Three"},
       {}, true, "One Two Three", "?", "?", 255, 1, 3},
      {"utf8", 32000, 2, 16, "0.5", "sine",
       {"-T", "TITLE=Ünïcödé \xE2\x80\x94 \xF0\x9F\x8E\xB5", "-T", "ARTIST=\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
       {}, true, "Ünïcödé \xE2\x80\x94 \xF0\x9F\x8E\xB5", "?", "?", 255, 0, 0},
      {"200-characters", 44100, 1, 16, "0.7", "sine",
       {"-T", "TITLE=" + k200, "-T", "ALBUM=" + k200Utf8, "-T", "COMMENT=" + k200}, {}, true,
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "?", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 255, 0, 3},
      {"date-blank-year", 44100, 2, 16, "1", "sine", {"-T", "DATE=  1999"}, {}, true, "?", "1999", "?", 255, 1, 0},
      {"year-field", 44100, 2, 16, "1", "sine", {"-T", "YEAR=1987", "-T", "DATE=May"}, {}, true, "?", "?", "?", 255, 1, 0},
      {"genre-name", 44100, 2, 16, "1", "sine", {"-T", "GENRE=Rock"}, {}, true, "?", "?", "?", 17, 1, 0},
      {"genre-bracket", 44100, 2, 16, "1", "sine", {"-T", "GENRE=(17)"}, {}, true, "?", "?", "?", 17, 1, 0},
      {"genre-number", 44100, 2, 16, "1", "sine", {"-T", "GENRE=17"}, {}, true, "?", "?", "?", 17, 1, 0},
      {"genre-two", 44100, 2, 16, "1", "sine", {"-T", "GENRE=Rock", "-T", "GENRE=Pop"}, {}, true, "?", "?", "?", 255, 1, 0},
      {"description-wins", 44100, 2, 16, "1", "sine",
       {"-T", "COMMENT=From comment", "-T", "DESCRIPTION=From description"}, {}, true, "?", "?", "From description", 255, 1, 0},
      {"comment-only", 44100, 2, 16, "1", "sine", {"-T", "comment=Lower comment"}, {}, true, "?", "?", "Lower comment", 255, 1, 0},
      {"lower-case-names", 96000, 2, 24, "1", "sine",
       {"-T", "title=Low", "-T", "artist=Case", "-T", "album=Names", "-T", "date=2001", "-T", "genre=blues"},
       {}, true, "Low", "2001", "?", 0, 1, 0},
      {"other-field-only", 44100, 2, 16, "1", "sine", {"-T", "ENCODER=someone"}, {}, true, "?", "?", "?", 255, 1, 0},
      {"empty-value", 44100, 2, 16, "1", "sine", {"-T", "TITLE="}, {}, false, "?", "?", "?", 255, 1, 0},
      {"blank-title", 44100, 2, 16, "1", "sine", {"-T", "TITLE=   ", "-T", "ARTIST=\tTabbed\t"}, {}, true, "?", "", "", -1, -1, 0},
      {"big-padding", 44100, 2, 16, "1", "sine", {"--padding=70000", "-T", "TITLE=Padded"}, {}, true, "Padded", "", "", -1, 1, 0},
      {"no-padding-no-seektable", 44100, 2, 16, "1", "sine", {"--no-padding", "--no-seektable", "-T", "TITLE=Bare"},
       {}, true, "Bare", "", "", -1, 1, 0},
      {"dense-seektable", 16000, 1, 16, "30", "sine", {"-S", "100x", "-T", "TITLE=Seek"}, {}, true, "Seek", "", "", -1, 30, 3},
      {"over-a-minute", 8000, 1, 16, "65.4", "sine", {"-T", "TITLE=Long"}, {}, true, "Long", "", "", -1, 65, 3},
      {"odd-rate", 11025, 2, 16, "0.999", "whitenoise", {"-T", "TITLE=Odd"}, {}, true, "Odd", "", "", -1, 0, 0},
      {"high-rate-24", 192000, 2, 24, "0.4", "whitenoise", {"-T", "ARTIST=Hi"}, {}, true, "?", "", "", -1, 0, 0},
      {"six-channels", 48000, 6, 16, "0.5", "sine", {"-T", "TITLE=Surround"}, {}, true, "Surround", "", "", -1, 0, 0},
      {"picture-before-comment", 44100, 2, 16, "1", "sine", {"--padding=100"},
       {{"--remove", "--block-type=VORBIS_COMMENT"}, {"--import-picture-from=3|image/png|||PIC"},
        {"--set-tag=TITLE=After Picture", "--set-tag=DATE=1975"}},
       true, "After Picture", "1975", "?", 255, 1, 0},
      {"picture-after-comment", 44100, 2, 16, "1", "sine", {"-T", "TITLE=Before Picture"},
       {{"--import-picture-from=3|image/png|||PIC"}}, true, "Before Picture", "", "", -1, 1, 0},
      {"comment-removed", 44100, 2, 16, "1", "sine", {"-T", "TITLE=Gone"},
       {{"--remove", "--block-type=VORBIS_COMMENT"}}, false, "?", "?", "?", 255, 1, 0},
  };

  for (const MadeFlac& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = tmp / (std::string(c.name) + ".wav");
    const std::string flac = tmp / (std::string(c.name) + ".flac");
    ASSERT_EQ(test::RunProgram({"sox", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b",
                                std::to_string(c.bits), wav, "synth", c.seconds, c.signal}),
              0);
    // -f lets flac overwrite an existing output. The case's options come before -o so they apply
    // to this encoding.
    std::vector<std::string> enc = {"flac", "--silent", "-f"};
    enc.insert(enc.end(), c.encoder.begin(), c.encoder.end());
    enc.insert(enc.end(), {"-o", flac, wav});
    ASSERT_EQ(test::RunProgram(enc), 0);
    // argv is taken by copy so that the picture path can replace "PIC" without changing the const
    // case. metaflac then goes first and the file last, e.g. metaflac
    // --import-picture-from=3|image/png|||<pic path> <flac path>.
    for (std::vector<std::string> argv : c.metaflac) {
      for (std::string& a : argv)
        if (size_t at = a.find("PIC"); at != std::string::npos) a.replace(at, 3, pic);
      argv.insert(argv.begin(), "metaflac");
      argv.push_back(flac);
      // argv[1] is the run's first option, which shows which metaflac run failed.
      ASSERT_EQ(test::RunProgram(argv), 0) << argv[1];
    }

    // The reference, every caller and every head size must agree before the case's own values are
    // checked.
    const std::string ref = ExpectSameAsReference(flac);
    // A default record, not Untouched, so the fields hold what the program itself would see after
    // a scan. SampleRate, Mode and a positive BitRate are checked for every case.
    TMPEGData d;  // as the scan makes it
    Fd f(flac);
    bool tag = ReadModernTags(f.fd, flac, d, false);
    // The whole reference line is printed on failure so the full reading is visible.
    EXPECT_EQ(tag, c.tag) << ref;
    if (*c.title) {
      EXPECT_EQ(d.Title, c.title);
    }
    if (*c.year) {
      EXPECT_EQ(d.Year, c.year);
    }
    if (*c.comment) {
      EXPECT_EQ(d.Comment, c.comment);
    }
    if (c.genre >= 0) {
      EXPECT_EQ(d.Genre, c.genre);
    }
    if (c.duration >= 0) {
      EXPECT_EQ(d.Duration, c.duration);
    }
    EXPECT_EQ(d.SampleRate, c.rate);
    EXPECT_EQ(d.Mode, c.mode);
    EXPECT_GT(d.BitRate, 0);
  }
}

// A FLAC file with ID3 tags goes through the tag library, which merges them with the
// comment; our reader says so instead of reading it.
TEST_F(FlacTagsTest, FilesWithId3TagsAreLeftToTheTagLibrary) {
  if (!HaveTools()) GTEST_SKIP() << "sox, flac and metaflac are needed";
  const std::string wav = tmp / "t.wav", flac = tmp / "t.flac";
  ASSERT_EQ(test::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "1", "sine", "440"}), 0);
  ASSERT_EQ(test::RunProgram({"flac", "--silent", "-f", "-T", "TITLE=Comment Title", "-o", flac, wav}), 0);
  const std::string plain = test::ReadFile(flac);

  // A 128-byte ID3v1 tag for the end of the file: "TAG" at offset 0, the artist at offset 33, and
  // the genre in the last byte.
  std::string v1(128, '\0');
  v1.replace(0, 3, "TAG");
  v1.replace(33, 9, "V1 Artist");
  v1[127] = char(8);
  const std::string withV1 = tmp.Write("v1.flac", plain + v1);
  // An ID3v2.3 tag with one TPE1 frame ahead of the stream.
  std::string frame = std::string("\0", 1) + "V2 Artist";
  std::string v2 = std::string("TPE1") + std::string(3, '\0') + char(frame.size()) + std::string(2, '\0') + frame;
  v2 = std::string("ID3\x03\0\0\0\0\0", 9) + char(v2.size()) + v2;
  const std::string withV2 = tmp.Write("v2.flac", v2 + plain);

  for (const std::string& path : {withV1, withV2}) {
    SCOPED_TRACE(path);
    bool id3 = false;
    // Our reader must give no tag, leave the record untouched and set id3.
    EXPECT_EQ(FromMemory(test::ReadFile(path), &id3), Describe(false, Untouched()));
    EXPECT_TRUE(id3);
    // Every caller must still match the tag library, whose reading holds both the comment's title
    // and the ID3 artist.
    const std::string ref = ExpectCallersSameAsReference(path);
    EXPECT_NE(ref.find("Comment Title"), std::string::npos) << ref;
    EXPECT_NE(ref.find(path == withV1 ? "V1 Artist" : "V2 Artist"), std::string::npos) << ref;
  }
}

// Every cut of a small real file, from nothing to past its metadata, and every byte of
// its metadata set to 0x00, 0x7F, 0x80 and 0xFF: the same as the tag library, and a
// file the library cannot read leaves the record untouched.
TEST_F(FlacTagsTest, CutAndDamagedFilesMatchTheReference) {
  if (!HaveTools()) GTEST_SKIP() << "sox, flac and metaflac are needed";
  const std::string wav = tmp / "t.wav", flac = tmp / "t.flac";
  // One channel at 8000 Hz for 0.2 s keeps the file, and so every cut, small.
  ASSERT_EQ(test::RunProgram({"sox", "-n", "-r", "8000", "-c", "1", wav, "synth", "0.2", "sine", "440"}), 0);
  // Padding of 16 and a two-point seek table add blocks, so the cuts and damage cross several
  // block boundaries.
  ASSERT_EQ(test::RunProgram({"flac", "--silent", "-f", "--padding=16", "-S", "2x", "-T", "TITLE=T", "-T",
                              "ARTIST=Artist", "-T", "DATE=1999", "-T", "GENRE=Rock", "-o", flac, wav}),
            0);
  const std::string whole = test::ReadFile(flac);
  // The metadata ends after the block with the last-block flag.
  size_t metaEnd = 4;
  for (bool last = false; !last && metaEnd + 4 <= whole.size();) {
    last = (whole[metaEnd] & 0x80) != 0;
    metaEnd += 4 + (uint8_t(whole[metaEnd + 1]) << 16 | uint8_t(whole[metaEnd + 2]) << 8 | uint8_t(whole[metaEnd + 3]));
  }
  // Keeps the byte-by-byte loops below short.
  ASSERT_LT(metaEnd, 1000u);
  const std::string cutPath = tmp / "cut.flac";
  const std::string untouched = Describe(false, Untouched());
  // Every length from 0 to 8 bytes past the metadata end is written to the same path and read both
  // ways. A cut ending before metaEnd must leave the reference untouched; a longer one may give a
  // tag.
  for (size_t len = 0; len <= metaEnd + 8; ++len) {
    const std::string bytes = whole.substr(0, len);
    tmp.Write("cut.flac", bytes);
    const std::string ref = Reference(cutPath);
    EXPECT_EQ(FromMemory(bytes), ref) << "cut at " << len;
    if (len < metaEnd) {
      EXPECT_EQ(ref, untouched) << "cut at " << len;
    }
  }
  int damaged = 0;
  // Starts at byte 4, so the marker stays intact and only metadata is damaged. A value already at
  // that byte is skipped because it changes nothing.
  for (size_t at = 4; at < metaEnd; ++at) {
    for (char value : {'\x00', '\x7F', '\x80', '\xFF'}) {
      std::string bytes = whole;
      if (bytes[at] == value) continue;
      bytes[at] = value;
      tmp.Write("cut.flac", bytes);
      const std::string ref = Reference(cutPath);
      EXPECT_EQ(FromMemory(bytes), ref) << "byte " << at << " set to " << int(uint8_t(value));
      // Counts the damages that make the tag library give the untouched no-tag line.
      damaged += ref == untouched;
    }
  }
  EXPECT_GT(damaged, 0);  // some damage does make the file unreadable
}

// Hand-made metadata: the lengths and counts a hostile file could hold.
std::string Block(uint8_t type, const std::string& body, bool last = false, int64_t length = -1) {
  // The type byte gets 0x80 for the last block, and the 24-bit big-endian length is the body size
  // by default. An explicit length may differ from the body, and only its low 24 bits are written,
  // e.g. 0xFFFFFF.
  uint32_t n = length < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(length);
  std::string h = {char(type | (last ? 0x80 : 0)), char(n >> 16), char(n >> 8), char(n)};
  return h + body;
}

// Little-endian, as the Vorbis comment's lengths and count are.
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Builds the 34-byte stream info body. Bytes 10 to 17 hold, big-endian, a 20-bit rate, 3 bits of
// channels minus one, 5 bits of bits-per-sample minus one (15, so 16 bits) and a 36-bit sample
// count. For example, 44100 Hz with 441000 samples is 10 seconds. The rest stays zero.
std::string StreamInfo(uint32_t rate, int channels, uint64_t samples) {
  std::string s(34, '\0');
  s[1] = s[3] = char(0x10);  // block sizes 4096
  const uint64_t packed = uint64_t(rate) << 44 | uint64_t(channels - 1) << 41 | uint64_t(15) << 36 | samples;
  for (int i = 0; i < 8; ++i) s[10 + i] = char(packed >> (56 - 8 * i));
  return s;
}

// A vendor length and "vendor", the field count, then each field as a length and its bytes. A
// given count replaces the real number of fields, so a block can claim more fields than it holds.
std::string Comment(const std::vector<std::string>& fields, int64_t count = -1) {
  std::string c = Le32(6) + "vendor" + Le32(count < 0 ? static_cast<uint32_t>(fields.size()) : uint32_t(count));
  for (const std::string& f : fields) c += Le32(static_cast<uint32_t>(f.size())) + f;
  return c;
}

TEST_F(FlacTagsTest, CraftedFilesGiveNoTagOrWhatTheTagLibraryGives) {
  // Stereo, 44100 Hz, 441000 samples, and not marked last, so a later block must carry the last
  // flag.
  const std::string info = Block(0, StreamInfo(44100, 2, 441000));
  const std::string audio(4000, '\x55');
  struct Crafted {
    const char* name;
    std::string bytes;
    bool tag;  // our answer; the record is untouched when it is false unless noted
    // Whether our record differs from Untouched at all. This can hold with a no-tag answer, as for
    // a comment count of 0xFFFFFFFF.
    bool touched;
  };
  // A single field claiming 0x7FFFFFF0 bytes, though only "TITLE=x" follows it in the block.
  std::string longField = Le32(6) + "vendor" + Le32(1) + Le32(0x7FFFFFF0) + "TITLE=x";
  // Each case is written to the same path in turn. "marker later in the file" expects no tag when
  // "fLaC" is not at the start, and "last flag never set" has no block flagged last and no audio.
  const std::vector<Crafted> cases = {
      {"empty", "", false, false},
      {"marker only", "fLaC", false, false},
      {"not FLAC at all", "RIFF\x24\0\0\0WAVEfmt " + audio, false, false},
      {"marker later in the file", "junk" + std::string("fLaC") + info, false, false},
      {"comment before stream info", "fLaC" + Block(4, Comment({"TITLE=x"})) + info + audio, false, false},
      {"block length past the end", "fLaC" + info + Block(4, Comment({"TITLE=x"}), true, 0xFFFFFF) + audio, false, false},
      {"stream info length past the end", "fLaC" + Block(0, "", true, 0xFFFFFF), false, false},
      {"zero-length comment", "fLaC" + info + Block(4, "", true) + audio, false, false},
      {"zero-length padding is fine", "fLaC" + info + Block(1, "") + Block(4, Comment({"TITLE=x"}), true) + audio, true, true},
      {"comment count 0xFFFFFFFF", "fLaC" + info + Block(4, Comment({"TITLE=x"}, 0xFFFFFFFFll), true) + audio, false, true},
      {"comment count past the fields", "fLaC" + info + Block(4, Comment({"TITLE=x"}, 3), true) + audio, true, true},
      {"field length past the block", "fLaC" + info + Block(4, longField, true) + audio, false, true},
      {"vendor length past the block", "fLaC" + info + Block(4, Le32(0xFFFFFFF0) + Le32(1) + Le32(7) + "TITLE=x", true) + audio,
       false, true},
      {"short comment block", "fLaC" + info + Block(4, "\x01", true) + audio, false, true},
      {"zero sample rate", "fLaC" + Block(0, StreamInfo(0, 2, 441000)) + Block(4, Comment({"TITLE=x"}), true) + audio, true, true},
      {"zero samples", "fLaC" + Block(0, StreamInfo(44100, 1, 0)) + Block(4, Comment({"TITLE=x"}), true) + audio, true, true},
      {"short stream info", "fLaC" + Block(0, std::string(10, '\x7F')) + Block(4, Comment({"TITLE=x"}), true) + audio, true, true},
      {"huge sample count, tiny rate", "fLaC" + Block(0, StreamInfo(1, 1, 0xFFFFFFFFFull)) + Block(4, Comment({"A=b"}), true) + audio,
       true, true},
      {"second comment ignored", "fLaC" + info + Block(4, Comment({"TITLE=first"})) + Block(4, Comment({"TITLE=second"}), true) + audio,
       true, true},
      {"picture fields are no fields", "fLaC" + info + Block(4, Comment({"METADATA_BLOCK_PICTURE=AAAA", "COVERART=AAAA"}), true) + audio,
       false, true},
      {"bad keys and bad text", "fLaC" + info +
                                    Block(4, Comment({"=x", "TITLE", "T\xC3\xA9=x", "TI\x01=x", "ARTIST=\xC0\x80",
                                                      "ALBUM=a\xED\xA0\x80", std::string("COMMENT=ok\0hidden", 17), "GENRE=\xEF\xBF\xBE"}),
                                          true) +
                                    audio,
       true, true},
      {"years", "fLaC" + info + Block(4, Comment({"DATE=-5", "DATE=1980", "YEAR=2000"}), true) + audio, true, true},
      {"year after blanks", "fLaC" + info + Block(4, Comment({"DATE=\t\v\r\n 1999"}), true) + audio, true, true},
      {"year after an em space", "fLaC" + info + Block(4, Comment({"DATE=\xE2\x80\x83" "1999"}), true) + audio, true, true},
      {"year overflow", "fLaC" + info + Block(4, Comment({"DATE=99999999999999999999999"}), true) + audio, true, true},
      {"year of 11 digits", "fLaC" + info + Block(4, Comment({"DATE=+99999999999"}), true) + audio, true, true},
      {"last flag never set", "fLaC" + info + Block(4, Comment({"TITLE=x"})), false, false},
  };
  for (const Crafted& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.Write("crafted.flac", c.bytes);
    const std::string ref = Reference(path);
    const std::string ours = FromMemory(c.bytes);
    EXPECT_EQ(ours, ref);
    // A 16-byte head holds the marker, one block header and 8 bytes of its body, so the file
    // reader must fetch everything else.
    EXPECT_EQ(FromFile(path, 16), ref);
    // Only a positive answer starts with "tag ", since "no tag " does not.
    EXPECT_EQ(ours.rfind("tag ", 0) == 0, c.tag) << ours;
    EXPECT_EQ(ours != Describe(false, Untouched()), c.touched) << ours;
  }
}

// Which blanks may stand before the year is the locale's choice, as it is the library's.
TEST_F(FlacTagsTest, BlanksBeforeTheYearFollowTheLocale) {
  const std::string folder = test::BuiltLocaleFolder("de_DE.UTF-8");
  // The locale is built, then loaded for this thread only; a failure at either step skips the test
  // rather than failing it.
  if (folder.empty()) GTEST_SKIP() << "the de_DE.UTF-8 locale cannot be built";
  test::ScopedThreadLocale locale(folder, "de_DE.UTF-8");
  if (!locale.Active()) GTEST_SKIP() << "the de_DE.UTF-8 locale cannot be loaded";
  // DATE starts with two multi-byte characters before 1999. Under this locale ours must match the
  // library and must take 1999 as the year.
  const std::string bytes = "fLaC" + Block(0, StreamInfo(44100, 2, 441000)) +
                            Block(4, Comment({"DATE=\xE2\x80\x83\xE3\x80\x80" "1999"}), true) + std::string(100, 'a');
  const std::string path = tmp.Write("year.flac", bytes);
  EXPECT_EQ(FromMemory(bytes), Reference(path));
  // "|1999|" is the year field, between album and comment in Describe.
  EXPECT_NE(FromMemory(bytes).find("|1999|"), std::string::npos);
}

// A comment block longer than the cap is read up to the cap: the fields in that part
// count, the one cut by the cap and those after it do not.
TEST_F(FlacTagsTest, CommentBeyondTheCapIsReadUpToIt) {
  const std::string info = Block(0, StreamInfo(44100, 2, 441000));
  // The filler is kFlacCommentCap + 2 bytes, so the cap falls inside it: TITLE lies wholly before
  // the cap and ARTIST wholly after.
  const std::string filler = "X=" + std::string(kFlacCommentCap, 'y');
  const std::string bytes =
      "fLaC" + info + Block(4, Comment({"TITLE=Early", filler, "ARTIST=Late"}), true) + std::string(1000, '\x55');
  const std::string ours = FromMemory(bytes);
  // The title is read, and the artist is "?", neither "untouched" nor "Late".
  EXPECT_NE(ours.find("[Early|?|"), std::string::npos) << ours;
  const std::string path = tmp.Write("long.flac", bytes);
  // Reading through the file with a 4096-byte head must stop at the same point as reading from
  // memory.
  EXPECT_EQ(FromFile(path, 4096), ours);
  // The tag library reads the whole block and finds the late field too.
  EXPECT_NE(Reference(path).find("[Early|Late|"), std::string::npos);
}

}  // namespace
}  // namespace folidex
