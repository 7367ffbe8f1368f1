// The picture button: size and stacking, the picture stretched the same in every state,
// and the hover notice.
#include "ui/controls/hover_button.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "pixels.h"

namespace velmira {
namespace {

using test::Colours;
using test::ColoursIn;

// 2 x 2 pixels: red, green / blue, the classic button grey.
QImage FourPixels() {
    // Four different colours, so that each pixel can be found again as its own quarter once the
    // picture is stretched.
    QImage p(2, 2, QImage::Format_RGB32);
    p.setPixel(0, 0, qRgb(255, 0, 0));
    p.setPixel(1, 0, qRgb(0, 255, 0));
    p.setPixel(0, 1, qRgb(0, 0, 255));
    p.setPixel(1, 1, qRgb(192, 192, 192));
    return p;
}

// The sibling is created after the button and so lies above it. LoadPicture has to bring the
// button to the end of the owner's children, which is the top of the stack. Width and Height are
// set first because loading takes the size from them, while the position set by move() must stay.
TEST(CHoverButton, LoadPictureSizesTheButtonWhereItStandsAndRaisesIt) {
    QWidget owner;
    CHoverButton button(&owner);
    QWidget sibling(&owner);
    button.move(30, 40);
    button.Width = 60;
    button.Height = 20;
    ASSERT_TRUE(button.LoadPicture(FourPixels(), false));
    EXPECT_EQ(button.geometry(), QRect(30, 40, 60, 20));
    EXPECT_EQ(owner.children().back(), &button);
    EXPECT_FALSE(button.LoadPicture(QStringLiteral("/no/such/picture.bmp"), false));
}

// Stretched to 60 x 20, each source pixel becomes a block of 30 x 10. One colour per block also
// shows that the scaling does not blend neighbouring pixels. The grey pixel must come out as the
// palette's button colour.
TEST(CHoverButton, PictureIsStretchedAndLooksTheSameInEveryState) {
    CHoverButton button;
    button.Width = 60;
    button.Height = 20;
    ASSERT_TRUE(button.LoadPicture(FourPixels(), true));
    const QImage normal = button.grab().toImage();
    const QRgb face = button.palette().color(QPalette::Button).rgb();
    EXPECT_EQ(ColoursIn(normal, QRect(0, 0, 30, 10)), Colours({qRgb(255, 0, 0)}));
    EXPECT_EQ(ColoursIn(normal, QRect(30, 0, 30, 10)), Colours({qRgb(0, 255, 0)}));
    EXPECT_EQ(ColoursIn(normal, QRect(0, 10, 30, 10)), Colours({qRgb(0, 0, 255)}));
    EXPECT_EQ(ColoursIn(normal, QRect(30, 10, 30, 10)), Colours({face}));

    // Each state is compared with the whole first picture, so a pressed offset, a greyed-out look
    // or a focus frame would show as a difference.
    button.setDown(true);
    EXPECT_EQ(button.grab().toImage(), normal);
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(button.grab().toImage(), normal);
    button.setEnabled(true);
    button.setFocus();
    EXPECT_EQ(button.grab().toImage(), normal);
}

// Only exact matches are replaced: 128 becomes Dark, 192 Button and 223 Midlight, while (191, 192,
// 192), one step off in red alone, stays as it is.
TEST(MapSystem3DColours, ClassicGreysBecomeThePalettes) {
    QImage p(4, 1, QImage::Format_RGB32);
    p.setPixel(0, 0, qRgb(128, 128, 128));
    p.setPixel(1, 0, qRgb(192, 192, 192));
    p.setPixel(2, 0, qRgb(223, 223, 223));
    p.setPixel(3, 0, qRgb(191, 192, 192));
    QPalette pal;
    pal.setColor(QPalette::Dark, QColor(1, 1, 1));
    pal.setColor(QPalette::Button, QColor(2, 2, 2));
    pal.setColor(QPalette::Midlight, QColor(3, 3, 3));
    const QImage mapped = MapSystem3DColours(p, pal);
    EXPECT_EQ(mapped.pixel(0, 0), qRgb(1, 1, 1));
    EXPECT_EQ(mapped.pixel(1, 0), qRgb(2, 2, 2));
    EXPECT_EQ(mapped.pixel(2, 0), qRgb(3, 3, 3));
    EXPECT_EQ(mapped.pixel(3, 0), qRgb(191, 192, 192));
}

// Returns how many hover notices one mouse move causes. The event goes straight to the button
// through sendEvent, which returns only after it has been handled, so the count is final and
// neither a shown window nor a real pointer is needed.
int HoverNoticesOnMove(bool hover, bool jobsRunning) {
    CHoverButton button;
    button.Width = 40;
    button.Height = 20;
    button.LoadPicture(FourPixels(), hover);
    // The button asks through this function whether jobs run, rather than being told of each
    // change.
    button.SetJobsRunning([jobsRunning] { return jobsRunning; });
    int notices = 0;
    QObject::connect(&button, &CHoverButton::HoverNotice, [&](int flag) {
        EXPECT_EQ(flag, 0);
        ++notices;
    });
    const QPointF at(5, 5);
    QMouseEvent move(QEvent::MouseMove, at, button.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&button, &move);
    return notices;
}

// Both conditions are needed: a button loaded with hover stays quiet while jobs run, and one
// loaded without it stays quiet even when none do.
TEST(CHoverButton, HoverNoticeOnlyForAHoverButtonWhileNoJobRuns) {
    EXPECT_EQ(HoverNoticesOnMove(true, false), 1);
    EXPECT_EQ(HoverNoticesOnMove(true, true), 0);
    EXPECT_EQ(HoverNoticesOnMove(false, false), 0);
}

} // namespace
} // namespace velmira
