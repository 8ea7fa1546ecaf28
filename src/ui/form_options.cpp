// The options dialog.
#include "ui/form_options.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "app/startup.h"
#include "config/option_sets.h"
#include "core/program_folder.h"
#include "html/create_html.h"
#include "html/thumbnail.h"
#include "localisation/messages.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "ui/window_texts.h"

namespace folidex {

namespace {

// Converts a std::string to QString; QString::fromStdString reads the bytes as UTF-8, so every
// text taken from the option sets, messages or file paths passes through here before it reaches a
// widget.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The box of the thumbnail preview.
constexpr int kPreviewSize = 150;
// The sample picture of the preview, in the help folder.
constexpr const char* kSampleName = "thumbnail-sample.jpg";

// A colour swatch: shows a colour (red in the lowest byte) and reports a mouse press.
class TColourSwatch : public QFrame {
 public:
  // The swatch is a fixed 40 by 22 box that paints itself from its palette's Window colour,
  // because auto-fill is on. The pointing cursor marks it as clickable even though it is no
  // button.
  explicit TColourSwatch(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setFixedSize(40, 22);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
  }
  int32_t Colour() const { return colour_; }
  // The stored integer is what Colour returns and what FromWidget reads back, so the palette only
  // mirrors it. ToWidget and the colour chooser both call this to keep the two in step.
  void SetColour(int32_t c) {
    colour_ = c;
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(c));
    setPalette(p);
  }
  // The colour is packed with red in the lowest byte, green in the next and blue in the third. For
  // example 0x123456 gives red 0x56, green 0x34 and blue 0x12. Any bits above the third byte are
  // ignored.
  static QColor ToQColor(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
  // This is the inverse of ToQColor, and alpha is dropped. QColor(0x56,0x34,0x12) packs back to
  // 0x123456, so a colour picked in the chooser round-trips through the stored field.
  static int32_t FromQColor(const QColor& q) { return q.red() | (q.green() << 8) | (q.blue() << 16); }
  std::function<void()> OnPress;

 protected:
  // Only a left press on an enabled swatch with a handler set reaches OnPress. Other presses are
  // dropped without calling the base class.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && isEnabled() && OnPress) OnPress();
  }

 private:
  // The swatch starts at 0 until ToWidget or the chooser sets it.
  int32_t colour_ = 0;
};

// A number field with arrows in which anything may be typed: text that is no number
// counts as 0, which the range raises to its minimum.
class TTypedNumberBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  // Any text of up to three characters is accepted, letters included, and longer text is refused
  // as the user types. This is why this box needs valueFromText and fixup to turn non-numbers into
  // a value.
  QValidator::State validate(QString& text, int&) const override {
    return text.size() <= 3 ? QValidator::Acceptable : QValidator::Invalid;
  }
  // The trimmed text is parsed as a decimal integer, a failed parse counts as 0, and the result is
  // clamped to the box's range. With a range of 1..99, "150" gives 99, "x" gives 0 and then 1, and
  // " 7" gives 7.
  int valueFromText(const QString& text) const override {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return std::clamp(ok ? v : 0, minimum(), maximum());
  }
  // When editing ends on text that is not acceptable, the field is rewritten with the clamped
  // number that valueFromText chose. With a range of 1..99, "abc" therefore becomes "1".
  void fixup(QString& text) const override { text = QString::number(valueFromText(text)); }
};

// Binds a control's object name to a data member of either OptionSet or GeneralSettings. The class
// R decides at compile time which half of TOptionsCopy the member is read from and written to.
// LoadWidgets calls Get and ReadWidgets calls Set, so one table entry carries the field both ways.
template <class T, class R>
TFieldRow Row(const char* control, T R::*member) {
  TFieldRow row;
  row.Control = control;
  // The member's value is copied into the TFieldValue variant, and the member's type T picks the
  // alternative.
  row.Get = [member](const TOptionsCopy& c) -> TFieldValue {
    if constexpr (std::is_same_v<R, OptionSet>) return c.Options.*member;
    else return c.General.*member;
  };
  // std::get<T> throws bad_variant_access when the value holds another alternative. FromWidget
  // returns values in the type of the field's old value, so its results match here.
  row.Set = [member](TOptionsCopy& c, TFieldValue v) {
    if constexpr (std::is_same_v<R, OptionSet>) c.Options.*member = std::get<T>(std::move(v));
    else c.General.*member = std::get<T>(std::move(v));
  };
  return row;
}

// Splits a memo's text into one string per line. Empty text gives an empty list, not one empty
// line, and a single trailing empty piece left by a final newline is dropped. For example "a\nb\n"
// gives [a, b], and a lone "\n" gives one empty line.
std::vector<std::string> LinesOf(const QString& text) {
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  QStringList parts = text.split('\n');
  if (parts.size() > 1 && parts.back().isEmpty()) parts.removeLast();
  for (const QString& p : parts) lines.push_back(p.toStdString());
  return lines;
}

// Joins with newlines and adds no trailing one, so [a, b] becomes "a\nb" and an empty list gives
// "". LinesOf applied to the result returns the same list.
QString JoinLines(const std::vector<std::string>& lines) {
  QStringList parts;
  for (const std::string& l : lines) parts << Q(l);
  return parts.join('\n');
}

// The widget's class picks which variant alternative is read, and the buttons are tested first so
// checkboxes and radio buttons take bool. An alternative that does not match the widget throws, so
// every table row must pair a control with a field of the matching type.
void ToWidget(QObject* w, const TFieldValue& v) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setChecked(std::get<bool>(v));
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // A line edit shows either a text field as it is or an integer field as a decimal number.
    if (auto* s = std::get_if<std::string>(&v)) e->setText(Q(*s));
    else e->setText(QString::number(std::get<int32_t>(v)));
  } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
    t->setPlainText(JoinLines(std::get<std::vector<std::string>>(v)));
  } else if (auto* sb = qobject_cast<QSpinBox*>(w)) {
    sb->setValue(std::get<int32_t>(v));
  } else if (auto* sl = qobject_cast<QSlider*>(w)) {
    sl->setValue(std::get<int32_t>(v));
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // A text value selects the item whose text matches exactly; findText gives -1 when none
    // matches, and that clears the selection. An integer at or beyond the item count falls back to
    // item 0.
    if (auto* s = std::get_if<std::string>(&v)) c->setCurrentIndex(c->findText(Q(*s), Qt::MatchExactly));
    else c->setCurrentIndex(std::get<int32_t>(v) < c->count() ? std::get<int32_t>(v) : 0);
  } else if (auto* sw = dynamic_cast<TColourSwatch*>(w)) {
    sw->SetColour(std::get<int32_t>(v));
  }
}

// The widget's value in the type of old (the field's current value).
TFieldValue FromWidget(const QObject* w, const TFieldValue& old) {
  // Each branch returns the widget's value as the variant alternative the field already holds, so
  // the later std::get in Set succeeds.
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->isChecked();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) {
    if (std::holds_alternative<std::string>(old)) return e->text().toStdString();
    // For integer fields, text that parses gives its number, blank text gives 0, and unparsable
    // text keeps the old value. For example "12a" leaves the field as it was, "" gives 0 and " 7 "
    // gives 7.
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    return ok ? v : (e->text().trimmed().isEmpty() ? 0 : std::get<int32_t>(old));
  }
  if (auto* t = qobject_cast<const QPlainTextEdit*>(w)) return LinesOf(t->toPlainText());
  if (auto* sb = qobject_cast<const QSpinBox*>(w)) return sb->value();
  if (auto* sl = qobject_cast<const QSlider*>(w)) return sl->value();
  // A text field takes the selected item's text, or keeps its old text when nothing is selected.
  // An integer field takes the index, with -1 raised to 0.
  if (auto* c = qobject_cast<const QComboBox*>(w)) {
    if (std::holds_alternative<std::string>(old))
      return c->currentIndex() < 0 ? std::get<std::string>(old) : c->currentText().toStdString();
    return std::max(c->currentIndex(), 0);
  }
  if (auto* sw = dynamic_cast<const TColourSwatch*>(w)) return sw->Colour();
  // A widget of any class not handled above leaves the field's value unchanged.
  return old;
}

// The blank-separated words of text, one list element each.
std::vector<std::string> Words(const char* text) {
  // Splits on single blanks and skips empty parts, so a doubled blank does not add an empty entry.
  // The defaults buttons use this to write their file lists one per memo line.
  std::vector<std::string> words;
  for (const QString& w : QString(text).split(' ', Qt::SkipEmptyParts)) words.push_back(w.toStdString());
  return words;
}

}  // namespace

