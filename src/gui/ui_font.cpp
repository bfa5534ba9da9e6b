/*
 * Swaps the application font for a plain sans family when a Windows dialog face was asked for but
 * resolved to some other family, as happens when no Windows fonts are present. The decision takes
 * the installed test as a function, so it can be checked without real fonts; UseReadableUiFont
 * supplies that test through QFontInfo.
 */
#include "gui/ui_font.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QStringList>

namespace fw {
namespace {

// The dialog and message fonts of Windows, by the names Qt is given or resolves them to.
const QStringList& WindowsUiFaces() {
  static const QStringList faces{"MS Shell Dlg", "MS Shell Dlg 2",       "Segoe UI",
                                 "Tahoma",       "Microsoft Sans Serif", "MS Sans Serif"};
  return faces;
}

bool IsWindowsUiFace(const QString& family) {
  return WindowsUiFaces().contains(family, Qt::CaseInsensitive);
}

}  // namespace

QString ReplacementUiFontFamily(const QString& requested, const QString& resolved,
                                const std::function<bool(const QString&)>& installed) {
  // For example, "MS Shell Dlg 2" resolving to "DejaVu Sans" goes on to the candidates, while a
  // request that resolved to "Tahoma", or a request for "Sans Serif", returns empty.
  if (!IsWindowsUiFace(requested) || IsWindowsUiFace(resolved)) return {};
  for (const QString& candidate :
       {QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
        QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}) {
    if (installed(candidate)) return candidate;
  }
  return {};
}

void UseReadableUiFont() {
  const QFont font = QApplication::font();
  const QString family = ReplacementUiFontFamily(
      font.family(), QFontInfo(font).family(), [](const QString& candidate) {
        return QFontInfo(QFont(candidate)).family().compare(candidate, Qt::CaseInsensitive) == 0;
      });
  if (family.isEmpty()) return;
  QFont replacement = font;
  replacement.setFamilies({family});
  QApplication::setFont(replacement);
}

}  // namespace fw
