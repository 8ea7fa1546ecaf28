// The preview page's browser: Qt WebEngine when built with it, else a text browser.
#include "ui/preview_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#ifdef FOLIDEX_WEBENGINE
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#else
#include <QTextBrowser>
#endif

namespace folidex {

namespace {
// Builds a flat tool button that shows its frame only on hover, taking its icon from the parent's
// style so it follows the platform theme.
QToolButton* SmallButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setAutoRaise(true);
  return b;
}
}  // namespace

// Lays out the button row above the browser and a one-line status label below it. Back, Forward
// and Stop are wired to the browser, whose type depends on the build. Reload and the external
// button only call the OnReload and OnExternal hooks.
TPreviewPage::TPreviewPage(QWidget* parent) : QWidget(parent) {
  setObjectName("HTMLPreviewPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* buttons = new QHBoxLayout;
  back_ = SmallButton(this, "btnGoBack", QStyle::SP_ArrowBack);
  forward_ = SmallButton(this, "btnGoForward", QStyle::SP_ArrowForward);
  auto* stop = SmallButton(this, "ToolbarButton974", QStyle::SP_BrowserStop);
  auto* reload = SmallButton(this, "ToolbarButton975", QStyle::SP_BrowserReload);
  auto* external = SmallButton(this, "ToolbarButton976", QStyle::SP_DesktopIcon);
  for (QToolButton* b : {back_, forward_, stop, reload, external}) buttons->addWidget(b);
  buttons->addStretch();
  layout->addLayout(buttons);
  // Nothing has been shown yet, so there is no history; the browser's signals enable these later.
  back_->setEnabled(false);
  forward_->setEnabled(false);

  statusText_ = new QLabel(this);
  statusText_->setObjectName("PreviewStatus");
  statusText_->setProperty("dynamicText", true);
  statusText_->setTextFormat(Qt::PlainText);
  // The Ignored horizontal policy keeps a long hovered link or file path from widening the page.
  statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

#ifdef FOLIDEX_WEBENGINE
  auto* view = new QWebEngineView(this);
  view->setObjectName("WebBrowser1");
  browser_ = view;
  connect(back_, &QToolButton::clicked, view, &QWebEngineView::back);
  connect(forward_, &QToolButton::clicked, view, &QWebEngineView::forward);
  connect(stop, &QToolButton::clicked, view, &QWebEngineView::stop);
  connect(view, &QWebEngineView::urlChanged, this, &TPreviewPage::UpdateButtons);
  connect(view, &QWebEngineView::loadFinished, this, &TPreviewPage::UpdateButtons);
  connect(view->page(), &QWebEnginePage::linkHovered, statusText_, &QLabel::setText);
  // While a load runs, the label shows the file being loaded; loadFinished then clears it.
  connect(view, &QWebEngineView::loadStarted, this, [this] { statusText_->setText(file_); });
  connect(view, &QWebEngineView::loadFinished, this, [this] { statusText_->clear(); });
#else
  auto* view = new QTextBrowser(this);
  view->setObjectName("WebBrowser1");
  view->setOpenLinks(true);
  view->setOpenExternalLinks(false);
  browser_ = view;
  connect(back_, &QToolButton::clicked, view, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, view, &QTextBrowser::forward);
  // The text browser reports its history itself, so here these signals keep Back and Forward
  // current and UpdateButtons has nothing to do.
  connect(view, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(view, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
  connect(view, qOverload<const QUrl&>(&QTextBrowser::highlighted), this,
          [this](const QUrl& url) { statusText_->setText(url.toString()); });
  stop->setEnabled(false);  // a text browser loads at once
#endif
  layout->addWidget(browser_, 1);
  layout->addWidget(statusText_);
  // Back and Forward are disabled before the hook runs, even when no hook is set. The WebEngine
  // build re-enables them through UpdateButtons when the next page loads; the text build
  // re-enables them through its availability signals.
  connect(reload, &QToolButton::clicked, this, [this] {
    back_->setEnabled(false);
    forward_->setEnabled(false);
    if (OnReload) OnReload();
  });
  connect(external, &QToolButton::clicked, this, [this] {
    if (OnExternal) OnExternal();
  });
}

void TPreviewPage::ShowFile(const QString& path) {
  file_ = path;
  const QUrl url = QUrl::fromLocalFile(path);
#ifdef FOLIDEX_WEBENGINE
  // When the URL is already shown it is reloaded rather than set again, so a file rewritten on
  // disk shows its new contents.
  auto* view = static_cast<QWebEngineView*>(browser_);
  if (view->url() == url)
    view->reload();
  else
    view->setUrl(url);
#else
  auto* view = static_cast<QTextBrowser*>(browser_);
  // Clearing the history first makes this file the start of the history, so Back is off after it.
  // The reload that follows re-reads the file from disk.
  view->clearHistory();
  view->setSource(url);
  view->reload();
#endif
}

void TPreviewPage::UpdateButtons() {
#ifdef FOLIDEX_WEBENGINE
  auto* view = static_cast<QWebEngineView*>(browser_);
  back_->setEnabled(view->history()->canGoBack());
  forward_->setEnabled(view->history()->canGoForward());
#endif
}

}  // namespace folidex
