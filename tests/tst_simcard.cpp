#include "frames.h"
#include "pseudoterminal.h"
#include "simprocess.h"

#include "protocol/frame.h"
#include "sim/card.h"
#include "sim/line.h"
#include "sim/reader.h"
#include "sim/status.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <set>

using namespace mifare;

using namespace sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The key that untouched sectors accept and that a fresh Reader holds in its key store, so most
// tests can authenticate without any setup.
const Key DefaultKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// KeyA1 and KeyB1 differ from each other and from DefaultKey, so an authentication that used the
// wrong one of the three would fail instead of passing by chance.
const Key KeyA1{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
const Key KeyB1{0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};

// Works for Bytes, Block and Key alike, since it needs just data() and size() over contiguous
// bytes. Comparing text rather than containers makes a failed QCOMPARE print both byte strings in
// readable form.
template<typename Container>
QByteArray hex(const Container &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))
            .toHex(' ')
            .toUpper();
}

// The conversion to unsigned matters where char is signed: a char of -1 becomes 0xFF.
Bytes bytesOf(const QByteArray &array)
{
    return Bytes(array.begin(), array.end());
}

using testframes::frameOf;

// As a reply is written down below: upper-case hex with blanks.
QByteArray refusal(Status status)
{
    return testframes::refusal(static_cast<quint8>(status)).toHex(' ').toUpper();
}

// Sends the bytes exactly as given, length byte and checksum included, so this overload is the one
// that can deliver a damaged frame.
Bytes send(Reader &reader, const QByteArray &frame)
{
    const Bytes bytes = bytesOf(frame);
    return reader.handle(bytes.data(), bytes.size());
}

// Takes just command and data; Reader::makeFrame supplies the framing. For CmdReadBlock with {4}
// the reader gets 03 06 04 0D: three bytes follow the length, and the last is the sum of those
// before it.
Bytes send(Reader &reader, std::uint8_t command, const Bytes &data = {})
{
    const Bytes frame = Reader::makeFrame(command, data);
    return reader.handle(frame.data(), frame.size());
}

// Appends the six key bytes to a two-byte head. The head differs by command: CmdAuthenticate wants
// sector then mode, CmdDownloadKey wants key type then sector, so {0, 3} and {3, 0} are easily
// confused.
Bytes withKey(Bytes data, const Key &key)
{
    data.insert(data.end(), key.begin(), key.end());
    return data;
}

// Brings the card to the active state in one command. Mode 1 also finds a halted card, so this
// works from whatever state a test left behind. A QCOMPARE that fails in a helper leaves just the
// helper; the calling test runs on.
void activate(Reader &reader)
{
    // Byte 1 of a successful reply repeats the command. Looking at it alone is enough because no
    // status code equals a command code, which statusCodesStayClearOfCommands checks.
    QCOMPARE(send(reader, frame::CmdRequestWithSerial, {1}).at(1), frame::CmdRequestWithSerial);
}

// An active card with sector `sector` authenticated by key A from the reader's store.
void authenticate(Reader &reader, int sector)
{
    activate(reader);
    // Mode 0 takes key A from the reader's key store, so this succeeds only while the store and
    // the sector's trailer agree on key A.
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {std::uint8_t(sector), 0})),
             QByteArray("02 05 07"));
}

// Builds a card without a Reader, for tests of the access rules alone. Just the given sector gets
// KeyA1, KeyB1 and the conditions; the others stay as the Card constructor made them. The result
// is active but not yet authenticated.
Card activeCard(const AccessConditions &conditions, int sector)
{
    Card card;
    card.setBlock(cardlayout::trailerOf(sector), Card::makeTrailer(KeyA1, conditions, KeyB1));
    // The order counts: select needs the card that request has made ready. The anticollision step
    // can be left out here.
    card.request(false);
    card.select();
    return card;
}

// Builds the data part of a CmdValue frame: direction, source block, destination block, then the
// operand with its most significant byte first. That is the reverse of the byte order in a stored
// value block.
Bytes valueFrame(bool increment, int block, int destination, std::uint32_t operand)
{
    return {std::uint8_t(increment),
            std::uint8_t(block),
            std::uint8_t(destination),
            std::uint8_t(operand >> 24),
            std::uint8_t(operand >> 16),
            std::uint8_t(operand >> 8),
            std::uint8_t(operand)};
}

} // namespace

class TestSimCard : public QObject
{
    Q_OBJECT

private slots:
    void dataBlockAccess_data();
    void dataBlockAccess();
    void trailerAccess_data();
    void trailerAccess();
    void inconsistentAccessBitsBlockSector();
    void manufacturerBlockAndDefaultTrailer();
    void uidWritableCard_data();
    void uidWritableCard();

    void valueArithmetic_data();
    void valueArithmetic();
    void valueFrameExamples();
    void malformedValueBlockRefused_data();
    void malformedValueBlockRefused();
    void valueTransferWithinSector();

    void stateSequence();
    void requestModes_data();
    void requestModes();
    void authenticationDropped_data();
    void authenticationDropped();
    void authenticationSectorScope();
    void noCard();

    void keyStoreAndDownload();
    void downloadRefusedSector();
    void linkTestAndBeep();
    void badFrames_data();
    void badFrames();
    void statusCodesStayClearOfCommands();
    void feedSplitsAndJoinsFrames();
    void dump();

    void lineTakesItsTime();
    void faultSpoilsReplies_data();
    void faultSpoilsReplies();
    void faultOnceOrAlways();
    void faultNames_data();
    void faultNames();
    void linePartialFrameDropped();

    void toolAnswersOnPty();
    void toolPacesAndSpoils();
    void toolSilent();
    void toolRefusesToReplaceFile();
    void toolBadOptions_data();
    void toolBadOptions();
};

// One row for each pairing of the eight access conditions with the two keys, sixteen in all, so no
// combination goes untested.
void TestSimCard::dataBlockAccess_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<KeyType>("key");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("increment");
    QTest::addColumn<bool>("decrement");

    // The data sheet's table for data blocks, typed in row by row.
    const KeyType A = KeyType::A;
    const KeyType B = KeyType::B;
    // The condition number is the three access bits read as a binary number, so 110 is 6. That row
    // shows why increment and decrement need separate columns: key A may decrement but not
    // increment.
    QTest::newRow("000 key A") << 0 << A << true << true << true << true;
    QTest::newRow("000 key B") << 0 << B << true << true << true << true;
    QTest::newRow("010 key A") << 2 << A << true << false << false << false;
    QTest::newRow("010 key B") << 2 << B << true << false << false << false;
    QTest::newRow("100 key A") << 4 << A << true << false << false << false;
    QTest::newRow("100 key B") << 4 << B << true << true << false << false;
    QTest::newRow("110 key A") << 6 << A << true << false << false << true;
    QTest::newRow("110 key B") << 6 << B << true << true << true << true;
    QTest::newRow("001 key A") << 1 << A << true << false << false << true;
    QTest::newRow("001 key B") << 1 << B << true << false << false << true;
    QTest::newRow("011 key A") << 3 << A << false << false << false << false;
    QTest::newRow("011 key B") << 3 << B << true << true << false << false;
    QTest::newRow("101 key A") << 5 << A << false << false << false << false;
    QTest::newRow("101 key B") << 5 << B << true << false << false << false;
    QTest::newRow("111 key A") << 7 << A << false << false << false << false;
    QTest::newRow("111 key B") << 7 << B << false << false << false << false;
}

