// MP3 information: frame headers, the ID3v1 test suite, tags written here and by other
// tools, genres, and newer tags through the tag library.
#include "info/mpeg_info.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/error_log.h"
#include "text/text.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/id3_remove.h"
#include "info/media_info.h"
#include "platform/write_fault.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class MpegTest : public ::testing::Test {
 protected:
  // Every field set, genre "Humour".
  static TMPEGData SampleTag() {
    TMPEGData d;
    d.Title = "Hello World";
    d.Artist = "Some Artist";
    d.Album = "An Album";
    d.Year = "1999";
    d.Comment = "A comment";
    d.Genre = 100;
    return d;
  }
  bool Read(const std::string& path, TMPEGData& d) {
    return ReadMPEGInfo(path, d, ansi, log, messages);
  }
  bool Write(const std::string& path, const TMPEGData& d) {
    return WriteID3Tag(path, d, ansi, log, messages);
  }
  // A short real MP3 made by sox and lame (empty when the tools are missing).
  std::string MakeMp3(const std::string& name) {
    std::string wav = tmp / "tone.wav", mp3 = tmp / name;
    if (test::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "0.2", "sine", "440"}) != 0 ||
        test::RunProgram({"lame", "--quiet", "-b", "128", wav, mp3}) != 0)
      return "";
    return mp3;
  }

  TempDir tmp;
  TCodePage ansi{"CP1252"};
  RecordingErrorLog log;
  MessageTable messages;
};

#define REQUIRE_MP3(var, name)                                       \
  std::string var = MakeMp3(name);                                   \
  if (var.empty()) GTEST_SKIP() << "sox and lame are needed to make MP3 files"

TEST_F(MpegTest, FrameHeaders) {
  struct Case {
    uint8_t b1, b2, b3;
    uint64_t size;
    const char* version;
    int layer, bitRate, sampleRate, duration, mode;
  } cases[] = {
      // MPEG 1 Layer III, 128 kbit/s, 44100 Hz: 3 210 000 bytes play 200 seconds.
      {0xFB, 0x90, 0x44, 3210000, "1.0", 3, 128, 44100, 200, 1},
      {0xFB, 0x94, 0xC0, 1000, "1.0", 3, 128, 48000, 0, 3},
      {0xF3, 0x80, 0x00, 64000, "2.0", 3, 64, 22050, 8, 0},
      {0xE3, 0x80, 0x80, 8000, "2.5", 3, 64, 11025, 1, 2},
      {0xFF, 0x10, 0x00, 1000, "1.0", 1, 32, 44100, 0, 0},  // Layer I
      {0xFD, 0xE0, 0x00, 1000, "1.0", 2, 384, 44100, 0, 0},  // Layer II
      {0xFB, 0x00, 0x00, 1000, "1.0", 3, 0, 44100, 0, 0},  // free format: no bit rate, no time
      // A file of 4 GiB: the time is not cut at 32 bits, only at what the record holds.
      {0xFB, 0xE0, 0x00, uint64_t(1) << 32, "1.0", 3, 320, 44100, 65535, 0},
      // Sizes a sparse file can claim, where eight times the size no longer fits 64 bits.
      {0xFB, 0x10, 0x00, uint64_t(1) << 61, "1.0", 3, 32, 44100, 65535, 0},
      {0xE3, 0x10, 0x00, (uint64_t(1) << 63) - 1, "2.5", 3, 8, 11025, 65535, 0},
      // Just below the cap: 65535 seconds at 8 kbit/s and one byte short of the next second.
      {0xE3, 0x10, 0x00, 65536ull * 1000 - 1, "2.5", 3, 8, 11025, 65535, 0},
  };
  for (const Case& c : cases) {
    uint8_t h[4] = {0xFF, c.b1, c.b2, c.b3};
    TMPEGData d;
    ASSERT_TRUE(DecodeFrameHeader(h, c.size, d)) << c.version << " " << c.bitRate;
    EXPECT_EQ(d.Version, c.version);
    EXPECT_EQ(d.Layer, c.layer);
    EXPECT_EQ(d.BitRate, c.bitRate);
    EXPECT_EQ(d.SampleRate, c.sampleRate);
    EXPECT_EQ(d.Duration, c.duration) << c.bitRate;
    EXPECT_EQ(d.Mode, c.mode);
  }
  uint8_t flags[4] = {0xFF, 0xFB, 0x90, 0x4C};
  TMPEGData d;
  ASSERT_TRUE(DecodeFrameHeader(flags, 1000, d));
  EXPECT_TRUE(d.CopyrightFlag);
  EXPECT_TRUE(d.OriginalFlag);
  // Reserved version, layer 0, bit-rate index 15, sample-rate index 3: no header.
  for (auto bad : {std::array<uint8_t, 4>{0xFF, 0xEB, 0x90, 0}, {0xFF, 0xF9, 0x90, 0},
                   {0xFF, 0xFB, 0xF0, 0}, {0xFF, 0xFB, 0x9C, 0}, {0xFE, 0xFB, 0x90, 0}})
    EXPECT_FALSE(DecodeFrameHeader(bad.data(), 1000, d));
}

