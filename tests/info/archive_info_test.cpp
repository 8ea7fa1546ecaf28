// Archive descriptions: recognition, real archives made by real archivers, hostile
// members, the user archiver and its time limit, and writing a description into a ZIP.
#include "info/archive_info.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/description.h"
#include "platform/process_runner.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Lines = std::vector<std::string>;

bool Have(const char* tool) {
  std::string out;
  return test::RunProgram({"sh", "-c", std::string("command -v ") + tool}, &out) == 0;
}

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() {
    options.FileExtension = "txt";
    options.SearchDescription = {"file_id.diz", "info.txt", "dirinfo.txt"};
  }

  TArchiveSearch& Search() {
    search = std::make_unique<TArchiveSearch>(options, general, messages, log, pages, temp.path());
    search->TimeLimit = limit;
    search->Beep = [this] { ++beeps; };
    return *search;
  }
  // Runs the archive step on the file and returns the entry.
  TEObj& Look(const std::string& path) {
    entries.push_back(std::make_unique<TEObj>());
    TEObj& e = *entries.back();
    e.SetPath(path);
    Search().SearchArchiveInfo(e);
    return e;
  }
  // Runs a tool in folder (through sh only to change folder; the arguments are ours).
  int Tool(const std::string& folder, const std::vector<std::string>& argv) {
    std::string cmd = "cd '" + folder + "' &&";
    for (const auto& a : argv) cmd += " '" + a + "'";
    return test::RunProgram({"sh", "-c", cmd + " >/dev/null 2>&1"});
  }
  // Nothing may appear in the temporary folder after a step.
  void ExpectTempEmpty() {
    for (const auto& e : fs::directory_iterator(temp.path())) ADD_FAILURE() << "left behind: " << e.path();
  }

  TempDir tmp, temp;
  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  TCodePages pages{"CP437", "CP1252"};
  std::chrono::milliseconds limit{3000};
  std::unique_ptr<TArchiveSearch> search;
  std::vector<std::unique_ptr<TEObj>> entries;
  int beeps = 0;
};

