// The card image in every file form the other card tools write, byte by byte known or not, and
// the key files: read by the reader the program and the simulated reader share.

#include "card/cardimage.h"
#include "card/filecheck.h"
#include "card/imagediff.h"
#include "card/keyfile.h"
#include "card/restoreplan.h"
#include "cardfile/keyfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mifare;

namespace {

using Masks = QMap<int, int>; // block -> the mask of its known bytes, where not all are known
using Format = CardImage::Format;

// The full wording of the refusals is compared, so a change to a message in the reader must be
// made here too. This constant has to stay above sizeError, which is built from it when the
// constants are initialised in order of definition.
const QString cardSizes = QStringLiteral("不是卡映像：卡映像为320字节（Mini卡）、1024字节（1K卡）、"
                                         "2048字节（2K卡）或4096字节（4K卡）！");
// The placeholder takes the number of bytes in the file. binarySizes_data fills it with small
// sizes and files() with 1 << 20.
const QString sizeError = QStringLiteral("文件有%1字节，") + cardSizes;
// The binary, .eml, .json and .nfc tests all expect this same note, so the wording must not depend
// on the form a small card was read from.
const QString miniNote = QStringLiteral("Mini卡映像：只有扇区0–4，扇区5–15未知");
const QString fourKNote = QStringLiteral("4K卡映像：只用扇区0–15");

// Every block different, its first byte its number plus one, and no key of zeros, so that a
// block in the wrong place shows.
Block patternBlock(int index)
{
    // The sum is cut to eight bits, so bytes 1 to 15 repeat every 16 blocks: blocks 0 and 16 both
    // go on with 02 03 04. Only the first byte, set after the loop, tells such blocks apart. Block
    // 1 comes out as 02 12 13 up to 20, and block 15 ends in 00.
    Block block;
    for (int i = 0; i < cardlayout::BlockSize; ++i)
        block[i] = quint8(index * 16 + i + 1);
    // This runs after the loop because the loop writes byte 0 as well. For block 0 both give 01,
    // which makes its first four bytes 01 02 03 04, the UID that uidFromHeaders expects.
    block[0] = quint8(index + 1);
    return block;
}

// Blocks are set without a mask, and the tests rely on that meaning all 16 bytes are known: the
// text form of this image is expected to read back with 1024 known bytes.
CardImage patternImage()
{
    // A new image serves as the blank one, and the loop covers blocks 0 to 63, so nothing in the
    // result depends on what a fresh image holds.
    CardImage image;
    for (int index = 0; index < cardlayout::BlockCount; ++index)
        image.setBlock(index, patternBlock(index));
    return image;
}

// The bytes of a card of `size` bytes (4K at most) whose every block differs.
QByteArray patternBytes(int size)
{
    // Byte i is i + 1 cut to eight bits, so offset 0 holds 01 and offset 255 holds 00. No key
    // field and no sector is all zeros, which keeps the rule that zeros mean unknown out of the
    // size tests.
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(i / 16 * 16 + i % 16 + 1));
    return bytes;
}

// The .mct form of the pattern image with its lines edited.
QByteArray patternText(const std::function<void(QList<QByteArray> &)> &edit = {})
{
    // Sector s has its header at index 5 * s and its four blocks at the next four, so index 9 is
    // block 7, the trailer of sector 1. A line's number in an error message is its index plus one.
    // The text ends in a newline, so the split leaves an empty piece at index 80.
    QList<QByteArray> lines = patternImage().toText().split('\n');
    if (edit)
        edit(lines);
    // Joining puts back the newlines the split took, so without an edit the text is exactly what
    // toText gave. An edit that drops the empty last piece also drops the final newline.
    return lines.join('\n');
}

// Upper case matters where the result is compared with written output or searched for in a text.
// Two digits stand for a byte, so left(12) is key A of a trailer and right(12) its key B.
QByteArray hexOf(const Block &block)
{
    return QByteArray(reinterpret_cast<const char *>(block.data()), 16).toHex().toUpper();
}

// The Proxmark3 JSON of the pattern blocks [0, count), with the given SectorKeys (none when
// empty) and an edit of its lines.
QByteArray pm3Json(const QByteArray &fileType = "mfc v2",
                   int count = 64,
                   const QByteArray &sectorKeys = {},
                   const std::function<void(QList<QByteArray> &)> &edit = {})
{
    QList<QByteArray> lines{"{",
                            "  \"Created\": \"proxmark3\",",
                            "  \"FileType\": \"" + fileType + "\",",
                            "  \"Card\": {",
                            "    \"UID\": \"01020304\"",
                            "  },",
                            "  \"blocks\": {"};
    for (int index = 0; index < count; ++index) {
        // Only 64 pattern blocks exist. Blocks past them, as in a 4K card, get 01 and fifteen
        // zeros, which differs from the pattern blocks, so taking one of them for a block of the
        // first 16 sectors would show.
        const Block block = index < 64 ? patternBlock(index) : Block{1};
        // The last block gets no comma, since JSON allows none before a closing brace. An edit may
        // therefore take out a block in the middle and leave valid JSON, but not the last one.
        lines.append("    \"" + QByteArray::number(index) + "\": \"" + hexOf(block) + '"'
                     + (index + 1 < count ? "," : ""));
    }
    // The comma after the blocks object is needed only when SectorKeys follows it.
    lines.append(sectorKeys.isEmpty() ? "  }" : "  },");
    if (!sectorKeys.isEmpty())
        lines.append("  \"SectorKeys\": {" + sectorKeys + "}");
    lines.append("}");
    // The edit sees the finished lines, closing brace included, and may change their number.
    if (edit)
        edit(lines);
    return lines.join('\n');
}

// The line of the first occurrence of `marker`, from 1.
int lineOf(const QByteArray &text, const QByteArray &marker)
{
    // The newlines before the marker are counted and one is added, so a marker on the first line
    // gives 1. The marker has to occur in the text for the result to mean anything.
    return int(text.left(text.indexOf(marker)).count('\n')) + 1;
}

// A Flipper .nfc file of the pattern's blocks [0, count), edited.
QByteArray flipperNfc(int count = 64,
                      const QByteArray &type = "1K",
                      const std::function<void(QList<QByteArray> &)> &edit = {})
{
    QList<QByteArray> lines{"Filetype: Flipper NFC device",
                            "Version: 4",
                            "# Device type can be ISO14443-3A, ISO14443-3B, Mifare Classic",
                            "Device type: Mifare Classic",
                            "# UID is common for all formats",
                            "UID: 01 11 21 31",
                            "ATQA: 00 04",
                            "SAK: 08",
                            "Mifare Classic type: " + type,
                            "Data format version: 2",
                            "# Mifare Classic blocks, '?"
                            "?' means unknown data"};
    for (int index = 0; index < count; ++index) {
        // As in the JSON builder, blocks from 64 on are filler, for the 4K row.
        const Block block = index < 64 ? patternBlock(index) : Block{1};
        // For a block number of one digit the prefix with the blank after it is nine characters
        // long, so the first byte is at column 9 and byte i at 9 + 3 * i. The edits in nfc_data
        // use these columns.
        QByteArray line = "Block " + QByteArray::number(index) + ":";
        for (const quint8 byte : block)
            line += ' ' + QByteArray(1, char(byte)).toHex().toUpper();
        lines.append(line);
    }
    if (edit)
        edit(lines);
    // The join leaves the last line open, so the newline that ends the file is added here.
    return lines.join('\n') + '\n';
}

// A mask has one bit for each of the 16 bytes of a block, so the set bits add up to 1024 for a
// whole 1K card and to 1018 when one key is unknown.
int knownBytes(const CardImage &image)
{
    int count = 0;
    for (int index = 0; index < cardlayout::BlockCount; ++index)
        count += qPopulationCount(image.knownMask(index));
    return count;
}

// Every byte the image knows is the pattern's, and the masks are full but where listed.
void checkAgainstPattern(const CardImage &image, const Masks &masks, int known)
{
    // The bytes of unlisted blocks are still compared, and a missing byte in one of them shows in
    // the total at the end. With masks {3: 0xFFC0} and a total of 1018, a second unknown key
    // elsewhere would give 1012 and fail. A failed comparison marks the test as failed but leaves
    // only this helper, so the caller runs on.
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        const Block expected = patternBlock(index);
        const quint16 mask = image.knownMask(index);
        for (int i = 0; i < 16; ++i) {
            // Bit i stands for byte i, counted from the lowest bit. An unknown byte has to read as
            // zero, so callers never see a leftover value behind a cleared bit.
            const quint8 byte = (mask >> i & 1) ? expected[i] : 0;
            QCOMPARE(image.block(index)[i], byte);
        }
        if (masks.contains(index))
            QCOMPARE(int(mask), masks.value(index));
    }
    // The caller gives the total separately from the masks, so a block wrongly read as unknown
    // cannot pass just because no mask was listed for it.
    QCOMPARE(knownBytes(image), known);
}

// The masks are compared as well as the bytes, since an unknown byte and a known zero look the
// same in block(). The UID is compared on its own because it can come from a file's header and not
// from block 0.
void compareImages(const CardImage &actual, const CardImage &expected)
{
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        QCOMPARE(actual.knownMask(index), expected.knownMask(index));
        QCOMPARE(actual.block(index), expected.block(index));
    }
    QCOMPARE(actual.uid(), expected.uid());
}

// Order is kept, so a comparison of two such lists checks the order of the keys as well as their
// values.
QStringList keysHex(const QList<Key> &keys)
{
    QStringList hex;
    for (const Key &key : keys)
        hex.append(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(key.data()), 6).toHex().toUpper()));
    return hex;
}

} // namespace

