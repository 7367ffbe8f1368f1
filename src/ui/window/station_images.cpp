/*
 * Paints small disk pictures from coordinates given as fractions of the square's side, so the same
 * drawing code serves the 16-pixel strip and icons up to 64 pixels. DrawImage picks the picture
 * for an index, SummaryImageStrip sets them in a row, and SummaryImage cuts one out again. The
 * strip is opaque on the mask colour, while the pixmaps carry real transparency.
 */
#include "ui/window/station_images.h"

#include <QPainter>
#include <QPainterPath>

namespace velmira::ui {

namespace {

// A flash disk lying across the square of side s: a body with a connector on the left.
void DrawDisk(QPainter& p, double s, const QColor& body)
{
    p.setPen(QPen(QColor(40, 40, 40), s / 16.0));
    p.setBrush(QColor(190, 190, 190));
    p.drawRect(QRectF(s * 0.06, s * 0.34, s * 0.22, s * 0.32));  // connector
    p.setBrush(body);
    p.drawRoundedRect(QRectF(s * 0.28, s * 0.22, s * 0.66, s * 0.56), s * 0.1, s * 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(s * 0.11, s * 0.42, s * 0.07, s * 0.06));
    p.drawRect(QRectF(s * 0.11, s * 0.52, s * 0.07, s * 0.06));
}

// Strokes the same path twice, wide in white and then narrower in colour, which leaves a white rim
// that parts the mark from the disk. At side 64 the widths are about 16.6 and 9.6, so the rim is
// some 3.5 pixels on each side.
void DrawCheck(QPainter& p, double s, const QColor& colour)
{
    QPainterPath path;
    path.moveTo(s * 0.36, s * 0.50);
    path.lineTo(s * 0.55, s * 0.70);
    path.lineTo(s * 0.92, s * 0.22);
    p.setPen(QPen(QColor(255, 255, 255), s * 0.26, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // DrawDisk leaves a brush set, and drawPath would fill the bend of the check mark with it.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(QPen(colour, s * 0.15, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void DrawCross(QPainter& p, double s, const QColor& colour)
{
    QPainterPath path;
    path.moveTo(s * 0.42, s * 0.28);
    path.lineTo(s * 0.82, s * 0.72);
    // A second moveTo keeps the two strokes apart; as single straight lines they enclose no area
    // for a leftover brush to fill.
    path.moveTo(s * 0.82, s * 0.28);
    path.lineTo(s * 0.42, s * 0.72);
    p.setPen(QPen(QColor(255, 255, 255), s * 0.26, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.setPen(QPen(colour, s * 0.15, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
}

// Image `index` into the square of side s at the painter's origin.
void DrawImage(QPainter& p, int index, double s)
{
    switch (index) {
    case 4:  // present or in work
        DrawDisk(p, s, QColor(70, 120, 210));
        break;
    case 5:  // passed
        DrawDisk(p, s, QColor(150, 170, 200));
        DrawCheck(p, s, QColor(0, 150, 0));
        break;
    case 6:  // failed
        DrawDisk(p, s, QColor(150, 170, 200));
        DrawCross(p, s, QColor(210, 0, 0));
        break;
    default:  // 0 none; 1..3 unused
        break;
    }
}

} // namespace

QImage SummaryImageStrip()
{
    QImage strip(kSummaryImageSize * kSummaryImageCount, kSummaryImageSize, QImage::Format_RGB32);
    strip.fill(kImageMask);
    QPainter p(&strip);
    // Hard edges: blended edge pixels would turn pinkish against the mask colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < kSummaryImageCount; ++i) {
        // Without save and restore the shifts would add up: image 2 would start at 48 instead of
        // 32.
        p.save();
        p.translate(i * kSummaryImageSize, 0);
        DrawImage(p, i, kSummaryImageSize);
        p.restore();
    }
    return strip;
}

QPixmap SummaryImage(int index)
{
    // An index outside the strip gives the empty image, not an error.
    if (index < 0 || index >= kSummaryImageCount)
        index = 0;
    // Drawn at the first call and kept for all later ones.
    static const QImage strip = SummaryImageStrip();
    // The strip's format has no alpha channel, so the cut-out needs one before pixels can be
    // cleared.
    QImage image = strip.copy(index * kSummaryImageSize, 0, kSummaryImageSize, kSummaryImageSize)
                       .convertToFormat(QImage::Format_ARGB32);
    // The test is for exact equality, so it relies on the strip's hard edges: a blended pixel
    // would stay visible.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == kImageMask)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return QPixmap::fromImage(image);
}

QIcon StationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // Smooth edges do no harm here, since they blend into transparency and no mask colour is
        // involved.
        p.setRenderHint(QPainter::Antialiasing);
        DrawDisk(p, size, QColor(70, 120, 210));
        DrawCheck(p, size, QColor(0, 160, 0));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace velmira::ui
