// What a block's bytes mean: the access condition table, and the hints decoded from it.

#include "card/blockinfo.h"
#include "card/valueblock.h"
#include "protocol/accessrules.h"
#include "sim/accessconditions.h"
#include "sim/card.h"
#include "text/hextext.h"

#include <QTest>

#include <limits>

using namespace mifare;
using accessrules::Who;

namespace {

// The data sheet's words for who may do something.
Who who(const char *words)
{
    // The tables below hold their permissions as text, and each entry passes through here. A
    // spelling outside these four ends the run, so a typing slip in a table cannot turn into a
    // permission.
    const QByteArray w(words);
    if (w == "never")
        return accessrules::Never;
    if (w == "key A")
        return accessrules::KeyA;
    if (w == "key B")
        return accessrules::KeyB;
    if (w == "key A|B")
        return accessrules::KeyAOrB;
    qFatal("not a data sheet entry: %s", words);
}

// "110" as the data sheet writes C1 C2 C3.
int conditionOf(const QByteArray &bits)
{
    // C1 is worth 4, C2 2 and C3 1, so "110" gives 6 and "011" gives 3. The shifts bind tighter
    // than the | between them.
    return (bits[0] - '0') << 2 | (bits[1] - '0') << 1 | (bits[2] - '0');
}

// The data sheet's table of access conditions for data blocks, row by row in its order, with
// what the program says of each; decrement stands for decrement, transfer and restore.
struct DataSheetDataRow
{
    const char *bits;
    const char *read;
    const char *write;
    const char *increment;
    const char *decrement;
    const char *hint;
};

// The rows stand for conditions 0, 2, 4, 6, 1, 3, 5, 7 in that order, so a row's position is not
// its condition; look one up with rowOf() instead of indexing.
const DataSheetDataRow dataSheetData[] = {
        {"000", "key A|B", "key A|B", "key A|B", "key A|B", "读、写、加值、减值均A或B"},
        {"010", "key A|B", "never", "never", "never", "读A或B，写禁止，加值禁止，减值禁止"},
        {"100", "key A|B", "key B", "never", "never", "读A或B，写B，加值禁止，减值禁止"},
        {"110", "key A|B", "key B", "key B", "key A|B", "读A或B，写B，加值B，减值A或B"},
        {"001", "key A|B", "never", "never", "key A|B", "读A或B，写禁止，加值禁止，减值A或B"},
        {"011", "key B", "key B", "never", "never", "读B，写B，加值禁止，减值禁止"},
        {"101", "key B", "never", "never", "never", "读B，写禁止，加值禁止，减值禁止"},
        {"111", "never", "never", "never", "never", "读、写、加值、减值均禁止"},
};

// The data sheet's table of access conditions for the sector trailer, in its order: key A,
// the access bits and key B, each read and write.
struct DataSheetTrailerRow
{
    const char *bits;
    // Pairs of read and write: entries 0 and 1 for key A, 2 and 3 for the access bits, 4 and 5 for
    // key B. simulatedCardAgrees() relies on this order when it computes indexes.
    const char *access[6];
    // True in exactly the rows whose key B read entry is "key A" (000, 010 and 001). A key B that
    // can be read is of no use as a key, and the hint has to say so.
    bool keyBReadable;
    const char *hint;
};

const DataSheetTrailerRow dataSheetTrailer[] = {
        {"000",
         {"never", "key A", "key A", "never", "key A", "key A"},
         true,
         "密码A读禁止、写A，控制位读A、写禁止，密码B读写A"},
        {"010",
         {"never", "never", "key A", "never", "key A", "never"},
         true,
         "密码A读写禁止，控制位读A、写禁止，密码B读A、写禁止"},
        {"100",
         {"never", "key B", "key A|B", "never", "never", "key B"},
         false,
         "密码A读禁止、写B，控制位读A或B、写禁止，密码B读禁止、写B"},
        {"110",
         {"never", "never", "key A|B", "never", "never", "never"},
         false,
         "密码A读写禁止，控制位读A或B、写禁止，密码B读写禁止"},
        {"001",
         {"never", "key A", "key A", "key A", "key A", "key A"},
         true,
         "密码A读禁止、写A，控制位读写A，密码B读写A"},
        {"011",
         {"never", "key B", "key A|B", "key B", "never", "key B"},
         false,
         "密码A读禁止、写B，控制位读A或B、写B，密码B读禁止、写B"},
        {"101",
         {"never", "never", "key A|B", "key B", "never", "never"},
         false,
         "密码A读写禁止，控制位读A或B、写B，密码B读写禁止"},
        {"111",
         {"never", "never", "key A|B", "never", "never", "never"},
         false,
         "密码A读写禁止，控制位读A或B、写禁止，密码B读写禁止"},
};

// Finds a row by its condition in either table, whatever the order of the rows. Taking the array
// by reference lets the compiler deduce N, and a missing row ends the run rather than returning
// something arbitrary.
template<typename Row, std::size_t N>
const Row &rowOf(const Row (&table)[N], int condition)
{
    for (const Row &row : table) {
        if (conditionOf(row.bits) == condition)
            return row;
    }
    qFatal("no row for condition %d", condition);
}

// Bytes 6 to 8 of a trailer bit by bit as the data sheet draws them, bit n for block n:
// byte 6 holds the inverted C2 in its high nibble and the inverted C1 in its low one, byte 7
// C1 and the inverted C3, byte 8 C3 and C2.
std::array<std::uint8_t, 3> dataSheetBytes(const accessrules::Conditions &conditions)
{
    // Worked out here without accessrules::encode(), so that the program's encoder can be measured
    // against it. The array must start at zero because set() can turn bits on but never off. For
    // conditions 0, 0, 0, 1 the only bits that differ from all-zero conditions are those of C3 in
    // block 3: byte 7 loses bit 3 and byte 8 gains bit 7, giving FF 07 80.
    std::array<std::uint8_t, 3> bytes{};
    for (int block = 0; block < 4; ++block) {
        const bool c1 = conditions[block] & 4;
        const bool c2 = conditions[block] & 2;
        const bool c3 = conditions[block] & 1;
        const auto set = [&](int byte, int bit, bool on) {
            if (on)
                bytes[byte] |= std::uint8_t(1 << bit);
        };
        set(0, 4 + block, !c2);
        set(0, block, !c1);
        set(1, 4 + block, c1);
        set(1, block, !c3);
        set(2, 4 + block, c3);
        set(2, block, c2);
    }
    return bytes;
}

// Builds the 32 digits of a whole trailer: 12 for key A, 6 for the encoded conditions, 2 for byte
// 9 and 12 for key B.
QString trailerText(const accessrules::Conditions &conditions)
{
    const std::array<std::uint8_t, 3> access = accessrules::encode(conditions);
    return QStringLiteral("FFFFFFFFFFFF") + hextext::toHex(access.data(), 3)
           + QStringLiteral("69FFFFFFFFFFFF");
}

} // namespace