// Tries read, write, increment and decrement on one data block and checks both the status and the
// memory after each, so a call that reports a refusal yet changes the block still fails.
void TestSimCard::dataBlockAccess()
{
    QFETCH(int, condition);
    QFETCH(KeyType, key);
    QFETCH(bool, read);
    QFETCH(bool, write);
    QFETCH(bool, increment);
    QFETCH(bool, decrement);

    // Trailer condition 011 keeps key B unreadable, so both keys can authenticate.
    const auto c = std::uint8_t(condition);
    // The list holds one condition per block of the sector, the trailer last. All three data
    // blocks get the condition under test, so the choice of block does not matter.
    Card card = activeCard(AccessConditions({c, c, c, 3}), 1);
    QCOMPARE(card.authenticate(1, key, key == KeyType::A ? KeyA1 : KeyB1), Status::Ok);

    const int block = 5;
    // A valid value block is needed even for the read and write checks, because increment and
    // decrement would otherwise be refused for the format and not for the access condition. Block
    // 5 lies in sector 1, which covers blocks 4 to 7.
    const Block original = Card::makeValueBlock(1000, block);
    const auto expect = [](bool allowed) {
        return allowed ? Status::Ok : Status::AccessDenied;
    };

    // setBlock and block ignore the access conditions, which lets the test prepare and inspect
    // memory under a condition such as 111 that forbids everything.
    card.setBlock(block, original);
    Block data{};
    QCOMPARE(card.read(block, data), expect(read));
    // A refused read must leave the caller's buffer as it was, here all zeros.
    QCOMPARE(hex(data), read ? hex(original) : hex(Block{}));

    const Block written = Card::makeValueBlock(77, block);
    QCOMPARE(card.write(block, written), expect(write));
    QCOMPARE(hex(card.block(block)), hex(write ? written : original));

    // Restored before each value operation, since the write or increment before it may have
    // succeeded. From 1000 the two operations can then give only 1001, 999 or an unchanged 1000.
    card.setBlock(block, original);
    QCOMPARE(card.value(true, block, block, 1), expect(increment));
    QCOMPARE(Card::valueOf(card.block(block)), increment ? 1001u : 1000u);

    card.setBlock(block, original);
    QCOMPARE(card.value(false, block, block, 1), expect(decrement));
    QCOMPARE(Card::valueOf(card.block(block)), decrement ? 999u : 1000u);
}

// For each condition and key the row says whether authentication succeeds and then which parts of
// the trailer may be read or written. The parts are key A, the access bytes and key B, each with
// its own rule.
void TestSimCard::trailerAccess_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<KeyType>("key");
    QTest::addColumn<bool>("authenticates");
    QTest::addColumn<bool>("keyAWrite");
    QTest::addColumn<bool>("accessRead");
    QTest::addColumn<bool>("accessWrite");
    QTest::addColumn<bool>("keyBRead");
    QTest::addColumn<bool>("keyBWrite");

    // The data sheet's sector trailer table. Where key B is readable it cannot authenticate.
    const KeyType A = KeyType::A;
    const KeyType B = KeyType::B;
    // Conditions 000, 010 and 001 let key A read key B. In their key B rows the remaining columns
    // are false and unused, because the test returns after the refused authentication.
    QTest::newRow("000 key A") << 0 << A << true << true << true << false << true << true;
    QTest::newRow("000 key B") << 0 << B << false << false << false << false << false << false;
    QTest::newRow("010 key A") << 2 << A << true << false << true << false << true << false;
    QTest::newRow("010 key B") << 2 << B << false << false << false << false << false << false;
    QTest::newRow("100 key A") << 4 << A << true << false << true << false << false << false;
    QTest::newRow("100 key B") << 4 << B << true << true << true << false << false << true;
    QTest::newRow("110 key A") << 6 << A << true << false << true << false << false << false;
    QTest::newRow("110 key B") << 6 << B << true << false << true << false << false << false;
    QTest::newRow("001 key A") << 1 << A << true << true << true << true << true << true;
    QTest::newRow("001 key B") << 1 << B << false << false << false << false << false << false;
    QTest::newRow("011 key A") << 3 << A << true << false << true << false << false << false;
    QTest::newRow("011 key B") << 3 << B << true << true << true << true << false << true;
    QTest::newRow("101 key A") << 5 << A << true << false << true << false << false << false;
    QTest::newRow("101 key B") << 5 << B << true << false << true << true << false << false;
    QTest::newRow("111 key A") << 7 << A << true << false << true << false << false << false;
    QTest::newRow("111 key B") << 7 << B << true << false << true << false << false << false;
}

// Authenticates, reads the trailer and overwrites it, then compares the three parts separately.
// Bytes 0 to 5 are key A, 6 to 9 the access bytes with the user byte, and 10 to 15 key B.
void TestSimCard::trailerAccess()
{
    QFETCH(int, condition);
    QFETCH(KeyType, key);
    QFETCH(bool, authenticates);
    QFETCH(bool, keyAWrite);
    QFETCH(bool, accessRead);
    QFETCH(bool, accessWrite);
    QFETCH(bool, keyBRead);
    QFETCH(bool, keyBWrite);

    const int sector = 2;
    const int trailer = cardlayout::trailerOf(sector);
    const auto c = std::uint8_t(condition);
    // Data condition 000 would let either key read the data blocks, so a refused read below can
    // come only from the missing authentication.
    Card card = activeCard(AccessConditions({0, 0, 0, c}), sector);
    // Kept from before the write, as it is the reference both for what a read shows and for the
    // parts that must stay unchanged.
    const Block original = card.block(trailer);

    const Status auth = card.authenticate(sector, key, key == KeyType::A ? KeyA1 : KeyB1);
    if (!authenticates) {
        // KeyBReadable comes back even though KeyB1 is the right key: the refusal depends on the
        // access condition, not on a mismatch.
        QCOMPARE(auth, Status::KeyBReadable);
        Block data{};
        QCOMPARE(card.read(cardlayout::trailerOf(sector) - 1, data), Status::NotAuthenticated);
        return;
    }
    QCOMPARE(auth, Status::Ok);

    Block data{};
    // Reading the trailer succeeds in every row that authenticates; parts the key may not see come
    // back as zeros instead of causing a refusal.
    QCOMPARE(card.read(trailer, data), Status::Ok);
    Block expected{}; // Key A never reads back
    if (accessRead)
        std::copy_n(original.begin() + 6, 4, expected.begin() + 6);
    if (keyBRead)
        std::copy_n(original.begin() + 10, 6, expected.begin() + 10);
    QCOMPARE(hex(data), hex(expected));

    // Different data block conditions but the same trailer condition, and a new user byte.
    const Key newA{1, 2, 3, 4, 5, 6};
    const Key newB{7, 8, 9, 10, 11, 12};
    // Each part differs from the original, so a part that was wrongly written or wrongly kept
    // shows up. The trailer condition stays c.
    const Block replacement = Card::makeTrailer(newA, AccessConditions({4, 4, 4, c}), newB, 0x42);
    const bool anything = keyAWrite || accessWrite || keyBWrite;
    // One writable part is enough for Ok, and the others are skipped without an error. With 101
    // and key B the write returns Ok, yet just bytes 6 to 9 change and both keys stay.
    QCOMPARE(card.write(trailer, replacement), anything ? Status::Ok : Status::AccessDenied);

    const Block stored = card.block(trailer);
    const auto part = [](const Block &block, int offset, int size) {
        return hex(Bytes(block.begin() + offset, block.begin() + offset + size));
    };
    QCOMPARE(part(stored, 0, 6), part(keyAWrite ? replacement : original, 0, 6));
    QCOMPARE(part(stored, 6, 4), part(accessWrite ? replacement : original, 6, 4));
    QCOMPARE(part(stored, 10, 6), part(keyBWrite ? replacement : original, 10, 6));
}

// The access bits are stored twice, once inverted, and a sector whose copies disagree refuses
// everything. The test checks this on a bare card first and then through the reader.
void TestSimCard::inconsistentAccessBitsBlockSector()
{
    Card card = activeCard(AccessConditions({0, 0, 0, 3}), 4);
    Block trailer = card.block(cardlayout::trailerOf(4));
    trailer[7] ^= 0x01; // one inverted copy no longer matches
    card.setBlock(cardlayout::trailerOf(4), trailer);
    // Both keys are right, so the status shows that the access bits are looked at before the key
    // decides. Sector 5 must still open, since the damage is confined to one sector.
    QCOMPARE(card.authenticate(4, KeyType::A, KeyA1), Status::SectorBlocked);
    QCOMPARE(card.authenticate(4, KeyType::B, KeyB1), Status::SectorBlocked);
    QCOMPARE(card.authenticate(5, KeyType::A, DefaultKey), Status::Ok);

    // Over the link: the write is taken as given, and from then on the sector is gone.
    Reader reader;
    authenticate(reader, 2);
    // The default access bytes are FF 07 80; the 81 sets a bit whose inverted copy in the first
    // byte still says zero.
    const Bytes bad = bytesOf(QByteArray::fromHex("FFFFFFFFFFFF FF0781 69 FFFFFFFFFFFF"));
    // Block 11 is the trailer of sector 2, and the default trailer condition lets key A rewrite
    // it.
    Bytes write{11};
    write.insert(write.end(), bad.begin(), bad.end());
    QCOMPARE(hex(send(reader, frame::CmdWriteBlock, write)), QByteArray("02 07 09"));
    // The sector was authenticated before the write, but that no longer helps: the access bits are
    // checked again on the next read.
    QCOMPARE(hex(send(reader, frame::CmdReadBlock, {8})), refusal(Status::SectorBlocked));
    activate(reader);
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {2, 0})), refusal(Status::SectorBlocked));
    // No new activate is needed here. A blocked sector, unlike a wrong key, leaves the card
    // active.
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {3, 0})), QByteArray("02 05 07"));
}

