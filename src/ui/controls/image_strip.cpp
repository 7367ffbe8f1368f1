/*
 * Copies each full-width piece out of the strip and clears the pixels that match the mask; a null
 * strip or a width of zero or less gives an empty result.
 */
#include "ui/controls/image_strip.h"

namespace velmira {

std::vector<QImage> CutImageStrip(const QImage& strip, int imageWidth, const QColor& mask) {
    std::vector<QImage> images;
    if (strip.isNull() || imageWidth <= 0)
        return images;
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = mask.rgb() & RGB_MASK;
    for (int x = 0; x + imageWidth <= argb.width(); x += imageWidth) {
        QImage image = argb.copy(x, 0, imageWidth, argb.height());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int i = 0; i < image.width(); ++i) {
                // Alpha is ignored in the match, and 0 is fully transparent black.
                if ((line[i] & RGB_MASK) == key)
                    line[i] = 0;
            }
        }
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace velmira