// Qt Test runs each private slot, and a slot with a partner ending in _data runs once for each row
// the partner adds. The names must stay paired, or the test loses its rows.
class TestBlockInfo : public QObject
{
    Q_OBJECT

private slots:
    void dataConditions_data();
    void dataConditions();
    void trailerConditions_data();
    void trailerConditions();
    void accessBytes_data();
    void accessBytes();
    void simulatedCardAgrees();

    void trailerHints_data();
    void trailerHints();
    void valueBlocks_data();
    void valueBlocks();
    void manufacturerBlock_data();
    void manufacturerBlock();
    void nothingToDecode_data();
    void nothingToDecode();
};

void TestBlockInfo::dataConditions_data()
{
    // The values streamed into a row have to match these columns in order and type. Permissions
    // travel as int, which needs no registration with Qt's type system, and the bits name the row
    // so that a failure shows its condition.
    QTest::addColumn<QByteArray>("bits");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("write");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("decrement");
    QTest::addColumn<QString>("hint");

    for (const DataSheetDataRow &row : dataSheetData) {
        QTest::newRow(row.bits) << QByteArray(row.bits) << int(who(row.read)) << int(who(row.write))
                                << int(who(row.increment)) << int(who(row.decrement))
                                << QString::fromUtf8(row.hint);
    }
}

