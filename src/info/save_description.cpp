// SaveDescription: a description typed by the user written to the right description file.
#include "info/description.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "info/description_files.h"
#include "platform/atomic_file.h"
#include "core/entry_kind.h"
#include "core/entry.h"
#include "info/archive_info.h"
#include "text/text.h"
#include "text/text_file.h"
#include "text/utf8.h"

namespace folidex {

using namespace description_files;

// Writes the description lines a user typed for one entry into the store that fits it, and returns
// whether it was written. A web page is skipped, and a ZIP archive gets a new kFileIdDizName file
// added. A picture or a kDescriptIonName entry gets one line in that folder file, and a file or
// kFilesBbsName entry gets its lines in the folder's TFilesBBS file. Any other folder gets its own
// kFileIdDizName file. Each write path first makes sure the target encoding holds every character,
// and some ask the user through ctx.confirm. After a successful file write, InfoSource names the
// store that was used.
bool SaveDescription(TEObj& entry, const std::vector<std::string>& lines, bool oemConversion,
                     bool hidden, const TSaveDescriptionContext& ctx, std::string* error) {
  const TDescriptionContext& files = ctx.files;
  const std::string path = entry.FullPath();
  const char sep = entry.Separator();
  // The folder keeps its trailing separator; a path without one gives an empty folder and uses the
  // whole path as the name.
  size_t cut = path.rfind(sep);
  const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  auto ask = [&](std::string_view key) {
    // Without a confirm callback this answers no, so the paths that ask write nothing.
    return ctx.confirm && ctx.confirm(files.messages.Get(key));
  };
  auto encodeNew = [&](TTextEncoding enc) {
    return JoinLinesForFile(lines, &enc, files.codePages);
  };
  // Text the file's encoding cannot hold is not written (substitutes would change the
  // description): the user is told which characters, and nothing was written.
  auto notHeld = [&](const std::string& fileName, TTextEncoding enc) {
    std::string all;
    for (const std::string& l : lines) all += l;
    const std::string missing = CharactersNotEncodable(all, enc, files.codePages);
    if (missing.empty()) return false;
    std::string chars;  // one blank between them, so each can be told apart
    for (char32_t c : Utf8Decode(missing)) {
      if (!chars.empty()) chars += ' ';
      AppendUtf8(chars, c);
    }
    std::string text = files.messages.Format("SNotInFileEncoding", fileName) + "\n" +
                       files.messages.Format("SCharactersNotHeld", chars);
    // A caller that passes error gets the message; otherwise it goes to the error log.
    if (error)
      *error = text;
    else
      files.log.WriteErrorLog(text);
    return true;
  };

  if (entry.Kind == TEntryKind::kWebPage) return true;  // an HTML page's title is not written back

  if (entry.Kind == TEntryKind::kZipArchive) {
    // The archive text's encoding comes only from the flag, since no existing file inside the
    // archive is read.
    if (notHeld(path, oemConversion ? TTextEncoding::Oem : TTextEncoding::Utf8)) return false;
    if (!ask("SUpdateFile")) return false;
    std::string temp = JoinPath(ctx.tempFolder, kFileIdDizName);
    if (!WriteFileAtomic(temp, encodeNew(oemConversion ? TTextEncoding::Oem
                                                       : TTextEncoding::Utf8))) {
      ReportAccess(files, temp);
      return false;
    }
    std::string why;
    bool ok = ctx.addToZip ? ctx.addToZip(path, temp) : AddFileToZip(path, temp, &why);
    ::unlink(temp.c_str());
    if (!ok) ReportAccess(files, path);
    return ok;
  }

  // These are the same conditions that choose the two line-based stores below, which hold one
  // entry's name per line. A name containing CR or LF would split its line.
  const bool lineFile = entry.InfoSource == kDescriptIonName || IsPicture(entry.Kind) ||
                        entry.InfoSource == kFilesBbsName || !entry.IsDirectory;
  if (lineFile && name.find_first_of("\r\n") != std::string::npos) {
    files.log.WriteErrorLog(files.messages.Format("SNameWithLineBreak", path));
    return false;
  }

  if (entry.InfoSource == kDescriptIonName || IsPicture(entry.Kind)) {
    TDescription d(files);
    if (!d.Open(dir, oemConversion, hidden, true)) return false;  // Open reported it
    if (notHeld(d.FileName, d.Encoding)) return false;
    // Only the first line is kept, and an empty list stores an empty description.
    d.SetDescription(name, lines.empty() ? std::string() : lines[0]);
    return d.Release();
  }

  if (entry.InfoSource == kFilesBbsName || !entry.IsDirectory) {
    TFilesBBS bbs(files);
    if (!bbs.Open(dir, oemConversion, hidden)) {
      // A user's edit must not vanish silently.
      ReportAccess(files, bbs.FileName);
      return false;
    }
    // Written in another encoding the other lines would change; written with
    // substitutes the description would. Nothing is written, and the user is told.
    if (notHeld(bbs.FileName, bbs.Encoding)) return false;
    // The key is the name in ASCII lower case. A refusal here is also reported as an encoding
    // problem.
    if (!bbs.SetDescription(AsciiLower(name), lines)) {
      std::string text = files.messages.Format("SNotInFileEncoding", bbs.FileName);
      if (error)
        *error = text;
      else
        files.log.WriteErrorLog(text);
      return false;
    }
    if (!bbs.Release()) return false;
    entry.InfoSource = kFilesBbsName;
    return true;
  }

  // An existing file whose name differs only in case is reused rather than adding a second one
  // beside it.
  std::string actual = FindNameNoCase(path, kFileIdDizName);
  std::string target = JoinPath(path, actual.empty() ? kFileIdDizName : actual);
  TTextEncoding enc = oemConversion ? TTextEncoding::Oem : TTextEncoding::Utf8;
  std::string old;
  // An existing non-empty file keeps its detected encoding. A missing, empty or unreadable one
  // uses the flag.
  if (ReadWholeFile(target, old, kMaxDescriptionFileBytes) && !old.empty())
    enc = DetectTextEncoding(old, oemConversion);
  if (notHeld(target, enc)) return false;
  if (!ask("SCreateDescription")) return false;
  if (!WriteFileAtomic(target, encodeNew(enc))) {
    std::string text = files.messages.Format("SFileAccessError", target);
    // This failure only goes into error; nothing is logged when error is null.
    if (error) *error = text;
    return false;
  }
  entry.InfoSource = kFileIdDizName;
  return true;
}

}  // namespace folidex
