// The cover written by a batch run, without a display: the PDF read back with the
// poppler tools (page size, texts, outlines in a rendering at 0.1 mm per pixel) and the
// SVG's size, view box and outlines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace folidex;
using test::ReadFile;
using test::RunProgram;

namespace {

class ScopedUnset {
 public:
  explicit ScopedUnset(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    unsetenv(name);
  }
  ~ScopedUnset() {
    if (old_) setenv(name_, old_->c_str(), 1);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A grey map (P5) as pdftoppm writes it.
struct GreyMap {
  int width = 0, height = 0;
  std::string pixels;
  bool Load(const std::string& bytes) {
    size_t pos = 0;
    std::vector<int> numbers;
    if (bytes.compare(0, 2, "P5") != 0) return false;
    pos = 2;
    while (numbers.size() < 3 && pos < bytes.size()) {
      while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
      size_t end = pos;
      while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
      numbers.push_back(std::stoi(bytes.substr(pos, end - pos)));
      pos = end;
    }
    ++pos;  // the one blank after the maximum
    width = numbers[0];
    height = numbers[1];
    pixels = bytes.substr(pos);
    return pixels.size() == static_cast<size_t>(width) * height;
  }
  int At(int x, int y) const { return static_cast<unsigned char>(pixels[size_t(y) * width + x]); }
  // A dark pixel within two of (x, y) across the line's direction.
  bool DarkNearX(int x, int y) const {
    for (int d = -2; d <= 2; ++d)
      if (At(x + d, y) < 128) return true;
    return false;
  }
  bool DarkNearY(int x, int y) const {
    for (int d = -2; d <= 2; ++d)
      if (At(x, y + d) < 128) return true;
    return false;
  }
};

class CoverBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string binary = test::FolidexBinary();
    if (access((binary.substr(0, binary.rfind('/')) + "/folidex-window.so").c_str(), R_OK) != 0)
      GTEST_SKIP() << "built without the window module";
    dir_.Mkdir("home");
    dir_.Mkdir("tmp");
    dir_.Write("home/folidex.ini", ReadFile(test::SourceDir() + "/examples/sample-settings.ini"));
  }
  // As from a shell without a display.
  int Run(std::vector<std::string> extra) {
    ScopedUnset display("DISPLAY"), wayland("WAYLAND_DISPLAY"), platform("QT_QPA_PLATFORM");
    std::vector<std::string> args = {test::FolidexBinary(), "--home", dir_ / "home"};
    args.insert(args.end(), extra.begin(), extra.end());
    out_.clear();
    err_.clear();
    return RunProgram(args, &out_, &err_);
  }
  std::string Sample() const { return test::SourceDir() + "/examples/sample-cd"; }

  test::TempDir dir_;
  std::string out_, err_;
};

}  // namespace

