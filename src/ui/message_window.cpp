// The message window.
#include "ui/message_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "localisation/messages.h"
#include "ui/error_box.h"
#include "ui/window_texts.h"

namespace folidex {

TfmMessages::TfmMessages(QWidget* parent) : QDialog(parent) {
  setObjectName("fmMessages");
  setModal(false);
  setWindowTitle("Messages");
  // Shown in the middle of a scan: the user's keys still go where they went.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(this);
  lblCount_ = new QLabel(this);
  lblCount_->setObjectName("lblCount");
  lblCount_->setProperty("dynamicText", true);
  layout->addWidget(lblCount_);
  list_ = new QListWidget(this);
  list_->setObjectName("lbMessages");
  // Thousands of lines: every row is one line of text, laid out once.
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setTextElideMode(Qt::ElideMiddle);
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  btnCopy_ = new QPushButton(this);
  btnCopy_->setObjectName("btnCopy");
  btnCopy_->setText("&Copy");
  row->addWidget(btnCopy_);
  btnClose_ = new QPushButton(this);
  btnClose_->setObjectName("btnClose");
  btnClose_->setText("&Close");
  row->addWidget(btnClose_);
  layout->addLayout(row);
  connect(btnCopy_, &QPushButton::clicked, this, &TfmMessages::CopyClick);
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
  resize(620, 300);
  RenewCount();
}

void TfmMessages::Reset() {
  list_->clear();
  listed_ = 0;
  count_ = 0;
  RenewCount();
}

void TfmMessages::Update(const TWindowErrorBox& box, bool reveal) {
  uint64_t generation = 0;
  std::vector<std::string> more = box.MessagesFrom(listed_, generation);
  if (generation != generation_) {
    // A new list began since the last look: start over with it.
    generation_ = generation;
    Reset();
    more = box.MessagesFrom(0, generation);
  }
  if (!more.empty()) {
    QStringList lines;
    lines.reserve(static_cast<int>(more.size()));
    for (const std::string& m : more) lines << QString::fromStdString(m);
    list_->addItems(lines);
    listed_ += more.size();
    list_->scrollToBottom();
  }
  count_ = std::max(box.Count(), listed_);
  RenewCount();
  if (reveal && count_ > 0 && !isVisible()) {
    if (QWidget* p = parentWidget()) {
      // Below the middle of the main window, clear of the progress window.
      const QRect r = p->geometry();
      move(r.center().x() - width() / 2, r.center().y());
    }
    show();
  }
}

void TfmMessages::RenewCount() {
  std::string text = FormatMessage(WindowMessage(*this, "SMessageCount", "Messages: %s"),
                                   std::to_string(count_));
  if (count_ > listed_)
    text += " " + FormatMessage(WindowMessage(*this, "SMessagesListed", "(the first %s listed)"),
                                std::to_string(listed_));
  lblCount_->setText(QString::fromStdString(text));
}

QString TfmMessages::Text() const {
  QStringList lines;
  lines.reserve(list_->count());
  for (int i = 0; i < list_->count(); ++i) lines << list_->item(i)->text();
  return lines.join('\n');
}

void TfmMessages::CopyClick() {
  // Every message, not only those selected: the list is what a report needs.
  QApplication::clipboard()->setText(Text() + '\n');
}

}  // namespace folidex