class TestCardImage : public QObject
{
    Q_OBJECT

private slots:
    void binarySizes_data();
    void binarySizes();
    void binaryUnknowns_data();
    void binaryUnknowns();
    void mct_data();
    void mct();
    void eml_data();
    void eml();
    void json_data();
    void json();
    void nfc_data();
    void nfc();
    void uidFromHeaders();
    void formsByContent_data();
    void formsByContent();
    void writtenForms();
    void files();
    void saveCutShortKeepsTheFile();
    void systemReasons_data();
    void systemReasons();
    void keyFile_data();
    void keyFile();
    void keyFileSkipsWhatIsNoKey_data();
    void keyFileSkipsWhatIsNoKey();
    void keyFileSaysWhoseKeys();
    void keyFilesWritten();
    void largeKeyFileLoadsQuickly();
    void millionKeysInPieces();
    void pathsLookedAtFirst_data();
    void pathsLookedAtFirst();
    void twoImagesCompared();
    void sectorMissingABlockOrTrailerByteIsNeverZeros_data();
    void sectorMissingABlockOrTrailerByteIsNeverZeros();
};

// The sizes are tried under names that promise a binary image and names that promise nothing,
// because the refusal differs: .bin gets the message about card sizes, .img the one about an
// unrecognised form.
void TestCardImage::binarySizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // empty: read
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<int>("sectors"); // known

    const QStringList none;
    // 319 and 1023 are one byte short and 1025 one too long. 1008 is 63 whole blocks, so being a
    // multiple of 16 is not enough. The size is put into the row name so that a failure says which
    // one it was.
    for (const int size : {0, 319, 1000, 1008, 1023, 1025})
        QTest::addRow("%d bytes", size) << size << "card.bin" << sizeError.arg(size) << none << 0;
    // 320 bytes are five sectors of 64 bytes, which leaves sectors 5 to 15 unknown and calls for a
    // note.
    QTest::newRow("Mini") << 320 << "card.bin" << QString() << QStringList{miniNote} << 5;
    QTest::newRow("1K") << 1024 << "card.mfd" << QString() << none << 16;
    QTest::newRow("2K") << 2048 << "card.bin" << QString()
                        << QStringList{QStringLiteral("2K卡映像：只用扇区0–15")} << 16;
    QTest::newRow("4K") << 4096 << "card.MFD" << QString() << QStringList{fourKNote} << 16;
    // The .dump extension and upper-case .MFD above are taken as binary too, with no further note.
    QTest::newRow("another extension") << 1024 << "card.dump" << QString() << none << 16;
    QTest::newRow("unknown extension, 4K")
            << 4096 << "card.img" << QString() << QStringList{fourKNote} << 16;
    QTest::newRow("no extension") << 320 << "card" << QString() << QStringList{miniNote} << 5;
    // An extension that says nothing is no error in itself, as the .img row with 4096 bytes shows.
    // It is refused only when neither the content nor the size fits a form.
    QTest::newRow("unknown extension, no card's size")
            << 1000 << "card.img"
            << QStringLiteral("不能识别文件的格式：它不是文本卡映像（.mct、.eml、.json、.nfc），"
                              "它的1000字节也不是二进制卡映像的大小（320、1024、2048或4096字节）！")
            << none << 0;
}

void TestCardImage::binarySizes()
{
    QFETCH(int, size);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(QStringList, notes);
    QFETCH(int, sectors);

    const QByteArray bytes = patternBytes(size);
    QString message;
    QStringList logged;
    const std::optional<CardImage> image = CardImage::parse(bytes, name, message, &logged);
    // An empty error in the row means success, so this line also checks that a successful read
    // leaves the message empty.
    QCOMPARE(message, error);
    QCOMPARE(image.has_value(), error.isEmpty());
    QCOMPARE(logged, notes);
    if (!image)
        return;
    // The count and the single sectors are both checked: the known ones have to be the first ones,
    // not merely the right number of them.
    QCOMPARE(image->knownSectorCount(), sectors);
    for (int sector = 0; sector < 16; ++sector)
        QCOMPARE(image->sectorKnown(sector), sector < sectors);
    // Written back as a 1K card: what a smaller card does not have is zeros.
    const QByteArray written = image->toBinary();
    // The image holds 16 sectors whatever was read, so 320 bytes come back as 1024 with 704 zeros
    // at the end, and 4096 come back cut to the first 1024. For sizes of 1024 and up, mid(size)
    // and the zeros it is compared with are both empty.
    QCOMPARE(written.size(), 1024);
    QCOMPARE(written.left(qMin(size, 1024)), bytes.left(1024));
    QCOMPARE(written.mid(size), QByteArray(qMax(0, 1024 - size), '\0'));
}

void TestCardImage::binaryUnknowns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("zerosAreKeys");
    QTest::addColumn<int>("sector");
    QTest::addColumn<bool>("sectorKnown");
    QTest::addColumn<bool>("keyA");
    QTest::addColumn<bool>("keyB");

    // A sector is 64 bytes and its trailer starts at byte 48, with key A at 48 to 53 and key B at
    // 58 to 63. The rows zero one of these ranges in a copy of the whole image.
    const QByteArray whole = patternImage().toBinary();
    QTest::newRow("whole") << whole << false << 3 << true << true << true;
    QByteArray zeroSector = whole;
    // The range is bytes 192 to 255, data blocks and trailer together. It stays unknown even when
    // zeros are taken for keys, because the option speaks of single keys and not of a whole empty
    // sector.
    zeroSector.replace(3 * 64, 64, QByteArray(64, '\0'));
    QTest::newRow("a sector of zeros is unknown")
            << zeroSector << false << 3 << false << false << false;
    QTest::newRow("a sector of zeros, zeros taken for keys")
            << zeroSector << true << 3 << false << false << false;
    // Zeros in the data blocks alone are data: only a whole sector of them is the form of an
    // unknown one.
    QByteArray zeroBlocks = whole;
    // Bytes 256 to 303 are the three data blocks of sector 4. Its trailer is left alone, and that
    // is what keeps the sector known.
    zeroBlocks.replace(4 * 64, 48, QByteArray(48, '\0'));
    QTest::newRow("zero data blocks are data") << zeroBlocks << false << 4 << true << true << true;
    QByteArray zeroKeyA = whole;
    // Only bytes 368 to 373 are cleared. The sector still counts as known without its key A, so
    // sectorKnown must not be taken to mean that both keys are there.
    zeroKeyA.replace(5 * 64 + 48, 6, QByteArray(6, '\0'));
    QTest::newRow("a key A of zeros is unknown") << zeroKeyA << false << 5 << true << false << true;
    QTest::newRow("unless zeros are keys") << zeroKeyA << true << 5 << true << true << true;
    QByteArray zeroKeyB = whole;
    // Key B starts ten bytes into the trailer, after the six of key A and four more, so this
    // clears bytes 442 to 447.
    zeroKeyB.replace(6 * 64 + 58, 6, QByteArray(6, '\0'));
    QTest::newRow("a key B of zeros is unknown") << zeroKeyB << false << 6 << true << true << false;
}

void TestCardImage::binaryUnknowns()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, zerosAreKeys);
    QFETCH(int, sector);
    QFETCH(bool, sectorKnown);
    QFETCH(bool, keyA);
    QFETCH(bool, keyB);

    QString error;
    CardImage::LoadOptions options;
    // The rows give this option both ways. The same zeroed key A is read as unknown with false and
    // as a real key with true.
    options.zeroKeysAreKeys = zerosAreKeys;
    const std::optional<CardImage> image = CardImage::fromBinary(bytes, error, options);
    QVERIFY2(image, qPrintable(error));
    // The sector and its two keys are asked about separately because they can differ: a known
    // sector may lack either key, while the unknown one has neither.
    QCOMPARE(image->sectorKnown(sector), sectorKnown);
    QCOMPARE(image->keyKnown(sector, KeyType::A), keyA);
    QCOMPARE(image->keyKnown(sector, KeyType::B), keyB);
    const int trailer = cardlayout::trailerOf(sector);
    // A trailer counts as known only with all 16 bytes, so one missing key makes isKnown false
    // while the sector as a whole is still known.
    QCOMPARE(image->isKnown(trailer), keyA && keyB);
    // Every other sector is whole.
    QCOMPARE(image->knownSectorCount(), sectorKnown ? 16 : 15);
    // Written back, an unknown sector or key is zeros again: the file comes back as it was.
    QCOMPARE(image->toBinary(), bytes);
}

