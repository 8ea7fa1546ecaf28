/*
 * Checks in the background whether a newer program version exists and shows the notice window for
 * one. UpdateRequestUrl builds the address from the homepage's scheme, host and port plus a fixed
 * path and query. TUpdateCheck::Start sends one GET with caching turned off; a progress handler
 * aborts the request when it grows too large, and the finished signal leads to Done. Done turns
 * the reply into exactly one Finished signal: Failed with a reason, or Newer or Current as
 * JudgeUpdateReply decides. TfmUpdate is the separate modal notice that fills its headline and
 * text from a found offer.
 */
#include "ui/update_check.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace folidex {

QUrl UpdateRequestUrl(const std::string& homepage, const std::string& ownVersion,
                      const std::string& id, int32_t systemLanguageId) {
  // StrictMode rejects malformed addresses instead of correcting them; only an http or https
  // address with a host is used.
  const QUrl home(QString::fromStdString(homepage), QUrl::StrictMode);
  if (!home.isValid() || home.host().isEmpty() ||
      (home.scheme() != "http" && home.scheme() != "https"))
    return QUrl();
  QUrl url;
  url.setScheme(home.scheme());
  url.setHost(home.host());
  // A homepage without a port gives -1, which leaves the scheme's default port; the homepage's own
  // path and query are dropped.
  url.setPort(home.port());
  url.setPath(QString::fromLatin1(kUpdatePath.data(), int(kUpdatePath.size())));
  // Every value is percent-encoded already; the escapes are kept as they are.
  url.setQuery(QString::fromStdString(UpdateQuery(ownVersion, SanitiseUpdateId(id), systemLanguageId)),
               QUrl::StrictMode);
  return url;
}

bool HasNetworkAddress() {
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (!a.isLoopback() && !a.isLinkLocal() && a.protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
      return true;
  return false;
}

// net_ is a child of this object and is deleted with it.
TUpdateCheck::TUpdateCheck(QObject* parent) : QObject(parent), net_(new QNetworkAccessManager(this)) {}

TUpdateCheck::~TUpdateCheck() {
  if (reply_) {
    // The disconnect comes first, so the finished signal that abort can raise does not reach Done
    // while the object is being destroyed.
    reply_->disconnect(this);
    reply_->abort();
  }
}

bool TUpdateCheck::Start(const QUrl& url, const std::string& ownVersion) {
  // started_ stays true after the first send, so each object sends at most one request, even after
  // it has finished.
  if (started_ || !url.isValid()) return false;
  started_ = true;
  ownVersion_ = ownVersion;
  QNetworkRequest req(url);
  req.setHeader(QNetworkRequest::UserAgentHeader,
                QString::fromLatin1(kUpdateUserAgent.data(), int(kUpdateUserAgent.size())));
  req.setRawHeader("Referer", QByteArray("Folidex ") + QByteArray::fromStdString(ownVersion));
  req.setRawHeader("Accept", "*/*");
  req.setRawHeader("Cache-Control", "no-cache");
  req.setRawHeader("Pragma", "no-cache");
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // Given up when no data comes for this long (a server that accepts and says nothing).
  req.setTransferTimeout(stallMs_);
  reply_ = net_->get(req);
  // total is -1 while the size is unknown; a received count or a declared size above the limit
  // sets tooLarge_ and aborts, which leads to Done.
  connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    if (received > qint64(kMaxUpdateReplyBytes) || total > qint64(kMaxUpdateReplyBytes)) {
      tooLarge_ = true;
      if (reply_) reply_->abort();
    }
  });
  connect(reply_, &QNetworkReply::finished, this, &TUpdateCheck::Done);
  return true;
}

void TUpdateCheck::Fail(const std::string& why) {
  TUpdateOutcome out;
  out.Result = TUpdateOutcome::Failed;
  out.Error = why;
  emit Finished(out);
}