// The table that LoadWidgets and ReadWidgets both walk. Each name must match an object name given
// in BuildPages, because a name with no widget is skipped in both directions. Controls not listed,
// such as RadioButton5, UpDown3 and cbLanguage, are handled by hand in those two methods.
const std::vector<TFieldRow>& OptionFieldRows() {
  using O = OptionSet;
  using G = GeneralSettings;
  // Being a function-local static, the table is built once on the first call and then shared for
  // the rest of the run.
  static const std::vector<TFieldRow> rows = {
      // General
      Row("EditHeadLine", &O::Header),
      Row("cbDir2Head", &G::Dir2Head),
      Row("ComboBoxSizeFormat", &G::SizeFormat),
      Row("CheckBox7", &G::AutoSave),
      Row("cbLogging", &G::Logging),
      Row("cbSearchDescr", &G::SearchDescriptions),
      Row("Edit1", &G::ARJ),
      Row("Edit2", &G::UserArchiverExtension),
      Row("Edit3", &G::UserArchiver),
      Row("Edit4", &G::UserArchiverParams),
      // Files
      Row("CheckBox8", &G::OEMConversion),
      Row("CheckBox9", &G::HideDescriptIon),
      Row("EditThumbnailPath", &G::ThumbnailPath),
      Row("EditThumbnailPrefix", &G::ThumbnailPrefix),
      Row("cbItemOrder", &O::ItemOrder),
      Row("cbConvertSpaces", &G::ConvertSpaces),
      // Search I
      Row("CheckBox1", &O::OnlyDirs),
      Row("Memo1", &O::Searchfiles),
      Row("UpDown1", &O::Searchdepth),
      Row("UpDownMinSize", &O::MinimalFileSize),
      Row("MemoExcludeFiles", &G::ExcludeFiles),
      Row("MemoExcludeDirs", &G::ExcludeDirs),
      // Search II
      Row("Memo2", &O::LinkFiles),
      Row("Memo3", &O::SearchDescription),
      Row("CheckBox3", &O::FileNameSearch),
      Row("EditExtension", &O::FileExtension),
      Row("CheckBox2", &O::RemoveBlankLines),
      Row("CheckBoxSearch", &O::Description),
      Row("CheckBox5", &O::ReplaceANSI),
      Row("Edit6", &O::ReplaceChar),
      Row("CheckBox6", &O::DeleteANSI),
      Row("RemoveNoLetter", &O::RemoveNoLetterLines),
      Row("UpDownLetters", &O::RemoveNoLetterLinesCount),
      // HTML I
      Row("RadioButton1", &O::OnePage),
      Row("RadioButton2", &O::LimitedEntriesPerPage),
      Row("RadioButton3", &O::OnePagePerDir),
      Row("cbLayoutOneFile", &O::OneFileLayout),
      Row("cbLayoutLimPerFile", &O::PrevNextLayout),
      Row("UpDown4", &O::EntriesPerPage),
      Row("Edit10", &O::PrevNextStart),
      Row("Edit11", &O::PrevNextSeperator),
      Row("Edit12", &O::PrevNextEnd),
      Row("ComboBox5", &O::RootLayout),
      Row("ComboBox6", &O::OtherLayout),
      Row("cbShortNames", &O::CreateShortNames),
      // HTML II
      Row("LayoutList", &O::HTMLLayout),
      Row("edHTMLEditor", &G::HTMLEditor),
      // Image I
      Row("TrackBar1", &O::PictureXRes),
      Row("TrackBar2", &O::PictureYRes),
      Row("TrackBar3", &O::PictureBorder),
      Row("cbZoomImage", &G::ZoomImage),
      Row("CheckBox16", &O::NoBorder),
      Row("CheckBox17", &O::NoBackground),
      Row("Shape1", &O::ThumbnailBackground),
      Row("cbResampling", &O::Resampling),
      Row("cbSavePalImagesAs", &G::SavePaletteImagesAs),
      Row("cbSaveHCImagesAs", &G::SaveHighColorImagesAs),
      // Image II
      Row("ComboBox1", &O::JPEGPerformance),
      Row("UpDownQuality", &O::JPEGCompressionQuality),
      Row("CheckBox10", &O::JPEGProgressiveEncoding),
      Row("CheckBox11", &O::JPEGGrayscale),
      Row("CheckBox12", &O::GIFInterlaced),
      Row("CheckBox13", &O::GIFTransparent),
      Row("CheckBox14", &O::UseUpperLeftCorner),
      Row("Edit7", &O::GIFTransparentColor),
      // Others
      Row("CheckBoxLanguage", &G::AutoLanguage),
      Row("RadioButton4", &G::StandardBrowser),
      Row("Edit9", &G::Browser),
      Row("cbCheckUpdate", &G::CheckForUpdates),
  };
  // Callers get a reference to the one shared table, so no copy is made per call.
  return rows;
}

// Every question, chooser, message box and outside launch goes through the function members
// assigned below. They can be reassigned after construction, for instance by tests. BuildPages
// must run before FillLanguageChooser and ApplyLanguage, because both look widgets up by object
// name and use them without checking.
TFormOptions::TFormOptions(TFormOptionsContext ctx, QWidget* parent)
    : QDialog(parent), ctx_(std::move(ctx)) {
  setObjectName("FormOptions");
  setModal(true);
  // Cancelling the input box gives nullopt; accepted text, even empty text, is returned as a
  // value.
  AskText = [this](const QString& title, const QString& prompt, const QString& proposed) -> std::optional<QString> {
    bool ok = false;
    QString s = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, proposed, &ok);
    if (!ok) return std::nullopt;
    return s;
  };
  // Only the OK button counts as yes; Cancel or closing the box counts as no.
  Confirm = [this](const QString& text) {
    return QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
  // QColorDialog returns an invalid colour when cancelled, and that is turned into nullopt.
  ChooseColour = [this](const QColor& current) -> std::optional<QColor> {
    QColor c = QColorDialog::getColor(current, this);
    if (!c.isValid()) return std::nullopt;
    return c;
  };
  // One file dialog serves every browse button: each sets its own title and filter and
  // puts the dialog's own back afterwards.
  auto* open = new QFileDialog(this);
  // The dialog is a child of this window, so it lives as long as the options dialog and keeps its
  // place between uses.
  open->setObjectName("OpenDialog1");
  // The non-native dialog is used, so the title, filters and selection set below behave the same
  // on each platform.
  open->setOption(QFileDialog::DontUseNativeDialog);
  open->setFileMode(QFileDialog::ExistingFile);
  // The caller's filter text is converted by DialogFilters into Qt name filters. The dialog's own
  // title and filters are saved first and put back afterwards.
  BrowseFile = [open](const QString& title, const QString& filter) -> std::optional<QString> {
    const QString ownTitle = open->windowTitle();
    const QStringList ownFilters = open->nameFilters();
    open->setWindowTitle(title);
    QStringList filters;
    for (const std::string& f : DialogFilters(filter.toStdString())) filters << Q(f);
    open->setNameFilters(filters);
    std::optional<QString> chosen;
    // A choice counts only if the dialog was accepted with at least one file selected, and the
    // first selected file is taken.
    if (open->exec() == QDialog::Accepted && !open->selectedFiles().isEmpty())
      chosen = open->selectedFiles().first();
    open->setWindowTitle(ownTitle);
    open->setNameFilters(ownFilters);
    // Clearing the selection keeps the next browse from opening with the previous file already
    // chosen.
    open->selectFile(QString());
    return chosen;
  };
  // The flag picks a critical box or an information box, and both use the dialog's title.
  Inform = [this](const QString& text, bool error) {
    if (error) QMessageBox::critical(this, windowTitle(), text);
    else QMessageBox::information(this, windowTitle(), text);
  };
  // The path is opened with the desktop's default handler, and the result tells whether that could
  // be started.
  OpenWithDesktop = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  // The program is started detached in the given folder, so it keeps running after the dialog
  // closes.
  StartProgram = [](const QString& program, const QStringList& args, const QString& folder) {
    return QProcess::startDetached(program, args, folder);
  };
  // Gives the paths that registering and unregistering the catalogue file type work on, taken from
  // the environment at the moment of the call.
  AssociationPaths = [] { return TAssociationPaths::FromEnvironment(); };

  // The first help folder that contains the sample picture wins. If none has it, sample_ stays
  // empty and the thumbnail preview shows only its background.
  for (const std::string& dir : DataFolders(ctx_.start.Home, ctx_.start.Shipped, "help")) {
    const std::string candidate = dir + "/" + kSampleName;
    if (IsRegularFile(candidate)) {
      sample_ = candidate;
      break;
    }
  }
  BuildPages();
  FillLanguageChooser();
  ApplyLanguage();
}

TFormOptions::~TFormOptions() = default;

// Looks up the message for key through WindowMessage for this window, passing the English text
// along, and returns it as QString.
QString TFormOptions::Text(const char* key, const char* english) const {
  return Q(WindowMessage(*this, key, english));
}