void TestCardImage::mct_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: read
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<Masks>("masks");
    QTest::addColumn<int>("known"); // bytes

    const QStringList none;
    // Both helpers fill all five columns, so a row names only what sets it apart. Masks left out
    // mean that no block is singled out, and the total of known bytes then has to show that
    // nothing is missing.
    const auto add =
            [&](const char *name, const QByteArray &text, int known, const Masks &masks = {}) {
                QTest::newRow(name) << text << QString() << none << masks << known;
            };
    // A refused row gives no masks and no known bytes, since the test returns before it looks at
    // them.
    const auto refuse = [&](const char *name, const QByteArray &text, const QString &error) {
        QTest::newRow(name) << text << error << none << Masks() << 0;
    };

    add("as written", patternText(), 1024);
    // With the next row, this shows that both other line endings are read as the plain newline is.
    // Counting a CRLF as two lines would also shift the numbers in error messages.
    add("CRLF", patternText().replace('\n', "\r\n"), 1024);
    add("CR", patternText().replace('\n', '\r'), 1024);
    add("byte-order mark", "\xEF\xBB\xBF" + patternText(), 1024);
    // Lowering a line also lowers the S of the header word, so that one letter is put back: the
    // row is about the case of hex digits. The blank line goes in between sectors 0 and 1.
    add("blanks, lower case, blank lines",
        patternText([](QList<QByteArray> &lines) {
            for (QByteArray &line : lines)
                line = "  " + line.toLower().replace("+sector:", "+Sector:") + " \t";
            lines.insert(5, QByteArray());
        }),
        1024);
    // The first insertion moves the lines down by one, so index 2 is then block 0. The lone # at
    // index 7 falls between the header of sector 1 and its first block, so a comment within a
    // sector must not count as a block.
    add("comment lines and comments after a block",
        patternText([](QList<QByteArray> &lines) {
            lines.insert(0, "# dumped by hand");
            lines[2] += " # the maker's block";
            lines.insert(7, "#");
        }),
        1024);
    // Index 4 is block 3. Twelve dashes are six unknown bytes, which clears bits 0 to 5 and leaves
    // 0xFFC0, with 1024 - 6 = 1018 bytes known.
    add("a trailer's key A unknown",
        patternText([](QList<QByteArray> &lines) { lines[4].replace(0, 12, QByteArray(12, '-')); }),
        1018,
        {{3, 0xFFC0}});
    // How the tool writes a card that hides key B: it could not find it.
    add("a trailer's key B unknown",
        patternText([](QList<QByteArray> &lines) { lines[9].replace(20, 12, QByteArray(12, '-')); }),
        1018,
        {{7, 0x03FF}});
    // Seven dashes from digit 4 cover bytes 2, 3 and 4 and the first digit of byte 5. A byte with
    // half its digits missing is unknown as a whole, so bits 2 to 5 are cleared: 0xFFC3, and four
    // bytes fewer.
    add("a run of '-' in a block, half a byte too",
        patternText([](QList<QByteArray> &lines) { lines[2].replace(4, 7, QByteArray(7, '-')); }),
        1020,
        {{1, 0xFFC3}});
    // Index 7 is block 5, as sector 1 has its header at index 5. The sector goes on with its other
    // three blocks known.
    add("a block unknown",
        patternText([](QList<QByteArray> &lines) { lines[7] = QByteArray(32, '-'); }),
        1008,
        {{5, 0}});
    // The simulated reader once refused this while the program took it.
    add("a sector number with leading zeros",
        patternText([](QList<QByteArray> &lines) { lines[25] = "+Sector: 005"; }),
        1024);
    // Sector 1 is moved behind sector 15. Its blocks have to land by the number in the header and
    // not by their place in the file. The empty last piece now stands before it, and the text ends
    // without a newline.
    add("sectors in any order",
        patternText([](QList<QByteArray> &lines) {
            const QList<QByteArray> one = lines.mid(5, 5);
            lines.remove(5, 5);
            lines.append(one);
        }),
        1024);
    // Sector 15 comes first and sector 0 last, with nothing in between. Two sectors of 64 bytes
    // make the 128 known bytes, and block 4 stands for the absent ones.
    add("sectors left out",
        "+Sector: 15\n" + patternText().split('\n').mid(76, 4).join('\n') + "\n+Sector: 0\n"
                + patternText().split('\n').mid(1, 4).join('\n'),
        128,
        {{4, 0}});
    // Sector 16 has four blocks, but from sector 32 on a 4K card has 16 to a sector, so the reader
    // must count rows by sector number even where it drops them. The one note names the highest
    // sector found, 32, and not each one left out.
    QByteArray fourK = patternText() + "\n+Sector: 16\n";
    for (int row = 0; row < 4; ++row)
        fourK += QByteArray(32, 'F') + '\n';
    fourK += "+Sector: 32\n";
    for (int row = 0; row < 16; ++row)
        fourK += QByteArray(32, '-') + '\n';
    QTest::newRow("a 4K card's sectors past 15 are left out")
            << fourK << QString()
            << QStringList{QStringLiteral("卡映像有扇区32，1K卡只有扇区0–15：只用扇区0–15")}
            << Masks() << 1024;

    refuse("sector twice",
           patternText([](QList<QByteArray> &lines) { lines[10] = "+Sector: 1"; }),
           QStringLiteral("第11行：扇区1已在第6行出现！"));
    // A 4K card ends at sector 39, so 40 is the first number refused. Numbers from 16 to 39 are
    // read and left out.
    refuse("sector 40",
           patternText([](QList<QByteArray> &lines) { lines[75] = "+Sector: 40"; }),
           QStringLiteral("第76行：扇区号应为0到39！"));
    refuse("bad digit",
           patternText([](QList<QByteArray> &lines) { lines[12][5] = 'g'; }),
           QStringLiteral("第13行第6个字符：应为十六进制数字或“-”！"));
    // An unknown byte still needs its two dashes, so a short line cannot be made good by filling
    // it up.
    refuse("31 digits",
           patternText([](QList<QByteArray> &lines) { lines[2].chop(1); }),
           QStringLiteral(
                   "第3行：一块应为32个十六进制数字（未知的字节为“--”），这一行有31个字符！"));
    refuse("three blocks",
           patternText([](QList<QByteArray> &lines) { lines.removeAt(4); }),
           QStringLiteral("第5行：扇区0只有3块，应为4块！"));
    refuse("five blocks",
           patternText([](QList<QByteArray> &lines) { lines.insert(5, lines[4]); }),
           QStringLiteral("第6行：应为“+Sector: 扇区号”！"));
    // 78 lines keep the header of sector 15 and two of its blocks. At the end of the file there is
    // no next line to blame, so the message gives the last one.
    refuse("ends in a sector",
           patternText([](QList<QByteArray> &lines) { lines = lines.mid(0, 78); }),
           QStringLiteral("文件在第78行结束，扇区15只有2块，应为4块！"));
    refuse("a 4K sector has 16 blocks",
           "+Sector: 32\n" + patternText().split('\n').mid(1, 4).join('\n') + "\n+Sector: 33\n",
           QStringLiteral("第6行：扇区32只有4块，应为16块！"));
    refuse("no header first",
           patternText([](QList<QByteArray> &lines) { lines.removeFirst(); }),
           QStringLiteral("第1行：应为“+Sector: 扇区号”！"));
    refuse("header without number", "+Sector:\n", QStringLiteral("第1行：应为“+Sector: 扇区号”！"));
    // With no header at all there is no line to point to, so this message has no number. A header
    // inside a comment does not count.
    const QString noSector = QStringLiteral(
            "文件中没有扇区：应有“+Sector: 扇区号”一行，其后是扇区的各块！");
    // Blank lines alone amount to an empty file.
    refuse("empty", "\n\n", noSector);
    refuse("comments only", "# +Sector: 0\n", noSector);
}

void TestCardImage::mct()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(QStringList, notes);
    QFETCH(Masks, masks);
    QFETCH(int, known);

    QString message;
    QStringList logged;
    const std::optional<CardImage> image = CardImage::parse(text,
                                                            QStringLiteral("card.mct"),
                                                            message,
                                                            &logged);
    QCOMPARE(message, error);
    QCOMPARE(image.has_value(), error.isEmpty());
    QCOMPARE(logged, notes);
    if (!image)
        return;
    // The table's masks and total are checked before the round trip, so a mistake made alike in
    // reading and writing cannot hide in the comparison of the two images.
    checkAgainstPattern(*image, masks, known);
    // The form says "unknown" for every byte: what it writes reads back as the same image.
    const std::optional<CardImage> again = CardImage::fromText(image->toText(), message);
    QVERIFY2(again, qPrintable(message));
    compareImages(*again, *image);
}

void TestCardImage::eml_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: read
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<int>("sectors"); // known

    // Each line is 33 bytes long, 32 digits and a newline, which the rows with errors use to find
    // their place. Past 64 the pattern starts again, and those lines belong to the sectors a 4K
    // card has beyond 15.
    const auto lines = [](int count) {
        QByteArray text;
        for (int index = 0; index < count; ++index)
            text += hexOf(patternBlock(index % 64)) + '\n';
        return text;
    };
    QTest::newRow("1K") << lines(64) << QString() << QStringList() << 16;
    // The number of lines alone says which card it is: 20 blocks are five sectors.
    QTest::newRow("Mini") << lines(20) << QString() << QStringList{miniNote} << 5;
    QTest::newRow("4K") << lines(256) << QString() << QStringList{fourKNote} << 16;
    // The newlines are replaced last, so each block line gets a comment and a CRLF. The comment on
    // the first line must not be counted as a block, or the total would be 65.
    QTest::newRow("comments, CRLF, lower case")
            << "# a card\r\n" + lines(64).toLower().replace("\n", " # a block\r\n") << QString()
            << QStringList() << 16;
    // One block short of a 1K card. The file is refused as a whole rather than read with its last
    // block unknown, since this form has no way to say which block is missing.
    QTest::newRow("63 blocks") << lines(63)
                               << QStringLiteral("文件有63块，不是卡映像：应为20块（Mini卡）、64块"
                                                 "（1K卡）、128块（2K卡）或256块（4K卡）！")
                               << QStringList() << 0;
    // Offset 2 * 33 + 4 is the fifth character of the third line. The message offers no dash here,
    // as the .mct one does, because this form has none for unknown bytes.
    QTest::newRow("bad digit") << lines(64).replace(2 * 33 + 4, 1, "x")
                               << QStringLiteral("第3行第5个字符：应为十六进制数字！")
                               << QStringList() << 0;
    // Offset 33 is the start of the second line, which loses two digits and keeps 30.
    QTest::newRow("short line") << lines(64).remove(33, 2)
                                << QStringLiteral(
                                           "第2行：应为一块的32个十六进制数字，这一行有30个字符！")
                                << QStringList() << 0;
}

void TestCardImage::eml()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(QStringList, notes);
    QFETCH(int, sectors);

    QString message;
    QStringList logged;
    const std::optional<CardImage> image = CardImage::parse(text,
                                                            QStringLiteral("card.eml"),
                                                            message,
                                                            &logged);
    QCOMPARE(message, error);
    QCOMPARE(image.has_value(), error.isEmpty());
    QCOMPARE(logged, notes);
    if (!image)
        return;
    QCOMPARE(image->knownSectorCount(), sectors);
    // Known sectors are known throughout, so the total is 64 bytes for each of them, and a Mini
    // card gives 320.
    checkAgainstPattern(*image, {}, sectors * 64);
}