TEST_F(CoverBatch, PdfOfTheSampleIsA4LandscapeWithItsTextsAndOutlines) {
  const std::string pdf = dir_ / "cover.pdf";
  ASSERT_EQ(Run({"--scan=" + Sample(), "--cover=" + pdf}), 0) << err_;
  EXPECT_NE(err_.find("Cover written: " + pdf), std::string::npos) << err_;
  // Only the program's own lines: nothing from the drawing library about the session.
  EXPECT_EQ(err_.find("QStandardPaths"), std::string::npos) << err_;

  std::string info;
  ASSERT_EQ(RunProgram({"pdfinfo", pdf}, &info), 0);
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+84[12](\.\d+)? x 595(\.\d+)? pts \(A4\))"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+1\b)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Creator:\s+Folidex by Quillmark)"))) << info;

  std::string text;
  ASSERT_EQ(RunProgram({"pdftotext", "-layout", pdf, "-"}, &text), 0);
  for (const char* want : {"sample-cd", "Gallery", "music", "Live Recordings", "readme.txt",
                           "Café Lieder.txt",
                           // cut at its column's edge, whole characters only
                           "01 Morning Song", "Creation Date : ", "Creation Time : ", "Size : ",
                           "Created by folidex!"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

  // At 254 dots per inch one pixel is 0.1 mm: the outlines stand where the layout puts
  // them on A4 (the inlay from 15 mm left and 45 mm down).
  ASSERT_EQ(RunProgram({"pdftoppm", "-r", "254", "-gray", "-singlefile", pdf, dir_ / "page"}), 0);
  GreyMap map;
  ASSERT_TRUE(map.Load(ReadFile(dir_ / "page.pgm")));
  // 842 x 595 points: a rendering one pixel wider than 297 mm at most.
  EXPECT_NEAR(map.width, 2970, 1);
  EXPECT_NEAR(map.height, 2100, 1);
  const int a = 150, t = 450;
  for (int y : {t + 300, t + 1160}) {
    for (int x : {a, a + 60, a + 1440, a + 1500, a + 1510, a + 2710}) EXPECT_TRUE(map.DarkNearX(x, y)) << x << "," << y;
    EXPECT_FALSE(map.DarkNearX(a - 20, y));
    EXPECT_FALSE(map.DarkNearX(a + 2730, y));
  }
  for (int x : {a + 30, a + 700, a + 1470, a + 2000}) {
    EXPECT_TRUE(map.DarkNearY(x, t)) << x;
    EXPECT_FALSE(map.DarkNearY(x, t - 20)) << x;
  }
  EXPECT_TRUE(map.DarkNearY(a + 700, t + 1170));  // the inlay is 117 mm high
  EXPECT_FALSE(map.DarkNearY(a + 700, t + 1190));
  EXPECT_TRUE(map.DarkNearY(a + 2000, t + 1200));  // the front 120 mm
}

TEST_F(CoverBatch, SvgFromACatalogueFileHasItsSizeInMillimetres) {
  const std::string fdx = dir_ / "sample.fdx", svg = dir_ / "cover.svg";
  ASSERT_EQ(Run({"--scan=" + Sample(), "--save=" + fdx, "--cover=" + svg}), 0) << err_;
  const std::string fromScan = ReadFile(svg);
  ASSERT_EQ(Run({"--load=" + fdx, "--cover=" + svg}), 0) << err_;
  const std::string doc = ReadFile(svg);
  EXPECT_TRUE(std::regex_search(doc, std::regex(R"(<svg width="297mm" height="210mm")"))) << doc.substr(0, 300);
  EXPECT_TRUE(std::regex_search(doc, std::regex(R"(viewBox="0 0 2970 2100")")));
  const std::regex rect(R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)"/>)re");
  std::vector<std::string> rects;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), rect); it != std::sregex_iterator(); ++it)
    rects.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str());
  EXPECT_EQ(rects, (std::vector<std::string>{"150 450 60 1170", "210 450 1380 1170",
                                              "1590 450 60 1170", "1660 450 1200 1200"}));
  // The loaded catalogue gives the texts of the scan it was saved from (the clock's
  // lines aside).
  auto texts = [](const std::string& d) {
    std::vector<std::string> out;
    const std::regex text(R"(>([^<]*)</text>)");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), text); it != std::sregex_iterator(); ++it)
      if ((*it)[1].str().rfind("Creation", 0) != 0) out.push_back((*it)[1].str());
    return out;
  };
  const std::vector<std::string> loaded = texts(doc);
  EXPECT_EQ(loaded, texts(fromScan));
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), "Live Recordings"), loaded.end());
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), "Created by folidex!"), loaded.end());
}

TEST_F(CoverBatch, RefusesOtherFormatsAndUnwritableTargets) {
  EXPECT_EQ(Run({"--scan=" + Sample(), "--cover=" + (dir_ / "cover.emf")}), 2);
  EXPECT_NE(err_.find("PDF (*.pdf) or SVG (*.svg)"), std::string::npos) << err_;

  // A folder where the file should be: nothing written, a failure.
  dir_.Mkdir("taken.pdf");
  EXPECT_EQ(Run({"--scan=" + Sample(), "--cover=" + (dir_ / "taken.pdf")}), 1);
  EXPECT_NE(err_.find("File access error"), std::string::npos) << err_;

  // An existing cover stays as it was when the new one cannot be written.
  const std::string keep = dir_.Write("ro/keep.svg", "old");
  ASSERT_EQ(::chmod((dir_ / "ro").c_str(), 0555), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(Run({"--scan=" + Sample(), "--cover=" + keep}), 1);
    EXPECT_EQ(ReadFile(keep), "old");
  }
  ::chmod((dir_ / "ro").c_str(), 0755);
}
