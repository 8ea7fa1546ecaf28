// The search over the catalogue library in the main window.
#include "ui/library_search.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

#include "core/entry.h"
#include "core/catalogue.h"
#include "localisation/messages.h"
#include "platform/file_system.h"
#include "ui/job_progress.h"
#include "ui/library_results_model.h"
#include "ui/window_texts.h"

namespace folidex {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The search thread.

TLibrarySearcher::TLibrarySearcher(std::string indexPath, Deliver deliver)
    : indexPath_(std::move(indexPath)), deliver_(std::move(deliver)) {
  thread_ = std::thread([this] { Run(); });
}

TLibrarySearcher::~TLibrarySearcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  thread_.join();
}

void TLibrarySearcher::Submit(uint64_t serial, TLibraryQuery query, size_t limit) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = Request{serial, std::move(query), limit};
  }
  wake_.notify_all();
}

void TLibrarySearcher::SetBeforeSearch(std::function<void(uint64_t)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  beforeSearch_ = std::move(hook);
}

void TLibrarySearcher::Run() {
  // The connection belongs to this thread alone: opened here, used here, closed here.
  std::unique_ptr<TLibraryIndex> index;
  for (;;) {
    Request request;
    std::function<void(uint64_t)> hook;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || waiting_.has_value(); });
      if (quit_) return;
      request = std::move(*waiting_);
      waiting_.reset();
      hook = beforeSearch_;
    }
    if (hook) hook(request.serial);
    auto result = std::make_shared<TLibrarySearchResult>();
    result->Serial = request.serial;
    result->Thread = std::this_thread::get_id();
    if (!index) {
      // Opening would make an empty index: a missing one is told apart instead.
      if (!IsRegularFile(indexPath_)) {
        result->Outcome = TLibrarySearchResult::kNoIndex;
      } else {
        index = TLibraryIndex::Open(indexPath_, result->Error);
        if (!index) result->Outcome = TLibrarySearchResult::kFailed;
      }
    }
    if (index) {
      result->Catalogues = index->CatalogueCount();
      if (!index->Search(request.query, request.limit, result->Hits, result->More,
                         result->Error)) {
        result->Outcome = TLibrarySearchResult::kFailed;
        result->Hits.clear();
        // A connection that failed is opened anew for the next search.
        index.reset();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return;
    }
    deliver_(std::move(result));
  }
}

// ---------------------------------------------------------------------------------------
// The search bar.

TLibrarySearch::TLibrarySearch(const MessageTable& messages, std::string indexPath,
                               std::string libraryFolder, QWidget* window)
    : QWidget(window), messages_(messages), indexPath_(indexPath),
      libraryFolder_(std::move(libraryFolder)), window_(window) {
  setObjectName("LibrarySearch");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  field_ = new QLineEdit(this);
  field_->setObjectName("SearchField");
  field_->setClearButtonEnabled(true);
  field_->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                    QLineEdit::LeadingPosition);
  field_->installEventFilter(this);
  layout->addWidget(field_, 2);
  info_ = new QLabel(this);
  info_->setObjectName("SearchInfo");
  info_->setTextFormat(Qt::PlainText);
  info_->setProperty("dynamicText", true);
  // A hint naming the library folder may need two lines.
  info_->setWordWrap(true);
  info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(info_, 3);
  update_ = new QPushButton(this);
  update_->setObjectName("UpdateIndex");
  update_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  layout->addWidget(update_);
  connect(update_, &QPushButton::clicked, this, &TLibrarySearch::UpdateIndexRequested);

  // The view goes where the window puts it; its texts are the window's.
  view_ = new QTreeView(window);
  view_->setObjectName("LibraryResults");
  model_ = new TLibraryResultsModel(view_);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  // A path too long for its column keeps its start and its name.
  view_->setTextElideMode(Qt::ElideMiddle);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->header()->setStretchLastSection(true);
  view_->header()->setSectionsMovable(false);
  view_->header()->setResizeContentsPrecision(64);
  view_->installEventFilter(this);
  view_->hide();
  connect(view_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    if (const TLibraryHit* hit = model_->HitAt(index.row())) {
      const TLibraryHit copy = *hit;  // the model may change while the hit is opened
      emit HitActivated(copy);
    }
  });

  pause_.setSingleShot(true);
  pause_.setInterval(kPauseMs);
  connect(&pause_, &QTimer::timeout, this, &TLibrarySearch::StartSearch);
  connect(field_, &QLineEdit::textChanged, this, &TLibrarySearch::TextEdited);

  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window);
  connect(find, &QShortcut::activated, this, &TLibrarySearch::FocusField);

  // Results are handed over to this window's thread; the searcher is gone before this
  // object is, so the pointer is alive when a result is queued.
  searcher_ = std::make_unique<TLibrarySearcher>(
      std::move(indexPath), [this](std::shared_ptr<TLibrarySearchResult> result) {
        QMetaObject::invokeMethod(this, [this, result] { Show(result); }, Qt::QueuedConnection);
      });
  ShowState();
}

