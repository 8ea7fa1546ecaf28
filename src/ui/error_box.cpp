// The window's error box.
#include "ui/error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace folidex {

void TWindowErrorBox::WriteErrorLog(const std::string& message) {
  QMetaObject::invokeMethod(qApp, [this, message] {
    if (Listener) Listener(message);
    if (!ShowBoxes) return;
    auto* box = new QMessageBox(QMessageBox::Warning, "Error", QString::fromStdString(message),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->open();
  }, Qt::AutoConnection);
}

}  // namespace folidex