std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A field of the suite's log as the reader gives it: up to the first NUL, without
// trailing blanks; "?" when only control characters are left; blanks and control
// characters trimmed; Latin-1 unless the bytes are UTF-8.
std::string Expected(std::string raw, size_t width) {
  std::string v;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '0') break;
    v += raw[i];
  }
  v = v.substr(0, width);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  bool any = false;
  for (unsigned char c : v) any |= c >= 31;
  if (!any) return "?";
  size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= 32) --e;
  v = v.substr(b, e - b);
  return IsValidUtf8(v) ? v : Latin1ToUtf8(v);
}

TEST_F(MpegTest, Id3v1TestSuite) {
  FOLIDEX_REQUIRE_CORPUS();
  const std::string dir = test::CorpusDir() + "/id3v1";
  std::ifstream in(dir + "/generation.log", std::ios::binary);
  ASSERT_TRUE(in) << "generation.log missing";
  std::string line, file;
  std::map<std::string, std::string> fields;
  int checked = 0, files = 0;
  auto check = [&] {
    if (file.empty()) return;
    TMPEGData d;
    bool tag = Read(dir + "/" + file, d);  // every file, valid or not, must read safely
    ++files;
    if (file.find("_F.") == std::string::npos) {
      EXPECT_TRUE(tag) << file;
      EXPECT_EQ(d.Title, Expected(fields["title"], 30)) << file;
      EXPECT_EQ(d.Artist, Expected(fields["artist"], 30)) << file;
      EXPECT_EQ(d.Album, Expected(fields["album"], 30)) << file;
      EXPECT_EQ(d.Year, Expected(fields["year"], 4)) << file;
      EXPECT_EQ(d.Comment, Expected(fields["comment"], 30)) << file;
      int genre = std::stoi(fields["genre"]);
      EXPECT_EQ(d.Genre, genre <= kLastGenre ? genre : kNoGenre) << file;
      // The frames before the tag are MPEG 1 Layer III.
      EXPECT_EQ(d.Version, "1.0") << file;
      ++checked;
    }
    file.clear();
    fields.clear();
  };
  static const std::regex kFile(R"(^Generated test file \"([^\"]+)\")");
  static const std::regex kField(R"(^(title|artist|album|year|comment)\s*: \"(.*)\"\s*$)");
  static const std::regex kGenre(R"(^genre\s*: (\d+))");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, kFile)) {
      check();
      file = m[1];
    } else if (std::regex_search(line, m, kField)) {
      fields[m[1]] = m[2];
    } else if (std::regex_search(line, m, kGenre)) {
      fields["genre"] = m[1];
    }
  }
  check();
  EXPECT_EQ(files, 274);
  EXPECT_GT(checked, 150);
  for (const auto& entry : fs::directory_iterator(dir + "/extras-hsaudiotag")) {
    TMPEGData d;
    EXPECT_TRUE(Read(entry.path().string(), d)) << entry.path();
  }
  TMPEGData latin;
  Read(dir + "/extras-hsaudiotag/id3v1_non_ascii.mp3", latin);
  EXPECT_EQ(latin.Title, "Title\xC3\x88");
}

