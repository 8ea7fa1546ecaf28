// The main window's search over the catalogue library: a field with results as one
// types, a search thread with its own connection to the index, and the update of the
// index from the window.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library/library_index.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace folidex {

class MessageTable;
class TJobProgress;
class TLibraryResultsModel;
class TCodePage;
struct Catalogue;
class DirNode;
class TEObj;

/// What the search thread found for one search.
struct TLibrarySearchResult {
  enum What { kHits, kNoIndex, kFailed };
  uint64_t Serial = 0;
  What Outcome = kHits;
  std::vector<TLibraryHit> Hits;
  bool More = false;
  int64_t Catalogues = 0;       ///< catalogue files in the index
  std::string Error;            ///< kFailed: why the index could not be used
  std::thread::id Thread;       ///< the thread the search ran on
};

/// A thread that runs library searches one after another on a connection of its own,
/// opened on that thread the first time an index file exists (it never makes one). A
/// search handed in while another waits replaces the waiting one, so a burst of
/// keystrokes runs at most the search under way and the latest.
class TLibrarySearcher {
 public:
  using Deliver = std::function<void(std::shared_ptr<TLibrarySearchResult>)>;
  /// deliver is called on the search thread with each result.
  TLibrarySearcher(std::string indexPath, Deliver deliver);
  ~TLibrarySearcher();
  TLibrarySearcher(const TLibrarySearcher&) = delete;
  TLibrarySearcher& operator=(const TLibrarySearcher&) = delete;

  void Submit(uint64_t serial, TLibraryQuery query, size_t limit);
  /// Called on the search thread before each search with its serial (tests hold a
  /// search back with it).
  void SetBeforeSearch(std::function<void(uint64_t serial)> hook);

 private:
  struct Request {
    uint64_t serial;
    TLibraryQuery query;
    size_t limit;
  };
  void Run();

  const std::string indexPath_;
  const Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> waiting_;
  std::function<void(uint64_t)> beforeSearch_;
  bool quit_ = false;
  std::thread thread_;
};

/// The search bar above the main window's tree: the field, a line that tells what the
/// search found (or why it could not search) and the button that updates the index.
/// The results view it fills is placed by the window (ResultsView); it shows while the
/// field holds a text. Typing searches after a short pause on the search thread; only
/// the latest text's results are ever shown. Texts come from the window's language
/// texts (its "S..." properties) and the program's messages.
class TLibrarySearch : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPauseMs = 150;   ///< typing pause before a search starts
  static constexpr size_t kLimit = 500;  ///< hits shown at most

  /// window: the main window, whose texts the bar reads and whose Ctrl+F focuses the
  /// field. The index is the program folder's.
  TLibrarySearch(const MessageTable& messages, std::string indexPath,
                 std::string libraryFolder, QWidget* window);
  ~TLibrarySearch() override;

  QLineEdit* Field() const { return field_; }
  QTreeView* ResultsView() const { return view_; }
  TLibraryResultsModel* Model() const { return model_; }
  QString InfoText() const;

  /// Puts the cursor into the field, its text selected.
  void FocusField();
  /// Empties the field and hides the results.
  void Clear();
  /// Searches the field's text again at once (the index has changed).
  void Refresh();
  /// Applies the window's texts (after the window's own were applied).
  void ApplyLanguage();
  void SetSizeFormat(int format);
  /// See TLibrarySearcher::SetBeforeSearch.
  void SetBeforeSearch(std::function<void(uint64_t serial)> hook);
  /// Serial of the latest search handed to the search thread (0: none yet).
  uint64_t LatestSerial() const { return serial_; }

 signals:
  /// A result was double-clicked or chosen with Enter.
  void HitActivated(const folidex::TLibraryHit& hit);
  /// The Update Index button was pressed.
  void UpdateIndexRequested();
  /// The latest text's outcome is shown (hits, a refusal or a hint).
  void ResultsShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class State { kIdle, kHits, kBadQuery, kNoIndex, kEmptyLibrary, kFailed };
  void TextEdited();
  void StartSearch();
  void Show(std::shared_ptr<TLibrarySearchResult> result);
  void ShowState();
  QString Text(const char* key, const char* english) const;

  const MessageTable& messages_;
  const std::string indexPath_;
  const std::string libraryFolder_;
  QWidget* window_;
  QLineEdit* field_ = nullptr;
  QLabel* info_ = nullptr;
  QPushButton* update_ = nullptr;
  QTreeView* view_ = nullptr;
  TLibraryResultsModel* model_ = nullptr;
  QTimer pause_;
  uint64_t serial_ = 0;
  State state_ = State::kIdle;
  std::string detail_;  ///< kBadQuery, kFailed: the reason
  std::unique_ptr<TLibrarySearcher> searcher_;
};

/// The entry of cat at path (a library hit's path: its folder's path, a separator and
/// its name), with the node whose list holds it; false when cat has no such entry.
bool LocateLibraryEntry(const Catalogue& cat, const std::string& path, DirNode*& node,
                        TEObj*& entry);

/// What an update of the library index from the window did.
struct TLibraryUpdateOutcome {
  bool Ok = false;
  bool Stopped = false;
  std::string Error;  ///< !Ok: why the index could not be used
  TLibraryReport Report;
  int64_t Catalogues = 0, Entries = 0;
};

/// Brings the index at indexPath in line with the catalogue files of folders, on the
/// calling thread (a job's worker), reporting each file to progress as a directory of a
/// scan with the share of files done as its bar; progress's stop ends it after the
/// files already committed.
TLibraryUpdateOutcome UpdateLibraryIndex(const std::string& indexPath,
                                         const std::vector<std::string>& folders,
                                         const TCodePage& ansi, TJobProgress& progress);

}  // namespace folidex