TEST_F(ArchiveTest, RecognizeByExtensionThenBySignature) {
  const std::string arjSfx =
      "4D5A0A001E0000000200640FFFFF3D05800000000E0088031C000000524A5358FFFFBA40042E89163A02B430CD21"
      "8B2E02FFFF008B1E2C008EDAA390008C068E";
  std::string sfx;
  for (size_t i = 0; i < arjSfx.size(); i += 2) sfx += static_cast<char>(std::stoi(arjSfx.substr(i, 2), nullptr, 16));
  struct Case {
    const char* name;
    std::string content;
    const char* userExt;
    int type;
  } cases[] = {
      {"any.zip", "not a zip at all", "", 1},
      {"ANY.ZIP", "", "", 1},
      {"x.arj", "", "", 2},
      {"x.Rar", "", "", 3},
      {"pk.exe", "PK\x03\x04rest", "", 1},
      {"arjsfx.exe", sfx + "more", "", 2},
      {"cut.exe", sfx.substr(0, 63), "", 0},  // one byte short of the ARJ self-extractor
      // A program is no archive, even with a ZIP appended.
      {"prog.exe", "MZ" + std::string(100, '\0') + "PK\x03\x04", "", 0},
      // RAR is told by its whole signature (1.5 to 4, and 5), never by "Rar" alone.
      {"data.bin", std::string("Rar!\x1a\x07\x00", 7), "", 3},
      {"data5.bin", std::string("Rar!\x1a\x07\x01\x00", 8) + "rest", "", 3},
      {"short.bin", "Rar!\x1a\x07", "", 0},
      {"notes.txt", "Rare books and other notes", "", 0},
      {"other5.bin", std::string("Rar!\x1a\x07\x02\x00", 8), "", 0},
      {"old.dat", "\x60\xEA\x20", "", 2},
      {"a.lzh", "-lh5-", "lzh", 4},
      {"b.lzh", "-lh5-", "LZH", 0},  // the setting is compared exactly
      {"C.LZH", "-lh5-", "lzh", 4},  // the file's extension in any case
      {"one.bin", "P", "", 0},
      {"text.txt", "Hello", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecognizeArchive(tmp.Write(c.name, c.content), c.userExt), c.type) << c.name;
  EXPECT_EQ(RecognizeArchive(tmp / "missing.bin", ""), 0);
}

// A file named .rar without a RAR signature starts no extractor: a pipe of that name
// would hold the extractor until its time limit, a text file would cost a child each.
TEST_F(ArchiveTest, FileNamedRarWithoutItsSignatureStartsNoChild) {
  ASSERT_EQ(::mkfifo((tmp / "pipe.rar").c_str(), 0600), 0);
  tmp.Write("notes.rar", "Rar, but no archive");
  tmp.Write("short.rar", "Rar!\x1a\x07");
  for (const char* name : {"pipe.rar", "notes.rar", "short.rar"}) {
    const auto start = std::chrono::steady_clock::now();
    TEObj& e = Look(tmp / name);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(e.Kind, TEntryKind::kRarArchive) << name;  // still a RAR archive by its name
    EXPECT_TRUE(e.DescriptionLines.empty()) << name;
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << name;
  }
  ExpectTempEmpty();
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ArchiveTest, ZipMadeByZip) {
  if (!Have("zip")) GTEST_SKIP() << "zip is needed";
  tmp.Write("src/song.txt", "From song.txt\r\nSecond line\r\n");
  tmp.Write("src/FILE_ID.DIZ", "From the diz\r\n");
  tmp.Write("src/other.txt", "other");
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "-9", "../song.zip", "song.txt", "FILE_ID.DIZ", "other.txt"}), 0);
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "-0", "../stored.zip", "FILE_ID.DIZ"}), 0);
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "-fz", "../zip64.zip", "FILE_ID.DIZ"}), 0);
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "../none.zip", "other.txt"}), 0);

  // The name-based candidate comes first.
  TEObj& e = Look(tmp / "song.zip");
  EXPECT_EQ(e.Kind, TEntryKind::kZipArchive);
  EXPECT_EQ(e.DescriptionLines, (Lines{"From song.txt", "Second line"}));
  EXPECT_EQ(e.InfoSource.str(), "song.txt");
  for (const char* name : {"stored.zip", "zip64.zip"}) {
    TEObj& s = Look(tmp / name);
    EXPECT_EQ(s.DescriptionLines, (Lines{"From the diz"})) << name;
    EXPECT_EQ(s.InfoSource.str(), "file_id.diz") << name;
  }
  // No candidate: kind 5, nothing else, no report.
  TEObj& n = Look(tmp / "none.zip");
  EXPECT_EQ(n.Kind, TEntryKind::kZipArchive);
  EXPECT_TRUE(n.DescriptionLines.empty());
  EXPECT_TRUE(n.InfoSource.empty());
  EXPECT_TRUE(log.lines.empty());
  ExpectTempEmpty();

  // A damaged archive is reported once and gives nothing.
  TEObj& bad = Look(tmp.Write("bad.zip", "PK\x03\x04 this is not really a zip archive"));
  EXPECT_EQ(bad.Kind, TEntryKind::kZipArchive);
  EXPECT_TRUE(bad.DescriptionLines.empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "The file " + (tmp / "bad.zip") + " is damaged!");

  // Directories and other files reach the step and get nothing.
  TEObj dir;
  dir.SetPath(tmp / "src");
  dir.IsDirectory = true;
  std::vector<std::string> status;
  Search().Status = [&](const std::string& s) { status.push_back(s); };
  EXPECT_FALSE(search->SearchArchiveInfo(dir));
  EXPECT_EQ(dir.Kind, TEntryKind::kNone);
  EXPECT_EQ(status, (Lines{"Decompressing src...", "Searching ..."}));
}

// A description file encrypted in a ZIP archive (zip -e) cannot be read without its
// password: the log says so, and the next candidate is still tried.
TEST_F(ArchiveTest, EncryptedZipDescriptionIsReported) {
  if (!Have("zip")) GTEST_SKIP() << "zip is needed";
  tmp.Write("src/file_id.diz", "Secret description\r\n");
  tmp.Write("src/info.txt", "Plain info\r\n");
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "-e", "-P", "secret", "../locked.zip", "file_id.diz"}), 0);
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "-e", "-P", "secret", "../both.zip", "file_id.diz"}), 0);
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "../both.zip", "info.txt"}), 0);

  TEObj& locked = Look(tmp / "locked.zip");
  EXPECT_EQ(locked.Kind, TEntryKind::kZipArchive);
  EXPECT_TRUE(locked.DescriptionLines.empty());
  EXPECT_EQ(log.lines, (Lines{"The description file file_id.diz in " + (tmp / "locked.zip") +
                              " is encrypted and was not read!"}));
  ExpectTempEmpty();

  log.lines.clear();
  TEObj& both = Look(tmp / "both.zip");
  EXPECT_EQ(both.DescriptionLines, (Lines{"Plain info"}));
  EXPECT_EQ(both.InfoSource.str(), "info.txt");
  EXPECT_EQ(log.lines.size(), 1u);
  ExpectTempEmpty();
}