TEST_F(MpegTest, FirstFrameOfOtherProjectsFiles) {
  FOLIDEX_REQUIRE_CORPUS();
  const std::string mp3 = test::CorpusDir() + "/mp3/";
  struct Case {
    const char* file;
    const char* version;
    int layer, bitRate, sampleRate, mode;
    long offset;  // where the first frame header is, when known
  } cases[] = {
      // ID3v2.2 and ID3v1 around MPEG 1 Layer III, 128 kbit/s, joint stereo.
      {"../misc-formats/exiftool/MP3.mp3", "1.0", 3, 128, 44100, 1, -1},
      {"hsaudiotag/mpeg/one_second.mp3", "1.0", 3, 128, 44100, 0, 0},
      // The first frame after an ID3v2 tag.
      {"taglib/lame_cbr.mp3", "1.0", 3, 64, 44100, 3, -1},
      // Variable-rate files with a Xing header: the bit rate shown is the average its
      // frame and byte counts give (first frames: 64, 32 and 64 kbit/s). 157 frames of
      // 576 samples at 24 kHz in 8,568 bytes: 18 kbit/s; 80 frames at 12 kHz in 4,464
      // bytes: 9; and the cut taglib file's header claims 206,232 frames in 16.9 MB: 25.
      {"mutagen/silence-44-s-mpeg2.mp3", "2.0", 3, 18, 24000, 1, -1},
      {"mutagen/silence-44-s-mpeg25.mp3", "2.5", 3, 9, 12000, 1, -1},
      {"taglib/mpeg2.mp3", "2.0", 3, 25, 22050, 3, -1},
      // Garbage before the first frame holds byte pairs that look like frame headers.
      {"taglib/garbage.mp3", "1.0", 3, 64, 44100, 3, 2255},
  };
  for (const Case& c : cases) {
    TMPEGData d;
    Read(mp3 + c.file, d);
    EXPECT_EQ(d.Version, c.version) << c.file;
    EXPECT_EQ(d.Layer, c.layer) << c.file;
    EXPECT_EQ(d.BitRate, c.bitRate) << c.file;
    EXPECT_EQ(d.SampleRate, c.sampleRate) << c.file;
    EXPECT_EQ(d.Mode, c.mode) << c.file;
    if (c.offset >= 0) {
      int fd = ::open((mp3 + c.file).c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      TMPEGData s;
      TMpegStream where = ReadMpegStream(fd, fs::file_size(mp3 + c.file), s);
      ::close(fd);
      EXPECT_TRUE(where.Found) << c.file;
      EXPECT_EQ(where.Offset, static_cast<uint64_t>(c.offset)) << c.file;
    }
  }
  TMPEGData exif;
  EXPECT_TRUE(Read(mp3 + "../misc-formats/exiftool/MP3.mp3", exif));
  EXPECT_TRUE(exif.CopyrightFlag);
  EXPECT_TRUE(exif.OriginalFlag);
  // Every file of the sets reads without harm; an empty file has neither part.
  for (const auto& e : fs::recursive_directory_iterator(mp3)) {
    if (!e.is_regular_file()) continue;
    TMPEGData d;
    Read(e.path().string(), d);
  }
  TMPEGData empty;
  EXPECT_FALSE(Read(tmp.Write("empty.mp3", ""), empty));
  EXPECT_EQ(empty.Version, "");
  EXPECT_EQ(empty.Title, "?");
  EXPECT_TRUE(log.lines.empty());
  TMPEGData missing;
  EXPECT_FALSE(Read(tmp / "missing.mp3", missing));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("missing.mp3"), std::string::npos);
}

