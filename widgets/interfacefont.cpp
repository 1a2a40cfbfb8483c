/*
 * Builds both fonts from ordered family lists, in which an earlier face is preferred to a later
 * one. They differ only in the half-width faces placed between Song and the proportional ones.
 */
#include "widgets/interfacefont.h"

#include <QStringList>

namespace mifare {

namespace {
// One face under its Chinese and its English name.
const QStringList songFaces = {QStringLiteral("宋体"), QStringLiteral("SimSun")};
const QStringList halfWidthLatinFaces = {QStringLiteral("NSimSun"),
                                         QStringLiteral("WenQuanYi Zen Hei Mono"),
                                         QStringLiteral("Noto Sans Mono CJK SC")};
const QStringList proportionalFaces = {QStringLiteral("WenQuanYi Zen Hei"),
                                       QStringLiteral("Noto Sans CJK SC"),
                                       QStringLiteral("Noto Sans CJK JP")};

QFont withFaces(const QStringList &families)
{
    // The list must not be empty, as first() requires an element.
    QFont font(families.first());
    font.setFamilies(families);
    // A size in pixels does not grow with the screen's DPI.
    font.setPixelSize(12);
    return font;
}
} // namespace

QFont interfaceFont()
{
    return withFaces(songFaces + proportionalFaces);
}

QFont halfWidthLatinFont()
{
    return withFaces(songFaces + halfWidthLatinFaces + proportionalFaces);
}

} // namespace mifare