void TestBlockInfo::dataConditions()
{
    QFETCH(QByteArray, bits);
    QFETCH(int, read);
    QFETCH(int, write);
    QFETCH(int, increment);
    QFETCH(int, decrement);
    QFETCH(QString, hint);

    const int condition = conditionOf(bits);
    // The rule table is indexed by the condition number itself, unlike the data sheet rows above.
    const accessrules::DataAccess &rule = accessrules::DataRules[condition];
    QCOMPARE(int(rule.read), read);
    QCOMPARE(int(rule.write), write);
    QCOMPARE(int(rule.increment), increment);
    QCOMPARE(int(rule.decrement), decrement);

    // Trailer condition 011 keeps key B a key, so nothing else is said of it.
    const auto c = std::uint8_t(condition);
    // Block 7 closes the sector of blocks 4 to 6. Bits "110" give the conditions 6, 6, 6, 3, and
    // since the three data blocks agree, describe() covers them in one phrase. Trailer condition 3
    // also keeps the transport configuration's prefix away when the data condition is 0, so the
    // text can be checked from its start.
    const QString text = blockinfo::describe(7, trailerText({c, c, c, 3}));
    QVERIFY2(text.startsWith(QStringLiteral("块4–6：") + hint + QStringLiteral("；块7：")),
             qPrintable(text));
}

void TestBlockInfo::trailerConditions_data()
{
    QTest::addColumn<QByteArray>("bits");
    QTest::addColumn<QList<int>>("access"); // key A, access bits, key B: read, write
    QTest::addColumn<bool>("keyBReadable");
    QTest::addColumn<QString>("hint");

    for (const DataSheetTrailerRow &row : dataSheetTrailer) {
        // The six permissions go into one list, so a single comparison covers the whole trailer
        // row.
        QList<int> access;
        for (const char *w : row.access)
            access << int(who(w));
        QTest::newRow(row.bits) << QByteArray(row.bits) << access << row.keyBReadable
                                << QString::fromUtf8(row.hint);
    }
}

void TestBlockInfo::trailerConditions()
{
    QFETCH(QByteArray, bits);
    QFETCH(QList<int>, access);
    QFETCH(bool, keyBReadable);
    QFETCH(QString, hint);

    const int condition = conditionOf(bits);
    const accessrules::TrailerAccess &rule = accessrules::TrailerRules[condition];
    const QList<int> table{rule.keyARead,
                           rule.keyAWrite,
                           rule.accessBitsRead,
                           rule.accessBitsWrite,
                           rule.keyBRead,
                           rule.keyBWrite};
    QCOMPARE(table, access);
    QCOMPARE(accessrules::keyBReadable(condition), keyBReadable);

    const QString text = blockinfo::describe(23, trailerText({0, 0, 0, std::uint8_t(condition)}));
    QVERIFY2(text.contains(QStringLiteral("；块23：") + hint + QStringLiteral("；")),
             qPrintable(text));
    QCOMPARE(text.contains(QStringLiteral("密码B可读，不能作密码")), keyBReadable);
    QVERIFY2(text.endsWith(QStringLiteral("；控制位一致")), qPrintable(text));
}

