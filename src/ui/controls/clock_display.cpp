/*
 * Shows a dot-matrix text by painting it into an image first and then drawing that image on the
 * widget. The setters store a value and call update(), which schedules a repaint; paintEvent then
 * calls Render, which takes the dot rectangles from ClockDots. Nothing here runs a timer, so the
 * time shown changes when SetTimeText is called again.
 */
#include "ui/controls/clock_display.h"

#include <QPainter>

#include <ctime>

#include "ui/controls/clock_layout.h"

namespace velmira {

QString LocalTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    // When the text and its terminator do not fit in 64 bytes, strftime returns 0 and leaves the
    // buffer contents undefined, so the length is taken from n.
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
}

CClockDisplay::CClockDisplay(QWidget* parent) : QWidget(parent) {
    // Every paint covers the whole client area, so nothing is erased before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CClockDisplay::SetBkColor(const QColor& colour) {
    // The palette colour is read now and stored, so a later palette change does not alter it.
    bk_ = colour.isValid() ? colour : palette().color(QPalette::Button);
    update();
}

void CClockDisplay::SetFgColor(const QColor& colour) {
    fg_ = colour.isValid() ? colour : palette().color(QPalette::ButtonText);
    update();
}

void CClockDisplay::SetText(const QString& text) {
    text_ = text;
    update();
}

void CClockDisplay::SetTimeText(const char* format) { SetText(LocalTimeText(format)); }

QImage CClockDisplay::Render() const {
    QImage image(size(), QImage::Format_RGB32);
    // A widget without width or height gives a null image, which QPainter cannot paint on.
    if (image.isNull())
        return image;
    QPainter painter(&image);
    const QRect client(QPoint(0, 0), size());
    painter.fillRect(client, bk_);
    for (const QRect& dot : ClockDots(text_, client))
        painter.fillRect(dot, fg_);
    return image;
}

void CClockDisplay::paintEvent(QPaintEvent*) {
    const QImage image = Render();
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

} // namespace velmira
