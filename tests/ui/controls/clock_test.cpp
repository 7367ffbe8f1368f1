// The dot-matrix clock: measuring, dot size and centring, and the painted dots.
#include "ui/controls/clock_display.h"

#include <QRegularExpression>
#include <QTime>

#include <gtest/gtest.h>

#include "pixels.h"
#include "ui/controls/clock_layout.h"

namespace velmira {
namespace {

using test::Colours;
using test::ColoursIn;

QRect Bounds(const std::vector<QRect>& dots) {
    QRect r;
    for (const QRect& d : dots)
        r = r.united(d);
    return r;
}

TEST(ClockLayout, MeasuresDigitsColonsAndBlanks) {
    EXPECT_EQ(ClockUnits(u"12:34"), 27);
    EXPECT_EQ(ClockUnits(u" 5:07"), 24);
    EXPECT_EQ(ClockUnits(u"0"), 7);
    EXPECT_EQ(ClockUnits(u""), 1);
}

TEST(ClockLayout, DotIsAnEighthOfTheHeightAndTheTextIsCentred) {
    struct Case {
        QRect client;
        int dot, x, y;
    } cases[] = {
        // Time of day, 27 units: x = (150 - 135) / 2 + 4, y = (40 - 35) / 2 + 1.
        {QRect(0, 0, 150, 40), 5, 11, 3},
        {QRect(10, 20, 150, 47), 5, 21, 27},
        // Too narrow: the text starts left of the client area (division toward zero).
        {QRect(0, 0, 100, 40), 5, -13, 3},
        {QRect(0, 0, 150, 7), 0, 79, 4},
    };
    for (const Case& c : cases) {
        const ClockOrigin o = ClockLayout(u"12:34", c.client);
        EXPECT_EQ(std::tie(o.dot, o.x, o.y), std::tie(c.dot, c.x, c.y)) << c.client.height();
    }
}

TEST(ClockLayout, TimeOfDayGlyphsSitAtTheirAdvances) {
    const QRect client(0, 0, 150, 40);
    // '1' at 11 (lit from its second column), '2' at 41, ':' at 71, '3' at 81, '4' at 111
    // (lit up to its fifth column, 4 pixels wide).
    EXPECT_EQ(Bounds(ClockDots(u"12:34", client)), QRect(QPoint(16, 3), QPoint(134, 36)));
    // The colon lights rows 2 and 4 of its first column only.
    const std::vector<QRect> colon = ClockDots(u":", client);
    ASSERT_EQ(colon.size(), 2u);
    const int x = ClockLayout(u":", client).x;
    EXPECT_EQ(colon[0], QRect(x, 3 + 2 * 5, 4, 4));
    EXPECT_EQ(colon[1], QRect(x, 3 + 4 * 5, 4, 4));
}

TEST(ClockLayout, ElapsedFormsBlankAdvancesTwiceWhatItMeasures) {
    const QRect client(0, 0, 150, 40);
    // 24 units: x = (150 - 120) / 2 + 4 = 19; the blank moves on 6 dots, so '5' is at 49
    // and '7' at 119, its last column ending at 119 + 4 x 5 + 4.
    EXPECT_EQ(ClockLayout(u" 5:07", client).x, 19);
    EXPECT_EQ(Bounds(ClockDots(u" 5:07", client)), QRect(QPoint(49, 3), QPoint(142, 36)));
    // Without the blank's extra advance the text would end at 127: 3 dot widths less.
}

TEST(ClockLayout, NoDotsBelowAnEighthOfAPixelPitch) {
    EXPECT_TRUE(ClockDots(u"12:34", QRect(0, 0, 150, 7)).empty());
    // From 16 pixels on the dots are 1 pixel squares on a 2 pixel pitch.
    const std::vector<QRect> dots = ClockDots(u"8", QRect(0, 0, 40, 16));
    ASSERT_FALSE(dots.empty());
    EXPECT_EQ(dots.front().size(), QSize(1, 1));
}

TEST(ClockGlyphs, EightLightsEveryRowOfItsOuterColumnsButTheMiddleOnes) {
    // 8: 6C 92 92 92 6C; rows 0..6 from bits 1..7.
    const std::vector<QRect> dots = ClockDots(u"8", QRect(0, 0, 80, 80));  // dot 10
    EXPECT_EQ(dots.size(), 2u * 4 + 3u * 3);
    EXPECT_EQ(ClockGlyphFor(u'x'), nullptr);
    ASSERT_NE(ClockGlyphFor(u'9'), nullptr);
    EXPECT_EQ((*ClockGlyphFor(u'9'))[4], 0x3C);
}

TEST(CClockDisplay, PaintsExactlyTheLitDotsInTheForegroundColour) {
    CClockDisplay clock;
    clock.resize(150, 40);
    clock.SetBkColor(QColor(50, 200, 150));
    clock.SetFgColor(QColor(10, 10, 10));
    clock.SetText(QStringLiteral("12:34"));
    const QImage image = clock.grab().toImage();

    const std::vector<QRect> dots = ClockDots(u"12:34", clock.rect());
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inDot = std::any_of(dots.begin(), dots.end(),
                                           [&](const QRect& d) { return d.contains(x, y); });
            const QRgb expected = inDot ? qRgb(10, 10, 10) : qRgb(50, 200, 150);
            ASSERT_EQ(image.pixel(x, y) | 0xFF000000u, expected) << x << "," << y;
            lit += inDot;
        }
    }
    EXPECT_GT(lit, 0);
}

TEST(CClockDisplay, TooLowAClockShowsOnlyItsBackground) {
    CClockDisplay clock;
    clock.resize(150, 7);
    clock.SetText(QStringLiteral("12:34"));
    EXPECT_EQ(ColoursIn(clock.grab().toImage(), clock.rect()), Colours({qRgb(0, 0, 0)}));
}

TEST(CClockDisplay, DefaultsAndSystemColours) {
    CClockDisplay clock;
    EXPECT_EQ(clock.Text(), QStringLiteral("0"));
    EXPECT_EQ(clock.BkColor(), QColor(0, 0, 0));
    EXPECT_EQ(clock.FgColor(), QColor(0, 255, 0));
    clock.SetBkColor(QColor());
    clock.SetFgColor(QColor());
    EXPECT_EQ(clock.BkColor(), clock.palette().color(QPalette::Button));
    EXPECT_EQ(clock.FgColor(), clock.palette().color(QPalette::ButtonText));
}

TEST(CClockDisplay, TimeTextIsTheLocalTimeInTheFormat) {
    CClockDisplay clock;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        clock.SetTimeText("%H:%M");
        if (QTime::currentTime().toString(QStringLiteral("HH:mm")) == before) {
            EXPECT_EQ(clock.Text(), before);
            return;
        }
    }
    ADD_FAILURE() << "the minute turned twice";
}

} // namespace
} // namespace velmira
