// The window's font when the system's dialog font is missing.
//
// Windows always has its dialog font. Wine without Windows fonts has none of them, and Qt then
// falls back to the first family it knows; on Debian that is "DejaVu Math TeX Gyre", in which
// Qt's GDI text path leaves every line edit blank (labels and buttons still draw). A plain sans
// font that exists takes its place. Fonts asked for by other systems (fontconfig's "Sans
// Serif" on Linux) are left alone.
#pragma once

#include <QString>
#include <functional>

namespace fw {

// The family to use instead of `requested`, which resolved to `resolved`; empty when the
// requested font is fine. `installed` tells whether a family resolves to itself.
QString ReplacementUiFontFamily(const QString& requested, const QString& resolved,
                                const std::function<bool(const QString&)>& installed);

// Applies the replacement, if any, to the application's font. After QApplication exists.
void UseReadableUiFont();

}  // namespace fw