// Builds the ten pages, the help line and the button row. Every control gets an object name, and
// that name is the key used by OptionFieldRows, by the findChild lookups throughout this class and
// by ApplyWindowTexts. Tab captions are created empty here.
void TFormOptions::BuildPages() {
  auto* top = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl1");
  // With no scroll buttons and no eliding, every tab caption is shown in full, and the tab bar
  // sets the dialog's minimum width.
  pages_->setUsesScrollButtons(false);
  pages_->tabBar()->setElideMode(Qt::ElideNone);
  top->addWidget(pages_, 1);

  // Adds an empty tab and returns its page widget together with the page's vertical layout.
  auto page = [this](const char* name) {
    auto* w = new QWidget(pages_);
    w->setObjectName(name);
    pages_->addTab(w, QString());
    auto* l = new QVBoxLayout(w);
    return std::make_pair(w, l);
  };
  auto label = [](QWidget* parent, const char* name, bool wrap = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(wrap);
    return l;
  };
  auto check = [](QWidget* parent, const char* name) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(name);
    return c;
  };
  auto edit = [](QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
  };
  auto button = [](QWidget* parent, const char* name, const QString& text = QString()) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
  };
  // Adds the given number of empty items. Integer fields select by index, so the count is what
  // sets the valid range, and ToWidget falls back to item 0 above it.
  auto combo = [](QWidget* parent, const char* name, int items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (int i = 0; i < items; ++i) c->addItem(QString());
    return c;
  };
  auto memo = [](QWidget* parent, const char* name) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    // Without wrapping, each line on screen is one line of the memo, and so one list element for
    // LinesOf.
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
  };
  auto group = [](QWidget* parent, const char* name) {
    auto* g = new QGroupBox(parent);
    g->setObjectName(name);
    return g;
  };
  // When typed is set, a TTypedNumberBox is made so that any short text may be entered. editName
  // names the spin box's inner line edit, so that it can be found by its own name.
  auto spin = [](QWidget* parent, const char* name, int lo, int hi, const char* editName = nullptr,
                 bool typed = false) {
    QSpinBox* s = typed ? new TTypedNumberBox(parent) : new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    // On a QSpinBox, findChild<QLineEdit*> finds its inner editor, which has no name until this
    // line gives it one.
    if (editName) s->findChild<QLineEdit*>()->setObjectName(editName);
    return s;
  };
  // Places a label in column 0, the field in column 1 and a "..." button in column 2. The button
  // is returned so the caller can connect it to Browse for that field.
  auto browseRow = [&](QWidget* parent, QGridLayout* grid, int row, const char* labelName,
                       QLineEdit* field, const char* browseName) {
    grid->addWidget(label(parent, labelName), row, 0);
    grid->addWidget(field, row, 1);
    auto* b = new QToolButton(parent);
    b->setObjectName(browseName);
    b->setText("...");
    grid->addWidget(b, row, 2);
    return b;
  };

  // 1 General
  {
    // The General page holds the headline, size format, autosave, logging, description search and
    // archiver fields.
    auto [w, l] = page("TabSheet1");
    auto* head = new QGridLayout;
    head->addWidget(label(w, "lblHeadline"), 0, 0);
    head->addWidget(edit(w, "EditHeadLine"), 0, 1);
    auto* dir2Head = check(w, "cbDir2Head");
    head->addWidget(dir2Head, 0, 2);
    head->addWidget(label(w, "lblSizeFormat"), 1, 0);
    auto* size = combo(w, "ComboBoxSizeFormat", 0);
    // The size format combo gets four fixed items instead of empty placeholders.
    size->addItems({"Auto", "1.234.567 Byte", "1.234 KB", "1.2 MB"});
    head->addWidget(size, 1, 1);
    head->addWidget(label(w, "lblAutosave"), 2, 0);
    head->addWidget(check(w, "CheckBox7"), 2, 1, 1, 2);
    head->addWidget(label(w, "lblLogging"), 3, 0);
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(check(w, "cbLogging"));
    auto* showLog = button(w, "btnShowLog");
    logRow->addWidget(showLog);
    logRow->addStretch();
    head->addLayout(logRow, 3, 1, 1, 2);
    head->addWidget(label(w, "lblSearchDescr"), 4, 0);
    head->addWidget(check(w, "cbSearchDescr"), 4, 1, 1, 2);
    head->setColumnStretch(1, 1);
    l->addLayout(head);
    auto* tools = group(w, "GroupBox1");
    auto* tg = new QGridLayout(tools);
    tg->addWidget(label(tools, "Label2", true), 0, 0, 1, 3);
    auto* arj = edit(tools, "Edit1");
    auto* arjBrowse = browseRow(tools, tg, 1, "Label8", arj, "btnBrowseARJ");
    tg->addWidget(label(tools, "Label5"), 2, 0);
    tg->addWidget(edit(tools, "Edit2"), 2, 1);
    auto* userArchiver = edit(tools, "Edit3");
    auto* userBrowse = browseRow(tools, tg, 3, "Label4", userArchiver, "btnBrowseArchiver");
    tg->addWidget(label(tools, "Label6"), 4, 0);
    tg->addWidget(edit(tools, "Edit4"), 4, 1);
    tg->addWidget(label(tools, "Label7", true), 5, 0, 1, 3);
    tg->setColumnStretch(1, 1);
    l->addWidget(tools);
    l->addStretch();
    // Only the user's tick sets the headline, not loading a set.
    connect(dir2Head, &QCheckBox::clicked, this, [this](bool on) {
      if (!on || !ctx_.pathField) return;
      // The name a scan of the path field's folder gives the headline.
      std::string path = ctx_.pathField();
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      const size_t slash = path.rfind('/');
      // A path with no slash is used whole, and so is the root "/".
      const std::string name = slash == std::string::npos || path == "/" ? path : path.substr(slash + 1);
      findChild<QLineEdit*>("EditHeadLine")->setText(Q(name));
    });
    // Opens the log file, creating it first if it is missing; see ShowLogClick.
    connect(showLog, &QPushButton::clicked, this, &TFormOptions::ShowLogClick);
    connect(arjBrowse, &QToolButton::clicked, this, [this, arj] {
      Browse(arj, "SBrowseARJ", "Browse for ARJ", "SBrowseARJFilter", "ARJ|arj");
    });
    connect(userBrowse, &QToolButton::clicked, this, [this, userArchiver] {
      Browse(userArchiver, "SBrowseUserArchiver", "Browse for User-Archiver", "SBrowseProgramFilter",
             "Programs|*");
    });
  }
  // 2 UserMenu
  {
    // The UserMenu page chooses between option sets and saves, saves under a new name, or deletes
    // them.
    auto [w, l] = page("TabSheet2");
    auto* g = group(w, "GroupBox16");
    auto* gl = new QVBoxLayout(g);
    auto* chooser = combo(g, "ComboBox4", 0);
    gl->addWidget(chooser);
    auto* buttons = new QHBoxLayout;
    auto* save = button(g, "Button1");
    auto* saveAs = button(g, "Button2");
    auto* del = button(g, "Button3");
    buttons->addWidget(save);
    buttons->addWidget(saveAs);
    buttons->addWidget(del);
    buttons->addStretch();
    gl->addLayout(buttons);
    gl->addWidget(label(g, "lblIniNote", true));
    l->addWidget(g);
    l->addStretch();
    // activated fires only for a choice the user makes, so FillSetChooser setting the current item
    // does not switch sets.
    connect(chooser, &QComboBox::activated, this, &TFormOptions::ChooseSetClick);
    connect(save, &QPushButton::clicked, this, &TFormOptions::SaveClick);
    connect(saveAs, &QPushButton::clicked, this, &TFormOptions::SaveAsClick);
    connect(del, &QPushButton::clicked, this, &TFormOptions::DeleteClick);
  }
  // 3 Files
  {
    // The Files page holds the description handling, the thumbnail path and prefix, the item order
    // and the space conversion.
    auto [w, l] = page("TabSheet3");
    auto* descr = group(w, "GroupBox3");
    auto* dl = new QVBoxLayout(descr);
    dl->addWidget(check(descr, "CheckBox8"));
    dl->addWidget(check(descr, "CheckBox9"));
    l->addWidget(descr);
    auto* misc = group(w, "GroupBox10");
    auto* ml = new QGridLayout(misc);
    ml->addWidget(label(misc, "Label3"), 0, 0);
    ml->addWidget(edit(misc, "EditThumbnailPath"), 0, 1);
    ml->addWidget(label(misc, "Label16"), 1, 0);
    ml->addWidget(edit(misc, "EditThumbnailPrefix"), 1, 1);
    ml->setColumnStretch(1, 1);
    l->addWidget(misc);
    auto* order = group(w, "gbItemOrder");
    auto* ol = new QHBoxLayout(order);
    ol->addWidget(label(order, "lblItemOrder"));
    // The combo has seven empty items, so the item order is an index from 0 to 6.
    auto* orders = combo(order, "cbItemOrder", 7);
    ol->addWidget(orders, 1);
    l->addWidget(order);
    auto* links = group(w, "gbConvertSpaces");
    auto* ll = new QVBoxLayout(links);
    ll->addWidget(label(links, "lblConvertSpaces", true));
    ll->addWidget(check(links, "cbConvertSpaces"));
    l->addWidget(links);
    // Kept for the language files; it has no function.
    auto* saveOptions = group(w, "GroupBox14");
    auto* sl = new QVBoxLayout(saveOptions);
    sl->addWidget(check(saveOptions, "CheckBox15"));
    saveOptions->setEnabled(false);
    saveOptions->hide();
    l->addWidget(saveOptions);
    l->addStretch();
    // The item order is applied as soon as the user picks it, not when OK is pressed. reject
    // restores the order that was current when the dialog opened.
    connect(orders, &QComboBox::activated, this, &TFormOptions::ItemOrderChosen);
  }
  // 4 Search I
  {
    auto [w, l] = page("TabSheet4");
    auto* general = group(w, "General");
    auto* gl = new QGridLayout(general);
    auto* onlyDirs = check(general, "CheckBox1");
    gl->addWidget(onlyDirs, 0, 0, 1, 2);
    gl->addWidget(label(general, "Label1"), 1, 0, 1, 2);
    gl->addWidget(memo(general, "Memo1"), 2, 0, 1, 2);
    gl->addWidget(label(general, "Label9", true), 3, 0, 1, 2);
    gl->addWidget(label(general, "Label10"), 4, 0);
    // The depth box accepts typed text and wraps, so stepping past 99 goes back to 1.
    auto* depth = spin(general, "UpDown1", 1, 99, "EditLevel", true);
    depth->setWrapping(true);
    gl->addWidget(depth, 4, 1, Qt::AlignLeft);
    auto* exclude = group(w, "GroupBox5");
    auto* el = new QGridLayout(exclude);
    el->addWidget(label(exclude, "Label11"), 0, 0);
    auto* minSize = spin(exclude, "UpDownMinSize", 0, 100, "EditMinSize");
    // A read-only editor means the minimum size changes only through the arrows, and so always
    // stays within 0..100.
    minSize->findChild<QLineEdit*>()->setReadOnly(true);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(minSize);
    sizeRow->addWidget(label(exclude, "Label14"));
    sizeRow->addStretch();
    el->addLayout(sizeRow, 0, 1);
    el->addWidget(label(exclude, "Label51"), 1, 0, 1, 2);
    el->addWidget(memo(exclude, "MemoExcludeFiles"), 2, 0, 1, 2);
    el->addWidget(label(exclude, "Label52"), 3, 0, 1, 2);
    el->addWidget(memo(exclude, "MemoExcludeDirs"), 4, 0, 1, 2);
    // CheckBox4 is created and hidden. It is not in the field table, so it is never loaded or
    // read.
    auto* count = check(exclude, "CheckBox4");
    count->hide();
    el->addWidget(count, 5, 0, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(general, 1);
    row->addWidget(exclude, 1);
    l->addLayout(row, 1);
    auto* defaults = button(w, "BtnSearchDefault");
    l->addWidget(defaults, 0, Qt::AlignRight);
    // Ticking "only directories" makes ApplyRules force the patterns to "*.*" and disable the
    // pattern memo.
    connect(onlyDirs, &QCheckBox::toggled, this, [this] { ApplyRules(); });
    connect(defaults, &QPushButton::clicked, this, &TFormOptions::SearchDefaultClick);
  }
  // 5 Search II
  {
    // The Search II page holds the link files, the description files and the rules for special
    // characters in descriptions.
    auto [w, l] = page("TabSheet5");
    auto* links = group(w, "GroupBox6");
    auto* ll = new QVBoxLayout(links);
    ll->addWidget(label(links, "Label28", true));
    ll->addWidget(memo(links, "Memo2"), 1);
    ll->addWidget(label(links, "Label15", true));
    auto* linkDefaults = button(links, "BtnLinksDefault");
    ll->addWidget(linkDefaults, 0, Qt::AlignRight);
    auto* descr = group(w, "GroupBox7");
    auto* dl = new QGridLayout(descr);
    dl->addWidget(label(descr, "Label26"), 0, 0, 1, 3);
    dl->addWidget(memo(descr, "Memo3"), 1, 0, 1, 3);
    auto* byName = check(descr, "CheckBox3");
    dl->addWidget(byName, 2, 0);
    dl->addWidget(label(descr, "Descript2"), 2, 1);
    auto* ext = edit(descr, "EditExtension");
    dl->addWidget(ext, 2, 2);
    dl->addWidget(check(descr, "CheckBox2"), 3, 0, 1, 3);
    auto* searchDescr = check(descr, "CheckBoxSearch");
    // CheckBoxSearch stays hidden but is still in the field table. Its value still decides,
    // through ApplyRules, whether Memo3 is enabled.
    searchDescr->hide();
    dl->addWidget(searchDescr, 4, 0, 1, 3);
    dl->setColumnStretch(2, 1);
    auto* ansi = group(w, "GroupBox8");
    auto* al = new QGridLayout(ansi);
    auto* replace = check(ansi, "CheckBox5");
    al->addWidget(replace, 0, 0, 1, 4);
    al->addWidget(label(ansi, "Label13"), 1, 0);
    auto* replaceChar = edit(ansi, "Edit6");
    replaceChar->setFixedWidth(36);
    // The filter routes Edit6's key presses to eventFilter, which makes each typed character
    // replace the field's whole content.
    replaceChar->installEventFilter(this);
    al->addWidget(replaceChar, 1, 1);
    // Printable codes only: a control character (a line break) cannot be stored.
    auto* code = spin(ansi, "UpDown3", 32, 255);
    al->addWidget(code, 1, 2);
    al->addWidget(label(ansi, "Label19"), 1, 3);
    auto* del = check(ansi, "CheckBox6");
    al->addWidget(del, 2, 0, 1, 4);
    auto* removeFew = check(ansi, "RemoveNoLetter");
    al->addWidget(removeFew, 3, 0, 1, 2);
    auto* letters = spin(ansi, "UpDownLetters", 1, 99);
    letters->setWrapping(true);
    letters->findChild<QLineEdit*>()->setReadOnly(true);
    al->addWidget(letters, 3, 2);
    auto* letterRow = new QHBoxLayout;
    letterRow->addWidget(label(ansi, "Label21"));
    letterRow->addWidget(label(ansi, "Label25"));
    letterRow->addStretch();
    al->addLayout(letterRow, 3, 3);
    al->setColumnStretch(3, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(descr);
    right->addWidget(ansi);
    auto* row = new QHBoxLayout;
    row->addWidget(links, 1);
    row->addLayout(right, 1);
    l->addLayout(row, 1);
    connect(linkDefaults, &QPushButton::clicked, this, &TFormOptions::LinksDefaultClick);
    connect(byName, &QCheckBox::toggled, this, [this] { ApplyRules(); });
    connect(searchDescr, &QCheckBox::toggled, this, [this] { ApplyRules(); });
    // Replacing and deleting special characters exclude each other: ticking one unticks the other.
    // The other box's handler then runs with off and ticks nothing, so the two handlers do not
    // loop.
    connect(replace, &QCheckBox::toggled, this, [this, del](bool on) {
      if (on) del->setChecked(false);
      ApplyRules();
    });
    connect(del, &QCheckBox::toggled, this, [this, replace](bool on) {
      if (on) replace->setChecked(false);
      ApplyRules();
    });
    // Moving the arrows makes the field hold exactly the character with that code, and the label
    // shows the code.
    connect(code, &QSpinBox::valueChanged, this, [this, replaceChar](int v) {
      replaceChar->setText(QString::fromUcs4(reinterpret_cast<const char32_t*>(&v), 1));
      ShowReplaceCode(static_cast<uint32_t>(v));
    });
    // textEdited fires only on user edits, not on setText, so the setText below does not start
    // this handler again.
    connect(replaceChar, &QLineEdit::textEdited, this, [this, replaceChar, code](const QString& t) {
      // Pasted text: its last character is the one.
      if (t.isEmpty()) return;
      // toUcs4 decodes surrogate pairs, so the last element is the last whole character even when
      // it lies outside the BMP.
      const QList<uint> ucs = t.toUcs4();
      const uint c = ucs.back();
      replaceChar->setText(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
      // Only codes from 32 to 255 move the arrow box. The blocker keeps its valueChanged handler
      // from rewriting the field, and the code label still shows codes outside that range.
      if (c >= 32 && c <= 255) {
        const QSignalBlocker block(code);
        code->setValue(static_cast<int>(c));
      }
      ShowReplaceCode(c);
    });
    // The letter-count label follows the arrow box.
    connect(letters, &QSpinBox::valueChanged, this, [this] { ShowNumbers(); });
  }
  // 6 HTML I
  {
    auto [w, l] = page("TabSheet6");
    auto* g = group(w, "GroupBox9");
    auto* gl = new QGridLayout(g);
    // The button group keeps exactly one of the three modes checked. PageModeRule then enables
    // only the controls of that mode.
    auto* modes = new QButtonGroup(g);
    auto* one = new QRadioButton(g);
    one->setObjectName("RadioButton1");
    auto* limited = new QRadioButton(g);
    limited->setObjectName("RadioButton2");
    auto* perDir = new QRadioButton(g);
    perDir->setObjectName("RadioButton3");
    for (QRadioButton* r : {one, limited, perDir}) modes->addButton(r);
    gl->addWidget(one, 0, 0, 1, 4);
    gl->addWidget(label(g, "Label40"), 1, 1);
    gl->addWidget(combo(g, "cbLayoutOneFile", 0), 1, 2, 1, 2);
    gl->addWidget(limited, 2, 0, 1, 4);
    gl->addWidget(label(g, "Label42"), 3, 1);
    gl->addWidget(combo(g, "cbLayoutLimPerFile", 0), 3, 2, 1, 2);
    gl->addWidget(label(g, "Label46"), 4, 1);
    // The entries-per-page box accepts typed text within 1..99.
    auto* perPage = spin(g, "UpDown4", 1, 99, "Edit8", true);
    gl->addWidget(perPage, 4, 2, Qt::AlignLeft);
    gl->addWidget(label(g, "Label47"), 5, 1, 1, 3);
    auto* prevNext = new QHBoxLayout;
    prevNext->addWidget(edit(g, "Edit10"), 3);
    prevNext->addWidget(edit(g, "Edit11"), 1);
    prevNext->addWidget(edit(g, "Edit12"), 3);
    gl->addLayout(prevNext, 6, 1, 1, 3);
    gl->addWidget(perDir, 7, 0, 1, 4);
    gl->addWidget(label(g, "Label48"), 8, 1);
    gl->addWidget(combo(g, "ComboBox5", 0), 8, 2, 1, 2);
    gl->addWidget(label(g, "Label49"), 9, 1);
    gl->addWidget(combo(g, "ComboBox6", 0), 9, 2, 1, 2);
    gl->setColumnMinimumWidth(0, 16);
    gl->setColumnStretch(3, 1);
    l->addWidget(g);
    l->addWidget(check(w, "cbShortNames"));
    l->addStretch();
    // Every toggle reruns PageModeRule. A switch of mode toggles two buttons, so it runs twice and
    // ends in the new mode's state.
    for (QRadioButton* r : {one, limited, perDir})
      connect(r, &QRadioButton::toggled, this, [this] { PageModeRule(); });
  }
  // 7 HTML II
  {
    // The HTML II page shows the chosen template read-only and lets it be opened in an editor.
    auto [w, l] = page("TabSheet9");
    auto* row = new QHBoxLayout;
    row->addWidget(label(w, "Label50"));
    auto* layouts = combo(w, "LayoutList", 0);
    row->addWidget(layouts, 1);
    l->addLayout(row);
    // templateView_ is set only here, and LoadTemplateView returns at once while it is still null.
    templateView_ = memo(w, "HTMLEdit");
    templateView_->setReadOnly(true);
    templateView_->setFont(QFont("Courier New"));
    templateView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    templateView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->addWidget(templateView_, 1);
    auto* editorRow = new QGridLayout;
    auto* editor = edit(w, "edHTMLEditor");
    auto* editorBrowse = browseRow(w, editorRow, 0, "Label17", editor, "btnBrowseEditor");
    auto* editTemplate = button(w, "btnEditTamplate");
    editorRow->addWidget(editTemplate, 0, 3);
    editorRow->setColumnStretch(1, 1);
    l->addLayout(editorRow);
    // currentIndexChanged also fires on programmatic changes. FillTemplateLists blocks it while
    // refilling, and LoadWidgets reloads the view itself afterwards.
    connect(layouts, &QComboBox::currentIndexChanged, this, [this] { LoadTemplateView(); });
    connect(editTemplate, &QPushButton::clicked, this, &TFormOptions::EditTemplateClick);
    connect(editorBrowse, &QToolButton::clicked, this, [this, editor] {
      Browse(editor, "SBrowseHTMLEditor", "Browse for HTML-Editor", "SBrowseProgramFilter", "Programs|*");
    });
  }
  // 8 Image I
  {
    auto [w, l] = page("TabSheet7");
    auto* grid = new QGridLayout;
    auto* width = new QSlider(Qt::Horizontal, w);
    width->setObjectName("TrackBar1");
    // Both sizes range from 8 to kPreviewSize, so a thumbnail of any allowed size fits inside the
    // preview box.
    width->setRange(8, kPreviewSize);
    width->setFixedWidth(kPreviewSize);
    auto* height = new QSlider(Qt::Vertical, w);
    height->setObjectName("TrackBar2");
    height->setRange(8, kPreviewSize);
    // With an inverted appearance, the vertical slider has its minimum at the top, so dragging
    // down makes the height larger.
    height->setInvertedAppearance(true);
    height->setFixedHeight(kPreviewSize);
    previewBox_ = label(w, "PaintBox2");
    previewBox_->setFixedSize(kPreviewSize, kPreviewSize);
    grid->addWidget(width, 0, 1);
    grid->addWidget(height, 1, 0, Qt::AlignRight);
    grid->addWidget(previewBox_, 1, 1);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 0);
    auto* sizes = new QVBoxLayout;
    sizes->addWidget(label(w, "lblThumbSize"));
    sizes->addWidget(label(w, "lblThumbSizeValue"));
    sizes->addSpacing(8);
    sizes->addWidget(label(w, "Label34"));
    auto* border = new QSlider(Qt::Horizontal, w);
    border->setObjectName("TrackBar3");
    // The border slider ranges from 4 to 14, and its value is shown in lblBorderValue.
    border->setRange(4, 14);
    border->setFixedWidth(kPreviewSize);
    sizes->addWidget(border);
    sizes->addWidget(label(w, "lblBorderValue"));
    sizes->addStretch();
    grid->addLayout(sizes, 1, 2);
    grid->setColumnMinimumWidth(2, 24);
    grid->setColumnStretch(3, 1);
    grid->setHorizontalSpacing(12);
    auto* settings = group(w, "gbThumbnail");
    auto* sg = new QGridLayout(settings);
    sg->addWidget(check(settings, "cbZoomImage"), 0, 0, 1, 2);
    sg->addWidget(check(settings, "CheckBox16"), 1, 0, 1, 2);
    sg->addWidget(check(settings, "CheckBox17"), 2, 0, 1, 2);
    sg->addWidget(label(settings, "lblBGColor"), 3, 0);
    auto* swatch = new TColourSwatch(settings);
    swatch->setObjectName("Shape1");
    sg->addWidget(swatch, 3, 1, Qt::AlignLeft);
    sg->addWidget(label(settings, "lblResampling"), 4, 0);
    sg->addWidget(combo(settings, "cbResampling", 2), 4, 1);
    auto* formats = group(w, "gbSavingThumbs");
    auto* fg = new QGridLayout(formats);
    fg->addWidget(label(formats, "lblSavePalImagesAs"), 0, 0);
    auto* palette = combo(formats, "cbSavePalImagesAs", 0);
    // The palette formats offered depend on whether saving as GIF is available in the current
    // general settings.
    for (const std::string& f : PaletteFormatList(ctx_.start.Sets.General.SaveAsGIFAvailable))
      palette->addItem(Q(f));
    fg->addWidget(palette, 0, 1);
    fg->addWidget(label(formats, "lblSaveHCImagesAs"), 1, 0);
    auto* highColour = combo(formats, "cbSaveHCImagesAs", 0);
    highColour->addItems({"JPEG", "PNG"});
    fg->addWidget(highColour, 1, 1);
    auto* below = new QHBoxLayout;
    below->addWidget(settings, 1);
    below->addWidget(formats, 1);
    l->addLayout(grid);
    l->addLayout(below);
    l->addStretch();
    // Each slider move refreshes the value labels and redraws the preview from the unsaved widget
    // values.
    for (QSlider* s : {width, height, border})
      connect(s, &QSlider::valueChanged, this, [this] {
        ShowNumbers();
        DrawPreview();
      });
    // The filter also redraws the preview when a key is released on the width slider.
    width->installEventFilter(this);
    for (const char* name : {"cbZoomImage", "CheckBox16", "CheckBox17"})
      connect(findChild<QCheckBox*>(name), &QCheckBox::toggled, this, [this] { DrawPreview(); });
    connect(findChild<QComboBox*>("cbResampling"), &QComboBox::currentIndexChanged, this,
            [this] { DrawPreview(); });
    // The chooser opens on the swatch's current colour. Cancelling leaves both the colour and the
    // preview unchanged.
    swatch->OnPress = [this, swatch] {
      const std::optional<QColor> c = ChooseColour(TColourSwatch::ToQColor(swatch->Colour()));
      if (!c) return;
      swatch->SetColour(TColourSwatch::FromQColor(*c));
      DrawPreview();
    };
  }
  // 9 Image II
  {
    // The Image II page holds the JPEG and GIF settings used when thumbnails are written.
    auto [w, l] = page("TabSheet8");
    auto* jpeg = group(w, "GroupBox11");
    auto* jl = new QGridLayout(jpeg);
    jl->addWidget(label(jpeg, "Label36"), 0, 0);
    jl->addWidget(combo(jpeg, "ComboBox1", 2), 0, 1);
    jl->addWidget(label(jpeg, "Label35"), 1, 0);
    // The quality editor is read-only, so quality changes only through the arrows, within 0..100.
    auto* quality = spin(jpeg, "UpDownQuality", 0, 100, "EditCompression");
    quality->findChild<QLineEdit*>()->setReadOnly(true);
    jl->addWidget(quality, 1, 1, Qt::AlignLeft);
    jl->addWidget(check(jpeg, "CheckBox10"), 2, 0, 1, 2);
    jl->addWidget(check(jpeg, "CheckBox11"), 3, 0, 1, 2);
    jl->setColumnStretch(1, 1);
    auto* gif = group(w, "GroupBox12");
    auto* gl = new QGridLayout(gif);
    gl->addWidget(check(gif, "CheckBox12"), 0, 0, 1, 2);
    gl->addWidget(check(gif, "CheckBox13"), 1, 0, 1, 2);
    auto* corner = check(gif, "CheckBox14");
    gl->addWidget(corner, 2, 0, 1, 2);
    gl->addWidget(label(gif, "Label38"), 3, 0);
    auto* colour = edit(gif, "Edit7");
    // The validator limits typing to whole numbers from 0 to 0xFFFFFF. FromWidget parses the text
    // as a decimal number.
    colour->setValidator(new QIntValidator(0, 0xFFFFFF, colour));
    gl->addWidget(colour, 3, 1);
    gl->setColumnStretch(1, 1);
    l->addWidget(jpeg);
    l->addWidget(gif);
    l->addStretch();
    // Using the upper-left corner as the transparent colour disables the typed colour; see
    // ApplyRules.
    connect(corner, &QCheckBox::toggled, this, [this] { ApplyRules(); });
  }
  // 10 Others
  {
    // The Others page holds the file-type registration, the language choice, the browser and the
    // update check.
    auto [w, l] = page("TabSheet10");
    auto* reg = group(w, "gbRegister");
    auto* rl = new QHBoxLayout(reg);
    auto* doRegister = button(reg, "BtnRegister1");
    auto* undo = button(reg, "BtnUnRegister1");
    rl->addWidget(doRegister);
    rl->addWidget(undo);
    rl->addStretch();
    l->addWidget(reg);
    auto* lang = group(w, "gbLanguage");
    auto* ll = new QGridLayout(lang);
    auto* autoLang = check(lang, "CheckBoxLanguage");
    ll->addWidget(autoLang, 0, 0);
    auto* chooser = combo(lang, "cbLanguage", 0);
    ll->addWidget(chooser, 0, 1);
    ll->addWidget(label(lang, "lblLanguageInfo"), 1, 0, 1, 2);
    ll->setColumnStretch(1, 1);
    l->addWidget(lang);
    auto* browser = group(w, "gbBrowser");
    auto* bl = new QGridLayout(browser);
    // The two radio buttons share a parent, so they exclude each other. Only RadioButton4 is
    // stored; RadioButton5 is set from its negation in LoadWidgets.
    auto* standard = new QRadioButton(browser);
    standard->setObjectName("RadioButton4");
    auto* other = new QRadioButton(browser);
    other->setObjectName("RadioButton5");
    bl->addWidget(standard, 0, 0, 1, 3);
    bl->addWidget(other, 1, 0, 1, 3);
    auto* browserPath = edit(browser, "Edit9");
    auto* browserBrowse = browseRow(browser, bl, 2, "lblBrowser", browserPath, "btnBrowseBrowser");
    bl->setColumnStretch(1, 1);
    l->addWidget(browser);
    auto* updates = group(w, "gbCheckUpdate");
    auto* ul = new QVBoxLayout(updates);
    ul->addWidget(label(updates, "lblCheckUpdate1", true));
    ul->addWidget(label(updates, "lblCheckUpdate2", true));
    ul->addWidget(check(updates, "cbCheckUpdate"));
    l->addWidget(updates);
    l->addStretch();
    connect(doRegister, &QPushButton::clicked, this, [this] { RegisterClick(true); });
    connect(undo, &QPushButton::clicked, this, [this] { RegisterClick(false); });
    // clicked applies the language only for the user's own click. toggled also follows
    // programmatic changes and keeps the chooser's enabled state right.
    connect(autoLang, &QCheckBox::clicked, this, [this] { LanguageChanged(); });
    connect(autoLang, &QCheckBox::toggled, this, [this] { ApplyRules(); });
    // Picking a language from the chooser applies it at once. reject puts the earlier language
    // back.
    connect(chooser, &QComboBox::activated, this, [this] { LanguageChanged(); });
    connect(browserBrowse, &QToolButton::clicked, this, [this, browserPath] {
      Browse(browserPath, "SBrowseBrowser", "HTML-Browse", "SBrowseProgramFilter", "Programs|*");
    });
  }

  // Below the pages: the help line, page buttons, Help, OK, Cancel.
  helpLine_ = new QLabel(this);
  // Plain text keeps any markup in a tip from being rendered.
  helpLine_->setObjectName("lblHelpLine");
  helpLine_->setTextFormat(Qt::PlainText);
  helpLine_->setFrameShape(QFrame::StyledPanel);
  // An Ignored horizontal policy stops a long tip from widening the dialog.
  helpLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(helpLine_);
  auto* buttons = new QHBoxLayout;
  auto* prev = button(this, "btnPrevPage", "<");
  auto* next = button(this, "btnNextPage", ">");
  for (QPushButton* b : {prev, next}) b->setFixedWidth(32);
  buttons->addWidget(prev);
  buttons->addWidget(next);
  buttons->addStretch();
  auto* help = button(this, "BtnOptionsHelp");
  // The Help button is hidden, but its handler is still connected below.
  help->hide();
  buttons->addWidget(help);
  auto* ok = button(this, "BtnOk");
  ok->setDefault(true);
  buttons->addWidget(ok);
  auto* cancel = button(this, "BtnCancel");
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  // Going back wraps around: with ten pages, page 0 goes to (0 + 10 - 1) % 10 = 9.
  connect(prev, &QPushButton::clicked, this, [this] {
    pages_->setCurrentIndex((pages_->currentIndex() + pages_->count() - 1) % pages_->count());
  });
  connect(next, &QPushButton::clicked, this, [this] {
    // Going forward wraps around: page 9 goes to (9 + 1) % 10 = 0.
    pages_->setCurrentIndex((pages_->currentIndex() + 1) % pages_->count());
  });
  connect(help, &QPushButton::clicked, this, [this] {
    // Opens the options page in the help folder of the current language, taking the first data
    // folder that has it. If none has it, nothing happens.
    for (const std::string& dir : DataFolders(ctx_.start.Home, ctx_.start.Shipped, "help")) {
      const std::string page = dir + "/" + ctx_.start.Language.HelpFolderName() + "/options.htm";
      if (IsRegularFile(page)) {
        OpenWithDesktop(Q(page));
        return;
      }
    }
  });
  // OK and Cancel go through this class's accept and reject, which commit or roll back.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Languages are sorted by a locale-aware comparison of their names. The stable sort keeps equal
// names in list order. Each item's data is the index into the language list, not the language Id,
// and ReadWidgets and LanguageChanged map it back to the Id.
void TFormOptions::FillLanguageChooser() {
  auto* chooser = findChild<QComboBox*>("cbLanguage");
  chooser->clear();
  const auto& list = ctx_.start.Language.List();
  std::vector<int> order(list.size());
  for (size_t i = 0; i < list.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return QString::localeAwareCompare(Q(list[a].Language), Q(list[b].Language)) < 0;
  });
  // Each item reads as "Name (Id)", for example a language with Id 7 shows as "Name (7)".
  for (int i : order)
    chooser->addItem(Q(list[i].Language) + " (" + QString::number(list[i].Id) + ")", i);
}

// Lists the set names and selects the current set by exact name. If the name is not found,
// findText gives -1 and nothing is selected.
void TFormOptions::FillSetChooser() {
  auto* chooser = findChild<QComboBox*>("ComboBox4");
  chooser->clear();
  for (const std::string& name : ctx_.start.Sets.SetList()) chooser->addItem(Q(name));
  chooser->setCurrentIndex(chooser->findText(Q(ctx_.start.Sets.CurrentSet()), Qt::MatchExactly));
}

// All five layout combos get the same template names. Signals are blocked so that refilling
// neither reloads the template view nor counts as a choice, and each combo is left with no
// selection until LoadWidgets sets it.
void TFormOptions::FillTemplateLists() {
  const std::vector<std::string> names = ListTemplates(ctx_.start.TemplateDirs);
  for (const char* name : {"cbLayoutOneFile", "cbLayoutLimPerFile", "ComboBox5", "ComboBox6", "LayoutList"}) {
    auto* c = findChild<QComboBox*>(name);
    const QSignalBlocker block(c);
    c->clear();
    for (const std::string& n : names) c->addItem(Q(n));
  }
}

// Applies the language's texts to the whole dialog, then refreshes the labels that show values
// rather than words, since the text pass may have overwritten them.
void TFormOptions::ApplyLanguage() {
  ApplyWindowTexts(*this, "FormOptions", ctx_.start.Language);
  // Texts that show values, not words.
  ShowNumbers();
  // The code shown is that of the field's first character, or 46 when the field is empty.
  ShowReplaceCode(findChild<QLineEdit*>("Edit6")->text().isEmpty()
                      ? 46
                      : findChild<QLineEdit*>("Edit6")->text().toUcs4().value(0, 46));
  const TLanguage& lang = ctx_.start.Language;
  // Shows the built-in text when no language file is applied, otherwise "v" followed by the
  // version, a comma and the author.
  findChild<QLabel*>("lblLanguageInfo")
      ->setText(lang.AppliedIndex() < 0 ? Text("SNoLanguageFile", "(built-in English)")
                                        : Q("v" + lang.Version() + ", " + lang.Author()));
  // The chosen entry follows the applied file.
  auto* chooser = findChild<QComboBox*>("cbLanguage");
  // If the applied index is not among the chooser's item data, the chooser keeps its current item.
  const int at = chooser->findData(lang.AppliedIndex());
  if (at >= 0) chooser->setCurrentIndex(at);
  // The help line is cleared because it may still hold a tip in the previous language.
  helpLine_->clear();
  // Labels as wide as their new texts.
  if (layout()) layout()->activate();
}

// Shows the code in decimal between "#" and "d", for example 65 becomes "#65d".
void TFormOptions::ShowReplaceCode(uint32_t code) {
  findChild<QLabel*>("Label19")->setText("#" + QString::number(code) + "d");
}

// Copies the letter count and slider values into their labels, for example sliders at 100 and 80
// show "100 x 80".
void TFormOptions::ShowNumbers() {
  findChild<QLabel*>("Label21")->setText(QString::number(findChild<QSpinBox*>("UpDownLetters")->value()));
  findChild<QLabel*>("lblThumbSizeValue")
      ->setText(QString::number(findChild<QSlider*>("TrackBar1")->value()) + " x " +
                QString::number(findChild<QSlider*>("TrackBar2")->value()));
  findChild<QLabel*>("lblBorderValue")->setText(QString::number(findChild<QSlider*>("TrackBar3")->value()));
}

// The template and set choosers are filled first, so ToWidget's exact text match can find the
// stored names. Then every table field is written, and then the controls outside the table. Last
// come the rules, the value labels and the preview, because these read what the widgets now hold.
void TFormOptions::LoadWidgets(const TOptionsCopy& copy) {
  FillTemplateLists();
  FillSetChooser();
  for (const TFieldRow& row : OptionFieldRows()) {
    QObject* w = findChild<QObject*>(row.Control);
    if (w) ToWidget(w, row.Get(copy));
  }
  // The two browser choices are one: the second is the first's negation.
  findChild<QRadioButton*>("RadioButton5")->setChecked(!copy.General.StandardBrowser);
  // The first character's code is used, with '.' when the text is empty. Only codes from 32 to 255
  // move the arrow box, and it is blocked so its handler does not rewrite the field.
  const uint32_t code = Q(copy.Options.ReplaceChar).toUcs4().value(0, '.');
  if (code >= 32 && code <= 255) {
    auto* updown = findChild<QSpinBox*>("UpDown3");
    const QSignalBlocker block(updown);
    updown->setValue(static_cast<int>(code));
  }
  ShowReplaceCode(code);
  LoadTemplateView();
  ApplyRules();
  ShowNumbers();
  DrawPreview();
}

// Starts from the snapshot, so fields whose control is missing keep their snapshot values. Each
// field's current value gives FromWidget the type to return.
TOptionsCopy TFormOptions::ReadWidgets() const {
  TOptionsCopy copy = snapshot_.Copy;
  for (const TFieldRow& row : OptionFieldRows()) {
    const QObject* w = findChild<QObject*>(row.Control);
    if (w) row.Set(copy, FromWidget(w, row.Get(copy)));
  }
  // An emptied replacement field is stored as ".", so the stored replacement character is never
  // empty.
  if (copy.Options.ReplaceChar.empty()) copy.Options.ReplaceChar = ".";
  auto* chooser = findChild<QComboBox*>("cbLanguage");
  // The chooser's data is an index into the language list. An invalid or out-of-range index leaves
  // the Language field at its snapshot value.
  const int index = chooser->currentData().isValid() ? chooser->currentData().toInt() : -1;
  const auto& list = ctx_.start.Language.List();
  if (index >= 0 && index < static_cast<int>(list.size())) copy.General.Language = list[index].Id;
  return copy;
}

// Derives which controls are enabled from the ticked boxes. Every handler that changes one of
// these boxes calls this method, and so do LoadWidgets, SearchDefaultClick and LanguageChanged.
void TFormOptions::ApplyRules() {
  auto enable = [this](const char* name, bool on) {
    if (auto* w = findChild<QWidget*>(name)) w->setEnabled(on);
  };
  auto checked = [this](const char* name) { return findChild<QAbstractButton*>(name)->isChecked(); };
  if (checked("CheckBox1")) {
    auto* patterns = findChild<QPlainTextEdit*>("Memo1");
    // The pattern memo is rewritten only when it differs, so a memo that already shows "*.*" is
    // left untouched. After unticking, the memo keeps "*.*" and is only enabled again.
    if (patterns->toPlainText() != "*.*") patterns->setPlainText("*.*");
    patterns->setEnabled(false);
  } else {
    enable("Memo1", true);
  }
  enable("Memo3", checked("CheckBoxSearch"));
  enable("Descript2", checked("CheckBox3"));
  enable("EditExtension", checked("CheckBox3"));
  const bool replace = checked("CheckBox5");
  enable("Edit6", replace);
  enable("UpDown3", replace);
  enable("Label19", replace);
  const bool corner = checked("CheckBox14");
  enable("Edit7", !corner);
  enable("Label38", !corner);
  enable("cbLanguage", !checked("CheckBoxLanguage"));
  PageModeRule();
}

// Enables each mode's chooser, labels and fields only while that mode's radio button is checked.
// The controls of the other two modes are disabled.
void TFormOptions::PageModeRule() {
  auto checked = [this](const char* name) { return findChild<QAbstractButton*>(name)->isChecked(); };
  const bool one = checked("RadioButton1"), limited = checked("RadioButton2"),
             perDir = checked("RadioButton3");
  for (const char* n : {"cbLayoutOneFile", "Label40"}) findChild<QWidget*>(n)->setEnabled(one);
  for (const char* n : {"cbLayoutLimPerFile", "Label42", "UpDown4", "Label46", "Label47", "Edit10",
                        "Edit11", "Edit12"})
    findChild<QWidget*>(n)->setEnabled(limited);
  for (const char* n : {"ComboBox5", "ComboBox6", "Label48", "Label49"})
    findChild<QWidget*>(n)->setEnabled(perDir);
}

// Draws from the unsaved widget values, so the preview follows every change before OK. The
// thumbnail rectangle is centred in the 150-pixel box: with a width of 100 and a height of 60, it
// runs from 25,45 to 125,105.
void TFormOptions::DrawPreview() {
  if (!previewBox_) return;
  const TOptionsCopy copy = ReadWidgets();
  const OptionSet& o = copy.Options;
  TBitmap canvas;
  // If the canvas cannot be allocated, the previous preview stays on screen.
  if (!canvas.Allocate(kPreviewSize, kPreviewSize, TPixelFormat::kRgb24)) return;
  const QColor face = palette().color(QPalette::Button);
  // The box's background uses the palette's Button colour, so uncovered parts match the
  // surrounding dialog.
  FillRect(canvas, TRect{0, 0, kPreviewSize, kPreviewSize}, RgbColor(face.red(), face.green(), face.blue()));
  const int left = (kPreviewSize - o.PictureXRes) / 2, top = (kPreviewSize - o.PictureYRes) / 2;
  TRect r{left, top, kPreviewSize - left, kPreviewSize - top};
  TThumbSource source;
  source.fullPath = sample_;
  source.kind = TEntryKind::kJpegPicture;
  const TThumbnailSettings ts = ThumbnailSettingsOf(o, copy.General);
  // With no sample picture found, only the background is shown.
  if (!sample_.empty())
    DrawThumbnailOf(source, r, canvas, o.Resampling, static_cast<TColor>(o.ThumbnailBackground), true,
                    o.NoBackground, o.NoBorder, o.PictureBorder, ts, ctx_.start.Messages, ctx_.start.Log);
  // A QImage built on an outside buffer does not copy it. The copy below is needed because canvas
  // is freed when this method returns.
  const QImage image(canvas.Data(), kPreviewSize, kPreviewSize,
                     static_cast<qsizetype>(canvas.Stride()), QImage::Format_RGB888);
  preview_ = image.copy();
  previewBox_->setPixmap(QPixmap::fromImage(preview_));
}

// Shows the template chosen in LayoutList. If the template cannot be found or read, the failure is
// logged with the path, or with the name when there is no path, and the view keeps its previous
// content.
void TFormOptions::LoadTemplateView() {
  auto* layouts = findChild<QComboBox*>("LayoutList");
  if (!templateView_ || layouts->currentIndex() < 0) return;
  const std::string path = FindTemplate(ctx_.start.TemplateDirs, layouts->currentText().toStdString());
  std::string content;
  if (path.empty() || !ReadWholeFile(path, content)) {
    ctx_.start.Log.Report(ctx_.start.Messages, "SFileAccessError",
                          path.empty() ? layouts->currentText().toStdString() : path);
    return;
  }
  templateView_->setPlainText(QString::fromUtf8(content.data(), static_cast<qsizetype>(content.size())));
  // The loaded text is marked as unmodified right after loading.
  templateView_->document()->setModified(false);
}

void TFormOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once per opening: a colour, file or question box closing over the dialog does not
  // take the snapshot again.
  if (!activated_) {
    activated_ = true;
    Activate();
  }
}