TEST_F(ArchiveTest, OemDescriptionIsDecodedOnce) {
  if (!Have("zip")) GTEST_SKIP() << "zip is needed";
  tmp.Write("src/file_id.diz", "\x8E\x99\x9A \xC9\xCD\xBB");  // ÄÖÜ and a box corner in CP437
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "../oem.zip", "file_id.diz"}), 0);
  general.OEMConversion = true;
  TEObj& e = Look(tmp / "oem.zip");
  EXPECT_EQ(e.DescriptionLines, (Lines{"ÄÖÜ ╔═╗"}));
}

TEST_F(ArchiveTest, HostileZipMembersStayInsideTheTemporaryFolder) {
  if (!Have("python3") || !Have("zip")) GTEST_SKIP() << "python3 and zip are needed";
  const std::string outside = tmp / "outside";
  fs::create_directories(outside);
  // Members whose names climb out or are absolute, as archivers should never write them.
  std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "z.writestr('../../../../../../../../'+sys.argv[2]+'/file_id.diz','climbed')\n"
      "z.writestr(sys.argv[2]+'/info.txt','absolute')\n"
      "z.close()\n";
  ASSERT_EQ(test::RunProgram({"python3", "-c", script, tmp / "climb.zip", outside}), 0);
  TEObj& e = Look(tmp / "climb.zip");
  EXPECT_EQ(e.DescriptionLines, (Lines{"climbed"}));
  EXPECT_TRUE(fs::is_empty(outside));
  ExpectTempEmpty();

  // A symbolic link member is never written, so nothing is read through it.
  fs::create_directories(tmp / "src");
  fs::create_symlink("/etc/passwd", tmp / "src/file_id.diz");
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "-y", "../link.zip", "file_id.diz"}), 0);
  TEObj& link = Look(tmp / "link.zip");
  EXPECT_TRUE(link.DescriptionLines.empty());
  ExpectTempEmpty();

  // An encrypted member is skipped.
  tmp.Write("enc/file_id.diz", "secret text");
  ASSERT_EQ(Tool(tmp / "enc", {"zip", "-q", "-P", "password", "../enc.zip", "file_id.diz"}), 0);
  TEObj& enc = Look(tmp / "enc.zip");
  EXPECT_TRUE(enc.DescriptionLines.empty());

  // A huge member is cut at the cap: what is read stays small.
  ASSERT_EQ(test::RunProgram({"sh", "-c", "cd '" + tmp.path() + "' && mkdir -p big && head -c 67108864 /dev/zero | tr '\\0' 'a' > big/file_id.diz && cd big && zip -q -9 ../big.zip file_id.diz && rm file_id.diz"}), 0);
  TEObj& big = Look(tmp / "big.zip");
  ASSERT_EQ(big.DescriptionLines.size(), 1u);
  EXPECT_EQ(big.DescriptionLines[0].size(), kMaxArchiveDescription);
  ExpectTempEmpty();

  // The zip-slip sample of the corpus.
  if (!test::CorpusDir().empty()) {
    options.SearchDescription = {"evil.txt"};
    TEObj& slip = Look(test::CorpusDir() + "/zip/path-traversal/zip-slip.zip");
    EXPECT_EQ(slip.InfoSource.str(), "evil.txt");
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    ExpectTempEmpty();
  }
}

