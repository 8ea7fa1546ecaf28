// The cover's print preview window.
#include "ui/print_preview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/startup.h"
#include "config/general_settings.h"
#include "localisation/messages.h"
#include "core/catalogue.h"
#include "ui/cover_painter.h"
#include "ui/print_options.h"
#include "ui/window_texts.h"

namespace folidex {

namespace {
// Converts a UTF-8 std::string into a QString, for texts that come from the settings and message
// tables.
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void TCoverPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setPen(Qt::black);
  // Shrinking the rectangle by one pixel at the right and bottom keeps the whole frame inside the
  // widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  // Without a layout, or with a width that is not above 0, only the white page and its frame show,
  // and the scale below never divides by zero.
  if (!layout || layout->PageWidth <= 0) return;
  // Pixels per unit: the page's width fills the area's width.
  const double s = static_cast<double>(width()) / layout->PageWidth;
  // For example, a 594-pixel-wide area and a PageWidth of 2970 give s = 0.2, so the cover keeps
  // the page's proportions at any window size.
  p.scale(s, s);
  PaintCover(p, *layout);
}

TFormPrintPrev::TFormPrintPrev(TProgramStart& start, const Catalogue& cat, QWidget* parent)
    : QDialog(parent), start_(start), cat_(cat) {
  setObjectName("FormPrintPrev");
  setWindowTitle("Print Preview");
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setMinimumSize(200, 150);

  // The printer is set to landscape when the window is made. Without a printer the page
  // is A4 landscape, printed to a file the printer dialog names.
  printerKnown_ = !QPrinterInfo::availablePrinters().isEmpty();
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The fixed A4 size and zero margins apply only when no printer exists; a real printer keeps its
  // own page and margins.
  if (!printerKnown_) {
    printer_->setPageSize(QPageSize(QPageSize::A4));
    printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  }
  // The orientation is set before ReadPrinterPage, so the width and height it reads are the
  // landscape ones.
  printer_->setPageOrientation(QPageLayout::Landscape);
  ReadPrinterPage();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("ToolBar1");
  toolbar_->setIconSize(QSize(22, 22));
  layout->addWidget(toolbar_);
  // The stretch keeps the status bar at the bottom; the page area lies over this empty middle and
  // is not part of the layout.
  layout->addStretch();
  status_ = new QStatusBar(this);
  status_->setObjectName("StatusBar1");
  status_->setSizeGripEnabled(false);
  warning_ = new QLabel(status_);
  warning_->setObjectName("PageWarning");
  warning_->setStyleSheet("color: #a00000;");
  status_->addPermanentWidget(warning_);
  layout->addWidget(status_);
  // The page is placed by hand (Blattanpassen), not by the layout.
  page_ = new TCoverPage(this);
  page_->setObjectName("PaintBox1");
  // page_ points at the member layout_, which PaintMetaFile overwrites in place, so the pointer
  // stays valid for the dialog's whole life.
  page_->layout = &layout_;

  // Each button gets a standard style icon and no text; its hint is split into the tooltip part
  // and the status-bar part.
  auto button = [this](const char* name, QStyle::StandardPixmap icon, const char* hint,
                       void (TFormPrintPrev::*slot)()) {
    QAction* a = toolbar_->addAction(style()->standardIcon(icon), QString());
    a->setObjectName(name);
    const auto [shortPart, longPart] = SplitHint(hint);
    a->setToolTip(Q(shortPart));
    a->setStatusTip(Q(longPart));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  button("ToolButton1", QStyle::SP_DialogApplyButton, "Print|Print the cover.", &TFormPrintPrev::PrintClick);
  button("ToolButton3", QStyle::SP_FileDialogDetailedView,
         "Printer Settings|Open the printer settings dialog.", &TFormPrintPrev::SettingsClick);
  toolbar_->addSeparator();
  button("ToolButton4", QStyle::SP_FileDialogListView, "Options|Open the Cover options dialog.",
         &TFormPrintPrev::BtnOptionsClick);
  button("ToolButton5", QStyle::SP_FileLinkIcon, "Copy|Copy to clipboard.", &TFormPrintPrev::CopyClick);
  button("ToolButton7", QStyle::SP_DialogSaveButton, "Save|Save the cover as SVG or PDF (*.svg, *.pdf).",
         &TFormPrintPrev::SaveClick);
  toolbar_->addSeparator();
  QAction* exit = button("ToolButton8", QStyle::SP_DialogCloseButton, "Exit|Exit this dialog (ALT+F4).",
                         nullptr);
  // Exit has no slot of this class; it closes the dialog directly.
  connect(exit, &QAction::triggered, this, &QDialog::close);
  // The hints of the tool bar go to the status bar (QDialog has no main window's hook).
  for (QAction* a : toolbar_->actions())
    connect(a, &QAction::hovered, this, [this, a] { status_->showMessage(a->statusTip()); });

  // The save dialog suggests "content.svg". Its default suffix follows the chosen filter, so a
  // name typed without an extension gets ".pdf" or ".svg", and SaveTo writes the format by that
  // extension.
  askSavePath = [this](const QString& title, const QString& filter) {
    QFileDialog dlg(this, title, QString(), filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix("svg");
    dlg.selectFile("content.svg");
    connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg](const QString& f) {
      dlg.setDefaultSuffix(f.contains("*.pdf") ? "pdf" : "svg");
    });
    // Cancelling, or accepting with no file chosen, returns an empty QString, which SaveClick
    // treats as cancelled.
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                            : QString();
  };

  // The options dialog calls PaintMetaFile on each change, so the preview follows every edit while
  // the dialog is still open.
  options_ = std::make_unique<TPrintOptions>(start_.Sets.General, start_.Language,
                                             [this] { PaintMetaFile(); }, this);
  ApplyWindowTexts(*this, "FormPrintPrev", start_.Language);
  // This lays the cover out once before the window shows; showEvent and resizeEvent lay it out
  // again later.
  PaintMetaFile();
}

TFormPrintPrev::~TFormPrintPrev() = default;

void TFormPrintPrev::ReadPrinterPage() {
  if (!printerKnown_) {
    pageWidthMm_ = 297;
    pageHeightMm_ = 210;
    return;
  }
  // The printable area in whole millimetres, as the printer reports it.
  const QRectF area = printer_->pageLayout().paintRect(QPageLayout::Millimeter);
  // Truncation to whole millimetres: a printable width of 296.9 mm becomes 296.
  pageWidthMm_ = static_cast<int>(area.width());
  pageHeightMm_ = static_cast<int>(area.height());
}

void TFormPrintPrev::SetPageSize(int widthMm, int heightMm) {
  pageWidthMm_ = widthMm;
  pageHeightMm_ = heightMm;
  PaintMetaFile();
}

void TFormPrintPrev::PaintMetaFile() {
  // clock() supplies the time for the date and time lines, so every relayout shows the current
  // time unless a test replaces the clock.
  layout_ = LayoutCover(cat_, start_.Sets.Options.Header, start_.Sets.General, pageWidthMm_,
                        pageHeightMm_, clock());
  // The warning shows the page as "width x height", for example "297 x 210", and is cleared as
  // soon as the page is large enough again.
  if (layout_.PageTooSmall) {
    warning_->setText(Q(FormatMessage(
        WindowMessage(*this, "SPageTooSmall", "The page (%s mm) is smaller than the cover (271 x 120 mm)!"),
        std::to_string(pageWidthMm_) + " x " + std::to_string(pageHeightMm_))));
  } else {
    warning_->clear();
  }
  // The page area is fitted only after the layout, because its aspect ratio comes from the page
  // size read above.
  Blattanpassen();
  page_->update();
}

void TFormPrintPrev::Blattanpassen() {
  // q is the page's width-to-height ratio; for example, 297 / 210 ≈ 1.414. A height that is not
  // above 0 gives 0 instead of a division by zero.
  const double q = pageHeightMm_ > 0 ? static_cast<double>(pageWidthMm_) / pageHeightMm_ : 0;
  // The formula keeps 35 pixels for the tool bar above the page: a taller tool bar moves
  // the page down by the difference, and the status bar's height is kept free below.
  const int extra = std::max(0, toolbar_->sizeHint().height() - 35);
  const int statusRoom = status_->sizeHint().height();
  const CoverPagePlace place = FitPageInto(width(), height() - statusRoom - extra, q);
  // When FitPageInto finds no visible place, the page area is hidden rather than given an empty or
  // negative geometry.
  if (!place.Visible()) {
    page_->hide();
    return;
  }
  page_->setGeometry(place.Left, place.Top + extra, place.Width, place.Height);
  page_->show();
}

void TFormPrintPrev::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // The new window size changes where the page fits, so the page is placed again; the cover is
  // also laid out anew, which refreshes its time.
  PaintMetaFile();
}

