#include "widgets/interfacefont.h"

#include <QStringList>

namespace mifare {

namespace {
// Song first, as the window was drawn with it. Where it is missing, the Chinese faces whose
// Latin letters and digits are as narrow as Song's, half a Chinese character, so that every
// text sized for Song still fits (32 hex digits in a loop's label, "扇区10" in its column); the
// proportional faces come last, for a system that has neither.
const QStringList faces = {QStringLiteral("宋体"),
                           QStringLiteral("SimSun"),
                           QStringLiteral("NSimSun"),
                           QStringLiteral("WenQuanYi Zen Hei Mono"),
                           QStringLiteral("Noto Sans Mono CJK SC"),
                           QStringLiteral("WenQuanYi Zen Hei"),
                           QStringLiteral("Noto Sans CJK SC"),
                           QStringLiteral("Noto Sans CJK JP")};
} // namespace

QFont interfaceFont()
{
    QFont font(faces.first());
    font.setFamilies(faces);
    font.setPixelSize(12);
#ifndef Q_OS_WIN
    // Zen Hei's own fontconfig rules draw it unhinted, and miss its half-width face, which then
    // gets the system's hinting: at 12 pixels its strokes snap to whole pixels, jagged beside
    // the rest. Unhinted, every face here is drawn alike. (Windows draws Song as it always has.)
    font.setHintingPreference(QFont::PreferNoHinting);
#endif
    return font;
}

} // namespace mifare