void TestCardImage::json_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: read
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<Masks>("masks");
    QTest::addColumn<int>("known"); // bytes

    const QStringList none;
    QTest::newRow("mfc v2") << pm3Json() << QString() << none << Masks() << 1024;
    QTest::newRow("mfcard, the older type")
            << pm3Json("mfcard") << QString() << none << Masks() << 1024;
    // The key is taken from block 7 because a key given in SectorKeys has to agree with the
    // trailer in blocks.
    const QByteArray keyA1 = hexOf(patternBlock(7)).left(12);
    // Only sector 1 is listed, and only its key B is lost: 1018 bytes stay known, so the sectors
    // without an entry keep the keys in their trailers. The null outweighs the digits that block 7
    // does hold for key B.
    QTest::newRow("SectorKeys: a key of null is unknown")
            << pm3Json("mfc v2", 64, "\"1\": {\"KeyA\": \"" + keyA1 + "\", \"KeyB\": null}")
            << QString() << none << Masks{{7, 0x03FF}} << 1018;
    QTest::newRow("SectorKeys: a key left out is unknown")
            << pm3Json("mfc v2",
                       64,
                       "\"2\": {\"KeyB\": \"" + hexOf(patternBlock(11)).right(12) + "\"}")
            << QString() << none << Masks{{11, 0xFFC0}} << 1018;
    // Without SectorKeys the blocks are a binary image's: zeros are the form of unknown.
    QByteArray zeroKey = pm3Json();
    // The replacement goes by value and not by position. Those 12 digits, 10F2F3F4F5F6, occur just
    // once, at the start of block 15.
    zeroKey.replace(hexOf(patternBlock(15)).left(12), "000000000000");
    QTest::newRow("no SectorKeys: a key of zeros is unknown")
            << zeroKey << QString() << none << Masks{{15, 0xFFC0}} << 1018;
    // Block 20 is the first one past the end of a Mini card, so its empty mask marks where the
    // known blocks stop.
    QTest::newRow("a Mini card") << pm3Json("mfcard", 20) << QString() << QStringList{miniNote}
                                 << Masks{{20, 0}} << 320;
    QTest::newRow("a 4K card") << pm3Json("mfc v2", 256) << QString() << QStringList{fourKNote}
                               << Masks() << 1024;
    // Index 7 + 5 is block 5. The blocks are found by their names, so those after the gap must not
    // move up into it.
    QTest::newRow("a block left out is unknown")
            << pm3Json("mfc v2", 64, {}, [](QList<QByteArray> &lines) { lines.removeAt(7 + 5); })
            << QString() << none << Masks{{5, 0}} << 1008;

    // The newline before the entry puts the key on a line of its own, which shows that the message
    // points at the key and not at the start of SectorKeys. Its line number is worked out from the
    // text, not written down.
    const QByteArray disagrees = pm3Json("mfc v2", 64, "\n\"1\": {\"KeyA\": \"A0A1A2A3A4A5\"}");
    QTest::newRow("a key that disagrees with its block")
            << disagrees
            << QStringLiteral("第%1行：扇区1的KeyA与块7中的密码不同！")
                       .arg(lineOf(disagrees, "A0A1A2"))
            << none << Masks() << 0;
    QTest::newRow("another file type")
            << pm3Json("mfu")
            << QStringLiteral(
                       "第3行：JSON文件类型“mfu”不是MIFARE Classic卡映像：应为“mfc v2”或“mfcard”！")
            << none << Masks() << 0;
    // The message has no line number, because something that is missing has no line.
    QTest::newRow("no file type") << pm3Json("mfc v2",
                                             64,
                                             {},
                                             [](QList<QByteArray> &lines) { lines.removeAt(2); })
                                  << QStringLiteral(
                                             "JSON文件中没有“FileType”：应为“mfc v2”或“mfcard”！")
                                  << none << Masks() << 0;
    QTest::newRow("a comma too many")
            << pm3Json("mfc v2", 64, {}, [](QList<QByteArray> &lines) { lines[70] += ','; })
            << QStringLiteral("第72行：JSON格式错误，应为带引号的名称！") << none << Masks() << 0;
    // A 4K card has 256 blocks, so 255 is the highest number and 256 the first one refused.
    QTest::newRow("block 256") << pm3Json("mfc v2",
                                          64,
                                          {},
                                          [](QList<QByteArray> &lines) {
                                              // The quotes are part of the search, so only the
                                              // name is changed and not a digit inside the block's
                                              // bytes.
                                              lines[8].replace("\"1\"", "\"256\"");
                                          })
                               << QStringLiteral("第9行：块号“256”应为0到255！") << none << Masks()
                               << 0;
    // Block 1 is renamed to 0. A repeated name is refused outright, where taking the last one
    // would quietly drop the bytes of the first.
    QTest::newRow("a block twice")
            << pm3Json("mfc v2",
                       64,
                       {},
                       [](QList<QByteArray> &lines) { lines[8].replace("\"1\"", "\"0\""); })
            << QStringLiteral("第9行：JSON格式错误，名称“0”出现两次！") << none << Masks() << 0;
    QTest::newRow("31 digits in a block")
            << pm3Json("mfc v2", 64, {}, [](QList<QByteArray> &lines) { lines[12].remove(14, 1); })
            << QStringLiteral("第13行：块5应为32个十六进制数字！") << none << Masks() << 0;
    QTest::newRow("a key of 11 digits")
            << pm3Json("mfc v2", 64, "\"4\": {\"KeyA\": \"FFFFFFFFFFF\"}")
            << QStringLiteral("第73行：扇区4的KeyA应为12个十六进制数字或null！") << none << Masks()
            << 0;
    // This is valid JSON, and it shows that a well-formed text still needs an object at its top.
    QTest::newRow("not an object")
            << QByteArray("[1, 2]") << QStringLiteral("JSON文件应为一个对象（{…}）！") << none
            << Masks() << 0;
    // The first 300 bytes end inside the digits of block 4. What the parser meets is a string that
    // is never closed, on the last line there is.
    const QByteArray early = pm3Json().left(300);
    QTest::newRow("ends early") << early
                                << QStringLiteral("第%1行：JSON格式错误，字符串没有结束！")
                                           .arg(early.count('\n') + 1)
                                << none << Masks() << 0;
}

void TestCardImage::json()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(QStringList, notes);
    QFETCH(Masks, masks);
    QFETCH(int, known);

    QString message;
    QStringList logged;
    const std::optional<CardImage> image = CardImage::parse(text,
                                                            QStringLiteral("card.json"),
                                                            message,
                                                            &logged);
    QCOMPARE(message, error);
    QCOMPARE(image.has_value(), error.isEmpty());
    QCOMPARE(logged, notes);
    if (!image)
        return;
    // There is no round trip here as there is in mct(), because this form cannot keep every partly
    // known block. writtenForms checks what it does keep.
    checkAgainstPattern(*image, masks, known);
}

void TestCardImage::nfc_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: read
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<Masks>("masks");
    QTest::addColumn<int>("known"); // bytes

    const QStringList none;
    QTest::newRow("as the tool writes it") << flipperNfc() << QString() << none << Masks() << 1024;
    QTest::newRow("CRLF") << flipperNfc().replace("\n", "\r\n") << QString() << none << Masks()
                          << 1024;
    // The tool's way of saying it did not find key A of sector 0.
    QTest::newRow("?? for an unknown byte")
            << flipperNfc(64,
                          "1K",
                          [](QList<QByteArray> &lines) {
                              // Six bytes take 17 characters, 12 digits and 5 blanks, and start at
                              // column 9. The replacement is just as long, so the rest of the
                              // trailer stays in its place.
                              lines[11 + 3].replace(9, 17, "?? ?? ?? ?? ?? ??");
                          })
            << QString() << none << Masks{{3, 0xFFC0}} << 1018;
    // Only the line of block 5 goes. The reader must take the numbers from the lines and not count
    // them.
    QTest::newRow("a block left out is unknown")
            << flipperNfc(64, "1K", [](QList<QByteArray> &lines) { lines.removeAt(11 + 5); })
            << QString() << none << Masks{{5, 0}} << 1008;
    QTest::newRow("a Mini card") << flipperNfc(20, "MINI") << QString() << QStringList{miniNote}
                                 << Masks() << 320;
    QTest::newRow("a 4K card") << flipperNfc(256, "4K") << QString() << QStringList{fourKNote}
                               << Masks() << 1024;
    QTest::newRow("a block twice")
            << flipperNfc(64,
                          "1K",
                          [](QList<QByteArray> &lines) {
                              lines[11 + 6].replace("Block 6", "Block 5");
                          })
            << QStringLiteral("第18行：块5已在第17行出现！") << none << Masks() << 0;
    const QString badBlock = QStringLiteral(
            "第%1行：应为“Block 块号: ”和16个字节，每字节两个十六进制数字或“??”！");
    QTest::newRow("not a hex byte")
            << flipperNfc(64,
                          "1K",
                          [](QList<QByteArray> &lines) { lines[11 + 2].replace(9, 2, "G0"); })
            << badBlock.arg(14) << none << Masks() << 0;
    // Here a byte is known or unknown as a whole. In the .mct form a single dash is accepted and
    // makes its byte unknown, so the two readers differ on purpose in these tests.
    QTest::newRow("half a byte unknown")
            << flipperNfc(64,
                          "1K",
                          [](QList<QByteArray> &lines) { lines[11 + 2].replace(9, 2, "?0"); })
            << badBlock.arg(14) << none << Masks() << 0;
    // Three characters are one byte and the blank before it.
    QTest::newRow("15 bytes") << flipperNfc(64,
                                            "1K",
                                            [](QList<QByteArray> &lines) { lines[11 + 2].chop(3); })
                              << badBlock.arg(14) << none << Masks() << 0;
    QTest::newRow("another device")
            << flipperNfc(64,
                          "1K",
                          [](QList<QByteArray> &lines) {
                              lines[3] = "Device type: NTAG/Ultralight";
                          })
            << QStringLiteral("第4行：设备类型“NTAG/Ultralight”不是Mifare Classic！") << none
            << Masks() << 0;
    // The header alone is not enough, even though it gives a card type and a UID: without a block
    // there is no image.
    QTest::newRow("no blocks") << flipperNfc(0)
                               << QStringLiteral("文件中没有块：应有“Block 块号: ”各行！") << none
                               << Masks() << 0;
}

void TestCardImage::nfc()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(QStringList, notes);
    QFETCH(Masks, masks);
    QFETCH(int, known);

    QString message;
    QStringList logged;
    const std::optional<CardImage> image = CardImage::parse(text,
                                                            QStringLiteral("card.nfc"),
                                                            message,
                                                            &logged);
    QCOMPARE(message, error);
    QCOMPARE(image.has_value(), error.isEmpty());
    QCOMPARE(logged, notes);
    if (!image)
        return;
    checkAgainstPattern(*image, masks, known);
}