void TUpdateCheck::Done() {
  QNetworkReply* r = reply_;
  // reply_ is cleared first, so Running() turns false and a second finished signal finds nothing
  // to do.
  reply_ = nullptr;
  if (!r) return;
  // deleteLater is used because Done runs inside a signal of this reply.
  r->deleteLater();
  // tooLarge_ is checked before the error, because the abort shows up as a cancelled operation and
  // would otherwise read as a timeout.
  if (tooLarge_) return Fail("the reply is larger than " + std::to_string(kMaxUpdateReplyBytes) + " bytes");
  const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (r->error() != QNetworkReply::NoError) {
    // An error that comes with an HTTP status, such as 404, is reported by that status.
    if (status != 0) return Fail("HTTP status " + std::to_string(status));
    // The transfer timeout ends the request as a cancelled operation, hence this text.
    if (r->error() == QNetworkReply::OperationCanceledError) return Fail("no answer in time");
    return Fail(r->errorString().toStdString());
  }
  // A reply without an error but outside 200–299 still fails; a missing status, which reads as 0,
  // fails here too.
  if (status < 200 || status > 299) return Fail("HTTP status " + std::to_string(status));
  const QByteArray body = r->readAll();
  // The size is checked again on the body, for the case where the progress handler never saw the
  // limit exceeded.
  if (body.size() > qsizetype(kMaxUpdateReplyBytes))
    return Fail("the reply is larger than " + std::to_string(kMaxUpdateReplyBytes) + " bytes");
  TUpdateOutcome out;
  out.Reply = ParseUpdateReply(std::string_view(body.constData(), size_t(body.size())));
  switch (JudgeUpdateReply(out.Reply, ownVersion_)) {
    case TUpdateVerdict::Invalid:
      return Fail("the reply holds no program version");
    case TUpdateVerdict::Newer:
      out.Result = TUpdateOutcome::Newer;
      break;
    case TUpdateVerdict::Current:
      out.Result = TUpdateOutcome::Current;
      break;
  }
  emit Finished(out);
}

TfmUpdate::TfmUpdate(QWidget* parent) : QDialog(parent) {
  setObjectName("fmUpdate");
  setWindowTitle("New Program Version available");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  // The notice is modal and has a fixed size of 460 × 220 pixels, set below.
  setModal(true);

  lblVersion_ = new QLabel(this);
  lblVersion_->setObjectName("lblVersion");
  lblVersion_->setTextFormat(Qt::PlainText);
  QFont headline("Times New Roman");
  headline.setPixelSize(16);
  headline.setBold(true);
  lblVersion_->setFont(headline);
  lblInfo_ = new QLabel(this);
  lblInfo_->setObjectName("lblInfo");
  // The server's text is shown as it stands: never markup, never a link.
  lblInfo_->setTextFormat(Qt::PlainText);
  lblInfo_->setWordWrap(true);
  lblInfo_->setMinimumHeight(80);
  lblInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cbNoUpdateInfo_ = new QCheckBox("Don't show me this message again", this);
  cbNoUpdateInfo_->setObjectName("cbNoUpdateInfo");
  btnOK_ = new QPushButton("&Ok", this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  btnVisit_ = new QPushButton("&Visit Homepage", this);
  btnVisit_->setObjectName("btnVisit");
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnVisit_, &QPushButton::clicked, this, &TfmUpdate::VisitHomepage);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbNoUpdateInfo_);
  buttons->addStretch(1);
  buttons->addWidget(btnVisit_);
  buttons->addWidget(btnOK_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblVersion_);
  layout->addWidget(lblInfo_, 1);
  layout->addLayout(buttons);
  setFixedSize(460, 220);
}

void TfmUpdate::SetOffer(const QString& headlineCaption, const QString& version, const QString& info) {
  QString text = headlineCaption;
  // Only the first "%s" is replaced: "New: %s" with version X gives "New: X", and a caption
  // without "%s" stays unchanged.
  const int at = text.indexOf("%s");
  if (at >= 0) text.replace(at, 2, version);
  lblVersion_->setText(text);
  lblInfo_->setText(info);
}

bool TfmUpdate::DontShowAgain() const { return cbNoUpdateInfo_->isChecked(); }

}  // namespace folidex