// MPEG 1 Layer III frames at 44100 Hz, joint stereo: bit-rate index 9 (128 kbit/s,
// 417 bytes) and 5 (64 kbit/s, 208 bytes), each with zero bytes after its header.
std::string Frame(int index) {
  std::string f(index == 9 ? 417 : 208, '\0');
  f[0] = '\xFF';
  f[1] = '\xFB';
  f[2] = static_cast<char>(index << 4);
  f[3] = '\x40';
  return f;
}
std::string BigEndian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A stream whose bit rate varies plays as long as its frames do, whether a Xing, Info
// or VBRI header counts them or they are counted; its bit rate is their average. A
// constant stream keeps the size over its bit rate.
TEST_F(MpegTest, VariableBitRatePlayTimeAndAverageBitRate) {
  // 1000 frames, half at 128 and half at 64 kbit/s: 312,500 bytes in 1000 x 1152
  // samples, 26.12 seconds, 95.7 kbit/s on average. The first frame's rate gives 19 s.
  std::string alternating;
  for (int i = 0; i < 1000; ++i) alternating += Frame(i % 2 ? 5 : 9);
  ASSERT_EQ(alternating.size(), 312500u);
  // A VBRI header in a first frame of its own (not counted), then the 1000 frames.
  std::string vbri = Frame(9);
  vbri.replace(36, 18, "VBRI" + std::string(6, '\0') + BigEndian32(312500 + 417) + BigEndian32(1000));
  // A Xing header whose count makes a bit rate no frame has (1 frame for 300 KB).
  std::string bogus = Frame(9);
  bogus.replace(36, 16, "Xing" + BigEndian32(3) + BigEndian32(1) + BigEndian32(312500 + 417));
  std::string tag = "TAG" + std::string(124, ' ') + '\x11';
  // Ten frames at 128 kbit/s, then the alternating ones.
  std::string late;
  for (int i = 0; i < 10; ++i) late += Frame(9);
  late += alternating;
  struct Case {
    const char* name;
    std::string bytes;
    int duration, bitRate;
  } cases[] = {
      {"counted.mp3", alternating, 26, 96},
      {"counted-tagged.mp3", std::string(300, 'x') + alternating + tag, 26, 96},
      {"vbri.mp3", vbri + alternating, 26, 96},
      {"bogus-xing.mp3", bogus + alternating, 26, 96},
      // The rate changes only after the first frames: taken as a constant stream.
      {"late-change.mp3", late, static_cast<int>(late.size() * 8 / 128000), 128},
      {"constant.mp3", [] { std::string c; for (int i = 0; i < 600; ++i) c += Frame(9); return c; }(), 15, 128},
  };
  for (const Case& c : cases) {
    TMPEGData d;
    Read(tmp.Write(c.name, c.bytes), d);
    EXPECT_EQ(d.Duration, c.duration) << c.name;
    EXPECT_EQ(d.BitRate, c.bitRate) << c.name;
    EXPECT_EQ(d.Version, "1.0") << c.name;
  }

  // An ID3v2 tag in front (and no ID3v1 tag): the tag's reader keeps the counted figures.
  const std::string id3v2 = std::string("ID3\x03\x00\x00\x00\x00\x00\x10", 10) + "TIT2" +
                            BigEndian32(6) + std::string("\x00\x00\x00Title", 8);
  const std::string front = tmp.Write("front.mp3", id3v2 + alternating);
  OptionSet options;
  GeneralSettings general;
  TMediaReaders readers(options, general, messages, log, tmp / "temp");
  TEObj e;
  e.SetPath(front);
  EXPECT_TRUE(readers.ReadMP3(e));
  EXPECT_EQ(e.MPEGInfo->Title, "Title");
  EXPECT_EQ(e.MPEGInfo->Duration, 26);
  EXPECT_EQ(e.MPEGInfo->BitRate, 96);

  // A file that claims a terabyte after its frames (a hole): the count stops where the
  // frames do, and reads only a little past them.
  const std::string sparse = tmp.Write("sparse.mp3", alternating);
  ASSERT_EQ(::truncate(sparse.c_str(), off_t(1) << 40), 0);
  const auto start = std::chrono::steady_clock::now();
  TMPEGData big;
  Read(sparse, big);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(big.Duration, 26);
  EXPECT_EQ(big.BitRate, 96);

  // 220,000 frames (68.75 MB, 5746.9 s): the first 64 MiB are counted, the rest
  // reckoned at their average.
  {
    std::ofstream out(tmp / "long.mp3", std::ios::binary);
    for (int i = 0; i < 220; ++i) out << alternating;
  }
  TMPEGData longer;
  Read(tmp / "long.mp3", longer);
  EXPECT_NEAR(longer.Duration, 5746, 1);
  EXPECT_EQ(longer.BitRate, 96);
  fs::remove(tmp / "long.mp3");
  EXPECT_TRUE(log.lines.empty());
}

