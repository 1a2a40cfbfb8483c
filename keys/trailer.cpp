#include "keys/trailer.h"

#include "protocol/accessrules.h"
#include "protocol/cardlayout.h"
#include "text/hextext.h"

namespace mifare {

namespace trailer {

namespace {
using cardlayout::AccessOffset;
using cardlayout::AccessSize;
using cardlayout::KeyBOffset;
using cardlayout::KeySize;
} // namespace

bool accessBitsConsistent(const quint8 *accessBytes)
{
    return accessrules::judgeTrailer(accessBytes) != accessrules::TrailerVerdict::BlocksSector;
}

Check build(const QString &keyA, const QString &accessBits, const QString &keyB, Block &image)
{
    const QString a = hextext::stripControls(keyA);
    const QString c = hextext::stripControls(accessBits);
    const QString b = hextext::stripControls(keyB);
    // Two digits make a byte, hence 12, 8 and 12. The count is in GB2312 bytes, where a Chinese
    // character takes 2.
    if (hextext::gb2312Length(a) != 2 * KeySize || hextext::gb2312Length(c) != 2 * AccessSize
        || hextext::gb2312Length(b) != 2 * KeySize) {
        return Check::Incomplete;
    }
    if (hextext::parsePairs(a, &image[0], KeySize) != hextext::Parse::Ok)
        return Check::BadKeyA;
    if (hextext::parsePairs(c, &image[AccessOffset], AccessSize) != hextext::Parse::Ok)
        return Check::BadAccessBits;
    if (hextext::parsePairs(b, &image[KeyBOffset], KeySize) != hextext::Parse::Ok)
        return Check::BadKeyB;
    // Reads the access bytes back from the image, so it must follow their parsing.
    if (!accessBitsConsistent(&image[AccessOffset]))
        return Check::BlocksSector;
    return Check::Ok;
}

} // namespace trailer

} // namespace mifare
