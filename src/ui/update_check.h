// The update check over the network: one GET to the homepage host in the background,
// its reply judged on the user-interface thread, and the notice window TfmUpdate.
#pragma once

#include <QDialog>
#include <QObject>
#include <QUrl>

#include <cstdint>
#include <string>

#include "config/update_check.h"

class QCheckBox;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

namespace folidex {

/// What a check came to.
struct TUpdateOutcome {
  enum Kind { Newer, Current, Failed } Result = Failed;
  TUpdateReply Reply;
  std::string Error;  ///< why it failed (technical, in English)
};

/// The address asked: homepage's scheme, host and port, the fixed path and the query.
/// An invalid homepage or one that is not http(s) gives an invalid address.
QUrl UpdateRequestUrl(const std::string& homepage, const std::string& ownVersion,
                      const std::string& id, int32_t systemLanguageId);

/// True when the machine has a network address that is not a loopback one.
bool HasNetworkAddress();

/// One update request. Start sends it and returns at once; Finished comes on the
/// thread of this object when a reply was judged, failed, grew too large or stalled.
class TUpdateCheck : public QObject {
  Q_OBJECT
 public:
  explicit TUpdateCheck(QObject* parent = nullptr);
  ~TUpdateCheck() override;

  /// Milliseconds without any data after which the request is given up.
  void SetStallTimeout(int ms) { stallMs_ = ms; }
  /// Sends the request (at most once per object). False, with Finished not emitted, when
  /// one was already sent or url is invalid.
  bool Start(const QUrl& url, const std::string& ownVersion);
  bool Running() const { return reply_ != nullptr; }

 signals:
  void Finished(const folidex::TUpdateOutcome& outcome);

 private:
  void Done();
  void Fail(const std::string& why);

  QNetworkAccessManager* net_ = nullptr;
  QNetworkReply* reply_ = nullptr;
  std::string ownVersion_;
  int stallMs_ = 20000;
  bool started_ = false;
  bool tooLarge_ = false;
};

/// The notice of a newer version: the version in the headline, the information text
/// (shown as plain text), "Don't show me this message again", Ok and Visit Homepage.
class TfmUpdate : public QDialog {
  Q_OBJECT
 public:
  explicit TfmUpdate(QWidget* parent = nullptr);
  /// Fills the headline from its caption (the first "%s" becomes version) and the
  /// information text. headlineCaption is the language's lblVersionCaption.
  void SetOffer(const QString& headlineCaption, const QString& version, const QString& info);
  bool DontShowAgain() const;
  QLabel* VersionLabel() const { return lblVersion_; }
  QLabel* InfoLabel() const { return lblInfo_; }

 signals:
  void VisitHomepage();

 private:
  QLabel* lblVersion_;
  QLabel* lblInfo_;
  QCheckBox* cbNoUpdateInfo_;
  QPushButton* btnOK_;
  QPushButton* btnVisit_;
};

}  // namespace folidex
