// The media readers the scan uses: a file opened through its directory's descriptor
// and read once from its head gives the same records and messages as one opened by
// its path.
#include "info/media_info.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/error_log.h"
#include "info/entry_info.h"
#include "info/mpeg_info.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Flattens every field into one line, so a single EXPECT_EQ compares two reads in full and a
// mismatch prints all the fields.
std::string Describe(const TImageRec& r) {
  std::ostringstream s;
  s << r.ImageType << ' ' << r.Width << 'x' << r.Height << ' ' << r.BitsPerPixel << " pal "
    << r.Palette << " grey " << r.Grey << ' ' << r.TypeText;
  return s.str();
}

// Layer, Mode and Genre are cast to int so they stream as numbers whatever their stored type. The
// two flags print side by side with no separator, for example "10".
std::string Describe(const TMPEGData& d) {
  std::ostringstream s;
  s << d.Duration << ' ' << d.Version << ' ' << int(d.Layer) << ' ' << d.SampleRate << ' '
    << d.BitRate << ' ' << int(d.Mode) << ' ' << d.CopyrightFlag << d.OriginalFlag << " ["
    << d.Title << '|' << d.Artist << '|' << d.Album << '|' << d.Year << '|' << d.Comment << '|'
    << int(d.Genre) << ']';
  return s.str();
}

class MediaReadersTest : public ::testing::Test {
 protected:
  // readers is declared after tmp, options, general, messages and log, so all of them are built
  // before it takes them and the temp path.
  MediaReadersTest() : readers(options, general, messages, log, tmp / "temp") {
    fs::create_directories(tmp / "temp");
  }

  // Reads path both ways; returns the record text of each and the messages of each.
  struct Both {
    std::string byPath, byDir;
    size_t pathMessages, dirMessages;
    bool pathTag = false, dirTag = false;
  };
  // Reads the same file into two separate TEObj, so nothing from the first read can carry into the
  // second. The first read goes by path alone, the second through the parent directory's
  // descriptor. Each message count is the growth of log.lines across that one call.
  Both Read(const std::string& path, bool picture) {
    Both b;
    fs::path p(path);
    int dirFd = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(dirFd, 0) << path;
    TEObj a, d;
    a.SetPath(path);
    d.SetPath(path);
    size_t before = log.lines.size();
    if (picture) {
      readers.ReadPicture(a);
      b.pathMessages = log.lines.size() - before;
      before = log.lines.size();
      readers.ReadPicture(d, TInfoFile{path, dirFd});
      b.dirMessages = log.lines.size() - before;
      // Dereferences ImageInfo without a check, so this assumes ReadPicture leaves a record even
      // for a missing file, as the gone.jpg case needs.
      b.byPath = Describe(*a.ImageInfo);
      b.byDir = Describe(*d.ImageInfo);
    } else {
      b.pathTag = readers.ReadMP3(a);
      b.pathMessages = log.lines.size() - before;
      before = log.lines.size();
      b.dirTag = readers.ReadMP3(d, TInfoFile{path, dirFd});
      b.dirMessages = log.lines.size() - before;
      b.byPath = Describe(*a.MPEGInfo);
      b.byDir = Describe(*d.MPEGInfo);
    }
    // The descriptor is closed only when open succeeded.
    if (dirFd >= 0) ::close(dirFd);
    return b;
  }

  // Binary mode keeps NUL bytes intact. The temporary stream is flushed and closed at the end of
  // the statement, before Read opens the file.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(tmp / name, std::ios::binary) << bytes;
  }

  TempDir tmp;
  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  TMediaReaders readers;
};