// Headers that claim a member of 4 GiB, or of a few bytes, over data that inflates to
// megabytes: the copy stops at the cap whatever the header says.
TEST_F(ArchiveTest, ZipMemberSizeClaimsAreNotTrusted) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is needed";
  const std::string script =
      "import zipfile,sys,struct\n"
      "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
      "z.writestr('file_id.diz',b'a'*(3<<20))\n"
      "z.close()\n"
      "d=bytearray(open(sys.argv[1],'rb').read())\n"
      "claim=struct.pack('<I',int(sys.argv[2]))\n"
      "d[22:26]=claim\n"  // the local header's uncompressed size
      "cd=d.rfind(b'PK\\x01\\x02')\n"
      "d[cd+24:cd+28]=claim\n"  // the central directory's
      "open(sys.argv[1],'wb').write(bytes(d))\n";
  struct Case {
    const char* name;
    const char* claim;
  } cases[] = {{"claims4g.zip", "4294967280"}, {"claimsmall.zip", "10"}};
  for (const Case& c : cases) {
    const std::string zip = tmp / c.name;
    ASSERT_EQ(test::RunProgram({"python3", "-c", script, zip, c.claim}), 0);
    ASSERT_LT(fs::file_size(zip), 64u << 10) << c.name;  // a small archive
    TZipResult r = ExtractZipMember(zip, "file_id.diz", temp.path());
    if (r.Processed == 1) {
      EXPECT_LE(fs::file_size(temp / "file_id.diz"), kMaxArchiveDescription) << c.name;
      fs::remove(temp / "file_id.diz");
    }
    TEObj& e = Look(zip);
    EXPECT_EQ(e.Kind, TEntryKind::kZipArchive) << c.name;
    size_t bytes = 0;
    for (const auto& line : e.DescriptionLines) bytes += line.size();
    EXPECT_LE(bytes, kMaxArchiveDescription) << c.name;
    ExpectTempEmpty();
  }
}

TEST_F(ArchiveTest, RarArchivesOfTheCorpus) {
  FOLIDEX_REQUIRE_CORPUS();
  const std::string rar = test::CorpusDir() + "/rar/";
  options.SearchDescription = {"file2.txt", "file1.txt"};
  TEObj& sub = Look(rar + "rarfile/rar3-subdirs.rar");
  EXPECT_EQ(sub.Kind, TEntryKind::kRarArchive);
  EXPECT_EQ(sub.InfoSource.str(), "file2.txt");
  EXPECT_FALSE(sub.DescriptionLines.empty());

  options.SearchDescription = {"stest2.txt", "stest1.txt"};
  TEObj& solid5 = Look(rar + "rarfile/rar5-solid.rar");
  EXPECT_EQ(solid5.InfoSource.str(), "stest2.txt");
  EXPECT_FALSE(solid5.DescriptionLines.empty());
  // The RAR library reads only the first member of a RAR4 solid archive, and no
  // archive of RAR 2.x: the step then finds what it can, quietly.
  TEObj& solid4 = Look(rar + "rarfile/rar3-solid.rar");
  EXPECT_EQ(solid4.InfoSource.str(), "stest1.txt");
  options.SearchDescription = {"testdat2.txt"};
  TEObj& old = Look(rar + "defacto2/RAR250.RAR");
  EXPECT_EQ(old.Kind, TEntryKind::kRarArchive);
  EXPECT_TRUE(old.DescriptionLines.empty());

  // Encrypted members and encrypted headers give nothing, quietly.
  for (const char* name : {"rarfile/rar5-psw.rar", "rarfile/rar5-hpsw.rar", "rarfile/rar3-comment-psw.rar"}) {
    TEObj& e = Look(rar + name);
    EXPECT_TRUE(e.DescriptionLines.empty()) << name;
  }
  // A link member pointing up does not lead the member behind it out of the folder.
  options.SearchDescription = {"pwned.txt"};
  TEObj& evil = Look(rar + "rarfile/rar5-evil-symlink-traversal.rar");
  EXPECT_EQ(evil.InfoSource.str(), "pwned.txt");
  EXPECT_FALSE(fs::exists(fs::path(temp.path()).parent_path() / "pwned.txt"));
  ExpectTempEmpty();
  EXPECT_TRUE(log.lines.empty());
  // Archives on which the RAR library crashes, or asks for absurd memory, once a
  // member is read: every member is asked for, and the test process lives on.
  for (const char* probe : {"test_read_format_rar5_data_ready_pointer_leak.rar",
                            "test_read_format_rar5_bytes_remaining_underflow.rar",
                            "test_read_format_rar_newsub_huge.rar"}) {
    const std::string file = rar + "libarchive/" + probe;
    // The names are listed in a child process too: the library may fail there already.
    const std::string list = tmp / "names";
    RunInChildProcess([&] {
      std::ofstream out(list, std::ios::binary);
      struct archive* a = archive_read_new();
      archive_read_support_format_rar(a);
      archive_read_support_format_rar5(a);
      struct archive_entry* entry;
      if (archive_read_open_filename(a, file.c_str(), 65536) == ARCHIVE_OK)
        for (int i = 0; i < 8 && archive_read_next_header(a, &entry) == ARCHIVE_OK; ++i) {
          std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
          out << name.substr(name.find_last_of('/') + 1) << '\0' << std::flush;
        }
      return 0;
    }, std::chrono::seconds(10));
    options.SearchDescription.clear();
    std::string names = test::ReadFile(list);
    for (size_t p = 0, q; (q = names.find('\0', p)) != std::string::npos; p = q + 1)
      options.SearchDescription.push_back(names.substr(p, q - p));
    if (options.SearchDescription.empty()) options.SearchDescription = {"file_id.diz"};
    Look(file);
    ExpectTempEmpty();
  }
  // Every archive of the sets, the broken ones included, passes without harm.
  options.SearchDescription = {"file_id.diz", "test.txt"};
  for (const auto& f : fs::recursive_directory_iterator(rar)) {
    if (!f.is_regular_file()) continue;
    Look(f.path().string());
    ExpectTempEmpty();
  }
}