// Reads blocks 0 and 3 of a fresh card over the link and checks that block 0 can be neither
// written nor used as a value, even with sector 0 authenticated.
void TestSimCard::manufacturerBlockAndDefaultTrailer()
{
    ReaderOptions options;
    // Each byte sets a different bit, so the check byte, the XOR of the four, is 0F and would
    // change if one of them were left out.
    options.uid = {0x01, 0x02, 0x04, 0x08};
    Reader reader(options);
    authenticate(reader, 0);

    const Bytes block0 = send(reader, frame::CmdReadBlock, {0});
    // Length byte, command and checksum surround the 16 bytes of the block, which makes 19.
    QCOMPARE(block0.size(), std::size_t(19));
    // UID, BCC, SAK, ATQA
    QCOMPARE(hex(Bytes(block0.begin() + 2, block0.begin() + 10)),
             QByteArray("01 02 04 08 0F 08 04 00"));
    // Key A reads as zeros, while key B shows its FF bytes because the default trailer condition,
    // 001, makes it readable. 12 hex is 18, the number of bytes after the length.
    QCOMPARE(hex(send(reader, frame::CmdReadBlock, {3})),
             QByteArray("12 06 00 00 00 00 00 00 FF 07 80 69 FF FF FF FF FF FF 01"));

    // A write carries the block number and then 16 data bytes. The pattern 55 differs from the
    // contents of block 0, so a write that got through would be seen.
    Bytes write(17, 0x55);
    write[0] = 0;
    QCOMPARE(hex(send(reader, frame::CmdWriteBlock, write)), refusal(Status::Block0ReadOnly));
    QCOMPARE(hex(send(reader, frame::CmdValue, valueFrame(true, 0, 0, 1))),
             refusal(Status::Block0ReadOnly));
    // Compares the reply from before the two refused commands with the memory after them, without
    // the two leading bytes and the checksum.
    QCOMPARE(hex(Bytes(block0.begin() + 2, block0.end() - 1)), hex(reader.card().block(0)));
}

void TestSimCard::uidWritableCard_data()
{
    QTest::addColumn<QByteArray>("block0"); // the 16 bytes written, in hex
    QTest::addColumn<bool>("answers");      // found again afterwards

    QTest::newRow("a right block 0") << QByteArray("0A0B0C0D0008040000000000000000AA") << true;
    QTest::newRow("check byte wrong") << QByteArray("0A0B0C0D0108040000000000000000AA") << false;
    QTest::newRow("SAK not 08") << QByteArray("0A0B0C0D0018040000000000000000AA") << false;
}

void TestSimCard::uidWritableCard()
{
    QFETCH(QByteArray, block0);
    QFETCH(bool, answers);
    ReaderOptions options;
    options.uidWritable = true;
    Reader reader(options);
    authenticate(reader, 0);
    const QByteArray bytes = QByteArray::fromHex(block0);
    // Block 0, then its bytes.
    Bytes write(std::size_t(1 + bytes.size()), 0);
    std::copy(bytes.begin(), bytes.end(), write.begin() + 1);

    // An ordinary write takes; the card answers under the UID it was given...
    QCOMPARE(hex(send(reader, frame::CmdWriteBlock, write)), QByteArray("02 07 09"));
    QCOMPARE(reader.card().bricked(), !answers);
    const Bytes found = send(reader, frame::CmdRequestWithSerial, {0});
    if (answers) {
        QCOMPARE(hex(Bytes(found.begin() + 3, found.begin() + 7)), QByteArray("0A 0B 0C 0D"));
        QCOMPARE(hex(send(reader, frame::CmdAntiCollision)).left(17),
                 QByteArray("06 03 0A 0B 0C 0D"));
        return;
    }
    // ...or, with a block 0 no reader takes, no longer: for good, across the field as well.
    QCOMPARE(hex(found), refusal(Status::NoAnswer));
    QCOMPARE(hex(send(reader, frame::CmdRequest, {0})).left(5), QByteArray("03 02"));
    QCOMPARE(hex(send(reader, frame::CmdAntiCollision)), refusal(Status::NoAnswer));
    reader.removeCard();
    reader.insertCard();
    QCOMPARE(hex(send(reader, frame::CmdRequestWithSerial, {0})), refusal(Status::NoAnswer));
}

// Values are unsigned 32-bit numbers that wrap in both directions; nothing is refused for
// overflow.
void TestSimCard::valueArithmetic_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<bool>("increment");
    QTest::addColumn<quint32>("operand");
    QTest::addColumn<quint32>("result");

    QTest::newRow("increment") << 100u << true << 5u << 105u;
    QTest::newRow("decrement") << 100u << false << 5u << 95u;
    QTest::newRow("decrement below zero") << 0u << false << 1u << 0xFFFFFFFFu;
    QTest::newRow("increment past the largest") << 0x7FFFFFFFu << true << 1u << 0x80000000u;
    QTest::newRow("increment wraps to zero") << 0xFFFFFFFFu << true << 1u << 0u;
    // Subtracting 0xFFFFFFFF is the same as adding 1 modulo 2 to the power 32, so 5 becomes 6.
    QTest::newRow("decrement by all ones") << 5u << false << 0xFFFFFFFFu << 6u;
    // The four operand bytes all differ, so a swapped byte order would give another result, such
    // as 0x04030201.
    QTest::newRow("operand most significant first") << 0u << true << 0x01020304u << 0x01020304u;
}

// Runs each row through the reader, so the operand's byte order on the wire is tested together
// with the arithmetic.
void TestSimCard::valueArithmetic()
{
    QFETCH(quint32, start);
    QFETCH(bool, increment);
    QFETCH(quint32, operand);
    QFETCH(quint32, result);

    Reader reader;
    const std::uint8_t address = 0x2A; // not the block number: the card must keep it anyway
    reader.card().setBlock(9, Card::makeValueBlock(start, address));
    authenticate(reader, 2);
    QCOMPARE(hex(send(reader, frame::CmdValue, valueFrame(increment, 9, 9, operand))),
             QByteArray("02 08 0A"));
    // Comparing the whole block covers the result, its inverted and second copies, and the address
    // bytes in one go.
    QCOMPARE(hex(reader.card().block(9)), hex(Card::makeValueBlock(result, address)));
}

// Uses frames and blocks written out byte by byte rather than built by valueFrame and
// makeValueBlock, so an error shared by helper and simulator cannot hide.
void TestSimCard::valueFrameExamples()
{
    Reader reader;
    reader.card().setBlock(9, Card::makeValueBlock(0x10, 9));
    reader.card().setBlock(62, Card::makeValueBlock(5, 62));

    authenticate(reader, 2);
    // Adds 0x100 to the 0x10 in block 9. The checksum is 09+08+01+09+09+01 = 25 hex.
    QCOMPARE(hex(send(reader, QByteArray::fromHex("09 08 01 09 09 00 00 01 00 25"))),
             QByteArray("02 08 0A"));
    // 0x110 is stored least significant byte first, as 10 01 00 00, then inverted, then plain
    // again. The last four bytes are the address 09 and its inverse F6, twice.
    QCOMPARE(hex(reader.card().block(9)),
             QByteArray("10 01 00 00 EF FE FF FF 10 01 00 00 09 F6 09 F6"));

    // Block 62 is in sector 15, outside the scope of the first authentication.
    authenticate(reader, 15);
    // Direction 0 subtracts: 5 minus 0xFFFFFFFF wraps to 6. The sum of the bytes before the
    // checksum is 0x489, of which 89 is kept.
    QCOMPARE(hex(send(reader, QByteArray::fromHex("09 08 00 3E 3E FF FF FF FF 89"))),
             QByteArray("02 08 0A"));
    QCOMPARE(hex(reader.card().block(62)),
             QByteArray("06 00 00 00 F9 FF FF FF 06 00 00 00 3E C1 3E C1"));
}