void TestCardImage::uidFromHeaders()
{
    // Block 0 says it when it is known; the header of the file when it is not.
    QString error;
    const Uid fromBlock0{1, 2, 3, 4};
    std::optional<CardImage> image = CardImage::parse(pm3Json(), QStringLiteral("c.json"), error);
    QVERIFY2(image, qPrintable(error));
    QCOMPARE(image->uid(), std::optional<Uid>(fromBlock0));

    const auto withoutSector0 = [](QList<QByteArray> &lines) {
        lines.remove(7, 4);
    };
    image = CardImage::parse(pm3Json("mfc v2", 64, {}, withoutSector0),
                             QStringLiteral("c.json"),
                             error);
    QVERIFY2(image, qPrintable(error));
    QCOMPARE(image->uid(), std::optional<Uid>(fromBlock0));
    // Index 11 is the first line after the header of the .nfc file, block 0. The other blocks of
    // sector 0 stay known.
    const auto withoutBlock0 = [](QList<QByteArray> &lines) {
        lines.removeAt(11);
    };
    image = CardImage::parse(flipperNfc(64, "1K", withoutBlock0), QStringLiteral("c.nfc"), error);
    QVERIFY2(image, qPrintable(error));
    // This value is not the 01 02 03 04 of block 0, so it proves that the header was used.
    QCOMPARE(image->uid(), std::optional<Uid>({0x01, 0x11, 0x21, 0x31}));
    // Only a 4-byte UID is a serial number the reader answers with.
    image = CardImage::parse(flipperNfc(64,
                                        "1K",
                                        [&](QList<QByteArray> &lines) {
                                            // The block is taken out first, at index 11. The UID
                                            // line at index 5 lies before it and does not move.
                                            withoutBlock0(lines);
                                            lines[5] = "UID: 04 11 22 33 44 55 66";
                                        }),
                             QStringLiteral("c.nfc"),
                             error);
    QVERIFY2(image, qPrintable(error));
    QCOMPARE(image->uid(), std::nullopt);
    // Index 1 is block 0. The .mct form has no header with a UID, so with that block unknown there
    // is none to give.
    image = CardImage::parse(patternText([](QList<QByteArray> &lines) {
                                 lines[1] = QByteArray(32, '-');
                             }),
                             QStringLiteral("c.mct"),
                             error);
    QVERIFY2(image, qPrintable(error));
    QCOMPARE(image->uid(), std::nullopt);
}

// Each name has an extension that says nothing or names another form, so the content has to
// decide. The binary image called .eml shows that a known text extension does not force the bytes
// to be read as text.
void TestCardImage::formsByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");

    const CardImage image = patternImage();
    QTest::newRow(".mct as .txt") << image.toText() << "card.txt";
    QTest::newRow(".mct without extension") << image.toText() << "card";
    QTest::newRow(".eml as .txt") << image.toBytes(Format::Eml) << "card.txt";
    QTest::newRow(".json as .mct") << image.toBytes(Format::Json) << "card.mct";
    QTest::newRow(".nfc as .txt") << flipperNfc() << "card.txt";
    QTest::newRow("binary as .eml") << image.toBinary() << "card.eml";
    QTest::newRow("binary as .img") << image.toBinary() << "card.img";
}

void TestCardImage::formsByContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);

    QString error;
    const std::optional<CardImage> read = CardImage::parse(bytes, name, error);
    QVERIFY2(read, qPrintable(error));
    // The pattern image is wholly known, so a form that was guessed wrong yet read partly would
    // fail on the masks.
    compareImages(*read, patternImage());
}

void TestCardImage::writtenForms()
{
    CardImage image = patternImage();
    // The full trailer is copied before its key B is hidden, because the expected text further
    // down is made from its first 20 digits.
    Block trailer1 = image.block(7);
    image.setBlock(7, trailer1, 0x03FF);       // key B hidden
    // Block 9 belongs to sector 2. Mask 0x00FF keeps bytes 0 to 7, which .mct can say and the
    // other forms cannot.
    image.setBlock(9, image.block(9), 0x00FF); // half a data block of sector 2
    // Sector 9 is lost as a whole, blocks 36 to 39, while its neighbours stay known.
    for (int row = 0; row < 4; ++row)
        image.forget(cardlayout::blockOf(9, row));
    Block trailer4 = image.block(19);
    std::fill_n(trailer4.begin(), 6, 0); // a real key A of zeros
    // Without a mask all 16 bytes are known, so the zeros here are a key that was found. It is the
    // case in which a real key and the sign for an unknown one look alike.
    image.setBlock(19, trailer4);
    const Block trailer5 = image.block(23);
    // Bit 11 is cleared, the second byte of key B. The mask tells 15 known bytes, but five sixths
    // of a key cannot be used.
    image.setBlock(23, trailer5, 0xF7FF); // one byte of key B nobody read

    // What each form keeps of it.
    CardImage binary = image;
    // A binary image can mark only whole sectors and keys as unknown. With half of block 9
    // missing, all of sector 2 is written as unknown, its good blocks and keys included.
    for (int row = 0; row < 4; ++row)
        binary.forget(cardlayout::blockOf(2, row));
    // Zeros read back as an unknown key, so the real key A of sector 4 is lost in the binary and
    // .eml forms. Bits 0 to 5 are cleared for it.
    binary.setBlock(19, trailer4, 0xFFC0);
    // Part of a key is no key.
    binary.setBlock(23, trailer5, 0x03FF);
    CardImage json = image;
    // The three data blocks of sector 2 are lost here too, but not the trailer, because the keys
    // have a place of their own.
    for (int row = 0; row < 3; ++row)
        json.forget(cardlayout::blockOf(2, row));
    // Bits 6 to 9 are cleared, the four bytes between the keys. SectorKeys brings back bytes 0 to
    // 5 and 10 to 15. Sector 4 needs no line here, since its key of zeros is stated as a key and
    // survives.
    json.setBlock(11, image.block(11), 0xFC3F); // its keys, which SectorKeys carries
    json.setBlock(23, trailer5, 0x03FF);

    const struct
    {
        Format format;
        // The members are references, so the three images above have to outlive the table.
        const CardImage &expected;
    } forms[] = {{Format::Mct, image},
                 {Format::Json, json},
                 {Format::Eml, binary},
                 {Format::Binary, binary}};
    for (const auto &form : forms) {
        const QByteArray bytes = image.toBytes(form.format);
        QString error;
        // The name is empty, so each form has to be recognised from its content alone.
        const std::optional<CardImage> read = CardImage::parse(bytes, QString(), error);
        QVERIFY2(read, qPrintable(error));
        compareImages(*read, form.expected);
        // Writing what was read must give the same bytes. What a form loses is lost the first
        // time, and further saves change nothing more.
        QCOMPARE(read->toBytes(form.format), bytes);
    }

    const QList<QByteArray> mct = image.toText().split('\n');
    // Each of the 16 sectors has a header and four blocks, and the final newline adds an empty
    // piece. The unknown sector 9 is written out as well, or there would be five lines fewer.
    QCOMPARE(mct.size(), 16 * 5 + 1);
    QCOMPARE(mct.at(0), QByteArray("+Sector: 0"));
    // Index 9 is block 7: ten known bytes, then six pairs of dashes for the hidden key B.
    QCOMPARE(mct.at(9), hexOf(trailer1).left(20) + QByteArray(12, '-'));
    // Sector 9 has its header at index 45, so this is its first block.
    QCOMPARE(mct.at(46), QByteArray(32, '-'));

    const QByteArray eml = image.toBytes(Format::Eml);
    QCOMPARE(eml.count('\n'), 64);
    QVERIFY(eml.startsWith(hexOf(patternBlock(0)) + '\n'));

    // Other tools read it: plain JSON, the known keys as hex and the unknown ones null.
    QJsonParseError parseError;
    // Qt's own parser is used here, so the output is checked by something other than the reader it
    // was written for.
    const QJsonObject root = QJsonDocument::fromJson(image.toBytes(Format::Json), &parseError)
                                     .object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QCOMPARE(root.value(QStringLiteral("FileType")).toString(), QStringLiteral("mfc v2"));
    QCOMPARE(root.value(QStringLiteral("Card")).toObject().value(QStringLiteral("UID")).toString(),
             QStringLiteral("01020304"));
    const QJsonObject blocks = root.value(QStringLiteral("blocks")).toObject();
    QCOMPARE(blocks.size(), 64);
    QCOMPARE(blocks.value(QStringLiteral("5")).toString(),
             QString::fromLatin1(hexOf(patternBlock(5))));
    // The first half of block 9 is known, yet the whole block is written as zeros, in keeping with
    // the expected image above, where it is forgotten.
    QCOMPARE(blocks.value(QStringLiteral("9")).toString(), QString(32, QLatin1Char('0')));
    const QJsonObject keys = root.value(QStringLiteral("SectorKeys")).toObject();
    QCOMPARE(keys.value(QStringLiteral("1")).toObject().value(QStringLiteral("KeyA")).toString(),
             QString::fromLatin1(hexOf(trailer1).left(12)));
    // A name that is absent gives an undefined value, for which isNull is false. The test
    // therefore asks for a null that is really written.
    QVERIFY(keys.value(QStringLiteral("1")).toObject().value(QStringLiteral("KeyB")).isNull());
    // The zeros in the block cannot tell a real key from an unknown one. Stated here as digits and
    // not as null, they can.
    QCOMPARE(keys.value(QStringLiteral("4")).toObject().value(QStringLiteral("KeyA")).toString(),
             QStringLiteral("000000000000"));
    QVERIFY(keys.value(QStringLiteral("9"))
                    .toObject()
                    .value(QStringLiteral("AccessConditions"))
                    .isNull());
}

