// Drawing a cover layout with Qt: onto any painter (preview, printer, picture), and as
// the SVG and PDF files and the raster image the preview saves and copies.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>

#include <string>

#include "print/cover_layout.h"

class QPainter;

namespace folidex {

/// The creator text the cover's files carry; their title is the headline.
inline constexpr const char* kCoverCreator = "Folidex by Quillmark";

/// The Qt font of a cover font: its height in units as the pixel size of a painter
/// whose unit is 0.1 mm.
QFont CoverQFont(const CoverFontStyle& style);

/// The part of text (whole characters) that fits into width at the font of painter.
QString FittingText(const QPainter& painter, const QString& text, double width);

/// Draws the cover onto painter, whose coordinates must be 0.1 mm units with the page's
/// top left at (0, 0): the areas outlined in black and filled white, then the texts.
/// A clipped text is cut at its box (at the last whole character that fits).
void PaintCover(QPainter& painter, const CoverLayout& layout);

/// The cover as an SVG document of the page's size in millimetres, its view box in
/// units; the cover as a one-page PDF of the page's size.
QByteArray CoverSvg(const CoverLayout& layout);
QByteArray CoverPdf(const CoverLayout& layout);
/// The page as a raster image at dotsPerInch, white behind the cover.
QImage CoverImage(const CoverLayout& layout, double dotsPerInch);

/// Writes the cover to path as SVG or PDF by its extension (".svg", ".pdf", any case),
/// replacing the file only when complete. False with errno set (EINVAL for another
/// extension) when it cannot be written.
bool WriteCoverFile(const CoverLayout& layout, const std::string& path);

}  // namespace folidex