// The number is the offset of the byte to damage, or -1 for a block that is all zeros.
void TestSimCard::malformedValueBlockRefused_data()
{
    QTest::addColumn<int>("byte");

    QTest::newRow("never a value block") << -1;
    // Value copies start at offsets 0 and 8 with the inverted value at 4; the address is at 12 and
    // 14, its inverse at 13 and 15. The rows damage each kind of redundant copy once.
    QTest::newRow("inverted value wrong") << 5;
    QTest::newRow("second value copy wrong") << 10;
    QTest::newRow("address copy wrong") << 14;
    QTest::newRow("inverted address wrong") << 13;
}

// One wrong bit in a redundant copy must be enough to refuse both directions, and the refusal must
// not repair or alter the block.
void TestSimCard::malformedValueBlockRefused()
{
    QFETCH(int, byte);

    Block block = Card::makeValueBlock(500, 6);
    if (byte < 0)
        block.fill(0);
    else
        block[byte] ^= 0x10;

    Reader reader;
    reader.card().setBlock(6, block);
    authenticate(reader, 1);
    for (const bool increment : {true, false}) {
        QCOMPARE(hex(send(reader, frame::CmdValue, valueFrame(increment, 6, 6, 1))),
                 refusal(Status::NotValueBlock));
    }
    QCOMPARE(hex(reader.card().block(6)), hex(block));
}

// A value command can read from one block and store the result in another. Both must lie in the
// authenticated sector, and neither may be its trailer.
void TestSimCard::valueTransferWithinSector()
{
    Reader reader;
    reader.card().setBlock(8, Card::makeValueBlock(40, 8));
    authenticate(reader, 2);

    // 40 minus 15 is 25. Block 10 receives it with address byte 8, copied from the source rather
    // than set to the new block number, and the source itself keeps its 40.
    QCOMPARE(hex(send(reader, frame::CmdValue, valueFrame(false, 8, 10, 15))),
             QByteArray("02 08 0A"));
    QCOMPARE(hex(reader.card().block(10)), hex(Card::makeValueBlock(25, 8)));
    QCOMPARE(hex(reader.card().block(8)), hex(Card::makeValueBlock(40, 8)));

    // Block 12 is the first of sector 3, so the destination is checked against the authenticated
    // sector and not the source alone.
    QCOMPARE(hex(send(reader, frame::CmdValue, valueFrame(false, 8, 12, 1))),
             refusal(Status::NotAuthenticated));
    // Block 11 is in the right sector but is its trailer. It is refused as a destination here and
    // as a source in the next check.
    QCOMPARE(hex(send(reader, frame::CmdValue, valueFrame(false, 8, 11, 1))),
             refusal(Status::AccessDenied));
    QCOMPARE(hex(send(reader, frame::CmdValue, valueFrame(false, 11, 11, 1))),
             refusal(Status::AccessDenied));
}

// Walks a single card through idle, ready, active and halted, with commands that fit the current
// state and ones that do not. The steps share one reader, so each depends on those before it and
// they cannot be reordered.
void TestSimCard::stateSequence()
{
    const QByteArray uidReply = frameOf("03 D2 3A 4B 5C").toHex(' ').toUpper();
    // A refused step in this table leaves the state alone: after the authentication and halt
    // refused while ready, select still works. Once halted, the card stays silent for request mode
    // 0 and answers mode 1.
    const struct
    {
        const char *request;
        QByteArray reply;
    } steps[] = {
            {"09", refusal(Status::NotSelected)}, // idle: halt needs an active card
            {"03", refusal(Status::NoAnswer)},
            {"04", refusal(Status::NoAnswer)},
            {"05 01 00", refusal(Status::NotSelected)},
            {"02 00", "03 02 01 06"}, // ready
            {"03", uidReply},
            {"05 01 00", refusal(Status::NotSelected)},
            {"09", refusal(Status::NotSelected)},
            {"04", "02 04 06"}, // active
            {"05 01 00", "02 05 07"},
            {"09", "02 09 0B"}, // halted
            {"09", refusal(Status::NotSelected)},
            {"03", refusal(Status::NoAnswer)},
            {"02 00", refusal(Status::NoAnswer)},
            {"02 01", "03 02 01 06"},
            {"03", uidReply},
    };

    Reader reader;
    for (const auto &step : steps)
        QCOMPARE(hex(send(reader, frameOf(step.request))), step.reply);
}

// Mode 0 asks for cards that are not halted, mode 1 for halted ones too. A card that is already
// active counts as found in mode 0.
void TestSimCard::requestModes_data()
{
    QTest::addColumn<Card::State>("initial");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("found");

    QTest::newRow("idle, idle cards") << Card::State::Idle << 0 << true;
    QTest::newRow("idle, all cards") << Card::State::Idle << 1 << true;
    QTest::newRow("active, idle cards") << Card::State::Active << 0 << true;
    QTest::newRow("halted, idle cards") << Card::State::Halted << 0 << false;
    QTest::newRow("halted, all cards") << Card::State::Halted << 1 << true;
}

// Runs each row with both request commands, since they share the rule for finding a card but leave
// it in different states.
void TestSimCard::requestModes()
{
    QFETCH(Card::State, initial);
    QFETCH(int, mode);
    QFETCH(bool, found);

    for (const std::uint8_t command : {frame::CmdRequest, frame::CmdRequestWithSerial}) {
        ReaderOptions options;
        // Differs from the default type 01 seen in other replies, which shows that the type byte
        // comes from the options.
        options.cardType = 0x44;
        Reader reader(options);
        // The halted case passes through here as well, because halt is accepted only from an
        // active card.
        if (initial != Card::State::Idle)
            authenticate(reader, 1);
        if (initial == Card::State::Halted)
            QCOMPARE(hex(send(reader, frame::CmdHalt)), QByteArray("02 09 0B"));

        const Bytes reply = send(reader, command, {std::uint8_t(mode)});
        if (!found) {
            QCOMPARE(hex(reply), refusal(Status::NoAnswer));
            // An unanswered request must not wake the card.
            QCOMPARE(reader.card().state(), Card::State::Halted);
            continue;
        }
        // The plain request returns just the type. The other adds the four serial bytes, and its
        // checksum is the low byte of 0x208.
        const QByteArray expected = command == frame::CmdRequest ? "03 02 44 49"
                                                                 : "07 0A 44 D2 3A 4B 5C 08";
        QCOMPARE(hex(reply), expected);
        QCOMPARE(reader.card().state(),
                 command == frame::CmdRequest ? Card::State::Ready : Card::State::Active);
        // -1 means that no sector is authenticated. For the active rows this proves that a new
        // request ends the old authentication.
        QCOMPARE(reader.card().authenticatedSector(), -1);
    }
}

// Each frame ends an authentication of sector 1 in its own way. The last column tells how the next
// read fails: NotAuthenticated if the card is still active, NotSelected if it must be activated
// again.
void TestSimCard::authenticationDropped_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<Card::State>("state");
    QTest::addColumn<Status>("readStatus");

    QTest::newRow("request") << frameOf("02 00") << Card::State::Ready << Status::NotSelected;
    QTest::newRow("request with serial")
            << frameOf("0A 00") << Card::State::Active << Status::NotAuthenticated;
    QTest::newRow("halt") << frameOf("09") << Card::State::Halted << Status::NotSelected;
    // A wrong key costs more than the authentication: the card falls back to idle. Mode 2 carries
    // the key in the frame, so the stored key is not involved.
    QTest::newRow("failed authentication")
            << frameOf("05 01 02 000000000000") << Card::State::Idle << Status::NotSelected;
    // Trying sector 2 with a wrong key also ends the valid authentication of sector 1.
    QTest::newRow("failed authentication, other sector")
            << frameOf("05 02 02 000000000000") << Card::State::Idle << Status::NotSelected;
}

// Reads block 4 before and after the frame, so the refusal afterwards is known to come from the
// frame and not from a sector that never opened.
void TestSimCard::authenticationDropped()
{
    // The local variable shares its name with the namespace frame. Names before :: are looked up
    // among namespaces and types only, so frame::CmdReadBlock still compiles below.
    QFETCH(QByteArray, frame);
    QFETCH(Card::State, state);
    QFETCH(Status, readStatus);

    Reader reader;
    authenticate(reader, 1);
    QCOMPARE(send(reader, frame::CmdReadBlock, {4}).size(), std::size_t(19));

    send(reader, frame);
    QCOMPARE(reader.card().state(), state);
    QCOMPARE(reader.card().authenticatedSector(), -1);
    QCOMPARE(hex(send(reader, frame::CmdReadBlock, {4})), refusal(readStatus));
}