void TestCardImage::files()
{
    // Upper and lower case are the same, and only the file's own extension counts: a dot in the
    // folder's name or at the start of the file name makes none, as the later lines show.
    QCOMPARE(CardImage::formatOf(QStringLiteral("card.MFD")), Format::Binary);
    QCOMPARE(CardImage::formatOf(QStringLiteral("/a.b/card.bin")), Format::Binary);
    QCOMPARE(CardImage::formatOf(QStringLiteral("card.dump")), Format::Binary);
    QCOMPARE(CardImage::formatOf(QStringLiteral("card.mct")), Format::Mct);
    QCOMPARE(CardImage::formatOf(QStringLiteral("card.Eml")), Format::Eml);
    QCOMPARE(CardImage::formatOf(QStringLiteral("card.json")), Format::Json);
    QCOMPARE(CardImage::formatOf(QStringLiteral("card.nfc")), Format::Nfc);
    // No form for .txt does not mean that such a file cannot be read, since parse goes on to the
    // content. It does mean that save has nothing to choose a form by.
    QVERIFY(!CardImage::formatOf(QStringLiteral("card.txt")));
    QVERIFY(!CardImage::formatOf(QStringLiteral("/a.mfd/card")));
    QVERIFY(!CardImage::formatOf(QStringLiteral(".mfd")));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const CardImage image = patternImage();
    QString error;
    // These six are the forms save can write. The .nfc form is absent because it is only read. The
    // pattern image has no unknown bytes, so it comes back unchanged in each of them, without
    // notes.
    for (const char *name :
         {"card.mfd", "card.bin", "card.dump", "card.mct", "card.eml", "card.json"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QVERIFY2(image.save(path, error), qPrintable(error));
        QStringList notes;
        const std::optional<CardImage> loaded = CardImage::load(path, error, notes);
        QVERIFY2(loaded, qPrintable(error));
        compareImages(*loaded, image);
        QCOMPARE(notes, QStringList());
    }

    // Writing needs a form and the name is the only thing that gives one, so an extension without
    // a form is refused and the message lists the ones that will do.
    QVERIFY(!image.save(dir.filePath(QStringLiteral("card.txt")), error));
    QCOMPARE(error,
             QStringLiteral("不能写入%1：请用扩展名.mfd、.bin、.dump（二进制）"
                            "或.mct、.eml、.json（文本）！")
                     .arg(dir.filePath(QStringLiteral("card.txt"))));
    QVERIFY(!image.save(dir.filePath(QStringLiteral("card.nfc")), error));
    QVERIFY2(error.contains(QStringLiteral(".nfc文件只读不写")), qPrintable(error));
    // The refusal has to come before the file is created, or an empty .nfc file would be left
    // behind.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("card.nfc"))));
    QVERIFY(!image.save(dir.filePath(QStringLiteral("no/such/card.mfd")), error));
    // Only the start and the end are compared, because the path in between changes from run to
    // run.
    QVERIFY2(error.startsWith(QStringLiteral("文件夹"))
                     && error.endsWith(QStringLiteral("不存在！")),
             qPrintable(error));

    // The notes come with the image from a file too.
    QFile mini(dir.filePath(QStringLiteral("mini.bin")));
    QVERIFY(mini.open(QIODevice::WriteOnly));
    mini.write(patternBytes(320));
    mini.close();
    QStringList notes;
    QVERIFY2(CardImage::load(mini.fileName(), error, notes), qPrintable(error));
    QCOMPARE(notes, QStringList{miniNote});

    // A file that is far too long is not read whole to find that out.
    QFile big(dir.filePath(QStringLiteral("big.mfd")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Exactly 1 MiB is still within the limit, so the refusal gives the true size. One byte more,
    // appended below, goes over the limit and gets the other message, without a size.
    big.write(QByteArray(1 << 20, 'x'));
    big.close();
    QVERIFY(!CardImage::load(big.fileName(), error));
    QCOMPARE(error, sizeError.arg(1 << 20));
    QVERIFY(big.open(QIODevice::Append));
    big.write("x");
    big.close();
    QVERIFY(!CardImage::load(big.fileName(), error));
    QCOMPARE(error, QStringLiteral("文件%1过大：超过1 MiB，不是卡映像！").arg(big.fileName()));
}

void TestCardImage::saveCutShortKeepsTheFile()
{
    // The disk fills halfway through the new bytes (a file size limit stands in for it): the
    // save fails, and the file that was there is there as it was, with nothing left beside it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("card.json"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the card as it was") == 18);
    old.close();
    const QByteArray bytes = patternImage().toBytes(Format::Json);
    QVERIFY(bytes.size() > 4096);

    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 2048;
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    const bool saved = patternImage().save(path, error);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);

    QVERIFY(!saved);
    QCOMPARE(error, QStringLiteral("不能写入文件%1：文件太大！").arg(path));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the card as it was"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"card.json"});
}

void TestCardImage::systemReasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("disk full") << ENOSPC << "磁盘空间不足";
    QTest::newRow("quota used up") << EDQUOT << "超出磁盘配额";
    QTest::newRow("read-only file system") << EROFS << "文件系统为只读";
    QTest::newRow("access denied") << EACCES << "没有权限";
    QTest::newRow("not permitted") << EPERM << "没有权限";
    QTest::newRow("no such file") << ENOENT << "文件或文件夹不存在";
    QTest::newRow("file size limit") << EFBIG << "文件太大";
    QTest::newRow("nobody reads the pipe") << EPIPE << "管道已关闭";
    // The rest in the system's words.
    QTest::newRow("input/output error") << EIO << QString::fromLocal8Bit(std::strerror(EIO));
    // No errno: the failure is Qt's own, in its words.
    QTest::newRow("no errno") << 0 << "No file name specified";
}

void TestCardImage::systemReasons()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    QFile unnamed;
    QVERIFY(!unnamed.open(QIODevice::ReadOnly));
    QCOMPARE(filecheck::failureReason(unnamed, error), reason);
}

void TestCardImage::keyFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("keys");

    const QString badLine = QStringLiteral("第%1行：密码应为12位十六进制数！");
    QTest::newRow("comments, blanks, CRLF, lower case")
            << QByteArray("# keys\r\nffffffffffff\r\n\r\n  A0A1A2A3A4A5  # a comment\n#\n")
            << "keys.txt" << QString() << QStringList{"FFFFFFFFFFFF", "A0A1A2A3A4A5"};
    QTest::newRow("CR, byte-order mark")
            << QByteArray("\xEF\xBB\xBF# keys\rFFFFFFFFFFFF\rA0A1A2A3A4A5\r") << "keys.dic"
            << QString() << QStringList{"FFFFFFFFFFFF", "A0A1A2A3A4A5"};
    QTest::newRow("each key once")
            << QByteArray("000000000000\nFFFFFFFFFFFF\n000000000000\n") << "keys" << QString()
            << QStringList{"000000000000", "FFFFFFFFFFFF"};
    QTest::newRow("empty") << QByteArray() << "keys.txt" << QString() << QStringList();
    // A line that holds no key is skipped (keyFileSkipsWhatIsNoKey); one with no key at all is
    // no key list.
    QTest::newRow("11 digits, lines counted with comments")
            << QByteArray("# one\n\nFFFFFFFFFFFF\nFFFFFFFFFFF\n") << "keys.txt" << QString()
            << QStringList{"FFFFFFFFFFFF"};
    QTest::newRow("not hex") << QByteArray("FFFFFFFFFFFG") << "keys.keys" << badLine.arg(1)
                             << QStringList();
    QTest::newRow("no key, lines counted with CR") << QByteArray("# keys\r\rFFFFFF FFFFFF\r")
                                                   << "keys.txt" << badLine.arg(3) << QStringList();

    // The binary key file of the Proxmark3 client: all keys A, then all keys B.
    const QByteArray keyBin = QByteArray::fromHex("A0A1A2A3A4A5"
                                                  "FFFFFFFFFFFF"
                                                  "B0B1B2B3B4B5"
                                                  "FFFFFFFFFFFF");
    QTest::newRow("binary key file") << keyBin << "card-key.bin" << QString()
                                     << QStringList{"A0A1A2A3A4A5", "FFFFFFFFFFFF", "B0B1B2B3B4B5"};
    QTest::newRow("binary key file, any name")
            << keyBin << "card.keys" << QString()
            << QStringList{"A0A1A2A3A4A5", "FFFFFFFFFFFF", "B0B1B2B3B4B5"};
    QTest::newRow("binary, no whole key")
            << keyBin.left(23) << "card-key.bin"
            << QStringLiteral("文件有23字节，不是密码文件：二进制密码文件每个密码6字节，卡映像为320"
                              "、1024、2048或4096字节！")
            << QStringList();
    QTest::newRow("keys in text named .bin") << QByteArray("A0A1A2A3A4A5\n") << "keys.bin"
                                             << QString() << QStringList{"A0A1A2A3A4A5"};
    // 42 bytes, seven keys' worth: still the three lines they are.
    QTest::newRow("keys in text named .bin, six bytes a key long")
            << QByteArray("A0A1A2A3A4A5\r\nB0B1B2B3B4B5\r\nFFFFFFFFFFFF\r\n") << "keys.bin"
            << QString() << QStringList{"A0A1A2A3A4A5", "B0B1B2B3B4B5", "FFFFFFFFFFFF"};

    // A card image: the keys of its trailers, the zeros of an unknown key left out.
    QByteArray card = QByteArray(1024, '\0');
    for (int sector = 0; sector < 16; ++sector)
        card.replace(sector * 64 + 48, 16, QByteArray::fromHex("FFFFFFFFFFFFFF078069FFFFFFFFFFFF"));
    card.replace(48, 16, QByteArray::fromHex("A0A1A2A3A4A5787788C1B0B1B2B3B4B5"));
    card.replace(2 * 64 + 48, 6, QByteArray(6, '\0'));
    QTest::newRow("binary card image")
            << card << "dump.mfd" << QString()
            << QStringList{"A0A1A2A3A4A5", "B0B1B2B3B4B5", "FFFFFFFFFFFF"};
    // Every sector of a 4K card: its keys are keys all the same.
    QByteArray fourK = card + QByteArray(3072, '\0');
    fourK.replace(4096 - 16, 6, QByteArray::fromHex("C0C1C2C3C4C5"));
    QTest::newRow("4K card image")
            << fourK << "dump.bin" << QString()
            << QStringList{"A0A1A2A3A4A5", "B0B1B2B3B4B5", "FFFFFFFFFFFF", "C0C1C2C3C4C5"};
    QTest::newRow(".mct card image")
            << patternText([](QList<QByteArray> &lines) {
                   lines[4].replace(0, 12, QByteArray(12, '-'));
                   for (int sector = 1; sector < 16; ++sector)
                       lines[sector * 5 + 4] = "FFFFFFFFFFFFFF078069FFFFFFFFFFFF";
               })
            << "dump.txt" << QString()
            << QStringList{QString::fromLatin1(hexOf(patternBlock(3)).right(12)), "FFFFFFFFFFFF"};
    const QByteArray early = pm3Json().left(300);
    QTest::newRow("broken .json card image")
            << early << "dump.json"
            << QStringLiteral("第%1行：JSON格式错误，字符串没有结束！").arg(early.count('\n') + 1)
            << QStringList();
}