void TestBlockInfo::accessBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("conditions"); // blocks 0 to 3; empty: inconsistent

    // Worked out by hand from the data sheet's layout of bytes 6 to 8.
    QTest::newRow("transport") << QByteArray::fromHex("FF0780") << QList<int>{0, 0, 0, 1};
    QTest::newRow("trailer 011") << QByteArray::fromHex("7F0788") << QList<int>{0, 0, 0, 3};
    QTest::newRow("value blocks") << QByteArray::fromHex("08778F") << QList<int>{6, 6, 6, 3};
    // Across blocks 3 to 0, C1 reads 1100, C2 1010 and C3 1001, that is C, A and 9. Their inverses
    // are 3, 5 and 6, which gives 53, C6, 9A. Four different conditions would expose swapped
    // blocks or bits.
    QTest::newRow("each different") << QByteArray::fromHex("53C69A") << QList<int>{1, 2, 4, 7};
    // Each of these four rows flips one bit of the transport bytes FF 07 80. Here byte 8 sets C2
    // of block 0, while the inverted copy in byte 6 still says it is clear.
    QTest::newRow("byte 8 off") << QByteArray::fromHex("FF0781") << QList<int>{};
    QTest::newRow("byte 6 off") << QByteArray::fromHex("FE0780") << QList<int>{};
    QTest::newRow("byte 7 low off") << QByteArray::fromHex("FF0680") << QList<int>{};
    QTest::newRow("byte 7 high off") << QByteArray::fromHex("FF1780") << QList<int>{};
    // With all bits equal no bit has its inverse, so neither an all-zero nor an all-one field can
    // be consistent.
    QTest::newRow("all zero") << QByteArray::fromHex("000000") << QList<int>{};
    QTest::newRow("all one") << QByteArray::fromHex("FFFFFF") << QList<int>{};
}

void TestBlockInfo::accessBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, conditions);

    const auto *raw = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const std::optional<accessrules::Conditions> decoded = accessrules::decode(raw);
    // An empty list in the row means that decoding must fail; there is then nothing further to
    // compare.
    QCOMPARE(decoded.has_value(), !conditions.isEmpty());
    if (!decoded)
        return;
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators of macro arguments.
    QCOMPARE((QList<int>{(*decoded)[0], (*decoded)[1], (*decoded)[2], (*decoded)[3]}), conditions);
    // Encoding has to undo decoding exactly, so that a trailer read and written back unchanged
    // keeps its access bytes.
    const std::array<std::uint8_t, 3> encoded = accessrules::encode(*decoded);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(encoded.data()), 3), bytes);
}

void TestBlockInfo::simulatedCardAgrees()
{
    // Every choice of four conditions, laid into bytes 6 to 8 as the data sheet draws them:
    // the program writes the same bytes, and the simulated card finds the conditions there
    // and allows exactly what the data sheet's tables allow.
    using Operation = sim::AccessConditions::DataOperation;
    using Part = sim::AccessConditions::TrailerPart;
    const sim::KeyType keys[] = {sim::KeyType::A, sim::KeyType::B};
    const auto allowed = [](const char *words, sim::KeyType key) {
        // The permissions work as bit masks: "key A|B" shares a bit with either key, "never" with
        // neither.
        return (who(words) & (key == sim::KeyType::A ? accessrules::KeyA : accessrules::KeyB)) != 0;
    };
    // Three bits for each block make 4096 combinations. Number 3857 is 1 + 2 × 8 + 4 × 64 + 7 ×
    // 512 and so gives the conditions 1, 2, 4, 7.
    for (int all = 0; all < 8 * 8 * 8 * 8; ++all) {
        const accessrules::Conditions c{std::uint8_t(all & 7),
                                        std::uint8_t(all >> 3 & 7),
                                        std::uint8_t(all >> 6 & 7),
                                        std::uint8_t(all >> 9 & 7)};
        // The reference bytes come from the drawing, not from encode(), so a mistake shared by the
        // program's encoder and decoder would still show.
        const std::array<std::uint8_t, 3> bytes = dataSheetBytes(c);
        QCOMPARE(accessrules::encode(c), bytes);
        const std::optional<sim::AccessConditions> card = sim::AccessConditions::decode(
                bytes.data());
        // Ends the test when the card rejects the bytes; the lines below dereference the optional.
        QVERIFY(card);
        QCOMPARE(card->encode(), bytes);
        const DataSheetTrailerRow &trailer = rowOf(dataSheetTrailer, c[3]);
        QCOMPARE(card->keyBReadable(), trailer.keyBReadable);

        for (const sim::KeyType key : keys) {
            // Rows 0 to 2 are the data blocks of the sector. Row 3 is the trailer, whose rights
            // are checked part by part further down.
            for (int row = 0; row < 3; ++row) {
                QCOMPARE(card->condition(row), c[row]);
                const DataSheetDataRow &data = rowOf(dataSheetData, c[row]);
                QCOMPARE(card->allowsData(row, Operation::Read, key), allowed(data.read, key));
                QCOMPARE(card->allowsData(row, Operation::Write, key), allowed(data.write, key));
                QCOMPARE(card->allowsData(row, Operation::Increment, key),
                         allowed(data.increment, key));
                QCOMPARE(card->allowsData(row, Operation::Decrement, key),
                         allowed(data.decrement, key));
            }
            const Part parts[] = {Part::KeyA, Part::AccessBits, Part::KeyB};
            // The access bits are part 1, so their read entry is access[2] and their write entry
            // access[3]. The parts array has to follow the same order as the table.
            for (int part = 0; part < 3; ++part) {
                QCOMPARE(card->allowsTrailerRead(parts[part], key),
                         allowed(trailer.access[2 * part], key));
                QCOMPARE(card->allowsTrailerWrite(parts[part], key),
                         allowed(trailer.access[2 * part + 1], key));
            }
        }
    }
}