void TFormPrintPrev::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Once the window is shown, the sizes of the tool bar and status bar are final, so the page is
  // fitted again.
  PaintMetaFile();
}

void TFormPrintPrev::PrintClick() {
  QPainter p;
  // begin fails, for example, when the printer cannot start a job; nothing is drawn then.
  if (!p.begin(printer_.get())) {
    status_->showMessage(Q(WindowMessage(*this, "SPrintFailed", "The cover could not be printed.")));
    return;
  }
  // One unit is 0.1 mm from the printable area's top left.
  const double s = printer_->resolution() / 254.0;
  p.scale(s, s);
  // What is printed is the layout last built by PaintMetaFile, the same one the preview shows.
  PaintCover(p, layout_);
  p.end();
}

void TFormPrintPrev::SettingsClick() {
  QPrintDialog dlg(printer_.get(), this);
  if (dlg.exec() != QDialog::Accepted) return;
  // After an accepted dialog, the printer's own printable area counts, not the fixed A4 landscape
  // page.
  printerKnown_ = true;
  ReadPrinterPage();
  PaintMetaFile();
}

void TFormPrintPrev::BtnOptionsClick() {
  GeneralSettings& g = start_.Sets.General;
  // These settings and the fonts below are copied before the dialog opens, because its edits go
  // straight into start_.Sets.General.
  const int columns = g.PrintColumns, space = g.PrintSpace;
  const bool size = g.PrintViewSize, date = g.PrintViewDate, time = g.PrintViewTime;
  CoverFont fonts[6];
  std::copy(std::begin(g.PrintFonts), std::end(g.PrintFonts), fonts);
  options_->Setup();
  // OK keeps every change; the preview already shows them.
  if (options_->exec() == QDialog::Accepted) return;
  // Cancel takes back everything the dialog changed, the fonts and their colours too:
  // the preview showed each change at once, and Cancel must not keep any of them.
  std::copy(std::begin(fonts), std::end(fonts), g.PrintFonts);
  g.PrintColumns = columns;
  g.PrintSpace = space;
  g.PrintViewSize = size;
  g.PrintViewDate = date;
  g.PrintViewTime = time;
  // Setup runs again after the restore, so the dialog and the preview both match the restored
  // settings.
  options_->Setup();
  PaintMetaFile();
}

