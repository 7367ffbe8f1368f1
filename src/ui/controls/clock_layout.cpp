/*
 * Turns a text into the squares that draw it in a given rectangle. ClockLayout derives the dot
 * pitch from the height and the start point from the text's width in units. ClockDots then walks
 * the text, adding a square for each set glyph bit and moving x on after each glyph or blank.
 * Characters other than digits, ':' and ' ' take no width and draw nothing.
 */
#include "ui/controls/clock_layout.h"

namespace velmira {

namespace {

constexpr std::array<ClockGlyph, 10> kDigits{{
    {0x7C, 0x82, 0x82, 0x82, 0x7C},
    {0x00, 0x84, 0xFE, 0x80, 0x00},
    {0x84, 0xC2, 0xA2, 0x92, 0x8C},
    {0x44, 0x92, 0x92, 0x92, 0x6C},
    {0x30, 0x28, 0x24, 0xFE, 0x20},
    {0x5E, 0x92, 0x92, 0x92, 0x62},
    {0x78, 0x94, 0x92, 0x92, 0x60},
    {0x06, 0x02, 0xE2, 0x1A, 0x06},
    {0x6C, 0x92, 0x92, 0x92, 0x6C},
    {0x0C, 0x92, 0x92, 0x52, 0x3C},
}};
constexpr ClockGlyph kColon{0x28, 0x00, 0x00, 0x00, 0x00};

constexpr int kGlyphRows = 7;
constexpr int kDigitAdvance = 6;
constexpr int kColonAdvance = 2;
constexpr int kBlankAdvance = 6;

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

const ClockGlyph* ClockGlyphFor(QChar c) {
    if (IsDigit(c))
        return &kDigits[static_cast<size_t>(c.unicode() - u'0')];
    if (c == u':')
        return &kColon;
    return nullptr;
}

int ClockUnits(QStringView text) {
    int units = 1;
    for (QChar c : text) {
        if (IsDigit(c))
            units += 6;
        else if (c == u':')
            units += 2;
        else if (c == u' ')
            units += 3;
    }
    return units;
}

ClockOrigin ClockLayout(QStringView text, const QRect& client) {
    ClockOrigin o;
    // For "12:34" ClockUnits gives 1 + 4 * 6 + 2 = 27. In a client of 300 x 80 at (0, 0), dot is
    // 80 / 8 = 10, x is (300 - 270) / 2 + 4 = 19 and y is (80 - 70) / 2 + 1 = 6.
    o.dot = client.height() / 8;
    o.x = (client.width() - o.dot * ClockUnits(text)) / 2 + client.left() + 4;
    o.y = (client.height() - kGlyphRows * o.dot) / 2 + client.top() + 1;
    return o;
}

std::vector<QRect> ClockDots(QStringView text, const QRect& client) {
    std::vector<QRect> dots;
    const ClockOrigin o = ClockLayout(text, client);
    const int side = ClockDotSide(o.dot);
    if (side <= 0)
        return dots;
    int x = o.x;
    for (QChar c : text) {
        if (const ClockGlyph* glyph = ClockGlyphFor(c)) {
            for (int col = 0; col < 5; ++col) {
                for (int row = 0; row < kGlyphRows; ++row) {
                    // A glyph byte holds one column and its bit 0 is not read: row 0, at the top,
                    // tests 0x02 and row 6 tests 0x80.
                    if ((*glyph)[static_cast<size_t>(col)] & (1u << (row + 1)))
                        dots.emplace_back(x + col * o.dot, o.y + row * o.dot, side, side);
                }
            }
            x += (c == u':' ? kColonAdvance : kDigitAdvance) * o.dot;
        } else if (c == u' ') {
            x += kBlankAdvance * o.dot;
        }
    }
    return dots;
}

} // namespace velmira
