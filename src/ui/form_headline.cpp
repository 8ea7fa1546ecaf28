// The entry editor.
#include "ui/form_headline.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QAbstractItemView>
#include <QVBoxLayout>

#include "app/startup.h"
#include "core/entry.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/description.h"
#include "info/entry_info.h"
#include "info/id3_remove.h"
#include "info/id3_write.h"
#include "info/mpeg_info.h"
#include "html/thumbnail.h"
#include "ui/catalogue_models.h"
#include "ui/window_texts.h"

namespace folidex {

namespace {

// Converts UTF-8 std::string text into the QString the widgets take.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Splits editor text at '\n' into one string per line and drops blank lines at the end. Empty text
// gives no lines. For example, "a\nb\n\n" splits into "a", "b", "", "" and comes back as "a", "b".
std::vector<std::string> Lines(const QString& text) {
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Joins lines with '\n' for a plain-text editor. Lines reads the result back into the same lines,
// apart from trailing blank ones.
QString Joined(const std::vector<std::string>& lines) {
  QStringList l;
  for (const std::string& s : lines) l << Q(s);
  return l.join('\n');
}

// The object names let code find widgets with findChild, as Setup does for the link captions.
QLineEdit* ReadOnlyField(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  return e;
}

// Builds a label with a fixed object name. Setup finds "lblLinks" and "lblLinksHint" by these
// names, so renaming them breaks that lookup.
QLabel* Caption(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

// "?" is the in-memory mark of an untagged field: Setup shows it blank and SaveID3 stores it for
// empty fields. Here it becomes an empty field. Otherwise the text is shortened from the end until
// its encoding fits limit bytes. For example, with a one-byte-per-character code page and limit 4,
// "20245" becomes "2024". A limit of 0 empties the text.
std::string TagFieldText(const std::string& text, size_t limit, const TCodePage& encoding) {
  if (text == "?") return {};
  QString s = Q(text);
  // Cut whole characters until the encoded text fits.
  while (!s.isEmpty() && encoding.Encode(s.toStdString()).size() > limit) {
    int cut = s.size() - 1;
    // A low surrogate at the end means the last character is a surrogate pair. Both halves go
    // together, so the QString never holds half a pair.
    if (cut > 0 && s.at(cut).isLowSurrogate()) --cut;
    s.truncate(cut);
  }
  return s.toStdString();
}

// Returns a message key, or an empty string when the entry can be written back. A backslash
// separator marks a catalogue path from another system. A folder entry needs the folder itself to
// exist. A file entry only needs the directory that holds it.
std::string NoWriteBackReason(const TEObj& entry) {
  const std::string path = entry.FullPath();
  if (PathSeparatorOf(path) == '\\') return "SNoWriteBackForeign";
  const QFileInfo where(Q(path));
  const bool medium = entry.IsDirectory ? where.isDir() : where.absoluteDir().exists();
  return medium ? std::string() : "SNoWriteBackMissing";
}

// Builds three panels (picture, MP3, general) in one stacked layout. The entry-specific work
// happens in Setup, which runs on every show and every move.
TFormHeadline::TFormHeadline(TFormHeadlineContext ctx, QWidget* parent)
    : QDialog(parent), ctx_(std::move(ctx)) {
  setObjectName("FormHeadline");
  setWindowTitle("Edit Entry");
  setModal(true);

  auto* area = new QWidget(this);
  stack_ = new QStackedLayout(area);
  auto* stack = stack_;

  // Picture panel.
  picture_ = new QWidget(area);
  picture_->setObjectName("PanelPicture");
  {
    auto* form = new QFormLayout;
    picName_ = ReadOnlyField(picture_, "PicFilename");
    picResolution_ = ReadOnlyField(picture_, "PicResolution");
    picDepth_ = ReadOnlyField(picture_, "PicColorDepth");
    picType_ = ReadOnlyField(picture_, "PicType");
    picComment_ = new QLineEdit(picture_);
    picComment_->setObjectName("PicComment");
    form->addRow(Caption(picture_, "lblPicFilename", "Filename"), picName_);
    form->addRow(Caption(picture_, "lblPicResolution", "Resolution"), picResolution_);
    form->addRow(Caption(picture_, "lblPicColorDepth", "Color-Depth"), picDepth_);
    form->addRow(Caption(picture_, "lblPicType", "Typ"), picType_);
    form->addRow(Caption(picture_, "lblPicComment", "Comment"), picComment_);
    picPreview_ = new QLabel(picture_);
    picPreview_->setObjectName("PicPreview");
    picPreview_->setFixedSize(160, 160);
    picPreview_->setAlignment(Qt::AlignCenter);
    picSave_ = new QPushButton("&Save", picture_);
    picSave_->setObjectName("PicSave");
    auto* note = Caption(picture_, "lblPicNote",
                         "The file descriptions are stored in a file called 'descript.ion'.");
    note->setWordWrap(true);
    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addWidget(picPreview_);
    auto* v = new QVBoxLayout(picture_);
    v->addLayout(top);
    v->addWidget(note);
    v->addStretch(1);
    v->addWidget(picSave_, 0, Qt::AlignRight);
    connect(picSave_, &QPushButton::clicked, this, &TFormHeadline::SaveImageInfoInDescription);
  }

  // MP3 panel.
  mp3_ = new QWidget(area);
  mp3_->setObjectName("PanelMP3");
  {
    auto* grid = new QGridLayout(mp3_);
    mpName_ = ReadOnlyField(mp3_, "MP3Filename");
    // setMaxLength only limits the characters typed. SaveID3 later limits the encoded bytes
    // through TagFieldText, and those can be more than the characters.
    auto edit = [this](const char* name, int max) {
      auto* e = new QLineEdit(mp3_);
      e->setObjectName(name);
      e->setMaxLength(max);
      return e;
    };
    mpTitle_ = edit("MP3SongName", 30);
    mpArtist_ = edit("MP3Artist", 30);
    mpAlbum_ = edit("MP3Album", 30);
    mpYear_ = edit("MP3Year", 4);
    mpComment_ = edit("MP3Comment", 30);
    mpGenre_ = new QComboBox(mp3_);
    mpGenre_->setObjectName("MP3Genre");
    // The combo row equals the genre number, from 0 to kLastGenre. Setup and SaveID3 both rely on
    // this mapping.
    for (int g = 0; g <= kLastGenre; ++g) mpGenre_->addItem(Q(GenreName(g)));
    // activated is emitted only on a user choice, not on setCurrentIndex in Setup. So
    // genreChanged_ marks real edits only.
    connect(mpGenre_, &QComboBox::activated, this, [this] { genreChanged_ = true; });
    int row = 0;
    auto add = [&](const char* name, const char* text, QWidget* w) {
      grid->addWidget(Caption(mp3_, name, text), row, 0);
      grid->addWidget(w, row++, 1);
    };
    add("lblMP3Filename", "Filename", mpName_);
    add("lblMP3SongName", "SongName", mpTitle_);
    add("lblMP3Artist", "Artist", mpArtist_);
    add("lblMP3Album", "Album", mpAlbum_);
    add("lblMP3Year", "Year", mpYear_);
    add("lblMP3Comment", "Comment", mpComment_);
    add("lblMP3Genre", "Genre", mpGenre_);
    mpFormat_ = new QLabel(mp3_);
    mpFormat_->setObjectName("MP3Format");
    mpDuration_ = new QLabel(mp3_);
    mpDuration_->setObjectName("MP3Duration");
    mpSize_ = new QLabel(mp3_);
    mpSize_->setObjectName("MP3Size");
    mpRate_ = new QLabel(mp3_);
    mpRate_->setObjectName("MP3SampleRate");
    add("lblMP3Format", "Format", mpFormat_);
    add("lblMP3Duration", "Duration", mpDuration_);
    add("lblMP3Size", "Size", mpSize_);
    add("lblMP3SampleRate", "Sample Rate", mpRate_);
    mpCopyright_ = new QCheckBox("Copyright", mp3_);
    mpCopyright_->setObjectName("MP3Copyright");
    mpCopyright_->setEnabled(false);
    mpOriginal_ = new QCheckBox("Original", mp3_);
    mpOriginal_->setObjectName("MP3Original");
    mpOriginal_->setEnabled(false);
    mpSave_ = new QPushButton("&Save ID3", mp3_);
    mpSave_->setObjectName("MP3Save");
    mpRemove_ = new QPushButton("&Remove ID3", mp3_);
    mpRemove_->setObjectName("MP3Remove");
    auto* flags = new QHBoxLayout;
    flags->addWidget(mpCopyright_);
    flags->addWidget(mpOriginal_);
    flags->addStretch(1);
    flags->addWidget(mpSave_);
    flags->addWidget(mpRemove_);
    grid->addLayout(flags, row, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    connect(mpSave_, &QPushButton::clicked, this, &TFormHeadline::SaveID3);
    connect(mpRemove_, &QPushButton::clicked, this, &TFormHeadline::RemoveID3);
  }

  // General panel.
  general_ = new QWidget(area);
  general_->setObjectName("PanelGeneral");
  {
    description_ = new QPlainTextEdit(general_);
    description_->setObjectName("Description");
    // Fixed pitch with no wrapping: each visual line is one line as Lines splits it.
    description_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    description_->setLineWrapMode(QPlainTextEdit::NoWrap);
    description_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    description_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    source_ = new QLabel(general_);
    source_->setObjectName("InfoSource");
    links_ = new QPlainTextEdit(general_);
    links_->setObjectName("Links");
    links_->setLineWrapMode(QPlainTextEdit::NoWrap);
    linksClear_ = new QPushButton("&Clear", general_);
    linksClear_->setObjectName("LinksClear");
    genSave_ = new QPushButton("&Save", general_);
    genSave_->setObjectName("GeneralSave");
    auto* v = new QVBoxLayout(general_);
    auto* head = new QHBoxLayout;
    head->addWidget(Caption(general_, "lblDescription", "Description"));
    head->addStretch(1);
    head->addWidget(source_);
    v->addLayout(head);
    v->addWidget(description_, 3);
    auto* linkHead = new QHBoxLayout;
    linkHead->addWidget(Caption(general_, "lblLinks", "Links"));
    linkHead->addWidget(Caption(general_, "lblLinksHint", "Only one link per line."), 1);
    linkHead->addWidget(linksClear_);
    v->addLayout(linkHead);
    v->addWidget(links_, 1);
    v->addWidget(genSave_, 0, Qt::AlignRight);
    // The modified flag is set after clear(), so an emptied link list counts as a change for
    // AskAboutChanges and SaveGeneral.
    connect(linksClear_, &QPushButton::clicked, this, [this] {
      links_->clear();
      links_->document()->setModified(true);
    });
    connect(genSave_, &QPushButton::clicked, this, &TFormHeadline::SaveGeneral);
  }
  stack->addWidget(picture_);
  stack->addWidget(mp3_);
  stack->addWidget(general_);
  stack->setStackingMode(QStackedLayout::StackOne);

  // Shows why the entry cannot be written back. Setup fills it and hides it for writable entries.
  reason_ = new QLabel(this);
  reason_->setObjectName("lblNoWriteBack");
  reason_->setWordWrap(true);
  reason_->setStyleSheet("color: #a00000");

  // The PageUp and PageDown shortcuts sit on actions added to the dialog. The < and > buttons only
  // trigger these actions, so both paths go through Previous and Next.
  prev_ = new QAction(this);
  prev_->setObjectName("PrevAction");
  prev_->setShortcut(Qt::Key_PageUp);
  next_ = new QAction(this);
  next_->setObjectName("NextAction");
  next_->setShortcut(Qt::Key_PageDown);
  addAction(prev_);
  addAction(next_);
  connect(prev_, &QAction::triggered, this, &TFormHeadline::Previous);
  connect(next_, &QAction::triggered, this, &TFormHeadline::Next);
  auto* prevButton = new QPushButton("<", this);
  prevButton->setObjectName("PrevButton");
  auto* nextButton = new QPushButton(">", this);
  nextButton->setObjectName("NextButton");
  connect(prevButton, &QPushButton::clicked, prev_, &QAction::trigger);
  connect(nextButton, &QPushButton::clicked, next_, &QAction::trigger);
  // The buttons follow the enabled state that UpdateMoves sets on the actions.
  connect(prev_, &QAction::enabledChanged, prevButton, &QWidget::setEnabled);
  connect(next_, &QAction::enabledChanged, nextButton, &QWidget::setEnabled);
  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("OkButton");
  ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("CancelButton");
  // Ok goes through OkClick, so pending edits are offered for saving and a failed save keeps the
  // dialog open.
  connect(ok, &QPushButton::clicked, this, &TFormHeadline::OkClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(prevButton);
  buttons->addWidget(nextButton);
  buttons->addWidget(Caption(this, "lblPrevNext", "next/prev. File"));
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(area, 1);
  layout->addWidget(reason_);
  layout->addLayout(buttons);
  resize(560, 420);
}

QString TFormHeadline::Text(const char* key, const char* english) const {
  return Q(WindowMessage(*this, key, english));
}

// Without an ask callback the answer is no, so nothing is saved or removed on a question.
bool TFormHeadline::Ask(const QString& question) {
  return ctx_.ask ? ctx_.ask(question) : false;
}

// errorShown_ is set even when no error callback is present. This lets OkClick see the failure
// either way. An empty error is ignored.
void TFormHeadline::ShowError(const std::string& error) {
  if (error.empty()) return;
  errorShown_ = true;
  if (ctx_.error) ctx_.error(Q(error));
}

// The editor walks the rows of the view's model in the view's row order, starting at index. It
// does not follow the list's stored order.
void TFormHeadline::SetRows(QAbstractItemView* list, int index) {
  list_ = list;
  index_ = index;
}

int TFormHeadline::RowCount() const {
  return list_ && list_->model() ? list_->model()->rowCount() : 0;
}

// Null when there is no view or model, or when index_ is out of range. Every save and Setup stop
// on null.
TEObj* TFormHeadline::Current() const {
  if (index_ < 0 || index_ >= RowCount()) return nullptr;
  return list_->model()->index(index_, 0).data(kEntryRole).value<TEObj*>();
}

QWidget* TFormHeadline::VisiblePanel() const {
  return stack_->currentWidget();
}

// The plain title is kept before Setup appends the entry's name and size. Each later Setup builds
// from caption_, so names never pile up in the title.
void TFormHeadline::showEvent(QShowEvent* event) {
  caption_ = windowTitle();
  Setup();
  QDialog::showEvent(event);
  // Typing goes into the panel's first field, never to the button used last time (a
  // blank would press it).
  QWidget* panel = VisiblePanel();
  QWidget* first = panel == picture_ ? static_cast<QWidget*>(picComment_)
                   : panel == mp3_   ? static_cast<QWidget*>(mpTitle_)
                                     : static_cast<QWidget*>(description_);
  first->setFocus(Qt::OtherFocusReason);
}

void TFormHeadline::hideEvent(QHideEvent* event) {
  // The next activation starts from the plain caption again.
  if (!caption_.isEmpty()) setWindowTitle(caption_);
  caption_.clear();
  QDialog::hideEvent(event);
}

// With 5 rows and index_ 4, Next is disabled. With no rows, both directions are disabled.
void TFormHeadline::UpdateMoves() {
  const int rows = RowCount();
  prev_->setEnabled(index_ > 0);
  next_->setEnabled(index_ < rows - 1);
}

// Runs at the end of Setup, so filling the fields from the entry does not count as an edit.
void TFormHeadline::ClearMarks() {
  for (QLineEdit* e : {picComment_, mpTitle_, mpArtist_, mpAlbum_, mpYear_, mpComment_})
    e->setModified(false);
  description_->document()->setModified(false);
  links_->document()->setModified(false);
  genreChanged_ = false;
}

// Fills the panel that fits the current entry's kind. Writability comes from NoWriteBackReason and
// decides which fields stay editable and which save buttons are enabled.
void TFormHeadline::Setup() {
  TEObj* e = Current();
  UpdateMoves();
  if (!e) return;
  const QString base = caption_.isEmpty() ? windowTitle() : caption_;
  setWindowTitle(base + " \"" + Q(e->GetName()) + "\" (" + Q(e->GetSizeText(0)) + ")");
  const std::string reasonKey = NoWriteBackReason(*e);
  const bool writable = reasonKey.empty();
  reason_->setText(writable ? QString()
                   : reasonKey == "SNoWriteBackForeign"
                       ? Text("SNoWriteBackForeign",
                              "This catalogue was made on another system: its files cannot "
                              "be changed from here.")
                       : Text("SNoWriteBackMissing",
                              "The folder of this entry cannot be found (is the medium "
                              "inserted?): changes cannot be saved."));
  reason_->setVisible(!writable);

  if (IsPicture(e->Kind)) {
    picName_->setText(Q(e->GetName()));
    picResolution_->setText(Q(e->GetPictureWidthText()) + " x " + Q(e->GetPictureHeightText()));
    picDepth_->setText(Q(e->GetPictureColorsText()));
    picType_->setText(Q(e->GetPictureType()));
    picComment_->setText(e->DescriptionLines.empty() ? QString() : Q(e->DescriptionLines[0]));
    picComment_->setReadOnly(!writable);
    picSave_->setEnabled(writable);
    DrawPreview(*e);
    stack_->setCurrentWidget(picture_);
  } else if (e->Kind == TEntryKind::kAudio) {
    const TMPEGData none;
    // An audio entry without MPEG data shows a default-constructed record.
    const TMPEGData& m = e->MPEGInfo ? *e->MPEGInfo : none;
    auto shown = [](const std::string& s) { return s == "?" ? QString() : Q(s); };
    mpName_->setText(Q(e->GetName()));
    mpTitle_->setText(shown(m.Title));
    mpArtist_->setText(shown(m.Artist));
    mpAlbum_->setText(shown(m.Album));
    mpYear_->setText(shown(m.Year));
    mpComment_->setText(shown(m.Comment));
    // A genre number outside the list selects nothing (-1). SaveID3 then writes kNoGenre.
    mpGenre_->setCurrentIndex(m.Genre <= kLastGenre ? m.Genre : -1);
    mpFormat_->setText(QString::number(m.BitRate) + "kbps MPEG " + Q(m.Version) + " Layer " +
                       LayerText(m.Layer) + " (" + ChannelModeText(m.Mode) + ")");
    mpDuration_->setText(QString::number(m.Duration) + " sec / " + Q(e->GetDurationText()) + " min");
    mpSize_->setText(Q(e->GetSizeText(0)));
    mpRate_->setText(QString::number(m.SampleRate) + " Hz");
    mpCopyright_->setChecked(m.CopyrightFlag);
    mpOriginal_->setChecked(m.OriginalFlag);
    // An ID3v1 tag belongs at the end of an MP3 file only; other audio files show
    // their tags read-only.
    const bool id3 = writable && QFileInfo(Q(e->GetName())).suffix().compare("mp3", Qt::CaseInsensitive) == 0;
    for (QLineEdit* f : {mpTitle_, mpArtist_, mpAlbum_, mpYear_, mpComment_}) f->setReadOnly(!id3);
    mpGenre_->setEnabled(id3);
    mpSave_->setEnabled(id3);
    mpRemove_->setEnabled(id3);
    stack_->setCurrentWidget(mp3_);
  } else {
    const bool html = e->Kind == TEntryKind::kWebPage;
    // Links are editable for folder entries only. SaveGeneral checks IsDirectory as well before
    // storing them.
    for (QWidget* w : {static_cast<QWidget*>(links_), static_cast<QWidget*>(linksClear_),
                       general_->findChild<QWidget*>("lblLinks"),
                       general_->findChild<QWidget*>("lblLinksHint")})
      w->setEnabled(e->IsDirectory);
    source_->setText(Q(std::string(e->InfoSource.view())));
    std::vector<std::string> lines;
    GetInfoLines(*e, lines);
    description_->setPlainText(Joined(lines));
    // An HTML page's description is its title, which is not written back.
    description_->setReadOnly(!writable || html);
    links_->setPlainText(Joined(e->Links.Texts()));
    links_->setReadOnly(!writable);
    genSave_->setEnabled(writable && !html);
    stack_->setCurrentWidget(general_);
  }
  ClearMarks();
}

// Holds everything the preview thread needs, copied in. The thread then reads no widget or
// palette.
struct TFormHeadline::PreviewJob {
  uint64_t id = 0;
  TThumbSource source;
  int width = 0, height = 0;
  TColor face = 0;
  TThumbnailSettings settings;
};

// Each call numbers its job and replaces any job still waiting in the single slot. Only the newest
// request gets drawn.
void TFormHeadline::DrawPreview(TEObj& e) {
  // The box in the dialog's face colour with the picture fitted into it, no border,
  // drawn by the preview thread from a copy of the entry: a large or slow picture never
  // holds up the dialog. Until it comes the box shows the face colour alone; a picture
  // of an entry moved away from in the meantime is dropped.
  picPreview_->setPixmap(QPixmap());
  const QColor face = palette().color(QPalette::Window);
  PreviewJob job;
  job.source = TThumbSource::Of(e);
  job.width = picPreview_->width();
  job.height = picPreview_->height();
  job.face = RgbColor(face.red(), face.green(), face.blue());
  job.settings = ThumbnailSettingsOf(ctx_.start.Sets.Options, ctx_.start.Sets.General);
  {
    std::lock_guard<std::mutex> lock(previewMutex_);
    job.id = ++previewId_;
    previewJob_ = std::make_unique<PreviewJob>(std::move(job));
    // The thread starts on the first preview and stays for the dialog's lifetime. It is created
    // under the lock, so there is only ever one.
    if (!previewThread_.joinable()) previewThread_ = std::thread([this] { PreviewLoop(); });
  }
  previewWake_.notify_one();
}

void TFormHeadline::PreviewLoop() {
  for (;;) {
    std::unique_ptr<PreviewJob> job;
    {
      std::unique_lock<std::mutex> lock(previewMutex_);
      // Quitting is checked before the job, so the destructor stops the loop even while a job
      // waits.
      previewWake_.wait(lock, [this] { return previewQuit_ || previewJob_; });
      if (previewQuit_) return;
      job = std::move(previewJob_);
    }
    TBitmap canvas;
    // If allocation fails, the job is skipped and the box keeps the face colour alone.
    if (!canvas.Allocate(job->width, job->height, TPixelFormat::kRgb24)) continue;
    TRect r{0, 0, job->width, job->height};
    DrawThumbnailOf(job->source, r, canvas, job->settings.resampling, job->face, true, true, false,
                    0, job->settings, ctx_.start.Messages, ctx_.start.Log);
    // The QImage first only wraps the canvas's memory. copy() detaches it before the canvas is
    // freed at the end of the loop pass.
    QImage image = QImage(canvas.Data(), job->width, job->height,
                          static_cast<qsizetype>(canvas.Stride()), QImage::Format_RGB888)
                       .copy();
    const uint64_t id = job->id;
    // Queued to the dialog: dropped with it when it is gone.
    QMetaObject::invokeMethod(
        this,
        [this, id, image = std::move(image)] {
          // If job 3 finishes after job 4 was asked for, 3 differs from 4 and the picture is
          // dropped.
          if (id != PreviewShown()) return;
          picPreview_->setPixmap(QPixmap::fromImage(image));
          emit PreviewDrawn();
        },
        Qt::QueuedConnection);
  }
}

// The number of the newest preview requested, read under the lock that DrawPreview writes it
// under.
uint64_t TFormHeadline::PreviewShown() const {
  std::lock_guard<std::mutex> lock(previewMutex_);
  return previewId_;
}

// Sets the quit flag under the lock and wakes the loop before joining. Without the wake, a thread
// waiting with no job would never return.
TFormHeadline::~TFormHeadline() {
  {
    std::lock_guard<std::mutex> lock(previewMutex_);
    previewQuit_ = true;
  }
  previewWake_.notify_one();
  // At most the picture being drawn is waited for.
  if (previewThread_.joinable()) previewThread_.join();
}

// qobject_cast yields null for a model of another type. Then only the changed callback runs.
void TFormHeadline::RefreshRow() {
  TEObj* e = Current();
  if (!e) return;
  // The list's texts are made from the entry when drawn: the row is drawn again.
  if (auto* rows = qobject_cast<TEntryListModel*>(list_->model())) rows->RowChanged(index_);
  if (ctx_.changed) ctx_.changed(*e);
}

// Returns false only when nothing can be saved or the description failed. On failure the text
// stays marked as modified. Links are stored in memory whatever the description's result. The row
// is redrawn in every case.
bool TFormHeadline::SaveGeneral() {
  TEObj* e = Current();
  if (!e || !genSave_->isEnabled()) return false;
  bool ok = true;
  if (description_->document()->isModified()) {
    const GeneralSettings& g = ctx_.start.Sets.General;
    TCodePages pages(g.OEMCodePage, g.ANSICodePage);
    TDescriptionContext files{pages, ctx_.start.Log, ctx_.start.Messages};
    TSaveDescriptionContext sctx{files, ctx_.start.RunSession.TempFolder,
                                 [this](const std::string& q) { return ctx_.ask && ctx_.ask(Q(q)); },
                                 {}};
    std::vector<std::string> lines = Lines(description_->toPlainText());
    std::string error;
    // The ask callback passed down answers no when none is given.
    ok = SaveDescription(*e, lines, g.OEMConversion, g.HideDescriptIon, sctx, &error);
    if (ok) {
      // Lines are stored as CapDescription leaves them, after the file was written.
      CapDescription(lines);
      e->DescriptionLines = std::move(lines);
      description_->document()->setModified(false);
    } else {
      ShowError(error);
    }
  }
  if (links_->document()->isModified() && e->IsDirectory) {
    e->Links = Lines(links_->toPlainText());
    links_->document()->setModified(false);
  }
  RefreshRow();
  return ok;
}

// Writes the comment as the picture's only description line. An empty comment leaves the entry
// with no description lines.
bool TFormHeadline::SaveImageInfoInDescription() {
  TEObj* e = Current();
  if (!e || !picSave_->isEnabled()) return false;
  const GeneralSettings& g = ctx_.start.Sets.General;
  TCodePages pages(g.OEMCodePage, g.ANSICodePage);
  TDescriptionContext files{pages, ctx_.start.Log, ctx_.start.Messages};
  TSaveDescriptionContext sctx{files, ctx_.start.RunSession.TempFolder,
                               [this](const std::string& q) { return ctx_.ask && ctx_.ask(Q(q)); },
                               {}};
  const std::string comment = picComment_->text().toStdString();
  std::string error;
  if (!SaveDescription(*e, {comment}, g.OEMConversion, g.HideDescriptIon, sctx, &error)) {
    ShowError(error);
    return false;
  }
  // descript.ion now holds the comment as the picture's whole description.
  e->DescriptionLines.clear();
  if (!comment.empty()) e->DescriptionLines.push_back(comment);
  picComment_->setModified(false);
  RefreshRow();
  return true;
}

// Starts from the entry's current MPEG data, so the stream details are kept and only the text
// fields and genre are replaced. On failure the entry is left as it was.
bool TFormHeadline::SaveID3() {
  TEObj* e = Current();
  if (!e || e->Kind != TEntryKind::kAudio || !mpSave_->isEnabled()) return false;
  const GeneralSettings& g = ctx_.start.Sets.General;
  TCodePage ansi(g.ANSICodePage);
  TMPEGData data = e->MPEGInfo ? *e->MPEGInfo : TMPEGData();
  data.Title = TagFieldText(mpTitle_->text().toStdString(), 30, ansi);
  data.Artist = TagFieldText(mpArtist_->text().toStdString(), 30, ansi);
  data.Album = TagFieldText(mpAlbum_->text().toStdString(), 30, ansi);
  data.Year = TagFieldText(mpYear_->text().toStdString(), 4, ansi);
  data.Comment = TagFieldText(mpComment_->text().toStdString(), 30, ansi);
  const int genre = mpGenre_->currentIndex();
  // No selection (-1) or an index past the list is saved as kNoGenre.
  data.Genre = genre >= 0 && genre <= kLastGenre ? static_cast<uint8_t>(genre) : kNoGenre;
  const TMPEGData before = e->MPEGInfo ? *e->MPEGInfo : TMPEGData();
  if (!WriteID3Tags(e->FullPath(), before, data, ansi, ctx_.start.Log, ctx_.start.Messages)) {
    ShowError(ctx_.start.Messages.Get("SFileAccessError") + " " + e->FullPath());
    return false;
  }
  // In memory as a reader sees the file now: an empty field reads as untagged.
  for (std::string* f : {&data.Title, &data.Artist, &data.Album, &data.Year, &data.Comment})
    if (f->empty()) *f = "?";
  // An audio entry without MPEG data gets a record here, so the saved tag is kept.
  if (!e->MPEGInfo) e->MPEGInfo = std::make_unique<TMPEGData>();
  *e->MPEGInfo = data;
  for (QLineEdit* f : {mpTitle_, mpArtist_, mpAlbum_, mpYear_, mpComment_}) f->setModified(false);
  genreChanged_ = false;
  RefreshRow();
  return true;
}

// Asks first. After a removal, every text field reads "?" and the genre is none. Setup then
// refills the panel, so the fields show blank and no marks remain.
bool TFormHeadline::RemoveID3() {
  TEObj* e = Current();
  if (!e || e->Kind != TEntryKind::kAudio || !mpRemove_->isEnabled()) return false;
  if (!Ask(Text("SRemoveID3", "Remove the ID3 tag from this file?"))) return false;
  if (!RemoveID3Tags(e->FullPath(), ctx_.start.Log, ctx_.start.Messages)) {
    ShowError(ctx_.start.Messages.Get("SFileAccessError") + " " + e->FullPath());
    return false;
  }
  if (!e->MPEGInfo) e->MPEGInfo = std::make_unique<TMPEGData>();
  TMPEGData& m = *e->MPEGInfo;
  m.Title = m.Artist = m.Album = m.Year = m.Comment = "?";
  m.Genre = kNoGenre;
  RefreshRow();
  Setup();
  return true;
}

// Only the visible panel's marks count. Returns the save's result, or true when nothing changed or
// the user declines.
bool TFormHeadline::AskAboutChanges() {
  QWidget* panel = VisiblePanel();
  auto save = [this] { return Ask(Q(ctx_.start.Messages.Get("SSaveChanges"))); };
  if (panel == general_) {
    if ((description_->document()->isModified() || links_->document()->isModified()) && save())
      return SaveGeneral();
  } else if (panel == mp3_) {
    bool modified = genreChanged_;
    for (QLineEdit* f : {mpTitle_, mpArtist_, mpAlbum_, mpYear_, mpComment_})
      modified = modified || f->isModified();
    if (modified && save()) return SaveID3();
  } else if (panel == picture_) {
    if (picComment_->isModified() && save()) return SaveImageInfoInDescription();
  }
  return true;
}

// Pending edits are offered for saving before Setup overwrites the fields with the previous entry.
void TFormHeadline::Previous() {
  if (index_ <= 0) return;
  AskAboutChanges();
  --index_;
  Setup();
}

// The bounds check matches UpdateMoves, so the shortcut does nothing on the last row.
void TFormHeadline::Next() {
  if (index_ >= RowCount() - 1) return;
  AskAboutChanges();
  ++index_;
  Setup();
}

void TFormHeadline::OkClick() {
  // A save that failed (its message was shown) keeps the dialog open with the text as
  // typed, so the user can change it.
  errorShown_ = false;
  AskAboutChanges();
  if (errorShown_) return;
  accept();
}

}  // namespace folidex