// Read, write and value commands must all respect the sector that was authenticated last.
void TestSimCard::authenticationSectorScope()
{
    const QByteArray notAuthenticated = refusal(Status::NotAuthenticated);
    Reader reader;
    activate(reader);
    // Being active is not enough to read a block.
    QCOMPARE(hex(send(reader, frame::CmdReadBlock, {4})), notAuthenticated);

    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, withKey({1, 2}, DefaultKey))),
             QByteArray("02 05 07"));
    // The scope includes block 7, the trailer of sector 1.
    for (const std::uint8_t block : {4, 5, 6, 7})
        QCOMPARE(send(reader, frame::CmdReadBlock, {block}).size(), std::size_t(19));
    // The blocks just before and just after the sector catch an off-by-one error in the sector
    // calculation; 63 is the last block of the card.
    for (const std::uint8_t block : {3, 8, 63})
        QCOMPARE(hex(send(reader, frame::CmdReadBlock, {block})), notAuthenticated);
    Bytes write(17, 0);
    write[0] = 8;
    QCOMPARE(hex(send(reader, frame::CmdWriteBlock, write)), notAuthenticated);
    QCOMPARE(hex(send(reader, frame::CmdValue, valueFrame(true, 8, 8, 1))), notAuthenticated);

    // A new authentication moves the scope to its sector.
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {2, 0})), QByteArray("02 05 07"));
    QCOMPARE(hex(send(reader, frame::CmdReadBlock, {4})), notAuthenticated);
    // The write that was refused above now succeeds with the same bytes.
    QCOMPARE(hex(send(reader, frame::CmdWriteBlock, write)), QByteArray("02 07 09"));
}

// Without a card, the commands that address one report NoCard, whatever state they would otherwise
// need. Commands for the reader itself still work.
void TestSimCard::noCard()
{
    ReaderOptions options;
    options.cardPresent = false;
    Reader reader(options);

    // The frames are well formed, so that NoCard and not BadFrame is the expected answer.
    // Authentication appears both with a stored key and with a key in the frame.
    const char *cardCommands[] = {"02 00",
                                  "02 01",
                                  "03",
                                  "04",
                                  "09",
                                  "0A 01",
                                  "05 00 00",
                                  "05 00 03 FFFFFFFFFFFF",
                                  "06 04",
                                  "07 04 00000000000000000000000000000000",
                                  "08 01 04 04 00000001"};
    for (const char *request : cardCommands)
        QCOMPARE(hex(send(reader, frameOf(request))), refusal(Status::NoCard));
    // Link test and beep answer as usual, so a host can tell an empty reader from a dead one.
    QCOMPARE(hex(send(reader, QByteArray::fromHex("03 12 00 15"))), QByteArray("02 12 14"));
    QCOMPARE(hex(send(reader, QByteArray::fromHex("02 13 15"))), QByteArray("02 13 15"));

    reader.insertCard();
    authenticate(reader, 1);
    // Removed while authenticated, to show that neither the state nor the authentication survives
    // until the card is inserted again.
    reader.removeCard();
    QCOMPARE(hex(send(reader, frame::CmdReadBlock, {4})), refusal(Status::NoCard));
    reader.insertCard();
    QCOMPARE(reader.card().state(), Card::State::Idle);
    QCOMPARE(reader.card().authenticatedSector(), -1);
}

// Follows two sets of keys that must agree: those in the reader's store, changed by
// CmdDownloadKey, and those in the card's trailer. Downloading a key changes just the store.
void TestSimCard::keyStoreAndDownload()
{
    const Key stored{0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
    Reader reader;
    activate(reader);
    QCOMPARE(hex(send(reader, frame::CmdDownloadKey, withKey({0, 3}, stored))),
             QByteArray("02 0B 0D"));
    // The store now has a new key A for sector 3 while the card still has the default one. The
    // failure drops the card to idle, hence the activate that follows.
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {3, 0})), refusal(Status::AuthFailed));
    // Only key A of sector 3 changed in the store.
    activate(reader);
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {4, 0})), QByteArray("02 05 07"));

    // Gives the card the downloaded key as both A and B. Condition 3 for the trailer keeps key B
    // unreadable, without which key B could not authenticate at all.
    reader.card().setBlock(15, Card::makeTrailer(stored, AccessConditions({0, 0, 0, 3}), stored));
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {3, 0})), QByteArray("02 05 07"));
    // Mode 1 uses key B from the store, which is still the default, so key A and key B are shown
    // to be stored separately.
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {3, 1})), refusal(Status::AuthFailed));
    activate(reader);
    QCOMPARE(hex(send(reader, frame::CmdDownloadKey, withKey({1, 3}, stored))),
             QByteArray("02 0B 0D"));
    // Passes once key B has been downloaded too; the head {1, 3} means key B, sector 3.
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, {3, 1})), QByteArray("02 05 07"));
    QCOMPARE(reader.card().authenticatedKey(), KeyType::B);

    // Keys given in the frame bypass the store.
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, withKey({3, 2}, DefaultKey))),
             refusal(Status::AuthFailed));
    activate(reader);
    QCOMPARE(hex(send(reader, frame::CmdAuthenticate, withKey({3, 3}, stored))),
             QByteArray("02 05 07"));

    // Key type 2 and sector 16 are each one past the largest accepted value.
    QCOMPARE(hex(send(reader, frame::CmdDownloadKey, withKey({2, 3}, stored))),
             refusal(Status::BadFrame));
    QCOMPARE(hex(send(reader, frame::CmdDownloadKey, withKey({0, 16}, stored))),
             refusal(Status::BadFrame));
}

// One sector can be set up to reject downloads. The test checks that the refusal leaves the stored
// key as it was and that the neighbouring sector still takes its key.
void TestSimCard::downloadRefusedSector()
{
    ReaderOptions options;
    options.refuseDownloadSector = 5;
    Reader reader(options);
    const Key key{1, 2, 3, 4, 5, 6};
    QCOMPARE(hex(send(reader, frame::CmdDownloadKey, withKey({0, 5}, key))),
             refusal(Status::DownloadRefused));
    // Read from the store directly, since the reply alone would not show a key that was changed
    // despite the refusal.
    QCOMPARE(hex(reader.keyStore().key(5, KeyType::A)), hex(DefaultKey));
    const Bytes reply = send(reader, frame::CmdDownloadKey, withKey({0, 6}, key));
    QCOMPARE(hex(reply), QByteArray("02 0B 0D"));
    QCOMPARE(hex(reader.keyStore().key(6, KeyType::A)), hex(key));
}

// Covers the two commands that need no card, and the silent mode in which the reader answers
// nothing.
void TestSimCard::linkTestAndBeep()
{
    Reader reader;
    QCOMPARE(hex(send(reader, QByteArray::fromHex("03 12 00 15"))), QByteArray("02 12 14"));
    QCOMPARE(reader.beepCount(), 0);
    QCOMPARE(hex(send(reader, QByteArray::fromHex("02 13 15"))), QByteArray("02 13 15"));
    QCOMPARE(hex(send(reader, QByteArray::fromHex("02 13 15"))), QByteArray("02 13 15"));
    QCOMPARE(reader.beepCount(), 2);

    reader.setSilent(true);
    QVERIFY(send(reader, QByteArray::fromHex("02 13 15")).empty());
    QVERIFY(send(reader, QByteArray::fromHex("03 12 00 15")).empty());
    // The count stays at 2: a silent reader ignores the command and does not merely withhold the
    // reply. The drop fault of Line differs, as there the command is still carried out.
    QCOMPARE(reader.beepCount(), 2);
    reader.setSilent(false);
    QCOMPARE(hex(send(reader, QByteArray::fromHex("03 12 00 15"))), QByteArray("02 12 14"));
}

