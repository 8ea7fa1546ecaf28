// Drawing the cover with Qt, and its SVG, PDF and raster forms.
#include "ui/cover_painter.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <vector>

#include "platform/atomic_file.h"

namespace folidex {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QColor ColorOf(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

std::string LowerExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

QFont CoverQFont(const CoverFontStyle& style) {
  QFont font(Q(style.Name));
  font.setPixelSize(style.Height < 1 ? 1 : style.Height);
  font.setBold(style.Bold);
  font.setItalic(style.Italic);
  font.setUnderline(style.Underline);
  font.setStrikeOut(style.StrikeOut);
  // The same text widths at every scale: the preview, the printer and the files agree.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(true);
  return font;
}

QString FittingText(const QPainter& painter, const QString& text, double width) {
  const QFontMetricsF fm(painter.font(), painter.device());
  if (fm.horizontalAdvance(text) <= width) return text;
  // Whole characters only: the ends of grapheme clusters, searched by halves.
  std::vector<int> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (int pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) ends.push_back(pos);
  int lo = 0, hi = static_cast<int>(ends.size());  // ends[0 .. lo) fit
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (fm.horizontalAdvance(text.left(ends[mid])) <= width)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? QString() : text.left(ends[lo - 1]);
}

void PaintCover(QPainter& p, const CoverLayout& L) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  for (const CoverRect& r : L.Areas)
    p.drawRect(QRectF(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
  p.setBrush(Qt::NoBrush);
  for (const CoverText& t : L.Texts) {
    const CoverFontStyle& style = L.FontOf(t);
    p.setFont(CoverQFont(style));
    p.setPen(ColorOf(style.Color));
    const QFontMetricsF fm(p.font(), p.device());
    QString text = Q(t.Text);
    if (t.Rotated) {
      // Turned clockwise: the text runs down from (X, Y), its top towards the right.
      p.save();
      p.translate(t.X, t.Y);
      p.rotate(90);
      p.drawText(QPointF(0, fm.ascent()), text);
      p.restore();
      continue;
    }
    if (t.Clipped) {
      // Cut at the box: the characters that fit its width; the clip takes the rest
      // where the device keeps clips (an SVG gets the cut text alone).
      text = FittingText(p, text, t.Clip.Right - t.X);
      p.save();
      p.setClipRect(QRectF(t.Clip.Left, t.Clip.Top, t.Clip.Right - t.Clip.Left,
                           t.Clip.Bottom - t.Clip.Top));
      p.drawText(QPointF(t.X, t.Y + fm.ascent()), text);
      p.restore();
      continue;
    }
    p.drawText(QPointF(t.X, t.Y + fm.ascent()), text);
  }
  p.restore();
}

QByteArray CoverSvg(const CoverLayout& L) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  // 254 dots per inch: one dot is 0.1 mm, so the size in dots is the page in units and
  // the document's width and height come out in millimetres.
  svg.setResolution(254);
  svg.setSize(QSize(L.PageWidth, L.PageHeight));
  svg.setViewBox(QRect(0, 0, L.PageWidth, L.PageHeight));
  svg.setTitle(Q(L.Headline));
  svg.setDescription(QString::fromUtf8(kCoverCreator));
  QPainter p(&svg);
  PaintCover(p, L);
  p.end();
  return bytes;
}

QByteArray CoverPdf(const CoverLayout& L) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  pdf.setCreator(QString::fromUtf8(kCoverCreator));
  pdf.setTitle(Q(L.Headline));
  const bool landscape = L.PageWidth > L.PageHeight;
  const QSizeF portrait(std::min(L.PageWidth, L.PageHeight) / 10.0,
                        std::max(L.PageWidth, L.PageHeight) / 10.0);
  pdf.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                                landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                QMarginsF(0, 0, 0, 0)));
  pdf.setResolution(254);
  QPainter p(&pdf);
  PaintCover(p, L);
  p.end();
  return bytes;
}

QImage CoverImage(const CoverLayout& L, double dotsPerInch) {
  const double s = dotsPerInch / 254.0;
  QImage image(std::max(1, int(L.PageWidth * s)), std::max(1, int(L.PageHeight * s)),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDotsPerMeterX(int(dotsPerInch / 0.0254));
  image.setDotsPerMeterY(int(dotsPerInch / 0.0254));
  QPainter p(&image);
  p.scale(s, s);
  PaintCover(p, L);
  p.end();
  return image;
}

bool WriteCoverFile(const CoverLayout& L, const std::string& path) {
  const std::string ext = LowerExtension(path);
  QByteArray bytes;
  if (ext == ".svg")
    bytes = CoverSvg(L);
  else if (ext == ".pdf")
    bytes = CoverPdf(L);
  else {
    errno = EINVAL;
    return false;
  }
  if (bytes.isEmpty()) {
    errno = EIO;
    return false;
  }
  return ReplaceFileAtomically(path, std::string_view(bytes.constData(), bytes.size()));
}

}  // namespace folidex