void TestBlockInfo::trailerHints_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");

    QTest::newRow("default trailer")
            << 3 << "FFFFFFFFFFFFFF078069FFFFFFFFFFFF"
            << QStringLiteral("传输配置；块0–2：读、写、加值、减值均A或B；"
                              "块3：密码A读禁止、写A，控制位读写A，密码B读写A；"
                              "密码B可读，不能作密码；控制位一致");
    // As the card reads it back: key A blanked out.
    QTest::newRow("default trailer as read")
            << 63 << "000000000000FF078069FFFFFFFFFFFF"
            << QStringLiteral("传输配置；块60–62：读、写、加值、减值均A或B；"
                              "块63：密码A读禁止、写A，控制位读写A，密码B读写A；"
                              "密码B可读，不能作密码；控制位一致");
    QTest::newRow("inconsistent") << 3 << "FFFFFFFFFFFFFF078169FFFFFFFFFFFF"
                                  << QStringLiteral("控制位不一致：卡片会锁死整个扇区");
    QTest::newRow("each block its own")
            << 7 << "FFFFFFFFFFFF53C69A00FFFFFFFFFFFF"
            << QStringLiteral(
                       "块4：读A或B，写禁止，加值禁止，减值A或B；"
                       "块5：读A或B，写禁止，加值禁止，减值禁止；"
                       "块6：读A或B，写B，加值禁止，减值禁止；"
                       "块7：密码A读写禁止，控制位读A或B、写禁止，密码B读写禁止；控制位一致");
    QTest::newRow("two alike")
            << 63 << "FFFFFFFFFFFF7B4788FFFFFFFFFFFFFF"
            << QStringLiteral(
                       "块60、61：读、写、加值、减值均A或B；"
                       "块62：读A或B，写B，加值禁止，减值禁止；"
                       "块63：密码A读禁止、写B，控制位读A或B、写B，密码B读禁止、写B；控制位一致");
    QTest::newRow("alike but apart")
            << 11 << "FFFFFFFFFFFF7A5788FFFFFFFFFFFFFF"
            << QStringLiteral(
                       "块8：读A或B，写B，加值禁止，减值禁止；"
                       "块9：读、写、加值、减值均A或B；"
                       "块10：读A或B，写B，加值禁止，减值禁止；"
                       "块11：密码A读禁止、写B，控制位读A或B、写B，密码B读禁止、写B；控制位一致");
}

void TestBlockInfo::trailerHints()
{
    QFETCH(int, block);
    QFETCH(QString, text);
    QFETCH(QString, hint);

    QCOMPARE(blockinfo::describe(block, text), hint);
    // The hint display keeps only what follows a "|".
    QVERIFY(!hint.contains(QLatin1Char('|')));
}