// The language is applied first, so the widgets' texts are current before the values are loaded.
// The snapshot also records the language and item order that reject restores.
void TFormOptions::Activate() {
  ApplyLanguage();
  snapshot_.Copy = {ctx_.start.Sets.Options, ctx_.start.Sets.General};
  snapshot_.LanguageIndex = ctx_.start.Language.AppliedIndex();
  snapshot_.CurrentItemOrder = ctx_.start.RunSession.CurrentItemOrder;
  LoadWidgets(snapshot_.Copy);
  // The rules may have changed what is shown ("Search only directories" sets "*.*"):
  // the snapshot is what the dialog shows.
  snapshot_.Copy = ReadWidgets();
  // Each opening starts on the first page.
  pages_->setCurrentIndex(0);
}

// Records the same three parts as Activate, but from the sets as they are now and without reading
// the widgets back. It is used after a set switch, a save or a delete.
void TFormOptions::TakeSnapshot() {
  snapshot_.Copy = {ctx_.start.Sets.Options, ctx_.start.Sets.General};
  snapshot_.LanguageIndex = ctx_.start.Language.AppliedIndex();
  snapshot_.CurrentItemOrder = ctx_.start.RunSession.CurrentItemOrder;
}

// Writes the dialog's values into the live sets. Logging is switched on or off at once, and
// nothing is written to disk here.
void TFormOptions::CommitToSets() {
  const TOptionsCopy copy = ReadWidgets();
  ctx_.start.Sets.Options = copy.Options;
  ctx_.start.Sets.General = copy.General;
  ctx_.start.Log.SetLogging(copy.General.Logging);
}

