// The cover's print preview: the page scaled into the window with the cover on it, and
// the commands to print it, set up the printer, change the cover options, copy the
// cover and save it as SVG or PDF.
#pragma once

#include <QDialog>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "print/cover_layout.h"

class QAction;
class QLabel;
class QPrinter;
class QStatusBar;
class QToolBar;

namespace folidex {

struct Catalogue;
struct TProgramStart;
class TPrintOptions;

/// The page area of the preview.
class TCoverPage : public QWidget {
 public:
  explicit TCoverPage(QWidget* parent) : QWidget(parent) {}
  const CoverLayout* layout = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class TFormPrintPrev : public QDialog {
  Q_OBJECT
 public:
  TFormPrintPrev(TProgramStart& start, const Catalogue& cat, QWidget* parent = nullptr);
  ~TFormPrintPrev() override;

  /// Lays the cover out again for the current page and settings and repaints.
  void PaintMetaFile();
  /// Places the page area into the window.
  void Blattanpassen();
  const CoverLayout& Layout() const { return layout_; }
  TCoverPage* Page() const { return page_; }
  TPrintOptions* Options() const { return options_.get(); }
  /// The page in millimetres the cover is laid out on.
  int PageWidthMm() const { return pageWidthMm_; }
  int PageHeightMm() const { return pageHeightMm_; }
  /// Sets the page (as a printer set-up would) and lays the cover out for it.
  void SetPageSize(int widthMm, int heightMm);

  void PrintClick();
  void SettingsClick();
  void BtnOptionsClick();
  void CopyClick();
  void SaveClick();
  /// Writes the cover to path (SVG or PDF by its extension); reports a failure through
  /// the error log. True when written.
  bool SaveTo(const std::string& path);

  /// The clock of the date and time lines (tests fix it).
  std::function<std::time_t()> clock = [] { return std::time(nullptr); };
  /// The save dialog: returns the chosen path, "" when cancelled (tests answer here).
  std::function<QString(const QString& title, const QString& filter)> askSavePath;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void ReadPrinterPage();

  TProgramStart& start_;
  const Catalogue& cat_;
  CoverLayout layout_;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<TPrintOptions> options_;
  bool printerKnown_ = false;
  int pageWidthMm_ = 297, pageHeightMm_ = 210;
  QToolBar* toolbar_;
  QStatusBar* status_;
  QLabel* warning_;
  TCoverPage* page_;
};

/// Opens the cover preview of cat modally (nothing happens for an empty catalogue).
void ShowCoverPreview(QWidget* parent, TProgramStart& start, const Catalogue& cat);

}  // namespace folidex
