// Where long operations report progress and status; the command line and the windows
// each implement it.
#pragma once

#include <cstdint>
#include <string>

namespace folidex {

/// Receives the status line, the progress window's reports and the points where the
/// user interface may process pending events. Every method has a do-nothing default.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  /// Status line field 0 (entry count) or 1 (action text).
  virtual void SetStatusInfo(int /*field*/, const std::string& /*text*/) {}
  virtual void SetCaption(const std::string& /*caption*/) {}
  virtual void ShowCurrentDirectory(const std::string& /*path*/) {}
  virtual void ShowCurrentItem(const std::string& /*path*/) {}
  virtual void SetProgressMax(int64_t /*max*/) {}
  virtual void SetProgressPosition(int64_t /*pos*/) {}
  /// Lets pending window events run (Stop buttons set Session::StopRequested).
  virtual void ProcessMessages() {}
  /// The operation ended (normally or stopped).
  virtual void Finish() {}
};

}  // namespace folidex
