// The cover writer a batch run uses, and the reporting of its outcome.
#include "app/cover_output.h"

#include <cerrno>
#include <cstring>

#include "app/batch_run.h"
#include "core/error_log.h"
#include "localisation/messages.h"

namespace folidex {

namespace {
// Process-wide state, null until SetCoverWriter is called; every batch cover goes through it.
TCoverWriter gCoverWriter = nullptr;
}  // namespace

void SetCoverWriter(TCoverWriter writer) { gCoverWriter = writer; }
TCoverWriter CoverWriter() { return gCoverWriter; }

int WriteBatchCover(const Catalogue& cat, const std::string& headline,
                    const GeneralSettings& general, const std::string& path,
                    const MessageTable& messages, ErrorLog& log, std::FILE* err) {
  if (!gCoverWriter) {
    log.ReportShown(messages, "SCoverUnavailable", path);
    return kExitFailure;
  }
  // Cleared so that a writer failing without setting errno is reported as EIO rather than as a
  // stale error.
  errno = 0;
  if (!gCoverWriter(cat, headline, general, path)) {
    const int e = errno ? errno : EIO;
    log.ReportShown(messages, "SFileAccessError", path + ": " + std::strerror(e));
    return kExitFailure;
  }
  std::fprintf(err, "%s\n", messages.Format("SCoverWritten", path).c_str());
  return kExitOk;
}

}  // namespace folidex