// Files made by lame from ten seconds of a sweep: VBR with its Xing header, VBR without
// any header, CBR with and without its Info header.
TEST_F(MpegTest, VariableBitRateFilesMadeByLame) {
  const std::string wav = tmp / "sweep.wav";
  if (test::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "10", "sine", "100-8000"}) != 0)
    GTEST_SKIP() << "sox and lame are needed to make MP3 files";
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"xing.mp3", {"-V", "5"}},
      {"plain.mp3", {"-V", "5", "-t"}},
      {"info.mp3", {"-b", "128"}},
      {"cbr.mp3", {"-b", "128", "-t"}},
  };
  std::map<std::string, TMPEGData> read;
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(wav);
    argv.push_back(tmp / c.name);
    if (test::RunProgram(argv) != 0) GTEST_SKIP() << "sox and lame are needed to make MP3 files";
    Read(tmp / c.name, read[c.name]);
  }
  // 384 frames of 1152 samples (lame's own decoder gives 10.0 s): ten seconds.
  for (const Case& c : cases) EXPECT_EQ(read[c.name].Duration, 10) << c.name;
  // The average of the varying stream, with its header or counted, far below the rate
  // of its first frame.
  EXPECT_LT(read["xing.mp3"].BitRate, 100);
  EXPECT_GT(read["xing.mp3"].BitRate, 24);
  EXPECT_NEAR(read["plain.mp3"].BitRate, read["xing.mp3"].BitRate, 1);
  EXPECT_EQ(read["info.mp3"].BitRate, 128);
  EXPECT_EQ(read["cbr.mp3"].BitRate, 128);
  EXPECT_EQ(read["cbr.mp3"].Duration, fs::file_size(tmp / "cbr.mp3") * 8 / 128000);
}

TEST_F(MpegTest, TagFieldRulesAndGenreBytes) {
  std::string tag = "TAG";
  tag += std::string("  Title with blanks") + std::string(11, ' ');  // 30
  tag += std::string(30, '\0');                                       // artist: all zero
  tag += std::string("\x01\x02\x03", 3) + std::string(27, ' ');       // album: controls only
  tag += "99  ";                                                      // year
  tag += std::string("Com\0junk after the end", 22) + std::string(8, '\0');
  for (int genre : {0, 100, 144, 145, 200, 255}) {
    std::string file = tmp.Write("g.mp3", std::string(200, '\0') + tag + char(genre));
    TMPEGData d;
    ASSERT_TRUE(Read(file, d));
    EXPECT_EQ(d.Title, "Title with blanks");
    EXPECT_EQ(d.Artist, "?");
    EXPECT_EQ(d.Album, "?");
    EXPECT_EQ(d.Year, "99");
    EXPECT_EQ(d.Comment, "Com");
    EXPECT_EQ(d.Genre, genre <= 144 ? genre : 255) << genre;
    EXPECT_EQ(GenreName(d.Genre), genre <= 144 ? GenreName(genre) : "") << genre;
  }
  EXPECT_EQ(GenreName(0), "Blues");
  EXPECT_EQ(GenreName(100), "Humour");
  EXPECT_EQ(GenreName(144), "Trash Metal");
  EXPECT_EQ(GenreName(145), "");
  EXPECT_EQ(GenreNumber("trash metal"), 144);
  EXPECT_EQ(GenreNumber("Polka Dots"), kNoGenre);
}

