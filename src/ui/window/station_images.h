#pragma once
// The station's pictures, drawn by the program itself: the strip of summary images
// (16 x 16 each on magenta, the transparent colour; 0 none, 4 disk present or in
// work, 5 passed, 6 failed; 1..3 are kept free) and the window icon.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace velmira::ui {

inline constexpr int kSummaryImageSize = 16;
inline constexpr int kSummaryImageCount = 7;
inline const QColor kImageMask{255, 0, 255};

// All seven images side by side on the mask colour.
QImage SummaryImageStrip();
// One image of the strip with the mask colour made transparent; image 0 is empty.
QPixmap SummaryImage(int index);
// The window icon (a flash disk with a check mark), in several sizes.
QIcon StationIcon();

} // namespace velmira::ui