TEST_F(MediaReadersTest, CorpusFilesReadTheSameThroughTheDirectory) {
  FOLIDEX_REQUIRE_CORPUS();
  const std::string corpus = test::CorpusDir();
  int pictures = 0, music = 0;
  for (const char* sub : {"bmp", "png", "gif", "tiff", "jpeg", "tga", "pcx", "psd", "sgi", "pnm",
                          "cel", "eps", "pcd", "misc-formats", "fuzz-images", "mp3", "id3v1"}) {
    if (!fs::is_directory(corpus + "/" + sub)) continue;
    for (const auto& it : fs::recursive_directory_iterator(corpus + "/" + sub)) {
      if (!it.is_regular_file()) continue;
      std::string path = it.path().string();
      std::string ext = it.path().extension().string();
      // Lowercases the extension so ".MP3" matches too. The unsigned char cast keeps tolower
      // defined for bytes above 0x7F.
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      bool mp3 = ext == ".mp3" || ext == ".flac" || ext == ".ogg" || ext == ".m4a";
      // Everything outside the mp3 and id3v1 folders counts as a picture. A music extension still
      // wins, since Read gets !mp3, while a non-music file inside the music folders is skipped.
      bool picture = std::string(sub) != "mp3" && std::string(sub) != "id3v1";
      if (!mp3 && !picture) continue;
      Both b = Read(path, !mp3);
      EXPECT_EQ(b.byDir, b.byPath) << path;
      EXPECT_EQ(b.dirTag, b.pathTag) << path;
      EXPECT_EQ(b.dirMessages, b.pathMessages) << path;
      ++(mp3 ? music : pictures);
    }
  }
  // Lower bounds on both counts, so a corpus that is empty or misplaced fails instead of passing
  // with nothing compared.
  EXPECT_GT(pictures, 50);
  EXPECT_GT(music, 10);
}