void TFormPrintPrev::CopyClick() {
  auto* data = new QMimeData;
  // The clipboard gets two formats: SVG and a raster image. Qt's clipboard takes ownership of the
  // QMimeData.
  data->setData("image/svg+xml", CoverSvg(layout_));
  data->setImageData(CoverImage(layout_, 150));
  QApplication::clipboard()->setMimeData(data);
}

void TFormPrintPrev::SaveClick() {
  const QString title = Q(WindowMessage(*this, "SSaveDialogTitle", "Save Cover"));
  std::string filter = WindowMessage(*this, "SSaveDialogFilter", "SVG picture|*.svg|PDF document|*.pdf");
  QString filters;
  // The entries are joined with ";;", the filter separator of QFileDialog; for example, entries A
  // and B give "A;;B".
  for (const std::string& f : DialogFilters(filter)) filters += (filters.isEmpty() ? "" : ";;") + Q(f);
  // An unset askSavePath counts as a cancelled dialog.
  const QString path = askSavePath ? askSavePath(title, filters) : QString();
  if (path.isEmpty()) return;
  SaveTo(path.toStdString());
}

bool TFormPrintPrev::SaveTo(const std::string& path) {
  // errno is cleared first, so a value left over from earlier calls is not reported as the cause
  // of this failure.
  errno = 0;
  if (WriteCoverFile(layout_, path)) {
    status_->showMessage(Q(start_.Messages.Format("SCoverWritten", path)));
    return true;
  }
  // If the writer failed without setting errno, EIO is used, so the report always carries an error
  // text.
  const int e = errno ? errno : EIO;
  start_.Log.ReportShown(start_.Messages, "SFileAccessError", path + ": " + std::strerror(e));
  return false;
}

void ShowCoverPreview(QWidget* parent, TProgramStart& start, const Catalogue& cat) {
  // An empty catalogue opens no window.
  if (cat.Empty()) return;
  TFormPrintPrev preview(start, cat, parent);
  // The preview opens maximized and runs modally until it is closed.
  preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
  preview.exec();
}

}  // namespace folidex
