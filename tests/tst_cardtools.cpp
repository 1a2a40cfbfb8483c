// The card layer's tools beyond a dump, a restore and a compare, on the in-process reader over
// the virtual line: value blocks, a new UID, the card key change, the key search and the format.

#include "cardrig.h"

#include "card/block0.h"
#include "card/singleblock.h"
#include "card/valueblock.h"
#include "card/wholecard.h"
#include "protocol/frame.h"
#include "sim/accessconditions.h"

#include <QTest>

using namespace mifare;

namespace {

Key key(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    Key result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

Block blockOf(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    Block result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

void setTrailer(sim::Reader &reader,
                int sector,
                const char *keyA,
                const sim::AccessConditions &conditions,
                const char *keyB)
{
    reader.card().setBlock(cardlayout::trailerOf(sector),
                           sim::Card::makeTrailer(key(keyA), conditions, key(keyB)));
}

// Key B hidden, both keys needed to know the trailer: condition 011 for the trailer, under
// which only key B writes it.
const sim::AccessConditions keyBHidden({0, 0, 0, 3});

struct ToolRig : CardRig
{
    explicit ToolRig(sim::ReaderOptions options = {})
        : CardRig(options)
    {}
    SingleBlock single{card, link, console};
    WholeCard whole{card, link, console};

    int sent(quint8 command) const
    {
        int count = 0;
        for (const QByteArray &frame : port.written)
            count += quint8(frame.at(1)) == command ? 1 : 0;
        return count;
    }
};

qint32 valueIn(const sim::Reader &reader, int block)
{
    const std::optional<blockinfo::Value> value = blockinfo::decodeValue(reader.card().block(block));
    return value ? value->value : std::numeric_limits<qint32>::min();
}

} // namespace

class TestCardTools : public QObject
{
    Q_OBJECT

private slots:
    void valueBlocks();
    void valueRefusals_data();
    void valueRefusals();
    void valueCommandNeverSentTwice_data();
    void valueCommandNeverSentTwice();
    void newUid();
    void newUidRefusals();
    void keyChange();
    void keyChangeRefusals();
    void keysOfEverySector();
    void format();
    void formatUsesTheKeyThatMayWrite();
};

void TestCardTools::valueBlocks()
{
    ToolRig rig;
    SingleBlock::Value value;
    QCOMPARE(rig.single.initValue(5, 100), CardOutcome::Done);
    QCOMPARE(rig.reader.card().block(5), valueblock::image(100, 5));
    QCOMPARE(rig.single.getValue(5, value), CardOutcome::Done);
    QCOMPARE(value.value, 100);
    QCOMPARE(value.address, 5);
    QCOMPARE(rig.single.increment(5, 23, value), CardOutcome::Done);
    QCOMPARE(value.value, 123);
    QCOMPARE(rig.single.decrement(5, 200, value), CardOutcome::Done);
    QCOMPARE(value.value, -77);
    QCOMPARE(valueIn(rig.reader, 5), -77);
    // Into another block of the sector, which takes the value and the source's address.
    QCOMPARE(rig.single.copyValue(5, 6, value), CardOutcome::Done);
    QCOMPARE(rig.reader.card().block(6), valueblock::image(-77, 5));
    QVERIFY(rig.console.log.contains(QStringLiteral("块6值操作成功，值为-77！")));
    QCOMPARE(rig.sent(frame::CmdValue), 3);
}

void TestCardTools::valueRefusals_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("anySent"); // anything at all went to the reader

    const int bad = int(CardOutcome::BadImage);
    const int failed = int(CardOutcome::Failed);
    QTest::newRow("block 0") << "inc" << 0 << 0 << bad << "块0是厂商块，不能作值块！" << false;
    QTest::newRow("trailer") << "get" << 7 << 7 << bad << "块7是扇区尾块，不能作值块！" << false;
    QTest::newRow("into a trailer")
            << "copy" << 4 << 7 << bad << "块7是扇区尾块，不能作值块！" << false;
    QTest::newRow("into another sector")
            << "copy" << 4 << 8 << bad << "块4与块8不在同一扇区，值操作只在一个扇区之内！" << false;
    QTest::newRow("no value block") << "inc" << 9 << 9 << failed << "块9不是值块！" << true;
    QTest::newRow("past the top")
            << "inc" << 4 << 4 << bad
            << "块4的值2147483647加1后为2147483648，超出值块的范围（-2147483648到2147483647）！"
            << true;
    // Sector 3's blocks take no increment with key A (condition 001: a value that is only
    // spent): the card says no.
    QTest::newRow("the card refuses") << "inc" << 12 << 12 << failed << "块12值操作失败！" << true;
}

void TestCardTools::valueRefusals()
{
    QFETCH(QString, operation);
    QFETCH(int, block);
    QFETCH(int, destination);
    QFETCH(int, outcome);
    QFETCH(QString, problem);
    QFETCH(bool, anySent);

    ToolRig rig;
    rig.reader.card().setBlock(4, valueblock::image(std::numeric_limits<qint32>::max(), 4));
    rig.reader.card().setBlock(9, blockOf("0102030405060708090A0B0C0D0E0F10"));
    rig.reader.card().setBlock(12, valueblock::image(10, 12));
    setTrailer(rig.reader, 3, "FFFFFFFFFFFF", sim::AccessConditions({1, 1, 1, 1}), "FFFFFFFFFFFF");
    const auto memoryBefore = [&] {
        QList<Block> blocks;
        for (int b = 0; b < cardlayout::BlockCount; ++b)
            blocks.append(rig.reader.card().block(b));
        return blocks;
    };
    const QList<Block> before = memoryBefore();

    SingleBlock::Value value;
    CardOutcome result = CardOutcome::Done;
    if (operation == QLatin1String("get"))
        result = rig.single.getValue(block, value);
    else if (operation == QLatin1String("inc"))
        result = rig.single.increment(block, 1, value);
    else
        result = rig.single.copyValue(block, destination, value);

    QCOMPARE(int(result), outcome);
    QCOMPARE(rig.single.problem(), problem);
    QCOMPARE(!rig.port.written.isEmpty(), anySent);
    QCOMPARE(rig.sent(frame::CmdValue), operation == QLatin1String("inc") && block == 12 ? 1 : 0);
    QCOMPARE(memoryBefore(), before);
}

void TestCardTools::valueCommandNeverSentTwice_data()
{
    QTest::addColumn<QString>("fault"); // what becomes of the first value command
    QTest::addColumn<int>("commands");  // value commands sent in all

    // The card did it and its acknowledgement was lost or damaged: the block read back says it
    // took, and it is not sent again.
    QTest::newRow("acknowledgement damaged") << "damaged" << 1;
    QTest::newRow("acknowledgement lost") << "lost" << 1;
    // The request never got to the card: the block still holds what it held, so it is sent
    // again.
    QTest::newRow("request lost") << "unheard" << 2;
}

void TestCardTools::valueCommandNeverSentTwice()
{
    QFETCH(QString, fault);
    QFETCH(int, commands);

    ToolRig rig;
    rig.reader.card().setBlock(5, valueblock::image(1000, 5));
    bool spoilt = false;
    rig.port.responder = [&](const QByteArray &request) -> FakeSerialPort::Reply {
        if (quint8(request.at(1)) != frame::CmdValue || spoilt)
            return rig.port.askReader(request);
        spoilt = true;
        if (fault == QLatin1String("unheard"))
            return {};
        FakeSerialPort::Reply reply = rig.port.askReader(request);
        if (fault == QLatin1String("lost"))
            return {};
        reply.first().bytes[reply.first().bytes.size() - 1] ^= 0x01;
        return reply;
    };

    SingleBlock::Value after;
    QCOMPARE(rig.single.increment(5, 250, after), CardOutcome::Done);
    QCOMPARE(after.value, 1250);
    QCOMPARE(valueIn(rig.reader, 5), 1250);
    QCOMPARE(rig.sent(frame::CmdValue), commands);
}

void TestCardTools::newUid()
{
    sim::ReaderOptions options;
    options.uidWritable = true;
    ToolRig rig(options);
    const Block before = rig.reader.card().block(0);
    const Uid uid{0x11, 0x22, 0x33, 0x44};

    QCOMPARE(rig.single.cloneUid(uid), CardOutcome::Done);
    const Block after = rig.reader.card().block(0);
    QCOMPARE(std::optional<Block>(after), block0::withUid(before, uid));
    QCOMPARE(after[4], quint8(0x11 ^ 0x22 ^ 0x33 ^ 0x44));
    // The maker's bytes stay, the SAK and ATQA with them.
    QVERIFY(std::equal(after.begin() + 5, after.end(), before.begin() + 5));
    QVERIFY(rig.console.log.contains(QStringLiteral("块0已写入，卡号改为11223344！")));
    QVERIFY(!rig.reader.card().bricked());

    // The same UID again: nothing to write.
    rig.port.clearWritten();
    QCOMPARE(rig.single.cloneUid(uid), CardOutcome::Done);
    QCOMPARE(rig.sent(frame::CmdWriteBlock), 0);
    QVERIFY(rig.console.log.contains(QStringLiteral("卡号已是11223344，块0不用写入！")));
}

void TestCardTools::newUidRefusals()
{
    // A genuine card keeps the maker's block 0.
    {
        ToolRig rig;
        const Block before = rig.reader.card().block(0);
        QCOMPARE(rig.single.cloneUid({1, 2, 3, 4}), CardOutcome::Failed);
        QCOMPARE(rig.single.problem(), QStringLiteral("此卡的块0不可写！"));
        QCOMPARE(rig.reader.card().block(0), before);
    }
    // The cascade tag is refused before anything is sent.
    {
        ToolRig rig;
        QCOMPARE(rig.single.cloneUid({0x88, 2, 3, 4}), CardOutcome::BadImage);
        QVERIFY(rig.port.written.isEmpty());
        QVERIFY2(rig.single.problem().startsWith(QStringLiteral("卡号的第1字节不能为88")),
                 qPrintable(rig.single.problem()));
    }
    // A card whose own type bytes are not a 1K card's would keep them: refused unless forced.
    {
        sim::ReaderOptions options;
        options.uidWritable = true;
        ToolRig rig(options);
        Block odd = rig.reader.card().block(0);
        odd[6] = 0x44;
        rig.reader.card().setBlock(0, odd);
        QCOMPARE(rig.single.cloneUid({1, 2, 3, 4}), CardOutcome::BadImage);
        QCOMPARE(rig.single.problem(),
                 QStringLiteral("块0的ATQA不符：第7、8字节应为0400，现为4400！（用--force仍要写入"
                                "：可改卡号的卡写入后将再也寻不到）"));
        QCOMPARE(rig.sent(frame::CmdWriteBlock), 0);
        QCOMPARE(rig.reader.card().block(0), odd);
        // Forced, it is written as asked: the simulated card answers its new UID.
        QCOMPARE(rig.single.cloneUid({1, 2, 3, 4}, true), CardOutcome::Done);
        QCOMPARE(rig.reader.card().block(0)[0], quint8(1));
    }
}

void TestCardTools::keyChange()
{
    ToolRig rig;
    const Block trailer = blockOf("A0A1A2A3A4A5787788C1B0B1B2B3B4B5");

    QCOMPARE(rig.single.changeKeys(2, trailer), CardOutcome::Done);
    QCOMPARE(rig.reader.card().block(11), trailer);
    QVERIFY(rig.console.log.contains(QStringLiteral("修改卡密码成功！")));
    // The sector opens with its new key A, which was tried after the write.
    const QByteArray newKeyAuth = QByteArray::fromHex("0A050202A0A1A2A3A4A5");
    QVERIFY(std::any_of(rig.port.written.begin(),
                        rig.port.written.end(),
                        [&](const QByteArray &frame) { return frame.startsWith(newKeyAuth); }));
}

void TestCardTools::keyChangeRefusals()
{
    ToolRig rig;
    const auto blocks = [&] {
        QList<Block> all;
        for (int b = 0; b < cardlayout::BlockCount; ++b)
            all.append(rig.reader.card().block(b));
        return all;
    };
    const QList<Block> before = blocks();
    // Bits that disagree with their copies, and bits that fix the sector for good, before
    // anything is sent.
    QCOMPARE(rig.single.changeKeys(1, blockOf("FFFFFFFFFFFFFE078069FFFFFFFFFFFF")),
             CardOutcome::BadImage);
    QCOMPARE(rig.single.problem(), QStringLiteral("控制位无效，写入将锁死扇区！"));
    QCOMPARE(rig.single.changeKeys(1, blockOf("FFFFFFFFFFFF00F0FF69FFFFFFFFFFFF")),
             CardOutcome::BadImage);
    QVERIFY(rig.port.written.isEmpty());
    QCOMPARE(blocks(), before);

    // A trailer only key B may write, and key B not known: the card says no.
    setTrailer(rig.reader, 4, "FFFFFFFFFFFF", keyBHidden, "112233445566");
    QCOMPARE(rig.single.changeKeys(4, blockOf("A0A1A2A3A4A5FF078069FFFFFFFFFFFF")),
             CardOutcome::Failed);
    QVERIFY(rig.console.log.contains(QStringLiteral("修改卡密码失败！")));
    QCOMPARE(rig.reader.card().block(19),
             sim::Card::makeTrailer(key("FFFFFFFFFFFF"), keyBHidden, key("112233445566")));
}

void TestCardTools::keysOfEverySector()
{
    ToolRig rig;
    // Sector 1 hides key B and both are in the list; sector 2 opens with no key tried;
    // sector 3 opens with key B alone, its key A not in the list.
    setTrailer(rig.reader, 1, "A1A1A1A1A1A1", keyBHidden, "B1B1B1B1B1B1");
    setTrailer(rig.reader, 2, "A2A2A2A2A2A2", keyBHidden, "B2B2B2B2B2B2");
    setTrailer(rig.reader, 3, "A3A3A3A3A3A3", keyBHidden, "B3B3B3B3B3B3");
    rig.whole.setKeys({key("B1B1B1B1B1B1"), key("A1A1A1A1A1A1"), key("B3B3B3B3B3B3")});

    const WholeCard::KeysResult result = rig.whole.findKeys();

    QCOMPARE(result.outcome, CardOutcome::Done);
    QCOMPARE(result.unopened, QList<int>{2});
    const WholeCard::SectorKeys &factory = result.sectors[0];
    QCOMPARE(factory.keyA, std::optional<Key>(key("FFFFFFFFFFFF")));
    QCOMPARE(factory.keyB, std::optional<Key>(key("FFFFFFFFFFFF")));
    QVERIFY(factory.keyBReadable);
    QCOMPARE(factory.openedWith, std::optional<KeyType>(KeyType::A));
    const WholeCard::SectorKeys &one = result.sectors[1];
    QCOMPARE(one.keyA, std::optional<Key>(key("A1A1A1A1A1A1")));
    QCOMPARE(one.keyB, std::optional<Key>(key("B1B1B1B1B1B1")));
    QVERIFY(!one.keyBReadable);
    QCOMPARE(result.sectors[2].keyA, std::nullopt);
    QCOMPARE(result.sectors[2].openedWith, std::nullopt);
    const WholeCard::SectorKeys &three = result.sectors[3];
    QCOMPARE(three.openedWith, std::optional<KeyType>(KeyType::B));
    QCOMPARE(three.keyA, std::nullopt);
    QCOMPARE(three.keyB, std::optional<Key>(key("B3B3B3B3B3B3")));
    QCOMPARE(result.keysKnown(), 32 - 3);
    QVERIFY(rig.console.log.contains(QStringLiteral("扇区3：密码A 未知，密码B B3B3B3B3B3B3")));
    QVERIFY(rig.console.log.contains(
            QStringLiteral("扇区0：密码A FFFFFFFFFFFF，密码B FFFFFFFFFFFF（可读）")));
    QCOMPARE(rig.console.log.last(), QStringLiteral("找到密码 29/32，1个扇区打不开"));
    QCOMPARE(result.cardKeys()[1].keyB, std::optional<Key>(key("B1B1B1B1B1B1")));
}

void TestCardTools::format()
{
    ToolRig rig;
    // Sector 1: other keys and data; sector 2: no key known; sector 4 as a new card; sector
    // 6: access bits no key may change; block 1 of sector 0.
    setTrailer(rig.reader, 1, "A1A1A1A1A1A1", sim::AccessConditions({0, 0, 0, 1}), "B1B1B1B1B1B1");
    rig.reader.card().setBlock(5, blockOf("0102030405060708090A0B0C0D0E0F10"));
    setTrailer(rig.reader, 2, "A2A2A2A2A2A2", keyBHidden, "B2B2B2B2B2B2");
    setTrailer(rig.reader, 6, "FFFFFFFFFFFF", sim::AccessConditions({0, 0, 0, 6}), "B6B6B6B6B6B6");
    rig.reader.card().setBlock(1, blockOf("11111111111111111111111111111111"));
    const Block block0 = rig.reader.card().block(0);
    rig.whole.setKeys({key("A1A1A1A1A1A1")});

    const WholeCard::FormatResult result = rig.whole.format({0, 1, 2, 4, 6});

    QCOMPARE(result.outcome, CardOutcome::Done);
    QCOMPARE(result.formatted, (QList<int>{0, 1, 4}));
    QCOMPARE(result.skipped, (QList<int>{2, 6}));
    QCOMPARE(result.failedBlock, -1);
    for (const int sector : {0, 1, 4}) {
        for (int row = 0; row < 3; ++row) {
            if (sector == 0 && row == 0)
                continue;
            QCOMPARE(rig.reader.card().block(cardlayout::blockOf(sector, row)), Block{});
        }
        QCOMPARE(rig.reader.card().block(cardlayout::trailerOf(sector)),
                 WholeCard::factoryTrailer());
    }
    QCOMPARE(rig.reader.card().block(0), block0);
    QCOMPARE(rig.reader.card().block(11),
             sim::Card::makeTrailer(key("A2A2A2A2A2A2"), keyBHidden, key("B2B2B2B2B2B2")));
    // Sector 4 was as the factory left it: nothing written there.
    for (const QByteArray &frame : std::as_const(rig.port.written)) {
        if (quint8(frame.at(1)) == frame::CmdWriteBlock)
            QVERIFY(cardlayout::sectorOf(quint8(frame.at(2))) != 4);
    }
    QVERIFY(rig.console.log.contains(QStringLiteral("扇区2的密码未知，跳过！")));
    QVERIFY(rig.console.log.contains(QStringLiteral("扇区6的控制位不许任何密码改写它，跳过！")));
    QVERIFY(rig.console.log.contains(QStringLiteral("扇区4已是出厂状态！")));
    QCOMPARE(rig.console.log.last(), QStringLiteral("2个扇区未恢复出厂状态：扇区2、6！"));
    QVERIFY(rig.console.log.contains(QStringLiteral("恢复出厂状态 3/5")));
}

void TestCardTools::formatUsesTheKeyThatMayWrite()
{
    // Condition 011 lets only key B write the trailer: the sector opens with key A, and is
    // written with key B, found among the keys; without key B it is skipped and untouched.
    for (const bool keyBKnown : {true, false}) {
        ToolRig rig;
        setTrailer(rig.reader, 5, "A5A5A5A5A5A5", keyBHidden, "B5B5B5B5B5B5");
        rig.reader.card().setBlock(21, blockOf("0102030405060708090A0B0C0D0E0F10"));
        QList<Key> keys{key("A5A5A5A5A5A5")};
        if (keyBKnown)
            keys.append(key("B5B5B5B5B5B5"));
        rig.whole.setKeys(keys);

        const WholeCard::FormatResult result = rig.whole.format({5});

        QCOMPARE(result.formatted, keyBKnown ? QList<int>{5} : QList<int>{});
        QCOMPARE(result.skipped, keyBKnown ? QList<int>{} : QList<int>{5});
        QCOMPARE(rig.reader.card().block(23) == WholeCard::factoryTrailer(), keyBKnown);
        QCOMPARE(rig.reader.card().block(21) == Block{}, keyBKnown);
        if (!keyBKnown)
            QVERIFY(rig.console.log.contains(
                    QStringLiteral("扇区5只能用密码B改写，密码B未知，跳过！")));
    }
}

QTEST_GUILESS_MAIN(TestCardTools)
#include "tst_cardtools.moc"