// The rows built with frameOf have a correct length and checksum, so they are refused for their
// command or data. The ones written with fromHex test the framing itself.
void TestSimCard::badFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<Status>("status");

    QTest::newRow("unknown command") << frameOf("55") << Status::UnknownCommand;
    QTest::newRow("unknown command with data") << frameOf("01 02 03") << Status::UnknownCommand;
    // The right checksum would be 15, as 03+12+00 gives 15.
    QTest::newRow("bad checksum") << QByteArray::fromHex("03 12 00 16") << Status::BadFrame;
    // The checksum is right here, but a length of 1 leaves no room for a command.
    QTest::newRow("length byte 1") << QByteArray::fromHex("01 01") << Status::BadFrame;
    QTest::newRow("length byte 0") << QByteArray::fromHex("00") << Status::BadFrame;
    // The sum is right, 04+12+00 = 16, but a length of 4 promises one byte more than is there.
    QTest::newRow("shorter than its length")
            << QByteArray::fromHex("04 12 00 16") << Status::BadFrame;
    QTest::newRow("link test with data 1") << frameOf("12 01") << Status::BadFrame;
    QTest::newRow("beep with data") << frameOf("13 00") << Status::BadFrame;
    QTest::newRow("request mode 2") << frameOf("02 02") << Status::BadFrame;
    QTest::newRow("read with extra byte") << frameOf("06 04 00") << Status::BadFrame;
    // 40 hex is 64, one past the last block; the authentication row uses 10 hex, one past the last
    // sector.
    QTest::newRow("read block 64") << frameOf("06 40") << Status::BadFrame;
    QTest::newRow("write short") << frameOf("07 04 00") << Status::BadFrame;
    QTest::newRow("authenticate sector 16") << frameOf("05 10 00") << Status::BadFrame;
    // Modes 0 and 1 must come without a key and modes 2 and 3 with one, so both mismatches are
    // tried.
    QTest::newRow("authenticate mode 2 without key") << frameOf("05 01 02") << Status::BadFrame;
    QTest::newRow("authenticate mode 0 with key")
            << frameOf("05 01 00 FFFFFFFFFFFF") << Status::BadFrame;
    QTest::newRow("authenticate mode 4") << frameOf("05 01 04 FFFFFFFFFFFF") << Status::BadFrame;
    QTest::newRow("value direction 2") << frameOf("08 02 04 04 00000001") << Status::BadFrame;
    QTest::newRow("value block 64") << frameOf("08 01 04 40 00000001") << Status::BadFrame;
}

// Starts from an authenticated card, because a frame that fails its checks must be refused before
// it can touch the card's state.
void TestSimCard::badFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(Status, status);

    Reader reader;
    authenticate(reader, 1);
    QCOMPARE(hex(send(reader, frame)), refusal(status));
    // A refused frame leaves the session alone.
    QCOMPARE(reader.card().authenticatedSector(), 1);
}

// A host tells success from refusal by the code in a single byte, so a status that equals a
// command would be ambiguous.
void TestSimCard::statusCodesStayClearOfCommands()
{
    const Status refusals[] = {Status::UnknownCommand,
                               Status::BadFrame,
                               Status::NoCard,
                               Status::NoAnswer,
                               Status::NotSelected,
                               Status::AuthFailed,
                               Status::KeyBReadable,
                               Status::NotAuthenticated,
                               Status::AccessDenied,
                               Status::NotValueBlock,
                               Status::Block0ReadOnly,
                               Status::DownloadRefused,
                               Status::SectorBlocked};
    // 0 is success; 12, 20 and 22 are the program's own link errors.
    std::set<int> taken = {0, 12, 20, 22};
    for (const int command : {frame::CmdRequest,
                              frame::CmdAntiCollision,
                              frame::CmdSelect,
                              frame::CmdAuthenticate,
                              frame::CmdReadBlock,
                              frame::CmdWriteBlock,
                              frame::CmdValue,
                              frame::CmdHalt,
                              frame::CmdRequestWithSerial,
                              frame::CmdDownloadKey,
                              frame::CmdLinkTest,
                              frame::CmdBeep}) {
        taken.insert(command);
    }
    // insert reports false for a number already in the set. As each status is added in turn, two
    // statuses with the same number are caught as well.
    for (const Status status : refusals)
        QVERIFY2(taken.insert(int(status)).second, qPrintable(QString::number(int(status))));
}

// feed takes a byte stream cut at arbitrary places and returns the replies of the frames completed
// by that chunk, while partial holds what is left over. One reader is used throughout, so each
// part also relies on the one before having left no bytes behind.
void TestSimCard::feedSplitsAndJoinsFrames()
{
    Reader reader;
    const Bytes two = bytesOf(QByteArray::fromHex("03 12 00 15 02 13 15"));
    auto replies = reader.feed(two.data(), two.size());
    QCOMPARE(replies.size(), std::size_t(2));
    QCOMPARE(hex(replies[0]), QByteArray("02 12 14"));
    QCOMPARE(hex(replies[1]), QByteArray("02 13 15"));

    // Byte by byte, with the next frame starting in the chunk that ends the first.
    const Bytes stream = bytesOf(QByteArray::fromHex("03 12 00 15 03 12"));
    // The length byte 03 says that three more bytes follow, so nothing can be answered until the
    // fourth byte arrives.
    for (std::size_t i = 0; i < 3; ++i)
        QVERIFY(reader.feed(&stream[i], 1).empty());
    // The three bytes are the checksum 15 that ends the first frame and the 03 12 that begins the
    // next, hence one reply and two bytes kept.
    replies = reader.feed(&stream[3], 3);
    QCOMPARE(replies.size(), std::size_t(1));
    QCOMPARE(reader.partial().size(), std::size_t(2));
    const Bytes rest = bytesOf(QByteArray::fromHex("00 15"));
    replies = reader.feed(rest.data(), rest.size());
    QCOMPARE(replies.size(), std::size_t(1));
    QCOMPARE(hex(replies[0]), QByteArray("02 12 14"));

    // After a gap the half frame goes, so the next frame is not swallowed into it.
    const Bytes half = bytesOf(QByteArray::fromHex("13 0A"));
    // The length byte 13 hex would claim 19 more bytes, and the next four-byte link test would
    // vanish into them if the half frame were kept.
    QVERIFY(reader.feed(half.data(), half.size()).empty());
    reader.dropPartial();
    const Bytes linkTest = bytesOf(QByteArray::fromHex("03 12 00 15"));
    replies = reader.feed(linkTest.data(), linkTest.size());
    QCOMPARE(replies.size(), std::size_t(1));
    QCOMPARE(hex(replies[0]), QByteArray("02 12 14"));

    // A zero length byte is a frame of its own, so the stream gets back in step.
    const Bytes garbage = bytesOf(QByteArray::fromHex("00 03 12 00 15"));
    replies = reader.feed(garbage.data(), garbage.size());
    QCOMPARE(replies.size(), std::size_t(2));
    QCOMPARE(hex(replies[0]), refusal(Status::BadFrame));
    QCOMPARE(hex(replies[1]), QByteArray("02 12 14"));

    reader.setSilent(true);
    // Silence must not upset the framing: both frames are consumed without a reply, and nothing
    // piles up for later.
    QVERIFY(reader.feed(two.data(), two.size()).empty());
    QVERIFY(reader.partial().empty());
}

// The text dump shows the card's raw memory and the state of the session, with or without a card.
void TestSimCard::dump()
{
    Reader reader;
    authenticate(reader, 2);
    const QStringList lines = QString::fromStdString(reader.dump()).split('\n', Qt::SkipEmptyParts);
    // One line for each of the 64 blocks and one for the state; the empty piece after the final
    // newline is skipped.
    QCOMPARE(lines.size(), 65);
    // The four serial bytes are followed by their XOR, FF.
    QVERIFY2(lines[0].startsWith("00: D23A4B5CFF080400"), qPrintable(lines[0]));
    QCOMPARE(lines[1], QString("01: 00000000000000000000000000000000"));
    // Key A is visible here, unlike in a read over the link, where it comes back as zeros.
    QCOMPARE(lines[63], QString("63: FFFFFFFFFFFFFF078069FFFFFFFFFFFF"));
    QCOMPARE(lines[64], QString("state: active, authenticated sector 2 with key A, beeps 0"));

    reader.removeCard();
    QVERIFY(QString::fromStdString(reader.dump()).endsWith("state: no card, beeps 0\n"));
}

namespace {

using LineTime = Line::Time;

// Runs the line until nothing is due any more, and notes when each byte left.
struct LineRun
{
    // Each byte with the moment it was due, in the order sent. Several calls of until add to the
    // same list.
    std::vector<std::pair<LineTime, std::uint8_t>> sent;
    // Also collected across calls, so a test that continues a run sees the earlier events too.
    std::vector<Line::Event> events;

