// The window's error box: messages that are not asked about, shown without blocking.
#pragma once

#include <functional>
#include <string>

#include "core/error_log.h"

namespace folidex {

/// Shows each message in a message box that does not wait (a scan goes on behind it)
/// and hands it to a listener (the progress window's last-error line). Messages from a
/// worker thread are passed to the window thread first.
class TWindowErrorBox : public ErrorLog {
 public:
  void WriteErrorLog(const std::string& message) override;
  /// Whether messages open a box (tests turn it off and read Messages()).
  bool ShowBoxes = true;
  std::function<void(const std::string&)> Listener;
};

}  // namespace folidex
