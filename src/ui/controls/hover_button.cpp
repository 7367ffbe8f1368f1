/*
 * Recolours a picture to the palette and paints it in place of the normal button face. LoadPicture
 * takes the size from Width and Height, so these must be set before it is called; until a picture
 * is loaded, painting falls back to QPushButton.
 */
#include "ui/controls/hover_button.h"

#include <QPainter>

namespace velmira {

QImage MapSystem3DColours(const QImage& picture, const QPalette& palette) {
    // One 32-bit QRgb per pixel is what the scan line cast below relies on.
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const struct {
        QRgb from;
        QRgb to;
    } map[] = {
        {qRgb(128, 128, 128), palette.color(QPalette::Dark).rgb()},
        {qRgb(192, 192, 192), palette.color(QPalette::Button).rgb()},
        {qRgb(223, 223, 223), palette.color(QPalette::Midlight).rgb()},
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            for (const auto& m : map) {
                if ((line[x] & RGB_MASK) == (m.from & RGB_MASK)) {
                    // The pixel keeps its own alpha. Stopping at the first match prevents a
                    // replaced colour from being mapped again by a later entry.
                    line[x] = (line[x] & ~RGB_MASK) | (m.to & RGB_MASK);
                    break;
                }
            }
        }
    }
    return image;
}

CHoverButton::CHoverButton(QWidget* parent) : QPushButton(parent) {}

bool CHoverButton::LoadPicture(const QString& bitmapFile, bool hover) {
    return LoadPicture(QImage(bitmapFile), hover);
}

bool CHoverButton::LoadPicture(const QImage& picture, bool hover) {
    // The hover mode changes even when the picture is null; a picture loaded earlier then stays.
    hover_ = hover;
    setMouseTracking(hover);
    if (picture.isNull())
        return false;
    picture_ = QPixmap::fromImage(MapSystem3DColours(picture, palette()));
    resize(Width, Height);
    raise();
    update();
    return true;
}

void CHoverButton::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, Width, Height), picture_, picture_.rect());
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
    // With no callback set, no job counts as running.
    if (hover_ && !(jobsRunning_ && jobsRunning_()))
        emit HoverNotice(0);
    QPushButton::mouseMoveEvent(event);
}

} // namespace velmira
