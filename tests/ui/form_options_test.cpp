// The options dialog on a temporary program folder, offscreen, with scripted prompts:
// what OK stores (read back from the file), what Cancel keeps, the set commands, the
// language switch, the preview, the typed fields and the association buttons.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "app/startup.h"
#include "config/option_sets.h"
#include "html/create_html.h"
#include "ui/error_box.h"
#include "ui/form_options.h"
#include "ui/window_texts.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {

// Returns the whole file as bytes, opened in binary mode so line endings come back unchanged and
// files can be compared byte for byte; a missing file gives an empty string.
std::string ReadAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds the program file each test starts from. It has two sets with different values, A selected,
// so that switching sets and reading back can be told apart. Set B turns on ReplaceANSI and
// DeleteANSI together and also OnlyDirs, the conflicting state that loadedSetShowsTheRules expects
// the dialog to resolve.
constexpr const char* kIni =
    "[General]\n"
    "AutoSave=1\n"
    "AutoLanguage=0\n"
    "Language=1033\n"
    "ThumbnailPath=pics\n"
    "[Ini]\nCount=2\nIni1=A\nIni2=B\nSelected=A\n"
    "[A]\nHeader=Set A\nSearchdepth=3\nOnlyDirs=0\nSearchfilesCount=1\nSearchfiles0=*.txt\n"
    "ReplaceANSI=1\nDeleteANSI=0\nReplaceChar=.\nPicture-X-Res=40\nItemOrder=2\n"
    "[B]\nHeader=Set B\nSearchdepth=7\nOnlyDirs=1\nEntriesPerPage=33\nLimitedEntriesPerPage=1\n"
    "ReplaceANSI=1\nDeleteANSI=1\nNoBorder=1\n";

// Compares two copies one mapping row at a time, with each row's getter, and stops at the first
// difference, writing that row's control name to which so a failure can name the control. With no
// rows it returns true.
bool SameFields(const TOptionsCopy& a, const TOptionsCopy& b, std::string* which = nullptr) {
  for (const TFieldRow& row : OptionFieldRows()) {
    if (row.Get(a) != row.Get(b)) {
      if (which) *which = row.Control;
      return false;
    }
  }
  return true;
}

}  // namespace

class FormOptionsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> home_;
  // Declared before start_, because TProgramStart is built on a reference to this box and Open
  // replaces both.
  std::unique_ptr<TWindowErrorBox> box_;
  std::unique_ptr<TProgramStart> start_;
  std::unique_ptr<TFormOptions> dlg_;
  // Paths handed to the scripted desktop opener, in call order.
  std::vector<std::string> opened_;
  // One entry per scripted program start: the program, then its arguments, then the working
  // folder.
  std::vector<QStringList> started_;
  // Texts passed to the scripted Inform, used to count the messages shown.
  std::vector<QString> informed_;
  // Returned by the scripted text prompt; std::nullopt plays a prompt that was dismissed.
  std::optional<QString> answer_;
  // Answer of the scripted confirmation prompt.
  bool confirm_ = false;
  // Counts calls of the thumbnail removal callback in the dialog context.
  int thumbnailsRemoved_ = 0;
  // Every item order the dialog reports through its context callback, in call order.
  std::vector<int32_t> orders_;

  std::string IniPath() const { return home_->path().toStdString() + "/folidex.ini"; }

  // Finds a control by object name and type. qFatal stops the run when it is missing, so a renamed
  // control fails loudly and no null pointer is used.
  template <class T>
  T* W(const char* name) {
    T* w = dlg_->findChild<T*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
  }

  // Builds a fresh program folder from ini and opens the dialog on it, with every prompt and
  // outside action replaced by a recorder. Each test calls this first, so no test sees another
  // test's files or recordings.
  void Open(const std::string& ini = kIni) {
    // The dialog is released before the program start, because its context holds a reference to
    // *start_.
    dlg_.reset();
    start_.reset();
    // Assigning the new folder deletes the previous test's folder along with its files.
    home_ = std::make_unique<QTemporaryDir>();
    std::ofstream(IniPath(), std::ios::binary) << ini;
    box_ = std::make_unique<TWindowErrorBox>();
    box_->ShowBoxes = false;
    // The program reads the file written just above, so every test starts from kIni or from the
    // string it passes in.
    start_ = std::make_unique<TProgramStart>(home_->path().toStdString(), *box_);
    start_->ReadSettings();
    start_->CreateTemp();
    opened_.clear();
    started_.clear();
    informed_.clear();
    thumbnailsRemoved_ = 0;
    orders_.clear();
    // The second argument is the program path and the third supplies the path field's folder. The
    // trailing slash lets the Dir2Head test check that "My Disc" is taken as the folder name. Item
    // orders and thumbnail removals are recorded; the two other callbacks do nothing.
    TFormOptionsContext ctx{*start_, "/usr/bin/folidex", [] { return std::string("/media/cd/My Disc/"); },
                            [this](int32_t o) { orders_.push_back(o); }, [] {}, [] {},
                            [this] { ++thumbnailsRemoved_; }};
    dlg_ = std::make_unique<TFormOptions>(std::move(ctx));
    // The prompts are members and lambdas, so each test can script answers before it clicks a
    // button.
    dlg_->AskText = [this](const QString&, const QString&, const QString&) { return answer_; };
    dlg_->Confirm = [this](const QString&) { return confirm_; };
    dlg_->OpenWithDesktop = [this](const QString& p) {
      opened_.push_back(p.toStdString());
      return true;
    };
    dlg_->StartProgram = [this](const QString& program, const QStringList& args, const QString& folder) {
      started_.push_back(QStringList{program} + args + QStringList{folder});
      return true;
    };
    dlg_->Inform = [this](const QString& text, bool) { informed_.push_back(text); };
    // Each colour choice returns red. okWritesEveryField expects it to be stored as 0x0000FF.
    dlg_->ChooseColour = [](const QColor&) -> std::optional<QColor> { return QColor(255, 0, 0); };
    dlg_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg_.get()));
  }

  // The program's in-memory options, which the dialog edits and commits to.
  TOptionsCopy Working() const { return {start_->Sets.Options, start_->Sets.General}; }

  // Reads the file afresh into a separate TOptionSets, so only what was written to disk shows up,
  // never the in-memory state.
  TOptionsCopy Stored() const {
    TOptionSets fresh(IniPath());
    fresh.Start();
    return {fresh.Options, fresh.General};
  }

  // Returns the position of the language file in the program's list, or -1 when it is not listed.
  int LanguageIndex(const char* file) const {
    const auto& list = start_->Language.List();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].FileName == file) return static_cast<int>(i);
    return -1;
  }

  // Auto language is unchecked first, because the chooser is disabled while it is checked. The
  // item is looked up by its data, the list index, and not by row. activated is emitted by hand
  // because setCurrentIndex does not emit it, and the dialog reacts to user choices only.
  void ChooseLanguage(const char* file) {
    auto* chooser = W<QComboBox>("cbLanguage");
    W<QCheckBox>("CheckBoxLanguage")->setChecked(false);
    chooser->setCurrentIndex(chooser->findData(LanguageIndex(file)));
    emit chooser->activated(chooser->currentIndex());
  }

 private slots:
  // Every control of the mapping is changed; OK stores each value where it belongs.
  void okWritesEveryField() {
    // The expected copy starts from the loaded options, and each line below changes one control
    // and the matching field. Fields that are never changed must therefore survive OK unchanged.
    Open();
    TOptionsCopy expected = Working();
    std::set<std::string> touched;
    // Each helper sets one kind of control and records its name, so the loop after the edits can
    // prove that every row of the mapping was exercised.
    auto check = [&](const char* name, bool on) {
      W<QAbstractButton>(name)->setChecked(on);
      touched.insert(name);
    };
    auto text = [&](const char* name, const char* value) {
      W<QLineEdit>(name)->setText(value);
      touched.insert(name);
    };
    auto lines = [&](const char* name, const char* value) {
      W<QPlainTextEdit>(name)->setPlainText(value);
      touched.insert(name);
    };
    auto number = [&](const char* name, int value) {
      // Numeric rows can be spin boxes or sliders. The spin box is tried first, and W reports the
      // name if neither exists.
      if (auto* s = dlg_->findChild<QSpinBox*>(name)) s->setValue(value);
      else W<QSlider>(name)->setValue(value);
      touched.insert(name);
    };
    auto pick = [&](const char* name, int index) {
      W<QComboBox>(name)->setCurrentIndex(index);
      touched.insert(name);
    };
    OptionSet& o = expected.Options;
    GeneralSettings& g = expected.General;
    text("EditHeadLine", "My Headline"), o.Header = "My Headline";
    check("cbDir2Head", false), g.Dir2Head = false;
    pick("ComboBoxSizeFormat", 2), g.SizeFormat = 2;
    check("CheckBox7", true), g.AutoSave = true;
    check("cbLogging", true), g.Logging = true;
    check("cbSearchDescr", false), g.SearchDescriptions = false;
    text("Edit1", "/opt/arj"), g.ARJ = "/opt/arj";
    text("Edit2", "lzh"), g.UserArchiverExtension = "lzh";
    text("Edit3", "/usr/bin/lha"), g.UserArchiver = "/usr/bin/lha";
    text("Edit4", "x \"a b\""), g.UserArchiverParams = "x \"a b\"";
    check("CheckBox8", true), g.OEMConversion = true;
    check("CheckBox9", false), g.HideDescriptIon = false;
    text("EditThumbnailPath", "thumbs"), g.ThumbnailPath = "thumbs";
    text("EditThumbnailPrefix", "t-"), g.ThumbnailPrefix = "t-";
    pick("cbItemOrder", 5), o.ItemOrder = 5;
    check("cbConvertSpaces", false), g.ConvertSpaces = false;
    check("CheckBox1", false), o.OnlyDirs = false;
    lines("Memo1", "*.jpg\n*.png"), o.Searchfiles = {"*.jpg", "*.png"};
    number("UpDown1", 12), o.Searchdepth = 12;
    number("UpDownMinSize", 7), o.MinimalFileSize = 7;
    lines("MemoExcludeFiles", "thumbs.db"), g.ExcludeFiles = {"thumbs.db"};
    lines("MemoExcludeDirs", ".git\nnode_modules"), g.ExcludeDirs = {".git", "node_modules"};
    lines("Memo2", "*.nfo"), o.LinkFiles = {"*.nfo"};
    check("CheckBoxSearch", true), o.Description = true;
    // The empty middle line must be kept as an empty entry, not dropped.
    lines("Memo3", "readme.txt\n\nabout.txt"), o.SearchDescription = {"readme.txt", "", "about.txt"};
    check("CheckBox3", true), o.FileNameSearch = true;
    text("EditExtension", "nfo"), o.FileExtension = "nfo";
    check("CheckBox2", false), o.RemoveBlankLines = false;
    check("CheckBox6", false), o.DeleteANSI = false;
    check("CheckBox5", true), o.ReplaceANSI = true;
    text("Edit6", "#"), o.ReplaceChar = "#";
    check("RemoveNoLetter", false), o.RemoveNoLetterLines = false;
    number("UpDownLetters", 9), o.RemoveNoLetterLinesCount = 9;
    // One radio button sets all three page mode fields. The other two buttons of the group are
    // counted as touched, because they map to the same fields.
    check("RadioButton3", true), o.OnePage = false, o.LimitedEntriesPerPage = false, o.OnePagePerDir = true;
    touched.insert({"RadioButton1", "RadioButton2"});
    // The five layout combos all get the last template listed, so the test does not depend on
    // template names. At least two entries are needed so that the last one differs from the first.
    const int templates = W<QComboBox>("cbLayoutOneFile")->count();
    QVERIFY2(templates >= 2, "the shipped templates are listed");
    const std::string last = W<QComboBox>("cbLayoutOneFile")->itemText(templates - 1).toStdString();
    for (const char* name : {"cbLayoutOneFile", "cbLayoutLimPerFile", "ComboBox5", "ComboBox6", "LayoutList"})
      pick(name, templates - 1);
    o.OneFileLayout = o.PrevNextLayout = o.RootLayout = o.OtherLayout = o.HTMLLayout = last;
    number("UpDown4", 44), o.EntriesPerPage = 44;
    text("Edit10", "<a href=\"<%prev%>\">back</a>"), o.PrevNextStart = "<a href=\"<%prev%>\">back</a>";
    text("Edit11", "||"), o.PrevNextSeperator = "||";
    text("Edit12", "<b>on</b>"), o.PrevNextEnd = "<b>on</b>";
    check("cbShortNames", true), o.CreateShortNames = true;
    text("edHTMLEditor", "/usr/bin/true"), g.HTMLEditor = "/usr/bin/true";
    number("TrackBar1", 64), o.PictureXRes = 64;
    number("TrackBar2", 48), o.PictureYRes = 48;
    number("TrackBar3", 9), o.PictureBorder = 9;
    check("cbZoomImage", true), g.ZoomImage = true;
    check("CheckBox16", true), o.NoBorder = true;
    check("CheckBox17", true), o.NoBackground = true;
    // Clicking the colour box runs the scripted ChooseColour, which returns red.
    QTest::mouseClick(W<QWidget>("Shape1"), Qt::LeftButton), o.ThumbnailBackground = 0x0000FF;
    touched.insert("Shape1");
    pick("cbResampling", 1), o.Resampling = 1;
    pick("cbSavePalImagesAs", 0), g.SavePaletteImagesAs = 0;
    pick("cbSaveHCImagesAs", 1), g.SaveHighColorImagesAs = 1;
    pick("ComboBox1", 1), o.JPEGPerformance = 1;
    number("UpDownQuality", 55), o.JPEGCompressionQuality = 55;
    check("CheckBox10", true), o.JPEGProgressiveEncoding = true;
    check("CheckBox11", true), o.JPEGGrayscale = true;
    check("CheckBox12", true), o.GIFInterlaced = true;
    check("CheckBox13", false), o.GIFTransparent = false;
    check("CheckBox14", false), o.UseUpperLeftCorner = false;
    text("Edit7", "4660"), o.GIFTransparentColor = 4660;
    check("CheckBoxLanguage", true), g.AutoLanguage = true;
    // Checking button 5 switches off the standard browser, and button 4 shares that field.
    check("RadioButton5", true), g.StandardBrowser = false;
    touched.insert("RadioButton4");
    text("Edit9", "/usr/bin/firefox"), g.Browser = "/usr/bin/firefox";
    check("cbCheckUpdate", false), g.CheckForUpdates = false;
    // Fails when a row is added to the mapping without being changed here, so the round trip
    // covers every row.
    for (const TFieldRow& row : OptionFieldRows())
      QVERIFY2(touched.count(row.Control), row.Control);

    W<QPushButton>("BtnOk")->click();
    // The same expected copy is checked twice: in memory right after OK, then from a fresh read of
    // the file.
    QCOMPARE(dlg_->result(), int(QDialog::Accepted));
    std::string which;
    QVERIFY2(SameFields(Working(), expected, &which), which.c_str());
    const TOptionsCopy stored = Stored();
    QVERIFY2(SameFields(stored, expected, &which), which.c_str());
    // Editing fields must not change which set is selected.
    QCOMPARE(start_->Sets.CurrentSet(), std::string("A"));
  }

  // With AutoSave off OK stores the program-wide settings alone.
  void okWithoutAutoSaveStoresGeneralOnly() {
    Open();
    // Turns AutoSave off. The checks below then expect the general settings to be written but set
    // A's options to keep their stored header, while the program still works with the edited
    // header.
    W<QCheckBox>("CheckBox7")->setChecked(false);
    W<QLineEdit>("Edit1")->setText("/opt/arj");
    W<QLineEdit>("EditHeadLine")->setText("Changed");
    W<QPushButton>("BtnOk")->click();
    const TOptionsCopy stored = Stored();
    QCOMPARE(stored.General.ARJ, std::string("/opt/arj"));
    QCOMPARE(stored.General.AutoSave, false);
    QCOMPARE(stored.Options.Header, std::string("Set A"));
    QCOMPARE(start_->Sets.Options.Header, std::string("Changed"));
  }

  // Cancel, Esc and the close box: the file byte for byte, the working options, the
  // language and the item order as before.
  void cancelKeepsEverything_data() {
    // The close path: 0 is the Cancel button, 1 is the Esc key, 2 is the window's close box.
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("close box") << 2;
  }
  void cancelKeepsEverything() {
    // The snapshot of the file, the options and the language is taken before any edit. Every close
    // path must restore all of it.
    QFETCH(int, how);
    Open();
    const std::string before = ReadAll(IniPath());
    const TOptionsCopy working = Working();
    const int language = start_->Language.AppliedIndex();
    // The order the list is in when the dialog opens.
    dlg_->reject();
    // Closing and reopening with item order 1 makes that the order the dialog saves when shown.
    // Changing the order then reports 3 at once, and cancelling must report 1 back through the
    // callback.
    start_->RunSession.CurrentItemOrder = 1;
    dlg_->show();
    W<QLineEdit>("EditHeadLine")->setText("Changed");
    W<QCheckBox>("CheckBox1")->setChecked(true);
    W<QSlider>("TrackBar1")->setValue(120);
    W<QCheckBox>("cbLogging")->setChecked(true);
    auto* order = W<QComboBox>("cbItemOrder");
    order->setCurrentIndex(3);
    emit order->activated(3);
    QCOMPARE(start_->RunSession.CurrentItemOrder, 3);
    // The language is applied while the dialog is still open, so cancel has to switch it back and
    // relabel the window, as the title check at the end shows.
    ChooseLanguage("deutsch.ini");
    QVERIFY(start_->Language.AppliedIndex() != language);
    if (how == 0) W<QPushButton>("BtnCancel")->click();
    else if (how == 1) QTest::keyClick(dlg_.get(), Qt::Key_Escape);
    else dlg_->close();
    // The file must be byte-identical to before, so cancel writes nothing, not even the unchanged
    // values.
    QCOMPARE(dlg_->result(), int(QDialog::Rejected));
    QVERIFY(ReadAll(IniPath()) == before);
    std::string which;
    QVERIFY2(SameFields(Working(), working, &which), which.c_str());
    QCOMPARE(start_->Language.AppliedIndex(), language);
    QCOMPARE(start_->RunSession.CurrentItemOrder, 1);
    QCOMPARE(orders_.back(), 1);
    QCOMPARE(dlg_->windowTitle(), QString("Options"));
  }

  // Choosing set B commits at once: Cancel afterwards keeps B's own options.
  void chooseSetThenCancelKeepsTheChosenSet() {
    Open();
    // Edits to set A are made before switching sets. They must be neither stored nor kept once B
    // is chosen.
    W<QLineEdit>("EditHeadLine")->setText("Edited in A");
    auto* chooser = W<QComboBox>("ComboBox4");
    QCOMPARE(chooser->currentText(), QString("A"));
    chooser->setCurrentIndex(chooser->findText("B"));
    emit chooser->activated(chooser->currentIndex());
    // The dialog reloads its controls from B. B's LimitedEntriesPerPage and EntriesPerPage=33 show
    // up as radio button 2 and the spin box value.
    QCOMPARE(W<QLineEdit>("EditHeadLine")->text(), QString("Set B"));
    QCOMPARE(W<QSpinBox>("UpDown4")->value(), 33);
    QVERIFY(W<QRadioButton>("RadioButton2")->isChecked());
    W<QLineEdit>("EditHeadLine")->setText("Edited in B");
    const std::string before = ReadAll(IniPath());
    // Reject after a set switch keeps B as the current set with the options loaded from the file,
    // not the "Edited in B" text, and the file stays as it was.
    dlg_->reject();
    QCOMPARE(start_->Sets.CurrentSet(), std::string("B"));
    TOptionSets fresh(IniPath());
    // The fresh reader gets the templates listed from the program's template folders, so its
    // layout fields can be compared with those the program loaded.
    fresh.SetTemplateSource(TTemplateSource{[this] { return ListTemplates(start_->TemplateDirs); }, {}});
    fresh.ReadFromIniFile("B");
    std::string which;
    // Both sides carry the program's general settings, so only B's set options take part in the
    // comparison.
    QVERIFY2(SameFields({start_->Sets.Options, start_->Sets.General}, {fresh.Options, start_->Sets.General}, &which),
             which.c_str());
    QVERIFY(ReadAll(IniPath()) == before);
    // Open again: the dialog shows B, on its first page.
    dlg_->show();
    QCOMPARE(W<QLineEdit>("EditHeadLine")->text(), QString("Set B"));
    QCOMPARE(W<QTabWidget>("PageControl1")->currentIndex(), 0);
  }

  void saveAsAndDeleteWithScriptedPrompts() {
    Open();
    W<QLineEdit>("EditHeadLine")->setText("For C");
    // A dismissed prompt adds no set. The name "bad=name" is refused with one message and adds no
    // set either. The third answer creates C from the current edits and selects it.
    answer_ = std::nullopt;
    W<QPushButton>("Button2")->click();
    QCOMPARE(start_->Sets.SetList().size(), size_t(2));
    answer_ = QString("bad=name");
    W<QPushButton>("Button2")->click();
    QCOMPARE(start_->Sets.SetList().size(), size_t(2));
    QCOMPARE(informed_.size(), size_t(1));
    answer_ = QString("C");
    W<QPushButton>("Button2")->click();
    QCOMPARE(start_->Sets.CurrentSet(), std::string("C"));
    QCOMPARE(W<QComboBox>("ComboBox4")->currentText(), QString("C"));
    TOptionSets fresh(IniPath());
    fresh.GetLayoutsFromIniFile();
    fresh.ReadFromIniFile("C");
    // C is listed after A and B in the file, and it holds the header typed before Save As.
    QCOMPARE(fresh.SetList(), (std::vector<std::string>{"A", "B", "C"}));
    QCOMPARE(fresh.Options.Header, std::string("For C"));
    // Cancel after Save As keeps the saved set and its options.
    const std::string afterSave = ReadAll(IniPath());
    // An edit after Save As is dropped by reject, while C, which was already saved, stays in the
    // file and in memory.
    W<QLineEdit>("EditHeadLine")->setText("not stored");
    dlg_->reject();
    QVERIFY(ReadAll(IniPath()) == afterSave);
    QCOMPARE(start_->Sets.Options.Header, std::string("For C"));

    dlg_->show();
    // A refused confirmation leaves all three sets. An accepted one removes C from the list and
    // from the file, and the dialog falls back to A and shows A's header.
    confirm_ = false;
    W<QPushButton>("Button3")->click();
    QCOMPARE(start_->Sets.SetList().size(), size_t(3));
    confirm_ = true;
    W<QPushButton>("Button3")->click();
    QCOMPARE(start_->Sets.SetList(), (std::vector<std::string>{"A", "B"}));
    QCOMPARE(start_->Sets.CurrentSet(), std::string("A"));
    QCOMPARE(W<QLineEdit>("EditHeadLine")->text(), QString("Set A"));
    QVERIFY(ReadAll(IniPath()).find("[C]") == std::string::npos);
    dlg_->reject();
  }

  // Every text key finds its control; switching to German relabels every page and the
  // item order list keeps its entry.
  void languageSwitchRelabelsEveryPage() {
    Open();
    // An empty list means every text key for FormOptions found a control in the dialog.
    QCOMPARE(ApplyWindowTexts(*dlg_, "FormOptions", start_->Language), std::vector<std::string>{});
    auto* order = W<QComboBox>("cbItemOrder");
    // Index 3 is chosen before the switch, to check that relabelling the list keeps its selection.
    order->setCurrentIndex(3);
    auto* pages = W<QTabWidget>("PageControl1");
    QStringList english;
    for (int i = 0; i < pages->count(); ++i) english << pages->tabText(i);
    ChooseLanguage("deutsch.ini");
    // The interface language is the one stored for deutsch.ini, and every text key must have a
    // non-empty German text.
    QCOMPARE(start_->Language.InterfaceLanguage(), 7);
    for (const TWindowText& t : WindowTextKeys("FormOptions")) {
      const std::string german = start_->Language.Text("FormOptions", t.Key, "");
      QVERIFY2(!german.empty(), t.Key);
    }
    QCOMPARE(pages->tabText(0), QString::fromUtf8("Allgemein"));
    QCOMPARE(pages->tabText(9), QString::fromUtf8("Sonstiges"));
    int changed = 0;
    // Counts the tabs whose label differs from the English one captured before the switch.
    for (int i = 0; i < pages->count(); ++i) changed += pages->tabText(i) != english[i];
    QCOMPARE(changed, 8);  // "HTML I" and "HTML II" read the same in both
    QCOMPARE(W<QPushButton>("BtnCancel")->text(), QString("&Abbrechen"));
    QCOMPARE(dlg_->windowTitle(), QString("Optionen"));
    QCOMPARE(order->currentIndex(), 3);
    // Index 3 reads "Größe absteigend" in German, so the entry itself was translated while the
    // selection stayed at 3.
    QCOMPARE(order->currentText(), QString::fromUtf8("Größe absteigend"));
    // The language chooser is enabled exactly when automatic language is off, both after the
    // switch and after checking the box again.
    QVERIFY(!W<QComboBox>("cbLanguage")->isEnabled() == W<QCheckBox>("CheckBoxLanguage")->isChecked());
    W<QCheckBox>("CheckBoxLanguage")->setChecked(true);
    QVERIFY(!W<QComboBox>("cbLanguage")->isEnabled());
    dlg_->reject();
  }

  // The preview draws the sample through the thumbnail code into the centred box.
  void previewLiesInItsRectangle() {
    Open();
    // The preview needs a sample picture to draw through the thumbnail code.
    QVERIFY(!dlg_->SamplePicture().empty());
    // Border and background are turned off and the colour set to red, so that only the thumbnail
    // area differs from the corner pixel.
    W<QCheckBox>("CheckBox16")->setChecked(true);
    W<QCheckBox>("CheckBox17")->setChecked(true);
    QTest::mouseClick(W<QWidget>("Shape1"), Qt::LeftButton);  // red
    W<QSlider>("TrackBar1")->setValue(32);
    W<QSlider>("TrackBar2")->setValue(100);
    const QImage image = dlg_->PreviewImage();
    // The preview is always 150 by 150. With X-res 32 and Y-res 100 the centred box starts at
    // (150-32)/2 = 59 and (150-100)/2 = 25 and ends at 91 and 125. Any pixel that differs from the
    // corner colour must lie inside those bounds, which include the edge on both sides.
    QCOMPARE(image.size(), QSize(150, 150));
    const QRgb face = image.pixel(0, 0);
    int inside = 0, red = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 150; ++x) {
        const QRgb p = image.pixel(x, y);
        if (p == face) continue;
        QVERIFY2(x >= 59 && x <= 91 && y >= 25 && y <= 125,
                 qPrintable(QString("pixel at %1,%2").arg(x).arg(y)));
        ++inside;
        red += p == qRgb(255, 0, 0);
      }
    // 32 * 90 = 2880 pixels is well under the 32 * 100 of the box, leaving room for pixels that
    // happen to match the corner colour. At least one pixel must be the chosen red.
    QVERIFY(inside > 32 * 90);
    QVERIFY(red > 0);
    // Every change redraws.
    W<QSlider>("TrackBar1")->setValue(120);
    // Any change to a thumbnail setting must produce a new image, and the size label shows width x
    // height, here 120 x 100.
    QVERIFY(dlg_->PreviewImage() != image);
    QCOMPARE(W<QLabel>("lblThumbSizeValue")->text(), QString("120 x 100"));
    dlg_->reject();
  }

  void typedFieldsAndDependencies() {
    Open();
    // A number typed by hand: "x" gives the smallest depth.
    auto* depthEdit = W<QLineEdit>("EditLevel");
    // A typed "x" is not a number. The depth falls back to the spin box minimum, 1, which is then
    // stored at OK.
    depthEdit->selectAll();
    QTest::keyClicks(depthEdit, "x");
    QCOMPARE(W<QSpinBox>("UpDown1")->value(), 1);
    // The replacement character: any one character, its code shown.
    auto* replace = W<QLineEdit>("Edit6");
    // Set A's ReplaceChar "." is code 46. One step up gives 47, which is "/", so the spin box and
    // the field stay in step both ways.
    QCOMPARE(W<QLabel>("Label19")->text(), QString("#46d"));
    W<QSpinBox>("UpDown3")->stepUp();
    QCOMPARE(replace->text(), QString("/"));
    QCOMPARE(W<QLabel>("Label19")->text(), QString("#47d"));
    // Typing into the field replaces the old character, since only one character is kept, and the
    // spin box follows with the code of Z.
    QTest::keyClicks(replace, "Z");
    QCOMPARE(replace->text(), QString("Z"));
    QCOMPARE(W<QSpinBox>("UpDown3")->value(), int('Z'));
    // The euro sign has no key code, so it is sent as text only. Its code 8364 shows in the label,
    // and at OK it is stored as the UTF-8 string of the character.
    QKeyEvent euro(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("€"));
    QApplication::sendEvent(replace, &euro);
    QCOMPARE(replace->text(), QString::fromUtf8("€"));
    QCOMPARE(W<QLabel>("Label19")->text(), QString("#8364d"));
    // The transparent colour takes integers only.
    auto* colour = W<QLineEdit>("Edit7");
    W<QCheckBox>("CheckBox14")->setChecked(false);
    colour->clear();
    // Letters are dropped as they are typed and the digits are kept in order, so "12ab3" becomes
    // "123".
    QTest::keyClicks(colour, "12ab3");
    QCOMPARE(colour->text(), QString("123"));
    // Using the upper left corner as the transparent colour disables the typed colour field.
    W<QCheckBox>("CheckBox14")->setChecked(true);
    QVERIFY(!colour->isEnabled());
    // Replace and delete exclude each other.
    W<QCheckBox>("CheckBox6")->setChecked(true);
    QVERIFY(!W<QCheckBox>("CheckBox5")->isChecked());
    QVERIFY(!replace->isEnabled());
    // Page modes enable their own controls.
    W<QRadioButton>("RadioButton2")->setChecked(true);
    QVERIFY(W<QSpinBox>("UpDown4")->isEnabled());
    QVERIFY(!W<QComboBox>("cbLayoutOneFile")->isEnabled());
    QVERIFY(!W<QComboBox>("ComboBox5")->isEnabled());
    // "Set to directory" takes the path field's folder name.
    W<QCheckBox>("cbDir2Head")->setChecked(false);
    W<QCheckBox>("cbDir2Head")->click();
    QCOMPARE(W<QLineEdit>("EditHeadLine")->text(), QString("My Disc"));
    W<QPushButton>("BtnOk")->click();
    QCOMPARE(start_->Sets.Options.ReplaceChar, std::string("€"));
    QCOMPARE(start_->Sets.Options.Searchdepth, 1);
    QCOMPARE(Stored().Options.ReplaceChar, std::string("€"));
  }

  // Set B holds ReplaceANSI and DeleteANSI both on and OnlyDirs on.
  void loadedSetShowsTheRules() {
    std::string ini = kIni;
    // "Selected=A" has 10 characters, so this swaps the selection to B before the dialog opens.
    ini.replace(ini.find("Selected=A"), 10, "Selected=B");
    Open(ini);
    QCOMPARE(start_->Sets.CurrentSet(), std::string("B"));
    // B holds both ANSI flags on. The dialog shows delete on, replace off and the replacement
    // character disabled.
    QVERIFY(W<QCheckBox>("CheckBox6")->isChecked());
    QVERIFY(!W<QCheckBox>("CheckBox5")->isChecked());
    QVERIFY(!W<QLineEdit>("Edit6")->isEnabled());
    // OnlyDirs shows the search pattern as "*.*" and disables it. Set B has no Searchfiles
    // entries.
    QCOMPARE(W<QPlainTextEdit>("Memo1")->toPlainText(), QString("*.*"));
    QVERIFY(!W<QPlainTextEdit>("Memo1")->isEnabled());
    dlg_->reject();
  }

  // Only changes that alter thumbnails remove the temporary ones.
  void temporaryThumbnailsGoOnlyWhenTheyChange() {
    Open();
    // A file is planted in the session's thumbnail folder so the test can see whether OK removes
    // it.
    const std::string pics = start_->RunSession.TempFolder + "/pics";
    fs::create_directories(pics);
    std::ofstream(pics + "/tn_x.jpg") << "x";
    // The background colour and resampling are changed here. Neither may remove the temporary
    // thumbnails or call the removal callback.
    QTest::mouseClick(W<QWidget>("Shape1"), Qt::LeftButton);
    W<QComboBox>("cbResampling")->setCurrentIndex(1);
    W<QPushButton>("BtnOk")->click();
    QVERIFY(fs::exists(pics + "/tn_x.jpg"));
    QCOMPARE(thumbnailsRemoved_, 0);
    dlg_->show();
    // A thumbnail width change removes the planted file and calls the callback once, while the
    // temp folder itself is kept.
    W<QSlider>("TrackBar1")->setValue(77);
    W<QPushButton>("BtnOk")->click();
    QVERIFY(!fs::exists(pics + "/tn_x.jpg"));
    QVERIFY(fs::exists(start_->RunSession.TempFolder));
    QCOMPARE(thumbnailsRemoved_, 1);
  }

  void showLogAndEditTemplate() {
    Open();
    // The log file is created on demand in the program folder and then handed to the desktop
    // opener.
    const std::string log = home_->path().toStdString() + "/errors.txt";
    QVERIFY(!fs::exists(log));
    W<QPushButton>("btnShowLog")->click();
    QVERIFY(fs::exists(log));
    QCOMPARE(opened_, std::vector<std::string>{log});

    auto* layouts = W<QComboBox>("LayoutList");
    layouts->setCurrentIndex(0);
    const std::string name = layouts->currentText().toStdString();
    QVERIFY(!W<QPlainTextEdit>("HTMLEdit")->toPlainText().isEmpty());
    // The copy goes into the program folder's templates folder. The scripted start records the
    // editor, the copy's path, and that folder as its working folder.
    const std::string own = home_->path().toStdString() + "/templates";
    W<QLineEdit>("edHTMLEditor")->setText("/usr/bin/true");
    W<QPushButton>("btnEditTamplate")->click();
    QVERIFY(fs::exists(own + "/" + name));
    QCOMPARE(started_.size(), size_t(1));
    QCOMPARE(started_[0], (QStringList{"/usr/bin/true", QString::fromStdString(own + "/" + name),
                                       QString::fromStdString(own)}));
    // No editor: the desktop's handler opens the user's copy.
    W<QLineEdit>("edHTMLEditor")->setText("/nonexistent/editor");
    W<QPushButton>("btnEditTamplate")->click();
    QCOMPARE(opened_.back(), own + "/" + name);
    dlg_->reject();
  }

  // A box closing over the dialog neither takes the snapshot again nor turns the page.
  void aBoxOverTheDialogKeepsItsState() {
    Open();
    auto* pages = W<QTabWidget>("PageControl1");
    // A later page is selected and a field edited before the nested box, to show that closing the
    // box neither moves the page nor reloads the fields.
    pages->setCurrentIndex(7);
    W<QLineEdit>("EditHeadLine")->setText("Edited");
    // This ChooseColour opens a real modal box over the dialog and lets a timer accept it after 50
    // ms. The dialog is thus covered and exposed again while its own edits are pending.
    dlg_->ChooseColour = [this](const QColor&) -> std::optional<QColor> {
      QDialog box(dlg_.get());
      QTimer::singleShot(50, &box, &QDialog::accept);
      box.exec();
      return QColor(0, 0, 255);
    };
    QTest::mouseClick(W<QWidget>("Shape1"), Qt::LeftButton);
    // Lets the events queued by the nested box's closing reach the dialog before its state is
    // checked.
    QApplication::processEvents();
    QCOMPARE(pages->currentIndex(), 7);
    // The snapshot still holds the header from when the dialog opened, so reject afterwards
    // restores "Set A".
    QCOMPARE(QString::fromStdString(dlg_->Snapshot().Options.Header), QString("Set A"));
    QCOMPARE(W<QLineEdit>("EditHeadLine")->text(), QString("Edited"));
    dlg_->reject();
    QCOMPARE(start_->Sets.Options.Header, std::string("Set A"));
  }

  // Register through the dialog into temporary XDG folders; a fresh process finds the
  // type of a catalogue file through QMimeDatabase.
  void registerAndUnregister() {
    Open();
    QTemporaryDir xdg;
    const std::string data = xdg.path().toStdString() + "/data";
    const std::string config = xdg.path().toStdString() + "/config";
    // The dialog's XDG data and config folders point into a temporary folder, so registration
    // never touches the user's real folders.
    dlg_->AssociationPaths = [&] { return TAssociationPaths{data, config}; };
    W<QPushButton>("BtnRegister1")->click();
    QVERIFY(fs::exists(data + "/applications/folidex-catalogue.desktop"));
    // Registering installs the desktop entry and reports once through Inform.
    QCOMPARE(informed_.size(), size_t(1));
    const QString file = xdg.path() + "/X.FDX";
    std::ofstream(file.toStdString()) << "FDX\n9\n";
    // The test binary is started again in its --mime-of mode, with XDG_DATA_HOME set to the
    // temporary data folder, so the installed MIME package is what Qt's database sees there. The
    // child runs offscreen and may take up to 30 seconds.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(data));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--mime-of", file});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
             QString("application/x-folidex-catalogue"));
    // Unregistering removes both the desktop entry and the MIME package file.
    W<QPushButton>("BtnUnRegister1")->click();
    QVERIFY(!fs::exists(data + "/applications/folidex-catalogue.desktop"));
    QVERIFY(!fs::exists(data + "/mime/packages/folidex-catalogue.xml"));
    dlg_->reject();
  }

  // No label, box or button text is cut off, on any page, in either language.
  void noTextIsCutOff_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("English") << "english.ini";
    QTest::newRow("German") << "deutsch.ini";
  }
  void noTextIsCutOff() {
    QFETCH(QString, file);
    Open();
    // The language is applied before adjustSize, so the sizes reflect the texts under test.
    ChooseLanguage(file.toUtf8().constData());
    dlg_->adjustSize();
    auto* pages = W<QTabWidget>("PageControl1");
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      // Lets the newly shown page lay itself out, so its widgets report visible and have real
      // sizes.
      QApplication::processEvents();
      for (QWidget* w : pages->widget(i)->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const QString where = pages->tabText(i) + "/" + w->objectName();
        // Wrapping labels are checked by height for their width. Other labels and buttons are
        // checked by width against their size hint, and group boxes against their minimum size
        // hint, so their titles fit.
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
          QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(where));
        } else if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
          QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(where));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
          QVERIFY2(g->width() >= g->minimumSizeHint().width(), qPrintable(where));
        }
      }
    }
    // Each tab must end inside the tab bar and be at least as wide as its text.
    for (int i = 0; i < pages->count(); ++i) {
      const QRect tab = pages->tabBar()->tabRect(i);
      QVERIFY2(tab.right() < pages->tabBar()->width() && tab.width() >= pages->tabBar()->fontMetrics().horizontalAdvance(pages->tabText(i)),
               qPrintable(pages->tabText(i)));
    }
    dlg_->reject();
  }
};

// Runs in one of two modes: a child for registerAndUnregister that prints a file's MIME type, or
// the test run.
int main(int argc, char** argv) {
  // The child of registerAndUnregister: the MIME type of a file, as Qt sees it.
  if (argc == 3 && std::string(argv[1]) == "--mime-of") {
    // The child mode needs no GUI, so a QCoreApplication is enough. It prints the type name on one
    // line and exits.
    QCoreApplication app(argc, argv);
    std::cout << QMimeDatabase().mimeTypeForFile(QString::fromLocal8Bit(argv[2])).name().toStdString()
              << std::endl;
    return 0;
  }
  // The test needs a QApplication for its widgets, and qExec runs every private slot, with the
  // _data rows driving the row-based tests.
  QApplication app(argc, argv);
  FormOptionsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_options_test.moc"
