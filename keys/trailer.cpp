#include "keys/trailer.h"

#include "protocol/accessrules.h"
#include "protocol/cardlayout.h"
#include "text/hextext.h"

namespace mifare {

namespace trailer {

namespace {
using cardlayout::KeySize;
constexpr int AccessBytes = 4;
constexpr int AccessOffset = KeySize;
constexpr int KeyBOffset = KeySize + AccessBytes;
} // namespace

bool accessBitsConsistent(const quint8 *accessBytes)
{
    return accessrules::decode(accessBytes).has_value();
}

Check build(const QString &keyA, const QString &accessBits, const QString &keyB, Image &image)
{
    const QString a = hextext::stripControls(keyA);
    const QString c = hextext::stripControls(accessBits);
    const QString b = hextext::stripControls(keyB);
    if (hextext::gb2312Length(a) != 2 * KeySize || hextext::gb2312Length(c) != 2 * AccessBytes
        || hextext::gb2312Length(b) != 2 * KeySize) {
        return Check::Incomplete;
    }
    if (hextext::parsePairs(a, &image[0], KeySize) != hextext::Parse::Ok)
        return Check::BadKeyA;
    if (hextext::parsePairs(c, &image[AccessOffset], AccessBytes) != hextext::Parse::Ok)
        return Check::BadAccessBits;
    if (hextext::parsePairs(b, &image[KeyBOffset], KeySize) != hextext::Parse::Ok)
        return Check::BadKeyB;
    if (!accessBitsConsistent(&image[AccessOffset]))
        return Check::BlocksSector;
    return Check::Ok;
}

} // namespace trailer

} // namespace mifare
