#pragma once
// A strip of small images side by side in one bitmap, cut into images of a fixed width;
// pixels of the mask colour become transparent.

#include <QColor>
#include <QImage>

#include <vector>

namespace velmira {

inline constexpr int kSmallImageWidth = 16;

// Whole images only: a strip 40 pixels wide gives two images of 16.
std::vector<QImage> CutImageStrip(const QImage& strip, int imageWidth, const QColor& mask);

} // namespace velmira
