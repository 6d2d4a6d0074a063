/*
 * Builds and alters QFont values from heights, point sizes and style names, with every size ending
 * up as a Qt pixel size.
 */
#include "vcl/Fonts.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "vcl/SameName.h"

#include <cmath>

namespace tv {

void InstallFontSubstitutions() {
    // DejaVu Sans is metric-close to both designed faces, and at 11 pixels gives the designed
    // text height of 13.
    static const bool installed = [] {
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));
        QFont::insertSubstitution(QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"));
        return true;
    }();
    (void)installed;
}

QFont DefaultControlFont() {
    InstallFontSubstitutions();
    QFont f(QStringLiteral("MS Sans Serif"));
    SetFontHeight(f, -11);
    return f;
}

void SetFontHeight(QFont& font, int height) {
    int px = std::abs(height);
    // Qt ignores a pixel size of zero or less, so a height of 0 becomes 1 instead of leaving the
    // old size.
    font.setPixelSize(px > 0 ? px : 1);
}

int FontHeight(const QFont& font) { return -font.pixelSize(); }

// 8 points give 8 * 96 / 72 = 10.67, rounded to 11 pixels.
void SetFontSize(QFont& font, int points) { font.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0)))); }

void SetFontStyle(QFont& font, const QStringList& style) {
    // Clearing all four first makes the list replace the old style, so an empty list gives a plain
    // font.
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    for (const QString& s : style) {
        if (Is(s, "fsBold")) font.setBold(true);
        else if (Is(s, "fsItalic")) font.setItalic(true);
        else if (Is(s, "fsUnderline")) font.setUnderline(true);
        else if (Is(s, "fsStrikeOut")) font.setStrikeOut(true);
        else throw EReadError(Format(QStringLiteral("Invalid property value: %s"), {s}));
    }
}

}  // namespace tv