TEST_F(MpegTest, WriteAppendsThenOverwritesAndKeepsEveryOtherByte) {
  REQUIRE_MP3(mp3, "song.mp3");
  const std::string original = test::ReadFile(mp3);
  TMPEGData d = SampleTag();
  ASSERT_TRUE(Write(mp3, d));
  std::string once = test::ReadFile(mp3);
  ASSERT_EQ(once.size(), original.size() + 128);
  EXPECT_EQ(once.substr(0, original.size()), original);
  d.Title = "Second";
  d.Genre = kNoGenre;
  ASSERT_TRUE(Write(mp3, d));
  std::string twice = test::ReadFile(mp3);
  ASSERT_EQ(twice.size(), once.size());
  EXPECT_EQ(twice.substr(0, original.size()), original);
  EXPECT_EQ(static_cast<unsigned char>(twice.back()), 255);
  TMPEGData back;
  ASSERT_TRUE(Read(mp3, back));
  EXPECT_EQ(back.Title, "Second");
  EXPECT_EQ(back.Artist, "Some Artist");
  EXPECT_EQ(back.Genre, kNoGenre);
  EXPECT_EQ(back.BitRate, 128);

  // Shorter than a tag: appended, not refused.
  std::string tiny = tmp.Write("tiny.mp3", "abc");
  ASSERT_TRUE(Write(tiny, d));
  EXPECT_EQ(test::ReadFile(tiny).size(), 3u + 128u);
  EXPECT_EQ(test::ReadFile(tiny).substr(0, 3), "abc");

  // An ID3v2 tag at the front stays as it was.
  std::string v2 = MakeMp3("v2.mp3");
  if (test::RunProgram({"id3v2", "-2", "-t", "Front title", v2}) == 0) {
    std::string before = test::ReadFile(v2);
    ASSERT_EQ(before.substr(0, 3), "ID3");
    ASSERT_TRUE(Write(v2, d));
    EXPECT_EQ(test::ReadFile(v2).substr(0, before.size()), before);
  }

  // A file that cannot be written is reported and left alone.
  if (::geteuid() != 0) {
    ::chmod(mp3.c_str(), 0444);
    EXPECT_FALSE(Write(mp3, d));
    EXPECT_EQ(test::ReadFile(mp3), twice);
  }
  log.lines.clear();
  EXPECT_FALSE(Write(tmp / "no-such-folder/x.mp3", d));
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(MpegTest, TagChangesStayInTheFileItself) {
  // Not an MP3 at all: the writer only looks at the last 128 bytes.
  std::string original;
  for (int i = 0; i < 5000; ++i) original.push_back(static_cast<char>(i * 31));
  const std::string song = tmp.Write("song.mp3", original);
  const std::string other = tmp / "same song.mp3";
  ASSERT_EQ(::link(song.c_str(), other.c_str()), 0);
  ::chmod(song.c_str(), 0604);
  const bool xattrs = ::setxattr(song.c_str(), "user.folidex.test", "kept", 4, 0) == 0;
  // A copy a killed rewrite left beside the file (its process long gone), and one of
  // a process that runs: only the first goes.
  const std::string stale = tmp.Write(".song.mp3.tmp-99999999-abcdef", "stale copy");
  const std::string live =
      tmp.Write(".song.mp3.tmp-" + std::to_string(::getpid()) + "-abcdef", "in use");
  struct stat before;
  ASSERT_EQ(::stat(song.c_str(), &before), 0);
  auto expectSameFile = [&](const std::string& content, const char* step) {
    struct stat st;
    ASSERT_EQ(::stat(song.c_str(), &st), 0) << step;
    EXPECT_EQ(st.st_ino, before.st_ino) << step;
    EXPECT_EQ(st.st_nlink, 2u) << step;
    EXPECT_EQ(st.st_mode & 07777, 0604u) << step;
    EXPECT_EQ(st.st_uid, before.st_uid) << step;
    EXPECT_EQ(test::ReadFile(song), content) << step;
    EXPECT_EQ(test::ReadFile(other), content) << step;
    char value[8] = {};
    if (xattrs)
      EXPECT_EQ(::getxattr(song.c_str(), "user.folidex.test", value, sizeof value), 4) << step;
  };

  TMPEGData d = SampleTag();
  ASSERT_TRUE(Write(song, d));
  const std::string tagged = test::ReadFile(song);
  ASSERT_EQ(tagged.size(), original.size() + 128);
  expectSameFile(tagged, "appended");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));

  // A write that fails half-way puts the old bytes back, over a tag and after the end.
  d.Title = "Changed";
  InjectWriteFailure(5);
  EXPECT_FALSE(Write(song, d));
  expectSameFile(tagged, "failed overwrite");
  ASSERT_TRUE(Write(song, d));
  TMPEGData back;
  ASSERT_TRUE(Read(other, back));
  EXPECT_EQ(back.Title, "Changed");
  expectSameFile(test::ReadFile(song), "overwritten");
  EXPECT_EQ(test::ReadFile(song).size(), tagged.size());

  ASSERT_TRUE(RemoveID3Tag(song, log, messages));
  expectSameFile(original, "removed");
  ASSERT_TRUE(RemoveID3Tag(song, log, messages));  // no tag: nothing to do
  expectSameFile(original, "removed again");
  InjectWriteFailure(5);
  EXPECT_FALSE(Write(song, d));
  expectSameFile(original, "failed append");
  InjectWriteFailure(0);
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(MpegTest, TagChangesOfALargeFileCostNoMoreThanTheTag) {
  // A 300 MB file (sparse: it takes no room) tagged, retagged and untagged in a child
  // process, whose peak memory tells what was read.
  const std::string big = tmp / "big.mp3";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(300) << 20), 0);
    ::close(fd);
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordingErrorLog childLog;
    TMPEGData d = SampleTag();
    bool ok = WriteID3Tag(big, d, ansi, childLog, messages);
    d.Title = "Again";
    ok = ok && WriteID3Tag(big, d, ansi, childLog, messages);
    ok = ok && RemoveID3Tag(big, childLog, messages);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  struct rusage usage = {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "peak memory in KiB";
  struct stat st;
  ASSERT_EQ(::stat(big.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t(300) << 20);
  EXPECT_LT(st.st_blocks, 1024);  // still sparse: nothing was copied
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".big.mp3.tmp-", 0), std::string::npos);
}