// Compares the options from when the dialog opened or was last snapshotted with the committed
// ones. It must run after CommitToSets, because it reads the committed values from the sets.
void TFormOptions::RemoveThumbnailsIfChanged() {
  const OptionSet& a = snapshot_.Copy.Options;
  const OptionSet& b = ctx_.start.Sets.Options;
  const bool changed = a.PictureXRes != b.PictureXRes || a.PictureYRes != b.PictureYRes ||
                       a.PictureBorder != b.PictureBorder || a.NoBorder != b.NoBorder ||
                       a.JPEGProgressiveEncoding != b.JPEGProgressiveEncoding ||
                       a.JPEGGrayscale != b.JPEGGrayscale || a.GIFInterlaced != b.GIFInterlaced ||
                       a.GIFTransparent != b.GIFTransparent || a.UseUpperLeftCorner != b.UseUpperLeftCorner ||
                       a.GIFTransparentColor != b.GIFTransparentColor || a.NoBackground != b.NoBackground ||
                       a.JPEGCompressionQuality != b.JPEGCompressionQuality ||
                       a.JPEGPerformance != b.JPEGPerformance;
  // Nothing is removed when none of these fields changed or there is no temporary folder.
  if (!changed || ctx_.start.RunSession.TempFolder.empty()) return;
  // The old thumbnail path from the snapshot is used, so thumbnails made under the previous
  // settings are the ones removed.
  RemoveTemporaryPictures(ctx_.start.RunSession.TempFolder, snapshot_.Copy.General.ThumbnailPath, false);
  if (ctx_.thumbnailsRemoved) ctx_.thumbnailsRemoved();
}