void TestBlockInfo::valueBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value"); // out of range: not a value block
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("hint");

    // Lies outside the 32-bit range of block values, so it cannot be mistaken for a real one.
    constexpr qint64 None = std::numeric_limits<qint64>::max();
    const QString notValue = QStringLiteral("不是值块");
    QTest::newRow("zero") << "00000000FFFFFFFF0000000009F609F6" << qint64(0) << 9
                          << QStringLiteral("值：0（0x00000000），地址 9");
    // The value is stored low byte first, then inverted, then again: 00010000 is 0x00000100, and
    // its inverse is FFFEFFFF. The last four bytes hold the address, its inverse, and both once
    // more: 09 F6 09 F6.
    QTest::newRow("256") << "00010000FFFEFFFF0001000009F609F6" << qint64(256) << 9
                         << QStringLiteral("值：256（0x00000100），地址 9");
    QTest::newRow("-1") << "FFFFFFFF00000000FFFFFFFF09F609F6" << qint64(-1) << 9
                        << QStringLiteral("值：-1（0xFFFFFFFF），地址 9");
    // Only the highest bit is set, stored last as 80; read as signed, that is the lower end of the
    // range.
    QTest::newRow("smallest") << "00000080FFFFFF7F0000008009F609F6"
                              << qint64(std::numeric_limits<qint32>::min()) << 9
                              << QStringLiteral("值：-2147483648（0x80000000），地址 9");
    QTest::newRow("largest") << "FFFFFF7F00000080FFFFFF7F09F609F6"
                             << qint64(std::numeric_limits<qint32>::max()) << 9
                             << QStringLiteral("值：2147483647（0x7FFFFFFF），地址 9");
    // The data sheet's example, 1234567 at address 17.
    QTest::newRow("data sheet") << "87D612007829EDFF87D6120011EE11EE" << qint64(1234567) << 17
                                << QStringLiteral("值：1234567（0x0012D687），地址 17");
    QTest::newRow("lower case, address 0") << "00000000ffffffff0000000000ff00ff" << qint64(0) << 0
                                           << QStringLiteral("值：0（0x00000000），地址 0");
    QTest::newRow("address 255") << "00010000FFFEFFFF00010000FF00FF00" << qint64(256) << 255
                                 << QStringLiteral("值：256（0x00000100），地址 255");

    // From here each of the five "off" rows changes one byte of the valid image for 256 at address
    // 9, so each redundant copy is proven to be checked by itself.
    QTest::newRow("inverse off") << "00010000FFFEFFFE0001000009F609F6" << None << 0 << notValue;
    QTest::newRow("copy off") << "00010000FFFEFFFF0002000009F609F6" << None << 0 << notValue;
    QTest::newRow("address inverse off")
            << "00010000FFFEFFFF0001000009F709F6" << None << 0 << notValue;
    QTest::newRow("address copy off")
            << "00010000FFFEFFFF0001000009F608F6" << None << 0 << notValue;
    QTest::newRow("last address inverse off")
            << "00010000FFFEFFFF0001000009F609F7" << None << 0 << notValue;
    // Three equal copies are not enough: the middle one has to be inverted, which uniform bytes
    // cannot satisfy.
    QTest::newRow("all zero") << "00000000000000000000000000000000" << None << 0 << notValue;
    QTest::newRow("all one") << "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF" << None << 0 << notValue;
}

void TestBlockInfo::valueBlocks()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(int, address);
    QFETCH(QString, hint);

    // Block 9 is neither block 0 nor a trailer, so its content is judged as a value block.
    QCOMPARE(blockinfo::describe(9, text), hint);

    const std::optional<Block> block = blockinfo::parseBlock(text);
    // Also holds for rows that are no value blocks: their text is still 32 hex digits, and it is
    // decodeValue() that must refuse them.
    QVERIFY(block);
    const std::optional<blockinfo::Value> decoded = blockinfo::decodeValue(*block);
    const bool wellFormed = value != std::numeric_limits<qint64>::max();
    QCOMPARE(decoded.has_value(), wellFormed);
    if (!wellFormed)
        return;
    QCOMPARE(qint64(decoded->value), value);
    QCOMPARE(int(decoded->address), address);
    // The image the program writes reads back as what it was made from.
    const auto image = valueblock::image(qint32(value), quint8(address));
    // toHex() writes upper case, while one row spells its digits in lower case.
    QCOMPARE(hextext::toHex(image.data(), int(image.size())), text.toUpper());
}

