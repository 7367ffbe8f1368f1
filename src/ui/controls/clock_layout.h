#pragma once
// The dot-matrix clock's glyphs and layout: digits are 5 x 7 dots, the text is measured
// in dot widths and centred in the client rectangle. Pure, so the layout is checked
// without painting.

#include <QRect>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

namespace velmira {

// Columns of a glyph, left to right; bit i + 1 of a column lights row i (0 at the top).
using ClockGlyph = std::array<uint8_t, 5>;

// The glyph of a digit or ':'; nullptr for any other character.
const ClockGlyph* ClockGlyphFor(QChar c);

// Width in dot units: 1, plus 6 per digit, 2 per ':' and 3 per blank.
int ClockUnits(QStringView text);

struct ClockOrigin {
    int dot = 0;  // dot pitch in pixels: client height / 8
    int x = 0;    // left of the first glyph
    int y = 0;    // top of the glyphs
};
ClockOrigin ClockLayout(QStringView text, const QRect& client);

// Side of a lit dot's square: 7/8 of the pitch.
inline int ClockDotSide(int dot) { return dot * 7 / 8; }

// The squares of every lit dot. A digit advances 6 dot widths, ':' 2, a blank 6 (it is
// measured as 3, so a text with a blank ends 3 dot widths right of centre); other
// characters are skipped.
std::vector<QRect> ClockDots(QStringView text, const QRect& client);

} // namespace velmira
