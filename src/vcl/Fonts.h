// Fonts as the form description names them, mapped onto the fonts installed here.
//
// The description keeps the designed names ("MS Sans Serif", "Verdana") and heights in the
// class library's terms: a negative Height is the character height in pixels, a positive one
// the cell height. The designed names are substituted explicitly by installed nearest
// equivalents, so the look does not depend on what a machine happens to offer.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tv {

// Registers the substitutes of the designed font names with Qt. Safe to call repeatedly.
void InstallFontSubstitutions();

// The class library's default control font: MS Sans Serif, height -11.
QFont DefaultControlFont();

// Sets the font's size from a Height value (negative: character height in pixels; positive:
// cell height, taken as the pixel size, which is what the installed equivalents need).
void SetFontHeight(QFont& font, int height);
// The Height value of the font: minus its pixel size.
int FontHeight(const QFont& font);
// Sets the size from points at the designed 96 pixels per inch.
void SetFontSize(QFont& font, int points);
// Applies a Style set: fsBold, fsItalic, fsUnderline, fsStrikeOut. Raises EReadError for
// another name.
void SetFontStyle(QFont& font, const QStringList& style);

}  // namespace tv