TEST_F(MpegTest, TagsRoundTripWithOtherTools) {
  REQUIRE_MP3(ours, "ours.mp3");
  TMPEGData d = SampleTag();
  ASSERT_TRUE(Write(ours, d));
  std::string out;
  if (test::RunProgram({"id3v2", "-l", ours}, &out) == 0) {
    EXPECT_NE(out.find("Title  : Hello World "), std::string::npos) << out;
    EXPECT_NE(out.find("Artist: Some Artist"), std::string::npos) << out;
    EXPECT_NE(out.find("Album  : An Album"), std::string::npos) << out;
    EXPECT_NE(out.find("Year: 1999, Genre: Humour (100)"), std::string::npos) << out;
    EXPECT_NE(out.find("Comment: A comment"), std::string::npos) << out;
  }
  if (test::RunProgram({"eyeD3", "--no-color", "-1", ours}, &out) == 0) {
    EXPECT_NE(out.find("title: Hello World"), std::string::npos) << out;
    EXPECT_NE(out.find("genre: Humour (id 100)"), std::string::npos) << out;
  }

  REQUIRE_MP3(theirs, "theirs.mp3");
  if (test::RunProgram({"id3v2", "-1", "-t", "Their Title", "-a", "Their Artist", "-A", "Their Album",
                        "-y", "2001", "-c", "Their comment", "-g", "17", theirs}) == 0) {
    TMPEGData r;
    ASSERT_TRUE(Read(theirs, r));
    EXPECT_EQ(r.Title, "Their Title");
    EXPECT_EQ(r.Artist, "Their Artist");
    EXPECT_EQ(r.Album, "Their Album");
    EXPECT_EQ(r.Year, "2001");
    EXPECT_EQ(r.Comment, "Their comment");
    EXPECT_EQ(r.Genre, 17);
  }
  REQUIRE_MP3(tool, "tool.mp3");
  if (test::RunProgram({"id3tool", "-t", "T2", "-r", "Ar2", "-a", "Al2", "-y", "2002", "-n", "Note",
                        "-G", "Jazz", tool}) == 0) {
    TMPEGData r;
    ASSERT_TRUE(Read(tool, r));
    EXPECT_EQ(r.Title, "T2");
    EXPECT_EQ(r.Artist, "Ar2");
    EXPECT_EQ(r.Album, "Al2");
    EXPECT_EQ(r.Year, "2002");
    EXPECT_EQ(r.Comment, "Note");
    EXPECT_EQ(GenreName(r.Genre), "Jazz");
  }
}