TEST_F(ArchiveTest, ArjMadeByArj) {
  if (!Have("arj")) GTEST_SKIP() << "arj is needed";
  tmp.Write("src/FILE_ID.DIZ", "Made by arj\r\n");
  tmp.Write("src/readme.txt", "other");
  ASSERT_EQ(Tool(tmp / "src", {"arj", "a", "-y", "../dos.arj", "FILE_ID.DIZ", "readme.txt"}), 0);
  general.ARJ = "";
  TEObj& none = Look(tmp / "dos.arj");
  EXPECT_EQ(none.Kind, TEntryKind::kArjArchive);
  EXPECT_TRUE(none.DescriptionLines.empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Path for ARJ not specified or invalid!");

  general.ARJ = "/usr/bin/arj";
  TEObj& e = Look(tmp / "dos.arj");
  EXPECT_EQ(e.Kind, TEntryKind::kArjArchive);
  EXPECT_EQ(e.DescriptionLines, (Lines{"Made by arj"}));
  EXPECT_EQ(e.InfoSource.str(), "file_id.diz");
  ExpectTempEmpty();
  if (!test::CorpusDir().empty()) {
    options.SearchDescription = {"testdat3.txt"};
    TEObj& old = Look(test::CorpusDir() + "/arj/defacto2/ARJ020B.ARJ");
    EXPECT_EQ(old.InfoSource.str(), "testdat3.txt");
    EXPECT_FALSE(old.DescriptionLines.empty());
  }
}

// ARJ archives whose member names climb out of the folder or are absolute, made by arj
// with a stored path of the same length patched in afterwards (and the header's CRC
// made right again): the archiver writes the description into the temporary folder
// only, under its bare name.
TEST_F(ArchiveTest, HostileArjMembersStayInsideTheTemporaryFolder) {
  if (!Have("arj") || !Have("python3")) GTEST_SKIP() << "arj and python3 are needed";
  const std::string patch =
      "import sys,zlib\n"
      "d=bytearray(open(sys.argv[1],'rb').read())\n"
      "old,new=sys.argv[2].encode(),sys.argv[3].encode()\n"
      "assert len(old)==len(new)\n"
      "p=0\n"
      "while True:\n"
      "  p=d.find(b'\\x60\\xea',p)\n"
      "  if p<0: break\n"
      "  n=d[p+2]|d[p+3]<<8\n"
      "  if n==0: break\n"
      "  h=d[p+4:p+4+n]\n"
      "  i=h.find(old)\n"
      "  if i>=0:\n"
      "    h[i:i+len(old)]=new\n"
      "    d[p+4:p+4+n]=h\n"
      "    d[p+4+n:p+8+n]=zlib.crc32(bytes(h)).to_bytes(4,'little')\n"
      "  p+=8+n\n"
      "open(sys.argv[1],'wb').write(bytes(d))\n";
  const std::string outside = tmp.Mkdir("outside") + "/";
  struct Case {
    const char* archive;
    std::string stored, patched, text;
  } cases[] = {
      {"climb.arj", "zz/", "../", "climbed"},
      {"deep.arj", "zz/zz/zz/", "../../../", "deeper"},
      // A relative folder as long as the absolute one, so the patch keeps the length.
      {"absolute.arj", std::string(outside.size() - 1, 'a') + "/", outside, "absolute"},
  };
  const std::string box = tmp.Mkdir("box");
  const std::string work = tmp.Mkdir("box/temp");
  general.ARJ = "/usr/bin/arj";
  for (const Case& c : cases) {
    const std::string dir = std::string("src-") + c.archive;
    tmp.Write(dir + "/" + c.stored + "file_id.diz", c.text + "\r\n");
    ASSERT_EQ(Tool(tmp / dir, {"arj", "a", "-y", tmp / c.archive, c.stored + "file_id.diz"}), 0);
    ASSERT_EQ(test::RunProgram({"python3", "-c", patch, tmp / c.archive, c.stored, c.patched}), 0);
    ASSERT_NE(test::ReadFile(tmp / c.archive).find(c.patched + "file_id.diz"), std::string::npos);

    TArchiveSearch s(options, general, messages, log, pages, work);
    s.TimeLimit = limit;
    TEObj e;
    e.SetPath(tmp / c.archive);
    s.SearchArchiveInfo(e);
    EXPECT_EQ(e.Kind, TEntryKind::kArjArchive) << c.archive;
    // Taken, if at all, from inside the temporary folder.
    if (!e.DescriptionLines.empty()) {
      EXPECT_EQ(e.DescriptionLines, (Lines{c.text})) << c.archive;
    }
    EXPECT_TRUE(fs::is_empty(outside)) << c.archive;
    EXPECT_TRUE(fs::is_empty(work)) << c.archive;
    std::vector<std::string> inBox;
    for (const auto& f : fs::directory_iterator(box)) inBox.push_back(f.path().filename().string());
    EXPECT_EQ(inBox, (Lines{"temp"})) << c.archive;
  }
  EXPECT_FALSE(fs::exists(fs::path(tmp.path()).parent_path() / "file_id.diz"));
}

// LZH archives through the user archiver: lhasa's lha, which only reads them, so the
// archive is written here by the format's level-0 layout (stored members, CRC-16).
TEST_F(ArchiveTest, LzhThroughTheUserArchiver) {
  if (!Have("lha") || !Have("python3")) GTEST_SKIP() << "lha (lhasa) and python3 are needed";
  const std::string make =
      "import struct,sys\n"
      "def crc16(d):\n"
      "  c=0\n"
      "  for b in d:\n"
      "    c^=b\n"
      "    for _ in range(8): c=(c>>1)^0xA001 if c&1 else c>>1\n"
      "  return c\n"
      "def member(name,data):\n"
      "  n=name.encode()\n"
      "  b=b'-lh0-'+struct.pack('<III',len(data),len(data),0x5A8C6000)+bytes([0x20,0,len(n)])+n+"
      "struct.pack('<H',crc16(data))\n"
      "  return bytes([len(b),sum(b)&255])+b+data\n"
      "out=b''\n"
      "for i in range(2,len(sys.argv),2): out+=member(sys.argv[i],sys.argv[i+1].encode())\n"
      "open(sys.argv[1],'wb').write(out+b'\\0')\n";
  const std::string outside = tmp.Mkdir("outside");
  ASSERT_EQ(test::RunProgram({"python3", "-c", make, tmp / "plain.lzh", "readme.txt", "other\r\n",
                              "FILE_ID.DIZ", "Read by lha\r\n"}),
            0);
  ASSERT_EQ(test::RunProgram({"python3", "-c", make, tmp / "hostile.lzh", "../file_id.diz",
                              "climbed\r\n", outside + "/file_id.diz", "absolute\r\n"}),
            0);
  std::string listing;
  ASSERT_EQ(test::RunProgram({"lha", "l", tmp / "plain.lzh"}, &listing), 0) << listing;

  general.UserArchiver = "/usr/bin/lha";
  general.UserArchiverParams = "-eqf";
  general.UserArchiverExtension = "lzh";
  TEObj& e = Look(tmp / "plain.lzh");
  EXPECT_EQ(e.DescriptionLines, (Lines{"Read by lha"}));
  EXPECT_EQ(e.InfoSource.str(), "file_id.diz");
  ExpectTempEmpty();

  TEObj& h = Look(tmp / "hostile.lzh");
  if (!h.DescriptionLines.empty()) {
    EXPECT_EQ(h.DescriptionLines, (Lines{"climbed"}));
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(fs::path(temp.path()).parent_path() / "file_id.diz"));
  ExpectTempEmpty();
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ArchiveTest, UserArchiverGetsEachNameAsOneArgument) {
  if (!Have("7z")) GTEST_SKIP() << "7z is needed";
  tmp.Write("src/file_id.diz", "Made by 7z\n");
  ASSERT_EQ(Tool(tmp / "src", {"7z", "a", "../my -rf archive.7z", "file_id.diz"}), 0);
  general.UserArchiver = "/usr/bin/7z";
  general.UserArchiverExtension = "7z";
  general.UserArchiverParams = "e -y";
  TEObj& e = Look(tmp / "my -rf archive.7z");
  EXPECT_EQ(e.Kind, TEntryKind::kNone);  // the user archiver leaves the kind
  EXPECT_EQ(e.DescriptionLines, (Lines{"Made by 7z"}));
  EXPECT_EQ(e.InfoSource.str(), "file_id.diz");
  EXPECT_TRUE(log.lines.empty());

  // What the program receives, argument by argument.
  const std::string argsFile = tmp / "args.txt";
  std::string script = tmp.Write("args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile + "'\n");
  ::chmod(script.c_str(), 0755);
  general.UserArchiver = script;
  general.UserArchiverParams = "x \"-o two words\"";
  std::string odd = tmp.Write("$(touch pwned); a'b.7z", "");
  Look(odd);
  EXPECT_EQ(test::ReadFile(argsFile), "x\n-o two words\n" + odd + "\nfile_id.diz\n");
  EXPECT_FALSE(fs::exists(temp / "pwned"));

  // Not runnable, not there.
  general.UserArchiver = tmp.Write("notexec.sh", "#!/bin/sh\n");
  log.lines.clear();
  Look(odd);
  EXPECT_EQ(log.lines, (Lines{"Error while executing user-archiver!"}));
  general.UserArchiver = tmp / "missing";
  log.lines.clear();
  Look(odd);
  EXPECT_EQ(log.lines, (Lines{"Path for user-archiver not specified or invalid!"}));
}

// An archiver writes a member under the name it has in the archive: FILE_ID.DIZ of a
// DOS archive is found for file_id.diz, as the ZIP, ARJ and RAR steps find it.
TEST_F(ArchiveTest, UserArchiverDescriptionIsFoundInAnyCase) {
  general.UserArchiverExtension = "7z";
  if (Have("7z")) {
    tmp.Write("src/FILE_ID.DIZ", "Upper case in the archive\r\n");
    ASSERT_EQ(Tool(tmp / "src", {"7z", "a", "../dos.7z", "FILE_ID.DIZ"}), 0);
    general.UserArchiver = "/usr/bin/7z";
    general.UserArchiverParams = "e -y -ssc-";  // names matched without regard to case
    TEObj& e = Look(tmp / "dos.7z");
    EXPECT_EQ(e.DescriptionLines, (Lines{"Upper case in the archive"}));
    EXPECT_EQ(e.InfoSource.str(), "file_id.diz");
    ExpectTempEmpty();
  }
  // An archiver that writes a mixed-case name, and one that writes it besides the
  // name asked for: one description, nothing left behind.
  std::string mixed = tmp.Write("mixed.sh", "#!/bin/sh\necho 'Mixed case' > File_Id.Diz\n");
  ::chmod(mixed.c_str(), 0755);
  general.UserArchiver = mixed;
  general.UserArchiverParams = "";
  TEObj& m = Look(tmp.Write("a.7z", "7z"));
  EXPECT_EQ(m.DescriptionLines, (Lines{"Mixed case"}));
  EXPECT_EQ(m.InfoSource.str(), "file_id.diz");
  ExpectTempEmpty();
  std::string two = tmp.Write("two.sh", "#!/bin/sh\necho 'Asked for' > file_id.diz\necho 'Other' > FILE_ID.DIZ\n");
  ::chmod(two.c_str(), 0755);
  general.UserArchiver = two;
  TEObj& t = Look(tmp.Write("b.7z", "7z"));
  EXPECT_EQ(t.DescriptionLines, (Lines{"Asked for"}));
  ExpectTempEmpty();
  // A file an earlier archive left in any case does not count for this one.
  std::string none = tmp.Write("none.sh", "#!/bin/sh\nexit 0\n");
  ::chmod(none.c_str(), 0755);
  general.UserArchiver = none;
  temp.Write("FILE_ID.DIZ", "left behind");
  TEObj& n = Look(tmp.Write("c.7z", "7z"));
  EXPECT_TRUE(n.DescriptionLines.empty());
  EXPECT_TRUE(n.InfoSource.empty());
  ExpectTempEmpty();
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ArchiveTest, ArchiverThatHangsIsKilledWithItsChildren) {
  // The archiver writes the description, then waits with a child of its own.
  std::string pids = tmp / "pids";
  std::string script = tmp.Write(
      "hang.sh", "#!/bin/sh\necho 'written before the wait' > file_id.diz\nsleep 60 &\necho $$ $! > '" + pids +
                     "'\nread line\nwait\n");
  ::chmod(script.c_str(), 0755);
  general.UserArchiver = script;
  general.UserArchiverExtension = "lzh";
  auto start = std::chrono::steady_clock::now();
  TEObj& e = Look(tmp.Write("slow.lzh", "-lh5-"));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(beeps, 1);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Error while executing \"hang.sh " + (tmp / "slow.lzh") +
                              " file_id.diz\"\n(process timed out). Process will be terminated.");
  // A description written before the time ran out is still taken.
  EXPECT_EQ(e.DescriptionLines, (Lines{"written before the wait"}));
  std::ifstream in(pids);
  pid_t shell = 0, child = 0;
  in >> shell >> child;
  ASSERT_GT(shell, 0);
  ASSERT_GT(child, 0);
  for (pid_t p : {shell, child}) EXPECT_TRUE(test::GoneOrZombie(p)) << p;
}

TEST_F(ArchiveTest, AddFileToZipReplacesTheMemberAndNeverLosesTheArchive) {
  if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "zip and unzip are needed";
  tmp.Write("src/file_id.diz", "old text");
  tmp.Write("src/keep.txt", "keep me");
  ASSERT_EQ(Tool(tmp / "src", {"zip", "-q", "../a.zip", "file_id.diz", "keep.txt"}), 0);
  std::string diz = temp.Write("file_id.diz", "new text\r\n");
  std::string why;
  ASSERT_TRUE(AddFileToZip(tmp / "a.zip", diz, &why)) << why;
  std::string out;
  ASSERT_EQ(test::RunProgram({"unzip", "-p", tmp / "a.zip", "file_id.diz"}, &out), 0);
  EXPECT_EQ(out, "new text\r\n");
  ASSERT_EQ(test::RunProgram({"unzip", "-p", tmp / "a.zip", "keep.txt"}, &out), 0);
  EXPECT_EQ(out, "keep me");
  ASSERT_EQ(test::RunProgram({"unzip", "-Z", "-1", tmp / "a.zip"}, &out), 0);
  EXPECT_EQ(out, "file_id.diz\nkeep.txt\n");
  ASSERT_EQ(test::RunProgram({"unzip", "-v", tmp / "a.zip"}, &out), 0);
  EXPECT_NE(out.find("Defl:X"), std::string::npos) << out;  // level 9

  // The entry editor's way in: the lines go through file_id.diz in the temporary folder.
  TDescriptionContext descFiles{pages, log, messages};
  TSaveDescriptionContext save{descFiles, temp.path(), [](const std::string&) { return true; }, nullptr};
  TEObj entry;
  entry.SetPath(tmp / "a.zip");
  entry.Kind = TEntryKind::kZipArchive;
  ASSERT_TRUE(SaveDescription(entry, {"Edited \xE2\x95\x90"}, true, false, save));
  ASSERT_EQ(test::RunProgram({"unzip", "-p", tmp / "a.zip", "file_id.diz"}, &out), 0);
  EXPECT_EQ(out, "Edited \xCD\r\n");  // in the OEM code page
  ExpectTempEmpty();

  // A damaged archive is left byte for byte, and no temporary file stays beside it.
  std::string broken = tmp.Write("broken.zip", "PK\x03\x04 not a zip");
  EXPECT_FALSE(AddFileToZip(broken, diz, &why));
  EXPECT_EQ(test::ReadFile(broken), "PK\x03\x04 not a zip");
  int files = 0;
  for (const auto& f : fs::directory_iterator(tmp.path())) files += f.is_regular_file();
  EXPECT_EQ(files, 2);  // a.zip and broken.zip
}

}  // namespace
}  // namespace folidex