    // Drives a Line through virtual time without sleeping: it jumps from one due moment to the
    // next, so seconds of line traffic pass at once. Whatever is due exactly at end is still
    // handled, which a line without delay relies on.
    void until(Line &line, LineTime end)
    {
        while (const std::optional<LineTime> due = line.nextDue()) {
            if (*due > end)
                break;
            // Advances to the due moment and not to end, as the times recorded for the bytes would
            // otherwise be too late.
            for (const std::uint8_t byte : line.advance(*due, events))
                sent.emplace_back(*due, byte);
        }
    }
    QByteArray bytes() const
    {
        QByteArray all;
        for (const auto &[when, byte] : sent)
            all.append(char(byte));
        return all.toHex(' ').toUpper();
    }
};

} // namespace

// At a given baud rate, both request and reply take one byte time per byte, and the reader sees
// the request only when it is complete.
void TestSimCard::lineTakesItsTime()
{
    Reader reader;
    Line line(reader, 9600, 0);
    const auto byte = line.byteTime();
    // Ten bits per byte at 9600 bit/s take about 1041.7 microseconds.
    QVERIFY(byte > std::chrono::microseconds(1041) && byte < std::chrono::microseconds(1042));

    const LineTime t0 = Line::Clock::now();
    const Bytes request = bytesOf(QByteArray::fromHex("03120015"));
    line.hostWrote(request.data(), request.size(), t0);
    LineRun run;
    // Nothing reaches the reader before the request's last byte is in.
    run.until(line, t0 + 4 * byte - std::chrono::microseconds(1));
    QVERIFY(run.events.empty());
    run.until(line, t0 + std::chrono::seconds(1));
    QCOMPARE(run.events.front().kind, Line::Event::Kind::Received);
    QCOMPARE(run.events.front().when, t0 + 4 * byte);
    // The reply follows byte by byte, each in once it has crossed the line.
    QCOMPARE(run.bytes(), QByteArray("02 12 14"));
    // Four byte times go to the request, so the three reply bytes arrive after 5, 6 and 7 byte
    // times.
    for (std::size_t i = 0; i < run.sent.size(); ++i)
        QCOMPARE(run.sent[i].first, t0 + int(4 + i + 1) * byte);

    // With no baud rate the line takes no time.
    Line instant(reader, 0, 0);
    instant.hostWrote(request.data(), request.size(), t0);
    LineRun now;
    // Everything is due at t0 itself, so running up to t0 is enough to get the whole reply.
    now.until(instant, t0);
    QCOMPARE(now.bytes(), QByteArray("02 12 14"));
    QCOMPARE(now.sent.back().first, t0);
}

// Each row gives a fault, the bytes that should leave the line, and how long after the request the
// last one leaves.
void TestSimCard::faultSpoilsReplies_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("lastAfterMs");

    // All for the request with serial, whose reply is 07 0A 01 D2 3A 4B 5C C5.
    QTest::newRow("none") << "none" << QByteArray("07 0A 01 D2 3A 4B 5C C5") << 0;
    // The reply stays a valid frame: length and checksum are recomputed for the missing data,
    // 02+0A = 0C.
    QTest::newRow("nodata") << "nodata" << QByteArray("02 0A 0C") << 0;
    // Just the checksum is off by one; the data is intact.
    QTest::newRow("checksum") << "checksum" << QByteArray("07 0A 01 D2 3A 4B 5C C6") << 0;
    QTest::newRow("noise") << "noise" << QByteArray("F0 0F 5A 07 0A 01 D2 3A 4B 5C C5") << 0;
    // The bytes are the same as without a fault and only their timing differs; without a given
    // time the gap is 150 ms.
    QTest::newRow("split") << "split" << QByteArray("07 0A 01 D2 3A 4B 5C C5") << 150;
    QTest::newRow("split, 40 ms") << "split=40" << QByteArray("07 0A 01 D2 3A 4B 5C C5") << 40;
    QTest::newRow("late") << "late=700" << QByteArray("07 0A 01 D2 3A 4B 5C C5") << 700;
    QTest::newRow("drop") << "drop" << QByteArray() << 0;
    QTest::newRow("twice") << "twice"
                           << QByteArray("07 0A 01 D2 3A 4B 5C C5 07 0A 01 D2 3A 4B 5C C5") << 0;
    // The code after the @ limits the fault to replies to that command. The request here is 0A, so
    // the reply stays whole.
    QTest::newRow("meant for another command")
            << "nodata@06" << QByteArray("07 0A 01 D2 3A 4B 5C C5") << 0;
}

// Uses a line without transmission time, so the moment of the last byte shows the fault's delay
// alone.
void TestSimCard::faultSpoilsReplies()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, sent);
    QFETCH(int, lastAfterMs);

    Reader reader;
    Line line(reader, 0, 0);
    const std::optional<Fault> parsed = parseFault(fault.toStdString());
    QVERIFY(parsed);
    line.setNextFault(*parsed);
    const LineTime t0 = Line::Clock::now();
    const Bytes request = bytesOf(QByteArray::fromHex("030A000D"));
    line.hostWrote(request.data(), request.size(), t0);
    LineRun run;
    // Five virtual seconds are well beyond the longest delay in the table, 700 ms.
    run.until(line, t0 + std::chrono::seconds(5));
    QCOMPARE(run.bytes(), sent);
    // The drop row sends nothing, and back() must not be called on an empty list.
    if (!run.sent.empty())
        QCOMPARE(run.sent.back().first, t0 + std::chrono::milliseconds(lastAfterMs));
    // The reader carried the command out, whatever became of the reply.
    QCOMPARE(reader.card().state(), Card::State::Active);

    // The next reply is whole again.
    const Bytes link = bytesOf(QByteArray::fromHex("03120015"));
    line.hostWrote(link.data(), link.size(), t0 + std::chrono::seconds(6));
    LineRun next;
    next.until(line, t0 + std::chrono::seconds(12));
    QCOMPARE(next.bytes(), QByteArray("02 12 14"));
}

// A fault can hold for one reply or for all until it is cleared. The beep is used because its good
// reply 02 13 15 and its spoiled one 02 13 16 differ in one byte.
void TestSimCard::faultOnceOrAlways()
{
    Reader reader;
    Line line(reader, 0, 0);
    const Bytes beep = bytesOf(QByteArray::fromHex("021315"));
    // Sends one beep and collects its reply in a fresh LineRun, so each comparison sees that reply
    // alone.
    const auto exchange = [&] {
        line.hostWrote(beep.data(), beep.size(), Line::Clock::now());
        LineRun run;
        run.until(line, Line::Clock::now() + std::chrono::seconds(1));
        return run.bytes();
    };
    // The second call replaces the first instead of queueing behind it. If nodata had been kept,
    // the first reply would be 02 13 15, since a beep reply has no data to lose.
    line.setNextFault(*parseFault("nodata"));
    line.setNextFault(*parseFault("checksum"));
    QCOMPARE(exchange(), QByteArray("02 13 16"));
    QCOMPARE(exchange(), QByteArray("02 13 15"));
    line.setFault(*parseFault("checksum"));
    QCOMPARE(exchange(), QByteArray("02 13 16"));
    QCOMPARE(exchange(), QByteArray("02 13 16"));
    // A fault for the next reply goes before the standing one, once.
    line.setNextFault(*parseFault("noise"));
    QCOMPARE(exchange(), QByteArray("F0 0F 5A 02 13 15"));
    QCOMPARE(exchange(), QByteArray("02 13 16"));
    // A default Fault clears the standing one.
    line.setFault({});
    QCOMPARE(exchange(), QByteArray("02 13 15"));
}

// Accepted texts are paired with the full name that faultName gives back, which spells out a time
// that was left to its default.
void TestSimCard::faultNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name"); // empty: refused

    QTest::newRow("nodata") << "nodata"
                            << "nodata";
    QTest::newRow("late default") << "late"
                                  << "late=1000";
    QTest::newRow("late given") << "late=250"
                                << "late=250";
    QTest::newRow("split for a command") << "split=10@06"
                                         << "split=10@06";
    QTest::newRow("none") << "none"
                          << "none";
    QTest::newRow("unknown") << "slow"
                             << "";
    QTest::newRow("time for a fault that takes none") << "nodata=5"
                                                      << "";
    QTest::newRow("time not a number") << "late=soon"
                                       << "";
    // The command code must be exactly two hex digits, so 6 is refused where 06 is accepted.
    QTest::newRow("code of one digit") << "drop@6"
                                       << "";
    QTest::newRow("code not hex") << "drop@0G"
                                  << "";
    QTest::newRow("none for a command") << "none@06"
                                        << "";
}