TLibrarySearch::~TLibrarySearch() {
  // The thread ends before the members it delivers to.
  searcher_.reset();
}

QString TLibrarySearch::Text(const char* key, const char* english) const {
  return Q(WindowMessage(*window_, key, english));
}

QString TLibrarySearch::InfoText() const { return info_->text(); }

void TLibrarySearch::FocusField() {
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

void TLibrarySearch::Clear() {
  pause_.stop();
  field_->clear();  // textChanged: the results go
}

void TLibrarySearch::Refresh() {
  if (!field_->text().trimmed().isEmpty()) StartSearch();
}

void TLibrarySearch::SetSizeFormat(int format) { model_->SetSizeFormat(format); }

void TLibrarySearch::SetBeforeSearch(std::function<void(uint64_t)> hook) {
  searcher_->SetBeforeSearch(std::move(hook));
}

void TLibrarySearch::ApplyLanguage() {
  field_->setPlaceholderText(Text("SSearchPlaceholder", "Search all catalogues (Ctrl+F)"));
  ShowState();
}

void TLibrarySearch::TextEdited() {
  if (field_->text().trimmed().isEmpty()) {
    // Nothing to search: a search under way is dropped when it comes back.
    pause_.stop();
    ++serial_;
    model_->Clear();
    state_ = State::kIdle;
    ShowState();
    emit ResultsShown();
    return;
  }
  pause_.start();
}

void TLibrarySearch::StartSearch() {
  pause_.stop();
  const std::string text = field_->text().toStdString();
  TLibraryQuery query;
  TQueryError bad;
  ++serial_;
  if (!ParseLibraryQuery(text, query, bad)) {
    // The hits shown must be those of the text in the field: a text that is no search
    // shows none, and why.
    model_->Clear();
    state_ = State::kBadQuery;
    detail_ = messages_.Format("SQueryRefused", messages_.Format(bad.Key, bad.Arg));
    ShowState();
    emit ResultsShown();
    return;
  }
  searcher_->Submit(serial_, std::move(query), kLimit);
}

void TLibrarySearch::Show(std::shared_ptr<TLibrarySearchResult> result) {
  // A result of an older text (or of a text since emptied) is dropped.
  if (result->Serial != serial_ || field_->text().trimmed().isEmpty()) return;
  switch (result->Outcome) {
    case TLibrarySearchResult::kNoIndex:
      model_->Clear();
      state_ = State::kNoIndex;
      break;
    case TLibrarySearchResult::kFailed:
      model_->Clear();
      state_ = State::kFailed;
      detail_ = result->Error;
      break;
    case TLibrarySearchResult::kHits: {
      const bool empty = result->Catalogues == 0;
      model_->SetHits(std::move(result->Hits), result->More);
      state_ = empty ? State::kEmptyLibrary : State::kHits;
      if (model_->rowCount() > 0) {
        // Columns sized on the first rows, the headline and the path within a share of
        // the view; the description takes what is left.
        const int room = std::max(view_->viewport()->width(), 600);
        const int most[] = {room / 5, room / 2, room, room, room};
        for (int c = 0; c + 1 < TLibraryResultsModel::kColumns; ++c) {
          view_->resizeColumnToContents(c);
          view_->setColumnWidth(c, std::min(view_->columnWidth(c), most[c]));
        }
      }
      break;
    }
  }
  ShowState();
  emit ResultsShown();
}

void TLibrarySearch::ShowState() {
  QString text;
  const QString folder = Q(libraryFolder_);
  switch (state_) {
    case State::kIdle:
      break;
    case State::kHits: {
      const QString n = QString::number(model_->rowCount());
      if (model_->rowCount() == 0)
        text = Text("SSearchNothing", "Nothing found.");
      else if (model_->More())
        text = Text("SSearchMore", "The first %s entries are shown; narrow the search to see the rest.")
                   .replace("%s", n);
      else
        text = Text("SSearchFound", "%s entries found.").replace("%s", n);
      break;
    }
    case State::kBadQuery:
      text = Q(detail_);
      break;
    case State::kNoIndex:
      text = Text("SSearchNoIndex",
                  "The library has no index yet: Update Index reads the catalogues saved in %s.")
                 .replace("%s", folder);
      break;
    case State::kEmptyLibrary:
      text = Text("SSearchEmptyLibrary",
                  "The index holds no catalogues: save catalogues into %s, then update the index.")
                 .replace("%s", folder);
      break;
    case State::kFailed:
      text = Q(messages_.Format("SLibraryIndexUnusable", {indexPath_, detail_}));
      break;
  }
  info_->setText(text);
  info_->setToolTip(text);
  // A refusal or a missing index is told in the line, the table shows only hits.
  const bool hint = state_ == State::kNoIndex || state_ == State::kEmptyLibrary ||
                    state_ == State::kFailed;
  QPalette palette = info_->palette();
  palette.setColor(QPalette::WindowText, state_ == State::kBadQuery || state_ == State::kFailed
                                             ? QColor(176, 0, 32)
                                             : window_->palette().color(QPalette::WindowText));
  info_->setPalette(palette);
  update_->setDefault(hint);
  view_->setVisible(state_ != State::kIdle && !hint);
}

bool TLibrarySearch::eventFilter(QObject* watched, QEvent* event) {
  const bool mine = watched == field_ || watched == view_;
  if (mine && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Esc empties the search before it stops anything: it is the window's Stop key too.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
        (!field_->text().isEmpty() || view_->isVisible())) {
      if (event->type() == QEvent::KeyPress) {
        Clear();
        if (watched == view_) field_->setFocus();
      }
      event->accept();
      return true;
    }
    // Down or Enter in the field goes to the first hit.
    if (watched == field_ && event->type() == QEvent::KeyPress &&
        (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return ||
         key->key() == Qt::Key_Enter) &&
        model_->rowCount() > 0 && view_->isVisible()) {
      if (pause_.isActive()) StartSearch();
      view_->setFocus();
      if (!view_->currentIndex().isValid()) view_->setCurrentIndex(model_->index(0, 0));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------

bool LocateLibraryEntry(const Catalogue& cat, const std::string& path, DirNode*& node,
                        TEObj*& entry) {
  node = nullptr;
  entry = nullptr;
  if (!cat.Root) return false;
  std::string folder, scratch;
  cat.Root->ForEachPreOrder([&](DirNode& n) {
    if (entry || !n.Entries || n.Entries->Count() < 2) return;
    const TEObjList& list = *n.Entries;
    list.At(0)->FullPathInto(folder);
    // The index joins the folder's path and the name with one separator unless the
    // path already ends in one (a root such as "/").
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return;
    std::string_view rest(path);
    rest.remove_prefix(folder.size());
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
      if (rest.front() != '/' && rest.front() != '\\') return;
      rest.remove_prefix(1);
    }
    for (size_t i = 1; i < list.Count(); ++i) {
      if (list.At(i)->NameView(scratch) == rest) {
        node = &n;
        entry = list.At(i);
        return;
      }
    }
  });
  return entry != nullptr;
}

TLibraryUpdateOutcome UpdateLibraryIndex(const std::string& indexPath,
                                         const std::vector<std::string>& folders,
                                         const TCodePage& ansi, TJobProgress& progress) {
  TLibraryUpdateOutcome out;
  progress.Started({JobKind::kScan, folders.empty() ? std::string() : folders.front(), 0});
  const std::vector<std::string> files = FindLibraryCatalogues(folders);
  auto index = TLibraryIndex::Open(indexPath, out.Error);
  if (!index) {
    progress.Finished({}, false);
    return out;
  }
  int64_t before = 0, current = 0;  // entries of the files done, of the file under way
  out.Ok = index->Update(
      files, ansi, out.Report, out.Error,
      [&](const std::string& file, size_t i, size_t count, int64_t entries, int64_t total) {
        if (progress.StopAsked()) {
          out.Stopped = true;
          return false;
        }
        if (entries == 0) {
          before += current;
          current = 0;
          const size_t slash = file.find_last_of('/');
          progress.DirectoryEntered(slash == std::string::npos ? file : file.substr(0, slash));
          progress.Item(file);
        }
        current = std::max({current, entries, total});
        JobCounts counts;
        counts.Entries = before + entries;
        counts.Files = int64_t(i);
        const double part = total > 0 ? std::min(1.0, double(entries) / double(total)) : 0.0;
        counts.Walked = count ? int64_t((double(i - 1) + part) / double(count) *
                                        double(JobCounts::kWalkedWhole))
                              : 0;
        progress.Counts(counts);
        return true;
      });
  out.Catalogues = index->CatalogueCount();
  out.Entries = index->EntryCount();
  JobTotals totals;
  totals.Entries = out.Entries;
  totals.Files = out.Catalogues;
  progress.Finished(totals, out.Stopped);
  return out;
}

}  // namespace folidex