void TestCardImage::keyFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(QStringList, keys);

    QString message;
    const auto read = keyfile::read(bytes, name, message);
    QCOMPARE(message, error);
    // An empty list counts as a successful read, so the test asks whether there is a list at all
    // and not whether it holds keys.
    QCOMPARE(read.has_value(), error.isEmpty());
    if (read)
        QCOMPARE(keysHex(*read), keys);
}

void TestCardImage::keyFileSkipsWhatIsNoKey_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("warnings");

    const QString skipped = QStringLiteral("第%1行不是12位十六进制数的密码，已跳过");
    // As dictionaries the other tools share have them: a word, a key too short, two keys on
    // one line, a key with a prefix.
    QTest::newRow("odd lines among keys")
            << QByteArray("FFFFFFFFFFFF\nkeys of the hotel\r\nA0A1A2A3A4A\n"
                          "# fine\nB0B1B2B3B4B5 D3F7D3F7D3F7\n0xA0A1A2A3A4A5\nD3F7D3F7D3F7\r")
            << QStringList{"FFFFFFFFFFFF", "D3F7D3F7D3F7"}
            << QStringList{skipped.arg(2), skipped.arg(3), skipped.arg(5), skipped.arg(6)};
    QByteArray many = "FFFFFFFFFFFF\n";
    for (int line = 2; line <= 13; ++line)
        many += "not a key\n";
    QStringList first;
    for (int line = 2; line <= 11; ++line)
        first.append(skipped.arg(line));
    QTest::newRow("more than ten named")
            << many << QStringList{"FFFFFFFFFFFF"}
            << first + QStringList{QStringLiteral("另有2行不是密码，已跳过")};
}

void TestCardImage::keyFileSkipsWhatIsNoKey()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, warnings);

    QString error;
    const auto read = keyfile::readContents(bytes, QStringLiteral("keys.dic"), error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(keysHex(read->keys), keys);
    QCOMPARE(read->warnings, warnings);

    // In pieces of any size, a line end or the byte-order mark cut in two, it reads the same.
    const QByteArray text = "\xEF\xBB\xBF" + bytes;
    for (const int size : {1, 2, 3, 7}) {
        cardfile::KeyStream stream(cardfile::KeyStream::Form::Text);
        for (qsizetype at = 0; at < text.size(); at += size)
            stream.feed(std::string_view(text.constData() + at,
                                         std::size_t(std::min<qsizetype>(size, text.size() - at))));
        const cardfile::KeysResult pieces = stream.finish();
        const cardfile::KeysResult whole = cardfile::parseKeyText(
                std::string_view(text.constData(), std::size_t(text.size())));
        QVERIFY(pieces.keys && whole.keys);
        QCOMPARE(*pieces.keys, *whole.keys);
        QCOMPARE(pieces.skippedLines, whole.skippedLines);
        QCOMPARE(pieces.skippedCount, whole.skippedCount);
    }
}

void TestCardImage::keyFileSaysWhoseKeys()
{
    // A binary key file with as many keys as the card has: sector n's key A is the n-th, its
    // key B the (16 + n)-th.
    QByteArray bin;
    for (const char type : {'A', 'B'}) {
        for (int sector = 0; sector < 16; ++sector)
            bin += QByteArray::fromHex(QByteArray(type == 'A' ? "A0" : "B0")
                                       + QByteArray::number(sector, 16).rightJustified(10, '0'));
    }
    QString error;
    auto read = keyfile::readContents(bin, QStringLiteral("card-key.bin"), error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->keys.size(), 32);
    for (int sector = 0; sector < 16; ++sector) {
        QCOMPARE(read->bySector[sector].keyA, std::optional<Key>(read->keys.at(sector)));
        QCOMPARE(read->bySector[sector].keyB, std::optional<Key>(read->keys.at(16 + sector)));
    }
    // A dictionary of another length says nothing of sectors.
    read = keyfile::readContents(bin.left(31 * 6), QStringLiteral("dict.bin"), error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->bySector, KeyMemory::CardKeys{});
    // A card image gives the keys its trailers know.
    CardImage image = patternImage();
    image.setKey(3, KeyType::B, std::nullopt);
    read = keyfile::readContents(image.toText(), QStringLiteral("card.mct"), error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->bySector[3].keyA, image.key(3, KeyType::A));
    QCOMPARE(read->bySector[3].keyB, std::nullopt);
    QCOMPARE(read->bySector[4].keyB, image.key(4, KeyType::B));
}

void TestCardImage::keyFilesWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KeyMemory::CardKeys keys{};
    const Key one{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const Key two{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    for (int sector = 0; sector < 16; ++sector)
        keys[sector].keyA = one;
    keys[2].keyB = two;
    // Binary: every key A, then every key B, an unknown one as zeros.
    const QString bin = dir.filePath(QStringLiteral("card-key.bin"));
    QCOMPARE(keyfile::save(bin, keys), std::nullopt);
    QFile file(bin);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 192);
    QCOMPARE(bytes.left(96), QByteArray::fromHex("A0A1A2A3A4A5").repeated(16));
    QCOMPARE(bytes.mid(96, 12), QByteArray(6, '\0') + QByteArray(6, '\0'));
    QCOMPARE(bytes.mid(108, 6), QByteArray::fromHex("112233445566"));
    QString error;
    auto read = keyfile::loadContents(bin, error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->bySector[2].keyB, std::optional<Key>(two));
    // Text: each key once, one a line, read back as the same keys.
    const QString text = dir.filePath(QStringLiteral("card.keys"));
    QCOMPARE(keyfile::save(text, keys), std::nullopt);
    QFile written(text);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("A0A1A2A3A4A5\n112233445566\n"));
    // A folder that is not there is said before anything is written.
    const std::optional<QString> problem = keyfile::save(dir.filePath(QStringLiteral("no/k.bin")),
                                                         keys);
    QVERIFY(problem && problem->contains(QStringLiteral("不存在")));
}

void TestCardImage::millionKeysInPieces()
{
    // A dictionary of a million keys, 13 MB of text, each line ended as one of the systems
    // ends it, and a line that is no key every thousand: read a piece at a time, each key
    // once and in its place, the odd lines named.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("million.dic")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QRandomGenerator random(29);
    QList<quint64> expected;
    expected.reserve(1000000);
    QByteArray chunk;
    const char *const ends[] = {"\n", "\r\n", "\r"};
    int line = 0;
    QList<int> odd;
    for (int i = 0; i < 1000000; ++i) {
        const quint64 key = random.generate64() & 0xFFFFFFFFFFFFull;
        expected.append(key);
        chunk += QByteArray::number(key, 16).rightJustified(12, '0') + ends[i % 3];
        ++line;
        if (i % 1000 == 999) {
            chunk += "-- next thousand --\n";
            odd.append(++line);
        }
        if (chunk.size() > (1 << 16)) {
            QCOMPARE(file.write(chunk), chunk.size());
            chunk.clear();
        }
    }
    QCOMPARE(file.write(chunk), chunk.size());
    file.close();
    QVERIFY(file.size() > 13000000);

    QString error;
    const auto read = keyfile::loadContents(file.fileName(), error);
    QVERIFY2(read, qPrintable(error));
    QSet<quint64> seen;
    QList<quint64> once;
    for (const quint64 key : std::as_const(expected)) {
        if (!seen.contains(key)) {
            seen.insert(key);
            once.append(key);
        }
    }
    QCOMPARE(read->keys.size(), once.size());
    for (qsizetype i = 0; i < read->keys.size(); ++i) {
        quint64 bits = 0;
        for (const quint8 byte : read->keys.at(i))
            bits = bits << 8 | byte;
        if (bits != once.at(i))
            QFAIL(qPrintable(QStringLiteral("key %1 out of place").arg(i)));
    }
    QCOMPARE(read->warnings.size(), 11);
    QCOMPARE(read->warnings.first(),
             QStringLiteral("第%1行不是12位十六进制数的密码，已跳过").arg(odd.first()));
    QCOMPARE(read->warnings.last(), QStringLiteral("另有990行不是密码，已跳过"));
}

