// The tag evaluator: finds the tags of a template line and has each replaced by its
// text, within the limits of nesting and line length.
#include "html/tag_language.h"

#include "text/text.h"
#include "html/tag_handlers.h"

namespace folidex {

namespace {

// Splits the inner text of a tag into its lower-case name and its parameter text.
void SplitTag(std::string_view inner, std::string& name, std::string& params) {
  std::string_view n = inner;
  std::string_view p;
  size_t blank = inner.find(' ');
  if (blank != std::string_view::npos) {
    n = inner.substr(0, blank);
    p = inner.substr(blank + 1);
  }
  size_t eq = n.find('=');
  if (eq != std::string_view::npos) {
    p = n.substr(eq + 1);
    n = n.substr(0, eq);
  }
  name = AsciiLower(n);
  params = Utf8Left(p, kMaxTagParameterLength);
}

// Cuts the line's text at MaxLineBytes (never inside a character) and appends the
// parse error text once the line has grown past it; true when it did.
bool LineTooLong(const TTagContext& c, std::string& out) {
  TTagRun& run = c.run;
  if (run.lineTooLong) return true;
  if (out.size() - run.lineBase <= run.MaxLineBytes) return false;
  size_t cut = run.lineBase + run.MaxLineBytes;
  while (cut > run.lineBase && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  out.append(run.parseError);
  run.lineTooLong = true;
  return true;
}

}  // namespace

bool EvaluateInto(const TTagContext& c, std::string_view line, std::string& out, int depth) {
  const size_t base = out.size();
  size_t pos = 0;
  std::string name, params;
  for (;;) {
    if (LineTooLong(c, out)) return false;
    size_t s = line.find("<%", pos);
    size_t e = line.find("%>", pos);
    if (s == std::string_view::npos && e == std::string_view::npos) {
      out.append(line.substr(pos));
      return !LineTooLong(c, out);
    }
    if (s != std::string_view::npos && e != std::string_view::npos && e >= s && e < s + 2)
      e = line.find("%>", s + 2);  // "<%>" is a start, not a whole tag
    if (s == std::string_view::npos) {
      out.append(line.substr(pos));
      out.insert(base, c.run.parseError);
      return false;
    }
    if (e == std::string_view::npos || e < s) {
      out.append(line.substr(pos, s - pos));
      out.append(c.run.parseError);
      out.append(line.substr(s));
      return false;
    }
    out.append(line.substr(pos, s - pos));
    SplitTag(line.substr(s + 2, e - s - 2), name, params);
    pos = e + 2;
    if (!AppendTag(c, name, params, out, depth)) {
      if (!c.run.lineTooLong) out.append(line.substr(pos));
      LineTooLong(c, out);
      return false;
    }
  }
}

TTag NextTag(std::string& line, std::string_view parseError) {
  TTag tag;
  size_t s = line.find("<%");
  size_t e = line.find("%>");
  if (s == std::string::npos && e == std::string::npos) return tag;
  if (s != std::string::npos && e != std::string::npos && e >= s && e < s + 2)
    e = line.find("%>", s + 2);
  if (s == std::string::npos || e == std::string::npos || e < s) {
    line.insert(s == std::string::npos ? 0 : s, parseError);
    return tag;
  }
  SplitTag(std::string_view(line).substr(s + 2, e - s - 2), tag.name, tag.parameters);
  line.erase(s, e + 2 - s);
  tag.found = true;
  tag.position = s;
  return tag;
}

std::string EvaluateLine(const TTagContext& ctx, std::string_view line) {
  std::string out;
  out.reserve(line.size() + 64);
  EvaluateLineTo(ctx, line, out);
  return out;
}

void EvaluateLineTo(const TTagContext& ctx, std::string_view line, std::string& out) {
  ctx.run.nestedLeft = ctx.run.MaxNestedPerLine;
  ctx.run.lineBase = out.size();
  ctx.run.lineTooLong = false;
  EvaluateInto(ctx, line, out, 0);
}

}  // namespace folidex