// The order matters. The commit comes first, then saving. With autosave the whole sets are saved,
// otherwise only the main options. Then the thumbnails from the old settings are removed,
// listeners are told, and activated_ is cleared so the next opening takes a fresh snapshot.
void TFormOptions::accept() {
  CommitToSets();
  TOptionSets& sets = ctx_.start.Sets;
  if (sets.General.AutoSave) sets.Save();
  else sets.StoreMainOptions();
  RemoveThumbnailsIfChanged();
  if (ctx_.setsChanged) ctx_.setsChanged();
  activated_ = false;
  QDialog::accept();
}

// Only the language and the item order were applied while the dialog was open, so only those are
// put back. Widget edits are simply dropped because nothing commits them.
void TFormOptions::reject() {
  // What was applied at once goes back: the language and the item order.
  if (ctx_.start.Language.AppliedIndex() != snapshot_.LanguageIndex) {
    // The text is reapplied to the still-open dialog before listeners are told about the restored
    // language.
    ctx_.start.Language.Apply(snapshot_.LanguageIndex, ctx_.start.Messages);
    ApplyLanguage();
    if (ctx_.languageChanged) ctx_.languageChanged();
  }
  if (ctx_.start.RunSession.CurrentItemOrder != snapshot_.CurrentItemOrder) {
    ctx_.start.RunSession.CurrentItemOrder = snapshot_.CurrentItemOrder;
    if (ctx_.itemOrderChanged) ctx_.itemOrderChanged(snapshot_.CurrentItemOrder);
  }
  activated_ = false;
  QDialog::reject();
}