// Parses the text and turns the result back into a name. Refused texts must give an empty
// optional, which is why the name is formed only when there is a fault.
void TestSimCard::faultNames()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    const std::optional<Fault> fault = parseFault(text.toStdString());
    QCOMPARE(bool(fault), !name.isEmpty());
    if (fault)
        QCOMPARE(QString::fromStdString(faultName(*fault)), name);
}

// A host that stops in the middle of a frame must not spoil the next one: after a gap the line
// itself discards the unfinished bytes and reports it.
void TestSimCard::linePartialFrameDropped()
{
    Reader reader;
    Line line(reader, 9600, 0);
    const LineTime t0 = Line::Clock::now();
    const Bytes half = bytesOf(QByteArray::fromHex("0312"));
    line.hostWrote(half.data(), half.size(), t0);
    LineRun run;
    run.until(line, t0 + std::chrono::milliseconds(500));
    // Exactly one event, so the half frame was dropped once and was not also reported as received.
    QCOMPARE(run.events.size(), std::size_t(1));
    QCOMPARE(run.events.front().kind, Line::Event::Kind::DroppedPartial);
    // After the drop a whole frame is answered as usual.
    const Bytes beep = bytesOf(QByteArray::fromHex("021315"));
    line.hostWrote(beep.data(), beep.size(), t0 + std::chrono::milliseconds(600));
    run.until(line, t0 + std::chrono::seconds(1));
    // The run still holds whatever was sent before, so this also shows that the half frame got no
    // reply of its own.
    QCOMPARE(run.bytes(), QByteArray("02 13 15"));
}

// Tests the finished program from start to end: its link, replies on the terminal, commands on
// standard input, and a clean stop.
void TestSimCard::toolAnswersOnPty()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("reader");
    QFile::link("/nonexistent", link); // a stale link from an earlier run gets replaced

    QProcess process;
    // The path returned here is the terminal on which the reader answers.
    const QString path = startSimulatedReader(process, {"--link", link});
    QVERIFY2(path.startsWith("/dev/"), qPrintable(path));
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    TerminalPort port(path);
    QVERIFY(port.isOpen());
    QVERIFY(port.write(QByteArray::fromHex("03 12 00 15")));
    QCOMPARE(port.read(3, 2000).toHex(' '), QByteArray("02 12 14"));

    // Half a frame and a gap: the next complete frame is answered on its own.
    QVERIFY(port.write(QByteArray::fromHex("03 12")));
    // Real time this time, so the pause must be longer than the gap after which the program drops
    // a half frame.
    QThread::msleep(250);
    QVERIFY(port.write(QByteArray::fromHex("02 13 15")));
    QCOMPARE(port.read(3, 2000).toHex(' '), QByteArray("02 13 15"));

    process.write("beeps\n");
    QVERIFY(process.waitForReadyRead(2000));
    // The single whole beep frame was counted, and the half frame added nothing.
    QCOMPARE(process.readLine().trimmed(), QByteArray("1"));

    // Standard input ending is no reason to stop.
    process.closeWriteChannel();
    QThread::msleep(100);
    // A link test is enough to show that the program still serves the terminal.
    QVERIFY(port.write(QByteArray::fromHex("03 12 00 15")));
    QCOMPARE(port.read(3, 2000).toHex(' '), QByteArray("02 12 14"));

    // On Unix this sends SIGTERM. A normal exit with code 0 shows that the program handles the
    // signal instead of being killed by it, which is what gives it the chance to remove the link.
    process.terminate();
    QVERIFY(process.waitForFinished(3000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // isSymLink looks at the link itself; exists() would follow it and also be false for a link
    // left pointing at a closed terminal.
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Repeats the timing and fault checks against the running program, where they come from options
// and standard input.
void TestSimCard::toolPacesAndSpoils()
{
    QProcess process;
    const QString path = startSimulatedReader(process, {"--baud", "9600", "--fault", "nodata@0A"});
    TerminalPort port(path);
    QVERIFY(port.isOpen());
    QElapsedTimer clock;
    // Started before the write, so the measured time includes the request's bytes as well as the
    // reply's.
    clock.start();
    QVERIFY(port.write(QByteArray::fromHex("03 0A 00 0D")));
    QCOMPARE(port.read(3, 2000).toHex(' '), QByteArray("02 0a 0c"));
    // Seven bytes on a 9600 bit/s line take 7.3 ms.
    QVERIFY2(clock.elapsed() >= 7, qPrintable(QString::number(clock.elapsed())));

    // A fault for the next reply only, given on standard input.
    process.write("fault checksum@12\n");
    QVERIFY(process.waitForBytesWritten(1000));
    // Standard input and the terminal are separate channels without a common order, so the program
    // gets time to read the fault before the frame arrives.
    QThread::msleep(100);
    QVERIFY(port.write(QByteArray::fromHex("03 12 00 15")));
    QCOMPARE(port.read(3, 2000).toHex(' '), QByteArray("02 12 15"));
    QVERIFY(port.write(QByteArray::fromHex("03 12 00 15")));
    // The same request is answered correctly the second time, so the fault was used up.
    QCOMPARE(port.read(3, 2000).toHex(' '), QByteArray("02 12 14"));
    process.terminate();
    QVERIFY(process.waitForFinished(3000));
}

// With --silent the program still opens its terminal but sends nothing back, and it stops normally
// when asked.
void TestSimCard::toolSilent()
{
    QProcess process;
    const QString path = startSimulatedReader(process, {"--silent"});
    TerminalPort port(path);
    QVERIFY(port.isOpen());
    QVERIFY(port.write(QByteArray::fromHex("03 12 00 15")));
    // Waits 300 ms for a single byte; an empty result means that not even part of a reply came.
    QCOMPARE(port.read(1, 300), QByteArray());
    process.terminate();
    QVERIFY(process.waitForFinished(3000));
    QCOMPARE(process.exitCode(), 0);
}

// A stale symbolic link may be replaced, but a regular file at the link's path must survive
// untouched.
void TestSimCard::toolRefusesToReplaceFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("reader");
    QFile regular(file);
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.write("keep me");
    regular.close();

    QProcess process;
    process.start(QStringLiteral(SIM_PATH), {"--link", file});
    // The program must give up by itself; if it kept running as a reader, this wait would fail
    // after three seconds.
    QVERIFY(process.waitForFinished(3000));
    // Code 1 marks a failure while starting, as opposed to 2 for bad options in toolBadOptions.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(regular.open(QIODevice::ReadOnly));
    QCOMPARE(regular.readAll(), QByteArray("keep me"));
}

// Each row has one mistake: an unknown name, a missing value, a malformed value or one out of
// range.
void TestSimCard::toolBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("unknown option") << QStringList{"--frobnicate"};
    QTest::newRow("uid too short") << QStringList{"--uid", "123456"};
    QTest::newRow("uid not hex") << QStringList{"--uid", "1234567G"};
    // 0x100 is 256, one more than the type's single byte can hold.
    QTest::newRow("type too big") << QStringList{"--type", "0x100"};
    QTest::newRow("type not a number") << QStringList{"--type", "one"};
    QTest::newRow("negative delay") << QStringList{"--reply-delay", "-5"};
    QTest::newRow("sector 16") << QStringList{"--refuse-download", "16"};
    QTest::newRow("missing value") << QStringList{"--link"};
    QTest::newRow("baud not a number") << QStringList{"--baud", "fast"};
    QTest::newRow("unknown fault") << QStringList{"--fault", "gremlins"};
    QTest::newRow("fault with a bad code") << QStringList{"--fault", "nodata@6"};
}

// A bad option must end the program before it opens a terminal, with a message and exit code 2.
void TestSimCard::toolBadOptions()
{
    QFETCH(QStringList, arguments);

    QProcess process;
    process.start(QStringLiteral(SIM_PATH), arguments);
    QVERIFY(process.waitForFinished(3000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty()); // no terminal path was printed
    const QString error = QString::fromUtf8(process.readAllStandardError());
    // Checks the start of the message and the closing hint, so the text between them can differ
    // from option to option.
    QVERIFY2(error.startsWith(QStringLiteral("mifare-reader-sim："))
                     && error.endsWith(QStringLiteral("\n用法见 mifare-reader-sim --help。\n")),
             qPrintable(error));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSimCard)

#include "tst_simcard.moc"