TEST_F(MediaReadersTest, MadeFilesReadTheSameThroughTheDirectory) {
  std::string wav = tmp / "t.wav", mp3 = tmp / "t.mp3";
  if (test::RunProgram({"sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "0.3", "sine", "440"}) != 0 ||
      test::RunProgram({"lame", "--quiet", "-b", "32", wav, mp3}) != 0)
    GTEST_SKIP() << "sox and lame are needed";
  std::string frames;
  {
    std::ifstream in(mp3, std::ios::binary);
    frames.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The ID3v1 layout is 3 + 30 title ("Short Title" is 11 characters plus 19 blanks) + 30 artist +
  // 30 album + 4 year + 30 comment + 1 genre byte, which makes 128.
  std::string tag = "TAG" + std::string("Short Title") + std::string(19, ' ') + std::string(30, ' ') +
                    std::string(30, ' ') + "1999" + std::string(30, ' ') + "\x11";
  ASSERT_EQ(tag.size(), 128u);
  // Garbage before the first frame: the search covers 16 KiB from the start, over more
  // than one read; a file no longer than its head has its ID3v1 tag read from the head.
  struct Case {
    const char* name;
    std::string bytes;
    bool frame;
  } cases[] = {
      {"plain.mp3", frames, true},
      {"tagged.mp3", frames + tag, true},
      {"tiny.mp3", std::string(100, '\0') + tag, false},
      {"head-edge.mp3", std::string(4099 - 128, '\0') + tag, false},
      {"past-head.mp3", std::string(4100 - 128, '\0') + tag, false},
      {"junk-4093.mp3", std::string(4093, 'x') + frames, true},
      {"junk-5000.mp3", std::string(5000, 'x') + frames + tag, true},
      {"junk-16383.mp3", std::string(16383, 'x') + frames, true},
      {"junk-16384.mp3", std::string(16384, 'x') + frames, false},
      {"empty.mp3", "", false},
  };
  // The boundary cases sit one byte apart. head-edge.mp3 totals 4099 bytes and past-head.mp3 4100.
  // In junk-16383 the frame starts at offset 16383, inside a 16 KiB window of 16384 bytes, so it
  // is found. In junk-16384 it starts at 16384, just outside, so it is not.
  for (const Case& c : cases) {
    Write(c.name, c.bytes);
    Both b = Read(tmp / c.name, false);
    EXPECT_EQ(b.byDir, b.byPath) << c.name;
    EXPECT_EQ(b.dirTag, b.pathTag) << c.name;
    // A found frame shows up as the version text "1.0" or "2.0" in the description, and this must
    // match the case's expectation.
    EXPECT_EQ(b.byDir.find("1.0") != std::string::npos || b.byDir.find("2.0") != std::string::npos,
              c.frame)
        << c.name << ": " << b.byDir;
    // Only cases that end in "TAG" are checked for fields. The blank artist, album and comment
    // read as "?", and the genre byte 0x11 reads as 17.
    if (c.bytes.size() >= 128 && c.bytes.compare(c.bytes.size() - 128, 3, "TAG") == 0) {
      EXPECT_TRUE(b.dirTag) << c.name;
      EXPECT_NE(b.byDir.find("Short Title|?|?|1999|?|17"), std::string::npos) << c.name << ": " << b.byDir;
    }
  }

  // A music file with only a newer tag goes to the tag library through the open file.
  std::string v2 = tmp / "v2.mp3";
  // The plain frames are rewritten under a new name so that id3v2 adds its tag to a copy, leaving
  // the earlier files untouched.
  Write("v2.mp3", frames);
  ASSERT_EQ(test::RunProgram({"id3v2", "-2", "-t", "Newer Title", "-a", "Newer Artist", v2}), 0);
  Both b = Read(v2, false);
  EXPECT_EQ(b.byDir, b.byPath);
  EXPECT_TRUE(b.dirTag);
  EXPECT_NE(b.byDir.find("Newer Title|Newer Artist"), std::string::npos) << b.byDir;
  std::string flac = tmp / "t.flac";
  if (test::RunProgram({"flac", "--silent", "-f", "-T", "TITLE=Flac Title", "-o", flac, wav}) == 0) {
    b = Read(flac, false);
    EXPECT_EQ(b.byDir, b.byPath);
    EXPECT_TRUE(b.dirTag);
    EXPECT_NE(b.byDir.find("Flac Title"), std::string::npos) << b.byDir;
    // With an ID3v1 tag behind it, a field the Vorbis comment lacks comes from that tag.
    std::string both = tmp / "both.flac";
    // The copy keeps t.flac as it was, so only both.flac gains the ID3v1 tag.
    fs::copy_file(flac, both);
    if (test::RunProgram({"id3v2", "-1", "-t", "Id3 Title", "-a", "Id3 Artist", both}) == 0) {
      b = Read(both, false);
      EXPECT_EQ(b.byDir, b.byPath);
      EXPECT_NE(b.byDir.find("[Flac Title|Id3 Artist|"), std::string::npos) << b.byDir;
    }
  }
  std::string jpg = tmp / "t.jpg";
  if (test::RunProgram({"convert", "-size", "40x30", "gradient:red-blue", jpg}) == 0) {
    b = Read(jpg, true);
    EXPECT_EQ(b.byDir, b.byPath);
    // Besides agreeing with each other, both reads must give exactly this description.
    EXPECT_EQ(b.byDir, "1 40x30 24 pal 0 grey 0 JPEG-Image");
  }
}

TEST_F(MediaReadersTest, MissingAndUnreadableFilesAreReportedAlike) {
  // A directory named like a music file cannot be read as one. Together with a missing file it
  // must yield exactly one message per way of reading.
  fs::create_directories(tmp / "folder.mp3");
  for (const char* name : {"gone.mp3", "folder.mp3"}) {
    Both b = Read(tmp / name, false);
    EXPECT_FALSE(b.dirTag);
    EXPECT_EQ(b.byDir, b.byPath) << name;
    EXPECT_EQ(b.pathMessages, 1u) << name;
    EXPECT_EQ(b.dirMessages, 1u) << name;
    // The last log line comes from the directory read, which runs second, and it must name the
    // file.
    EXPECT_EQ(log.lines.back().find(name) != std::string::npos, true) << log.lines.back();
  }
  for (const char* name : {"gone.jpg", "gone.tga"}) {
    Both b = Read(tmp / name, true);
    EXPECT_EQ(b.byDir, b.byPath) << name;
    // A missing picture adds no message when read through the directory.
    EXPECT_EQ(b.dirMessages, 0u);
  }
}

// The archive step during a scan: entries are recognised through the directory's
// descriptor, and a descript.ion listed as an entry by the bytes its reading gave, with
// the same results as looking every file up by its path.
TEST_F(MediaReadersTest, ArchiveStepGivesTheSameThroughTheDirectory) {
  // Running zip -v only checks that the tool is present.
  if (test::RunProgram({"zip", "-v"}) != 0) GTEST_SKIP() << "zip is needed";
  // The trailing slash lets dir + name form each entry's path directly.
  const std::string dir = tmp / "disk/";
  fs::create_directories(tmp / "src");
  std::ofstream(tmp / "src/file_id.diz", std::ios::binary) << "Inside the archive\r\n";
  // zip runs inside src so the archive stores the bare name file_id.diz. The path is single-quoted
  // for the shell.
  ASSERT_EQ(test::RunProgram({"sh", "-c", "cd '" + tmp / "src" + "' && zip -q ../a.zip file_id.diz"}), 0);
  fs::create_directories(dir);
  // A descript.ion that is itself a ZIP archive, one that merely starts like one, a
  // program and a plain text: the signatures decide.
  fs::copy_file(tmp / "a.zip", dir + "descript.ion");
  fs::copy_file(tmp / "a.zip", dir + "packed.exe");
  std::ofstream(dir + "fake.bin", std::ios::binary) << "PK\x03\x04 no archive behind";
  std::ofstream(dir + "prog.com", std::ios::binary) << "MZ" << std::string(200, '\x90');
  std::ofstream(dir + "notes.txt", std::ios::binary) << "plain text";
  // The description names to search for and the text extension, set before either scan.
  options.SearchDescription = {"file_id.diz"};
  options.FileExtension = "txt";

  // Names are sorted so both scans visit entries in the same order and their outputs compare as
  // text. views point into names, which lives until the lambda returns. log is cleared so each
  // output holds only that scan's messages, and a fresh search is built per scan.
  auto scan = [&](bool throughDirectory) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string_view> views(names.begin(), names.end());
    log.lines.clear();
    TEntryInfoSearch search(options, general, messages, log, readers.Hooks());
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(dirFd, 0);
    if (throughDirectory)
      search.BeginDirectory(dir, views, dirFd);
    else
      search.BeginDirectory(dir);
    std::ostringstream out;
    for (const auto& n : names) {
      TEObj e;
      e.SetPath(dir + n);
      search.Search(e);
      // e.Kind is printed as KindNumber's number, and the expectations below match on it.
      out << n << ": kind " << KindNumber(e.Kind) << " from '" << e.InfoSource.str() << "'";
      for (const auto& l : e.DescriptionLines) out << " [" << l << "]";
      out << "\n";
    }
    search.EndDirectory();
    ::close(dirFd);
    for (const auto& l : log.lines) out << "log: " << l << "\n";
    return out.str();
  };
  // The by-path scan is the reference that the descriptor scan must reproduce character for
  // character, log lines included.
  const std::string byPath = scan(false);
  EXPECT_EQ(scan(true), byPath);
  EXPECT_NE(byPath.find("descript.ion: kind 5 from 'file_id.diz' [Inside the archive]"), std::string::npos)
      << byPath;
  EXPECT_NE(byPath.find("packed.exe: kind 5 from 'file_id.diz' [Inside the archive]"), std::string::npos)
      << byPath;
  EXPECT_NE(byPath.find("fake.bin: kind 5 from ''"), std::string::npos) << byPath;
  EXPECT_NE(byPath.find("log: The file " + dir + "fake.bin is damaged!"), std::string::npos) << byPath;
  EXPECT_NE(byPath.find("prog.com: kind 0 from ''"), std::string::npos) << byPath;
  // After both scans the temp folder holds no leftover extracted files.
  EXPECT_TRUE(fs::is_empty(tmp / "temp"));
}

}  // namespace
}  // namespace folidex