bool TFormOptions::event(QEvent* e) {
  // The long part of the hint of the control under the mouse.
  if (e->type() == QEvent::StatusTip) {
    // The event is consumed, so status tips go to the help line and are not passed on to the
    // parent.
    helpLine_->setText(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QDialog::event(e);
}

// A printable key, meaning code 32 or more and not 127, makes the field hold just that character.
// The arrow box follows for codes up to 255, and the key is swallowed so QLineEdit does not insert
// it as well. Typing "A" gives the field "A", sets the arrow box to 65 and shows "#65d".
// Backspace, arrows and other editing keys pass through unchanged.
bool TFormOptions::eventFilter(QObject* watched, QEvent* e) {
  if (watched->objectName() == "Edit6" && e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    const QList<uint> typed = key->text().toUcs4();
    // A typed character replaces the field's content; editing keys are let through.
    if (!typed.isEmpty() && typed.front() >= 32 && typed.front() != 127) {
      auto* field = static_cast<QLineEdit*>(watched);
      const uint c = typed.front();
      field->setText(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
      if (c <= 255) {
        auto* updown = findChild<QSpinBox*>("UpDown3");
        const QSignalBlocker block(updown);
        updown->setValue(static_cast<int>(c));
      }
      ShowReplaceCode(c);
      return true;
    }
  }
  // Releasing a key on the width slider redraws the preview. The event still goes on to the
  // slider.
  if (watched->objectName() == "TrackBar1" && e->type() == QEvent::KeyRelease) DrawPreview();
  return QDialog::eventFilter(watched, e);
}

// Applies the item order to the session at once and tells the listener; reject restores the
// earlier order.
void TFormOptions::ItemOrderChosen(int order) {
  ctx_.start.RunSession.CurrentItemOrder = order;
  if (ctx_.itemOrderChanged) ctx_.itemOrderChanged(order);
}

// The chooser's index is mapped to a language Id, with the English Id when no valid item is
// chosen. The "automatic" tick is passed along for ChooseAndApply to decide by. ApplyRules follows
// because the tick also decides whether the chooser is enabled.
void TFormOptions::LanguageChanged() {
  const bool automatic = findChild<QCheckBox*>("CheckBoxLanguage")->isChecked();
  auto* chooser = findChild<QComboBox*>("cbLanguage");
  const auto& list = ctx_.start.Language.List();
  const int index = chooser->currentData().isValid() ? chooser->currentData().toInt() : -1;
  const int32_t id = index >= 0 && index < static_cast<int>(list.size()) ? list[index].Id
                                                                          : kEnglishLanguageId;
  // Selections of the lists survive: applying texts replaces entries' texts only.
  ctx_.start.Language.ChooseAndApply(automatic, id, SystemLanguageId(), ctx_.start.Messages);
  ApplyLanguage();
  ApplyRules();
  if (ctx_.languageChanged) ctx_.languageChanged();
}

// Switches to the set chosen by the user. The general settings edited so far are written to the
// sets before the switch. If the switch fails, the widgets stay as they are.
void TFormOptions::ChooseSetClick(int index) {
  auto* chooser = findChild<QComboBox*>("ComboBox4");
  if (index < 0) return;
  const std::string name = chooser->itemText(index).toStdString();
  // Program-wide settings edited so far stay; the options become the chosen set's.
  ctx_.start.Sets.General = ReadWidgets().General;
  if (!ctx_.start.Sets.ChooseSet(name)) return;
  // The snapshot and widgets are rebuilt from the new set, and listeners hear about both the sets
  // and the item order, since a set may carry its own order.
  TakeSnapshot();
  LoadWidgets(snapshot_.Copy);
  if (ctx_.setsChanged) ctx_.setsChanged();
  if (ctx_.itemOrderChanged) ctx_.itemOrderChanged(ctx_.start.RunSession.CurrentItemOrder);
}

// Commits and saves the current set. The snapshot is then taken from what was saved, so later
// comparisons, such as the thumbnail check on OK, start from the saved values.
void TFormOptions::SaveClick() {
  CommitToSets();
  ctx_.start.Sets.Save();
  TakeSnapshot();
  FillSetChooser();
  if (ctx_.setsChanged) ctx_.setsChanged();
}

// SaveAs calls back for a name. The dialog proposes its own localized name and ignores the one
// passed in. Cancelling gives nullopt, and the commit inside the callback runs only once a name
// was given.
void TFormOptions::SaveAsClick() {
  const MessageTable& m = ctx_.start.Messages;
  std::string typed;
  const TSaveAsResult result = ctx_.start.Sets.SaveAs([&](const std::string& proposed) -> std::optional<std::string> {
    const std::optional<QString> answer =
        AskText(Q(m.Get("SNewConfig")), Q(m.Get("SNewConfigText")), Q(m.Get("SNewConfigName")));
    (void)proposed;
    if (!answer) return std::nullopt;
    typed = answer->toStdString();
    // The options to store are the dialog's.
    CommitToSets();
    return typed;
  });
  // An invalid name shows an error naming what was typed, and nothing else changes.
  if (result == TSaveAsResult::InvalidName)
    Inform(Q(FormatMessage(Text("SInvalidSetName", "The name %s cannot be used for a set.").toStdString(),
                           typed)),
           true);
  if (result != TSaveAsResult::Saved) return;
  TakeSnapshot();
  FillSetChooser();
  if (ctx_.setsChanged) ctx_.setsChanged();
}

// Deletes the current set after the user confirms. The general settings edited so far are kept,
// and the widgets reload from whichever set is current after the delete.
void TFormOptions::DeleteClick() {
  const bool deleted =
      ctx_.start.Sets.Delete([this] { return Confirm(Q(ctx_.start.Messages.Get("SDeleteIni"))); });
  if (!deleted) return;
  ctx_.start.Sets.General = ReadWidgets().General;
  TakeSnapshot();
  LoadWidgets(snapshot_.Copy);
  if (ctx_.setsChanged) ctx_.setsChanged();
}

// Resets the search fields on the widgets only. Nothing reaches the sets until OK or Save. The
// arrow box is blocked so its handler does not rewrite the field that was just set to ".".
void TFormOptions::SearchDefaultClick() {
  findChild<QPlainTextEdit*>("Memo1")->setPlainText("*.*");
  findChild<QCheckBox*>("CheckBox1")->setChecked(false);
  findChild<QCheckBox*>("CheckBox2")->setChecked(true);
  findChild<QCheckBox*>("CheckBox5")->setChecked(false);
  findChild<QCheckBox*>("CheckBox3")->setChecked(false);
  findChild<QCheckBox*>("CheckBox6")->setChecked(true);
  findChild<QPlainTextEdit*>("Memo3")->setPlainText(JoinLines(Words("file_id.diz info.txt dirinfo.txt")));
  findChild<QCheckBox*>("CheckBoxSearch")->setChecked(true);
  findChild<QSpinBox*>("UpDown1")->setValue(10);
  findChild<QLineEdit*>("Edit6")->setText(".");
  {
    auto* updown = findChild<QSpinBox*>("UpDown3");
    const QSignalBlocker block(updown);
    updown->setValue('.');
  }
  ShowReplaceCode('.');
  findChild<QPlainTextEdit*>("MemoExcludeFiles")
      ->setPlainText(JoinLines(Words("file_id.diz info.txt dirinfo.txt files.bbs descript.ion")));
  findChild<QPlainTextEdit*>("MemoExcludeDirs")->setPlainText("pics");
  // Ticking or unticking the boxes above may change which controls are enabled, so the rules run
  // again.
  ApplyRules();
}

// Fills the link-file memo with four default patterns, one per line, replacing what it held.
void TFormOptions::LinksDefaultClick() {
  findChild<QPlainTextEdit*>("Memo2")->setPlainText(JoinLines(Words("index.htm index.html *.txt *.nfo")));
}

// If the log file is missing, the report about creating it comes first; only if it is still
// missing afterwards is an empty file made here. The file is opened only if it exists at the end.
void TFormOptions::ShowLogClick() {
  const std::string path = ctx_.start.Log.LogPath();
  if (!IsRegularFile(path)) {
    ctx_.start.Log.Report(ctx_.start.Messages, "SCreatingFile", path);
    // Without logging the report went to a box: the file is made here.
    if (!IsRegularFile(path)) CreateEmptyFile(path);
  }
  if (IsRegularFile(path)) OpenWithDesktop(Q(path));
}

// A template from outside the user's own templates folder is copied there before editing. An
// existing copy there is not overwritten and is edited instead. The copy is opened in the
// configured editor when that is an executable file, otherwise with the desktop's default handler.
void TFormOptions::EditTemplateClick() {
  auto* layouts = findChild<QComboBox*>("LayoutList");
  if (layouts->currentIndex() < 0) return;
  const std::string name = layouts->currentText().toStdString();
  std::string path = FindTemplate(ctx_.start.TemplateDirs, name);
  if (path.empty()) return;
  // A shipped template is edited as the user's own copy.
  const std::string own = ctx_.start.Home + "/templates";
  // rfind with position 0 checks whether the path starts with the user's templates folder followed
  // by a slash.
  if (path.rfind(own + "/", 0) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(own, ec);
    const std::string copy = own + "/" + name;
    if (!std::filesystem::exists(copy, ec) &&
        !std::filesystem::copy_file(path, copy, ec)) {
      ctx_.start.Log.Report(ctx_.start.Messages, "SFileAccessError", copy);
      return;
    }
    path = copy;
    // Our folder comes first in the template folders, so the copy is what is used now.
    if (std::find(ctx_.start.TemplateDirs.begin(), ctx_.start.TemplateDirs.end(), own) ==
        ctx_.start.TemplateDirs.end())
      ctx_.start.TemplateDirs.insert(ctx_.start.TemplateDirs.begin(), own);
  }
  const std::string editor = findChild<QLineEdit*>("edHTMLEditor")->text().toStdString();
  const QFileInfo program(Q(editor));
  if (!editor.empty() && program.isFile() && program.isExecutable())
    StartProgram(Q(editor), {Q(path)}, Q(own));
  else
    OpenWithDesktop(Q(path));
}

// A failed registration logs the path that could not be written, while a failed unregistration
// ends without a message. On success, the message depends on whether the file-type databases were
// already updated.
void TFormOptions::RegisterClick(bool doRegister) {
  const TAssociationPaths paths = AssociationPaths();
  const TAssociationResult r =
      doRegister ? RegisterCatalogueType(paths, ctx_.programPath, "&Open (Folidex)")
                 : UnregisterCatalogueType(paths);
  if (!r.Ok) {
    if (doRegister) ctx_.start.Log.Report(ctx_.start.Messages, "SFailedToSetData", r.FailedPath);
    return;
  }
  if (!doRegister) {
    Inform(Text("SUnregistered", "The file type of catalogue files was removed."), false);
  } else if (r.DatabasesUpdated) {
    Inform(Text("SRegistered", "Catalogue files (*.fdx) now open with Folidex."), false);
  } else {
    Inform(Text("SRegisteredPending",
                "Catalogue files (*.fdx) are registered; the desktop takes this up once it has "
                "updated its file types."),
           false);
  }
}

// The field changes only when a file was chosen; cancelling leaves its text as it was.
void TFormOptions::Browse(QLineEdit* field, const char* titleKey, const char* title,
                          const char* filterKey, const char* filter) {
  const std::optional<QString> chosen = BrowseFile(Text(titleKey, title), Text(filterKey, filter));
  if (chosen) field->setText(*chosen);
}

}  // namespace folidex