void TestBlockInfo::manufacturerBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");

    // The fifth byte is the XOR of the four serial bytes: 01 ^ 02 ^ 03 ^ 04 = 04. The byte after
    // it is shown as SAK and the next two, in stored order, as ATQA.
    QTest::newRow("check byte right")
            << "01020304040804000000000000000000"
            << QStringLiteral("序列号：01020304，校验字节正确；SAK 08，ATQA 0400");
    // Same serial number with 05 stored, so the hint names the 04 that the XOR yields.
    QTest::newRow("check byte wrong")
            << "01020304050804000000000000000000"
            << QStringLiteral("序列号：01020304，校验字节错误（应为04）；SAK 08，ATQA 0400");
    QTest::newRow("other type bytes")
            << "deadbeef22184400aabbccddeeff0011"
            << QStringLiteral("序列号：DEADBEEF，校验字节正确；SAK 18，ATQA 4400");
    // Block 0 is never taken for a value block or a trailer, whatever it holds.
    QTest::newRow("looks like a value block")
            << "00000000FFFFFFFF0000000000FF00FF"
            << QStringLiteral("序列号：00000000，校验字节错误（应为00）；SAK FF，ATQA FFFF");

    // Ties the simulator's default card to the decoder. The serial number is spelled out in the
    // expected hint, so a new default there needs a new text here.
    const sim::Card card;
    const sim::Block &simulated = card.block(0);
    QTest::newRow("simulated card")
            << hextext::toHex(simulated.data(), int(simulated.size()))
            << QStringLiteral("序列号：D23A4B5C，校验字节正确；SAK 08，ATQA 0400");
}

void TestBlockInfo::manufacturerBlock()
{
    QFETCH(QString, text);
    QFETCH(QString, hint);

    QCOMPARE(blockinfo::describe(0, text), hint);
}

void TestBlockInfo::nothingToDecode_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("text");

    // A valid value block, so in the rows derived from it the refusal can come only from the
    // change made or from the block number.
    const QString block = QStringLiteral("00000000FFFFFFFF0000000009F609F6");
    QTest::newRow("empty") << 9 << QString();
    QTest::newRow("empty trailer") << 3 << QString();
    QTest::newRow("empty block 0") << 0 << QString();
    QTest::newRow("31 digits") << 9 << block.left(31);
    QTest::newRow("33 digits") << 9 << block + QLatin1Char('0');
    QTest::newRow("not hex") << 9 << QStringLiteral("0G") + block.mid(2);
    // The blank takes the place of a digit, which keeps the length at 32 and leaves the character
    // itself as the reason for refusal.
    QTest::newRow("blank inside") << 9 << block.left(16) + QLatin1Char(' ') + block.mid(17);
    // The block write takes the text as it stands, and so does its hint.
    QTest::newRow("blank after") << 9 << block + QLatin1Char(' ');
    // The first 32 characters form a valid trailer. A regular expression ending in $ would accept
    // the newline after them, so this row demands a stricter match.
    QTest::newRow("trailing newline") << 3 << QStringLiteral("FFFFFFFFFFFFFF078069FFFFFFFFFFFF\n");
    // 32 bytes of GB2312, and no digit among them.
    QTest::newRow("Chinese") << 9 << QString(16, QChar(0x5757));
    // U+FF10 counts as a digit in Unicode, so a check with QChar::isDigit() would let it through.
    QTest::newRow("full-width digits") << 9 << QString(32, QChar(0xFF10));
    // Blocks run from 0 to 63; these two rows lie just outside either end.
    QTest::newRow("block 64") << 64 << block;
    QTest::newRow("block -1") << -1 << block;
}

void TestBlockInfo::nothingToDecode()
{
    QFETCH(int, block);
    QFETCH(QString, text);

    // Qt treats a null and an empty string as equal here, so either result passes.
    QCOMPARE(blockinfo::describe(block, text), QString());
}

// Runs the tests under a QCoreApplication, so no display is needed; the functions tested here work
// on plain text and bytes.
QTEST_GUILESS_MAIN(TestBlockInfo)

#include "tst_blockinfo.moc"