TEST_F(MpegTest, NewerTagsFillTheSameRecord) {
  REQUIRE_MP3(v2only, "v2only.mp3");
  std::string wav = tmp / "tone.wav", flac = tmp / "tone.flac";
  ASSERT_EQ(test::RunProgram({"id3v2", "-2", "-t", "Modern Title", "-a", "Modern Artist", "-A",
                              "Modern Album", "-y", "2020", "-c", "Modern comment", "-g", "Rock", v2only}),
            0);
  TMPEGData d;
  EXPECT_FALSE(Read(v2only, d));  // no ID3v1 tag
  EXPECT_TRUE(ReadModernTags(v2only, d, true));
  EXPECT_EQ(d.Title, "Modern Title");
  EXPECT_EQ(d.Artist, "Modern Artist");
  EXPECT_EQ(d.Album, "Modern Album");
  EXPECT_EQ(d.Year, "2020");
  EXPECT_EQ(d.Comment, "Modern comment");
  EXPECT_EQ(GenreName(d.Genre), "Rock");
  EXPECT_EQ(d.Version, "1.0");
  EXPECT_EQ(d.SampleRate, 44100);

  if (test::RunProgram({"flac", "--silent", "-f", "-T", "TITLE=Flac Title", "-T", "ARTIST=Flac Artist",
                        "-T", "GENRE=Jazz", "-T", "DATE=2011", "-o", flac, wav}) != 0)
    GTEST_SKIP() << "flac is needed";
  TMPEGData f;
  EXPECT_TRUE(ReadModernTags(flac, f, false));
  EXPECT_EQ(f.Title, "Flac Title");
  EXPECT_EQ(f.Artist, "Flac Artist");
  EXPECT_EQ(f.Album, "?");
  EXPECT_EQ(f.Year, "2011");
  EXPECT_EQ(f.Genre, 8);
  EXPECT_EQ(f.SampleRate, 44100);
  EXPECT_EQ(f.Mode, 0);  // two channels
  EXPECT_EQ(f.Version, "");
}

}  // namespace
}  // namespace folidex