void TestCardImage::largeKeyFileLoadsQuickly()
{
    // 4 MiB of keys, one in four a repeat of an earlier one: a search of the keys so far for
    // each takes minutes.
    QByteArray text;
    QList<quint64> expected;
    QSet<quint64> seen;
    // The fixed seed gives the same keys in each run, so a failure can be repeated.
    QRandomGenerator random(7);
    // A line is 13 bytes, 12 digits and a newline. Stopping 13 bytes short keeps the file below 4
    // MiB, with roughly 322,000 lines.
    while (text.size() < (4 << 20) - 13) {
        // Repeats are drawn from the keys listed so far, and only once there are more than four.
        // The others are random numbers cut to 48 bits, the six bytes of a key.
        const quint64 key = expected.size() > 4 && random.bounded(4) == 0
                                    ? expected.at(random.bounded(qsizetype(expected.size())))
                                    : random.generate64() & 0xFFFFFFFFFFFFull;
        // A number with leading zeros prints short, so it is filled up to 12 digits. Without that,
        // a small key would be a malformed line.
        text += QByteArray::number(key, 16).rightJustified(12, '0') + '\n';
        // The set makes the expected list quick to build, and it also catches a random key that
        // happens to equal an earlier one.
        if (!seen.contains(key)) {
            seen.insert(key);
            expected.append(key);
        }
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("big.dic")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    QElapsedTimer timer;
    // Only the load is timed. Building the text and writing the file come before, and the
    // comparison of the keys comes after.
    timer.start();
    QString error;
    const auto keys = keyfile::load(file.fileName(), error);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(keys, qPrintable(error));
    qInfo("%lld keys, %lld of them once, loaded in %lld ms",
          qlonglong(text.count('\n')),
          qlonglong(keys->size()),
          elapsed);
    // The bound is far below the minutes a repeated search would take, so it catches a change in
    // how the time grows with the number of keys rather than small differences between machines.
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    QCOMPARE(keys->size(), expected.size());
    for (qsizetype i = 0; i < keys->size(); ++i) {
        // The first byte of a key is its highest, as in the hex text, so the bytes are shifted in
        // from the left end. The comparison goes by position, which checks that the first
        // occurrences kept their order.
        quint64 bits = 0;
        for (const quint8 byte : keys->at(i))
            bits = bits << 8 | byte;
        if (bits != expected.at(i))
            QFAIL(qPrintable(QStringLiteral("key %1 out of place").arg(i)));
    }
}

void TestCardImage::pathsLookedAtFirst_data()
{
    QTest::addColumn<QString>("name");   // in a fresh folder that holds what the setup made
    QTest::addColumn<QString>("input");  // the problem as input, empty: none
    QTest::addColumn<QString>("output"); // the problem as output, empty: none

    QTest::newRow("regular file") << "file.mfd"
                                  << ""
                                  << "";
    // A missing file is a fault only for reading. For writing it is the normal case of a new file,
    // so the output column is empty.
    QTest::newRow("absent") << "new.mfd"
                            << "不存在！"
                            << "";
    // Here both columns report something missing, since a file cannot be created in a folder that
    // is not there.
    QTest::newRow("missing folder") << "no/such/x.mfd"
                                    << "不存在！"
                                    << "不存在！";
    QTest::newRow("folder") << "folder"
                            << "不是普通文件！"
                            << "不是普通文件！";
    QTest::newRow("FIFO") << "fifo"
                          << "不是普通文件！"
                          << "不是普通文件！";
    QTest::newRow("link to a file") << "link.mfd"
                                    << ""
                                    << "";
    // A link to nothing is refused for output too, though a write through it could have created
    // the file it names.
    QTest::newRow("dangling link") << "dangling.mfd"
                                   << "无法解析的符号链接！"
                                   << "无法解析的符号链接！";
    QTest::newRow("link loop") << "loop.mfd"
                               << "无法解析的符号链接！"
                               << "无法解析的符号链接！";
    // The file is absent, so reading fails for that reason whoever runs the test. Root may write
    // in spite of the permission bits, so the output problem is expected only for other users.
    QTest::newRow("read-only folder") << "readonly/x.mfd"
                                      << "不存在！" << (::geteuid() == 0 ? "" : "不可写！");
}

void TestCardImage::pathsLookedAtFirst()
{
    QFETCH(QString, name);
    QFETCH(QString, input);
    QFETCH(QString, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto at = [&](const char *path) {
        return dir.filePath(QLatin1String(path));
    };
    QFile file(at("file.mfd"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The written length is checked, because the rows with a good input later load this file and
    // need a whole card image.
    QVERIFY(file.write(patternImage().toBinary()) == CardImage::BinarySize);
    file.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // check the kind of file first would hang here.
    QVERIFY(::mkfifo(at("fifo").toLocal8Bit().constData(), 0600) == 0);
    QVERIFY(QFile::link(at("file.mfd"), at("link.mfd")));
    // The target is never created, which leaves the link dangling. The next link names itself and
    // can never be resolved.
    QVERIFY(QFile::link(at("gone.mfd"), at("dangling.mfd")));
    QVERIFY(QFile::link(at("loop.mfd"), at("loop.mfd")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("readonly")));
    // The owner may list and enter the folder but not create anything in it.
    QVERIFY(QFile::setPermissions(at("readonly"), QFile::ReadOwner | QFile::ExeOwner));

    const QString path = dir.filePath(name);
    // Both checks run on the same path in each row, since a path can be good for one use and not
    // for the other.
    const std::optional<QString> in = filecheck::inputProblem(path);
    const std::optional<QString> out = filecheck::outputProblem(path);
    QCOMPARE(in.has_value(), !input.isEmpty());
    QCOMPARE(out.has_value(), !output.isEmpty());
    // Only the end of the message is compared. What comes before it is left open, as the temporary
    // path differs in each run.
    if (in)
        QVERIFY2(in->endsWith(input), qPrintable(*in));
    if (out)
        QVERIFY2(out->endsWith(output), qPrintable(*out));

    // Loading goes through the same check, so a FIFO is refused rather than waited on.
    QString error;
    // The rows without an input problem both lead to the card image written above, so the load has
    // to succeed for exactly those.
    QCOMPARE(CardImage::load(path, error).has_value(), input.isEmpty());
    if (!input.isEmpty()) {
        // The key file reader must refuse the same paths with the same ending, so the check cannot
        // be dropped from one of the two loaders unnoticed.
        QVERIFY(!keyfile::load(path, error));
        QVERIFY2(error.endsWith(input), qPrintable(error));
    }

    // A link is written through: it stays a link to the file it named.
    if (name == QLatin1String("link.mfd")) {
        // A save that simply put a new file in place of the path would turn the link into a plain
        // file and leave the file it pointed to unchanged.
        QVERIFY2(patternImage().save(path, error), qPrintable(error));
        QVERIFY(QFileInfo(path).isSymLink());
        // The expected path is made canonical as well, because the temporary folder may itself be
        // reached through a link.
        QCOMPARE(filecheck::outputTarget(path), QFileInfo(at("file.mfd")).canonicalFilePath());
    }
    // The write permission is given back before the temporary folder is removed at the end of the
    // test.
    QFile::setPermissions(at("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestCardImage::twoImagesCompared()
{
    CardImage left;
    CardImage right;
    for (int block = 0; block < 8; ++block) {
        Block data{};
        data.fill(quint8(block));
        left.setBlock(block, data);
        right.setBlock(block, data);
    }
    // Block 5 differs in its last byte; block 6 differs only where the right side does not
    // know the bytes; sector 2 is known to the left side alone.
    Block five = right.block(5);
    five[15] = 0xEE;
    right.setBlock(5, five);
    Block six = right.block(6);
    six[0] = 0x66;
    right.setBlock(6, six, 0xFFFE);
    left.setBlock(9, Block{9});

    const QList<WholeCard::Difference> differences = imagediff::of(left, right);
    QCOMPARE(differences.size(), 1);
    QCOMPARE(differences.constFirst().block, 5);
    QCOMPARE(differences.constFirst().card, left.block(5));
    QCOMPARE(differences.constFirst().file, five);
    QCOMPARE(imagediff::sectorsKnownToOneSide(left, right), QList<int>{2});
    QVERIFY(imagediff::of(left, left).isEmpty());
}

void TestCardImage::sectorMissingABlockOrTrailerByteIsNeverZeros_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<quint16>("known"); // the bytes of it the image knows

    for (const int block : {0, 20, 21, 22, 62})
        QTest::addRow("block %d unknown", block) << block << quint16(0);
    for (int byte = cardlayout::AccessOffset; byte < cardlayout::KeyBOffset; ++byte)
        QTest::addRow("byte %d of trailer 23 unknown", byte) << 23 << quint16(~(1u << byte));
}

void TestCardImage::sectorMissingABlockOrTrailerByteIsNeverZeros()
{
    // A sector the image does not know whole: .mct says which bytes are unknown; the binary
    // forms cannot, and write the whole sector as zeros, which reads back as a sector nobody
    // read. Zeros in the missing block's place would read back as the block, and a restore
    // would write them onto a card.
    QFETCH(int, block);
    QFETCH(quint16, known);
    const int sector = cardlayout::sectorOf(block);
    CardImage image = patternImage();
    image.setBlock(block, image.block(block), known);
    const quint16 keys = trailer::keyMask(KeyType::A) | trailer::keyMask(KeyType::B);

    const struct
    {
        Format format;
        const char *name;
    } forms[] = {{Format::Mct, ".mct"},
                 {Format::Binary, "binary"},
                 {Format::Eml, ".eml"},
                 {Format::Json, ".json"}};
    for (const auto &[format, name] : forms) {
        const QByteArray bytes = image.toBytes(format);
        QString error;
        const std::optional<CardImage> read = CardImage::parse(bytes, QString(), error);
        QVERIFY2(read, qPrintable(error));
        for (int index = 0; index < cardlayout::BlockCount; ++index) {
            const QString where = QStringLiteral("%1, block %2").arg(QLatin1String(name)).arg(index);
            if (cardlayout::sectorOf(index) != sector || format == Format::Mct) {
                QVERIFY2(read->knownMask(index) == image.knownMask(index), qPrintable(where));
                QVERIFY2(read->block(index) == image.block(index), qPrintable(where));
                continue;
            }
            // The JSON's SectorKeys still carry the trailer's keys; nothing else is known.
            const quint16 left = cardlayout::isTrailer(index) && format == Format::Json
                                         ? quint16(read->knownMask(index) & ~keys)
                                         : read->knownMask(index);
            QVERIFY2(left == 0, qPrintable(where));
        }
        if (format == Format::Binary) {
            QCOMPARE(bytes.mid(sector * 4 * cardlayout::BlockSize, 4 * cardlayout::BlockSize),
                     QByteArray(4 * cardlayout::BlockSize, '\0'));
        }
        RestoreOptions options;
        options.trailers = true;
        options.block0 = true;
        const RestorePlan plan = RestorePlan::make(*read, options);
        QVERIFY2(!plan.blocks[sector].contains(block), name);
    }
}

// The guiless main creates a core application, so the tests run without a display. The moc output
// is included below because a class with Q_OBJECT that is declared in a .cpp file needs it in the
// same file.
QTEST_GUILESS_MAIN(TestCardImage)
#include "tst_cardimage.moc"
