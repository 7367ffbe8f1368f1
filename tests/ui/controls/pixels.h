#pragma once
// Reading painted pixels: the set of colours inside a rectangle, and a font drawn
// without antialiasing so that text pixels have exactly the pen's colour.

#include <QFont>
#include <QImage>
#include <QRect>

#include <set>

namespace velmira::test {

inline std::set<QRgb> ColoursIn(const QImage& image, const QRect& area) {
    std::set<QRgb> colours;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y) | 0xFF000000u);
    return colours;
}

inline std::set<QRgb> Colours(std::initializer_list<QRgb> list) {
    std::set<QRgb> colours;
    for (QRgb c : list)
        colours.insert(c | 0xFF000000u);
    return colours;
}

inline QFont SharpFont(int pixelSize = 12) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace velmira::test
