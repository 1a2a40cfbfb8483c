// mifare-cli's card commands beyond a dump, a restore and a compare, against the simulated reader
// program on a pseudo-terminal: the keys of every sector, value blocks, the key change, the
// format, a new UID, and the files shown, converted and compared with no reader.

#include "clirun.h"
#include "simprocess.h"

#include "card/blockinfo.h"
#include "card/cardimage.h"
#include "card/valueblock.h"
#include "sim/accessconditions.h"
#include "sim/card.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace mifare;

namespace {

Key keyOf(quint8 kind, int sector)
{
    return {kind, kind, 0x5E, 0xC7, 0x00, quint8(sector)};
}

QString hexOf(const Key &key)
{
    return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(key.data()), int(key.size()))
                    .toHex()
                    .toUpper());
}

// Key B hidden, both keys needed to know the trailer: condition 011 for the trailer.
const sim::AccessConditions keyBHidden({0, 0, 0, 3});

CardImage imageOf(const sim::Card &card)
{
    CardImage image;
    for (int index = 0; index < cardlayout::BlockCount; ++index)
        image.setBlock(index, card.block(index));
    return image;
}

// Authentications the reader was sent, of every outcome.
int authentications(SimProcess &sim)
{
    return int(sim.received().filter(QRegularExpression(QStringLiteral("^.. 05 "))).size());
}

} // namespace

class TestCliCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysFoundThenEverySectorAtTheFirstTry();
    void keysThatStayUnknown();
    void valueBlocks_data();
    void valueBlocks();
    void keyChange_data();
    void keyChange();
    void format();
    void newUid_data();
    void newUid();
    void showAFile();
    void filesConvertedAndCompared();

private:
    QTemporaryDir m_dir;
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    QString saved(const sim::Card &card, const char *name);
};

void TestCliCommands::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestCliCommands::saved(const sim::Card &card, const char *name)
{
    QString error;
    if (!imageOf(card).save(path(name), error))
        qFatal("%s", qPrintable(error));
    return path(name);
}

void TestCliCommands::keysFoundThenEverySectorAtTheFirstTry()
{
    // Every sector keyed with keys of its own, key B hidden; the dictionary has them after a
    // few others.
    sim::Card card;
    QList<Key> dictionary;
    for (int decoy = 0; decoy < 5; ++decoy)
        dictionary << keyOf(0xC0, decoy);
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        card.setBlock(cardlayout::trailerOf(sector),
                      sim::Card::makeTrailer(keyOf(0xA0, sector), keyBHidden, keyOf(0xB0, sector)));
        dictionary << keyOf(0xB0, sector) << keyOf(0xA0, sector);
    }
    QByteArray text;
    for (const Key &key : std::as_const(dictionary))
        text += hexOf(key).toLatin1() + '\n';
    writeFile(path("dictionary.keys"), text);
    SimProcess sim({QStringLiteral("--image"), saved(card, "keyed.mfd")});
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};

    CliRun run = runCli(port
                                + QStringList{QStringLiteral("--keys"),
                                              path("dictionary.keys"),
                                              QStringLiteral("keys"),
                                              QStringLiteral("--export"),
                                              path("card-key.bin")},
                        {&sim});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    QStringList table = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(table.size(), 17);
    QCOMPARE(table.first(), QStringLiteral("扇区  密码A         密码B         打开用"));
    QCOMPARE(table.at(6),
             QStringLiteral("5     %1  %2  密码A").arg(hexOf(keyOf(0xA0, 5)), hexOf(keyOf(0xB0, 5))));
    const QByteArray exported = readFile(path("card-key.bin"));
    QCOMPARE(exported.size(), 192);
    QCOMPARE(exported.mid(6 * 3, 6), QByteArray::fromHex(hexOf(keyOf(0xA0, 3)).toLatin1()));
    QCOMPARE(exported.mid(96 + 6 * 3, 6), QByteArray::fromHex(hexOf(keyOf(0xB0, 3)).toLatin1()));

    // The key file knows whose key each is: the dump opens every sector with its key A at the
    // first try, and its key B is the first tried: two authentications a sector, no more.
    const int before = authentications(sim);
    run = runCli(port
                         + QStringList{QStringLiteral("--keys"),
                                       path("card-key.bin"),
                                       QStringLiteral("--json"),
                                       QStringLiteral("dump"),
                                       path("keyed-dump.mfd")},
                 {&sim});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    QCOMPARE(authentications(sim) - before, 2 * cardlayout::SectorCount);
    QCOMPARE(readFile(path("keyed-dump.mfd")), imageOf(card).toBinary());
    // Its JSON says each sector's keys, as keys --json does.
    const QJsonArray keys = run.json().value(QStringLiteral("keys")).toArray();
    QCOMPARE(keys.size(), 16);
    QCOMPARE(keys.at(9).toObject(),
             (QJsonObject{{QStringLiteral("sector"), 9},
                          {QStringLiteral("keyA"), hexOf(keyOf(0xA0, 9))},
                          {QStringLiteral("keyB"), hexOf(keyOf(0xB0, 9))},
                          {QStringLiteral("keyBReadable"), false},
                          {QStringLiteral("openedWith"), QStringLiteral("A")},
                          {QStringLiteral("readerKey"), false}}));
    run = runCli(port
                         + QStringList{QStringLiteral("--keys"),
                                       path("card-key.bin"),
                                       QStringLiteral("--json"),
                                       QStringLiteral("keys")},
                 {&sim});
    QCOMPARE(run.json().value(QStringLiteral("sectors")).toArray(), keys);
    QCOMPARE(run.json().value(QStringLiteral("keysFound")), QJsonValue(32));
}

void TestCliCommands::keysThatStayUnknown()
{
    // Sector 2 opens with no key tried, sector 4 with key B alone; the text export holds the
    // keys found, each once.
    sim::Card card;
    card.setBlock(11, sim::Card::makeTrailer(keyOf(0xA0, 2), keyBHidden, keyOf(0xB0, 2)));
    card.setBlock(19, sim::Card::makeTrailer(keyOf(0xA0, 4), keyBHidden, keyOf(0xB0, 4)));
    SimProcess sim({QStringLiteral("--image"), saved(card, "unknown.mfd")});
    const CliRun run = runCli({QStringLiteral("--port"),
                               sim.devicePath(),
                               QStringLiteral("--key"),
                               hexOf(keyOf(0xB0, 4)),
                               QStringLiteral("keys"),
                               QStringLiteral("--export"),
                               path("found.keys")},
                              {&sim});
    QCOMPARE(run.exit, 1);
    const QStringList table = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(table.at(3), QStringLiteral("2     未知          未知          打不开"));
    QCOMPARE(table.at(5),
             QStringLiteral("4     未知          %1  密码B").arg(hexOf(keyOf(0xB0, 4))));
    QCOMPARE(table.last(), QStringLiteral("*：卡显示的密码B，卡不用它校验"));
    QVERIFY2(run.errLines().contains(QStringLiteral("1个扇区打不开：扇区2！")), qPrintable(run.err));
    QCOMPARE(readFile(path("found.keys")),
             QByteArray("FFFFFFFFFFFF\n") + hexOf(keyOf(0xB0, 4)).toLatin1() + '\n');
    // A place the keys cannot go is said before anything is sent.
    const CliRun nowhere = runCli({QStringLiteral("--port"),
                                   sim.devicePath(),
                                   QStringLiteral("keys"),
                                   QStringLiteral("--export"),
                                   path("no/such/folder/k.bin")},
                                  {&sim});
    QCOMPARE(nowhere.exit, 2);
    QVERIFY2(nowhere.err.contains(QStringLiteral("不存在")), qPrintable(nowhere.err));
}

void TestCliCommands::valueBlocks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // its first line, when it is to be said
    QTest::addColumn<int>("block");   // whose value is then looked at on the card
    QTest::addColumn<int>("value");

    // Block 5 holds 1000 when each row starts, block 6 is no value block, and sector 3's
    // blocks are values that may only be spent (condition 001).
    const QString none;
    QTest::newRow("get") << QStringList{"value", "5"} << 0 << "1000\n" << none << 5 << 1000;
    QTest::newRow("init, in hex") << QStringList{"value", "6", "init", "0x10"} << 0 << "16\n"
                                  << none << 6 << 16;
    QTest::newRow("init, negative") << QStringList{"value", "6", "init", "-5"} << 0 << "-5\n"
                                    << none << 6 << -5;
    QTest::newRow("inc") << QStringList{"value", "5", "inc", "24"} << 0 << "1024\n"
                         << none << 5 << 1024;
    QTest::newRow("dec past zero") << QStringList{"value", "5", "dec", "1001"} << 0 << "-1\n"
                                   << none << 5 << -1;
    QTest::newRow("copy") << QStringList{"value", "5", "copy", "4"} << 0 << "1000\n"
                          << none << 4 << 1000;
    QTest::newRow("JSON") << QStringList{"--json", "value", "5", "dec", "1"} << 0
                          << R"({"address":5,"block":5,"ok":true,"operation":"dec","value":999})"
                             "\n"
                          << none << 5 << 999;
    // Refused before the port is opened.
    QTest::newRow("block 0") << QStringList{"value", "0", "inc", "1"} << 2 << ""
                             << "value：块0是厂商块，不能作值块！" << 5 << 1000;
    QTest::newRow("a trailer") << QStringList{"value", "7"} << 2 << ""
                               << "value：块7是扇区尾块，不能作值块！" << 5 << 1000;
    QTest::newRow("into another sector")
            << QStringList{"value", "5", "copy", "9"} << 2 << ""
            << "value：块5与块9不在同一扇区，值操作只在一个扇区之内！" << 5 << 1000;
    QTest::newRow("no such operation")
            << QStringList{"value", "5", "add", "1"} << 2 << ""
            << "value：操作应为get、init、inc、dec或copy，不是add！" << 5 << 1000;
    QTest::newRow("no number") << QStringList{"value", "5", "inc"} << 2 << ""
                               << "value：inc要一个数：N" << 5 << 1000;
    QTest::newRow("past a value block's range")
            << QStringList{"value", "5", "init", "2147483648"} << 2 << ""
            << "value：值块的值应为-2147483648到2147483647的整数（或0x开头的十六进制数），不是"
               "2147483648！"
            << 5 << 1000;
    // Found once the block is read: nothing sent that would change it.
    QTest::newRow("no value block") << QStringList{"value", "6", "inc", "1"} << 1 << ""
                                    << "块6不是值块！" << 5 << 1000;
    QTest::newRow("the sum past the top")
            << QStringList{"value", "5", "inc", "2147483000"} << 2 << ""
            << "块5的值1000加2147483000后为2147484000，超出值块的范围（-2147483648到2147483647）！"
            << 5 << 1000;
    QTest::newRow("the card refuses") << QStringList{"value", "12", "inc", "1"} << 1 << ""
                                      << "块12值操作失败！" << 12 << 7;
    QTest::newRow("spent as it may be") << QStringList{"value", "12", "dec", "2"} << 0 << "5\n"
                                        << none << 12 << 5;
}

void TestCliCommands::valueBlocks()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, block);
    QFETCH(int, value);

    sim::Card card;
    const auto valueBlock = [](qint32 v, int address) {
        const auto bytes = valueblock::image(v, quint8(address));
        Block data;
        std::copy(bytes.begin(), bytes.end(), data.begin());
        return data;
    };
    card.setBlock(5, valueBlock(1000, 5));
    card.setBlock(6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    card.setBlock(12, valueBlock(7, 12));
    card.setBlock(15,
                  sim::Card::makeTrailer({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                         sim::AccessConditions({1, 1, 1, 1}),
                                         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    SimProcess sim({QStringLiteral("--image"), saved(card, "values.mfd")});
    const CliRun run = runCli(QStringList{QStringLiteral("--port"), sim.devicePath()} + arguments,
                              {&sim});

    QVERIFY2(run.exit == exit, qPrintable(run.err));
    QCOMPARE(run.out, out);
    if (!err.isEmpty()) {
        QVERIFY2(!run.errLines().isEmpty(), qPrintable(run.err));
        QCOMPARE(run.errLines().first(), err);
    }
    const QByteArray memory = simulatedMemory(sim, path("values-after.mfd"));
    const Block after = [&] {
        Block data;
        std::copy_n(memory.constData() + block * 16, 16, data.begin());
        return data;
    }();
    const std::optional<blockinfo::Value> held = blockinfo::decodeValue(after);
    QVERIFY(held);
    QCOMPARE(held->value, value);
    // A refusal sends no value command; only the card's own refusal had one.
    if (exit != 0) {
        QCOMPARE(sim.received().filter(QRegularExpression(QStringLiteral("^09 08 "))).size(),
                 block == 12 ? 1 : 0);
    }
}

void TestCliCommands::keyChange_data()
{
    QTest::addColumn<QStringList>("arguments"); // after "set-keys"
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("err");   // standard error's first line
    QTest::addColumn<QString>("block"); // block 7 on the card afterwards

    // Keys none of the well-known ones, so that only it opens the sector afterwards.
    const QString factory = QStringLiteral("FFFFFFFFFFFFFF078069FFFFFFFFFFFF");
    QTest::newRow("new keys") << QStringList{"1", "C0C1C2C3C4C5", "7F078869", "E0E1E2E3E4E5"} << 0
                              << "修改卡密码成功！"
                              << "C0C1C2C3C4C57F078869E0E1E2E3E4E5";
    // The key page's checks, in its order: the lengths, key A, the access bits, key B.
    QTest::newRow("too short") << QStringList{"1", "A0A1A2A3A4", "FF078069", "BADBADBADBAD"} << 2
                               << "set-keys：请输入完整的密码/控制位！" << factory;
    QTest::newRow("key A before the access bits")
            << QStringList{"1", "A0A1A2A3A4AX", "FF07806X", "E0E1E2E3E4E5"} << 2
            << "set-keys：请输入正确的KEYA！" << factory;
    QTest::newRow("the access bits before key B")
            << QStringList{"1", "C0C1C2C3C4C5", "FF07806X", "B0B1B2B3B4BX"} << 2
            << "set-keys：请输入正确的控制位！" << factory;
    QTest::newRow("key B") << QStringList{"1", "C0C1C2C3C4C5", "FF078069", "B0B1B2B3B4BX"} << 2
                           << "set-keys：请输入正确的KEYB！" << factory;
    QTest::newRow("bits that would block the sector")
            << QStringList{"1", "C0C1C2C3C4C5", "FE078069", "E0E1E2E3E4E5"} << 2
            << "set-keys：控制位无效，写入将锁死扇区！" << factory;
    QTest::newRow("bits fixed for good")
            << QStringList{"1", "C0C1C2C3C4C5", "00F0FF69", "E0E1E2E3E4E5"} << 2
            << "set-keys：控制位写入后，扇区的密码和控制位再也不能改写！（要写入请用--allow-"
               "permanent）"
            << factory;
    QTest::newRow("bits fixed for good, allowed")
            << QStringList{"1", "C0C1C2C3C4C5", "00F0FF69", "E0E1E2E3E4E5", "--allow-permanent"}
            << 0 << "修改卡密码成功！"
            << "C0C1C2C3C4C500F0FF69E0E1E2E3E4E5";
    QTest::newRow("no such sector") << QStringList{"16", "C0C1C2C3C4C5", "FF078069", "E0E1E2E3E4E5"}
                                    << 2 << "set-keys：扇区号应为0到15！" << factory;
}

void TestCliCommands::keyChange()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QString, err);
    QFETCH(QString, block);

    SimProcess sim;
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const CliRun run = runCli(port + QStringList{QStringLiteral("set-keys")} + arguments, {&sim});
    QVERIFY2(run.exit == exit, qPrintable(run.err));
    QCOMPARE(run.errLines().value(0), err);
    QCOMPARE(simulatedMemory(sim, path("keys-after.mfd")).mid(7 * 16, 16).toHex().toUpper(),
             block.toLatin1());
    if (exit == 2)
        QCOMPARE(sim.received(), QStringList());
    if (exit == 0) {
        // The sector opens with its new key, and no other.
        const CliRun read = runCli(port
                                           + QStringList{QStringLiteral("--no-default-keys"),
                                                         QStringLiteral("--key"),
                                                         arguments.at(1),
                                                         QStringLiteral("read"),
                                                         QStringLiteral("7")},
                                   {&sim});
        QCOMPARE(read.exit, 0);
        QCOMPARE(runCli(port + QStringList{QStringLiteral("read"), QStringLiteral("7")}, {&sim}).exit,
                 1);
    }
}

void TestCliCommands::format()
{
    // Sector 1 keyed and written, sector 2 keyed with keys nobody knows, sector 3 kept for key
    // B, which writes it; sector 0's block 1 written, block 0 the maker's.
    sim::Card card;
    card.setBlock(7,
                  sim::Card::makeTrailer(keyOf(0xA0, 1),
                                         sim::AccessConditions({0, 0, 0, 1}),
                                         keyOf(0xB0, 1)));
    card.setBlock(5, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    card.setBlock(11, sim::Card::makeTrailer(keyOf(0xA0, 2), keyBHidden, keyOf(0xB0, 2)));
    card.setBlock(15, sim::Card::makeTrailer(keyOf(0xA0, 3), keyBHidden, keyOf(0xB0, 3)));
    card.setBlock(1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    SimProcess sim({QStringLiteral("--image"), saved(card, "to-format.mfd")});
    const QStringList keys{QStringLiteral("--port"),
                           sim.devicePath(),
                           QStringLiteral("--key"),
                           hexOf(keyOf(0xA0, 1)),
                           QStringLiteral("--key"),
                           hexOf(keyOf(0xA0, 3)),
                           QStringLiteral("--key"),
                           hexOf(keyOf(0xB0, 3))};

    CliRun run = runCli(keys + QStringList{QStringLiteral("--json"), QStringLiteral("format")},
                        {&sim});
    QCOMPARE(run.exit, 1);
    QJsonObject said = run.json();
    QCOMPARE(said.value(QStringLiteral("formatted")).toArray().size(), 15);
    QCOMPARE(said.value(QStringLiteral("skipped")), QJsonValue(QJsonArray{2}));
    QCOMPARE(said.value(QStringLiteral("error")),
             QJsonValue(QStringLiteral("扇区2的密码未知，跳过！")));
    const QByteArray memory = simulatedMemory(sim, path("formatted.mfd"));
    sim::Card fresh;
    const QByteArray expected = imageOf(fresh).toBinary();
    for (int block = 0; block < cardlayout::BlockCount; ++block) {
        if (cardlayout::sectorOf(block) != 2)
            QCOMPARE(memory.mid(block * 16, 16), expected.mid(block * 16, 16));
    }
    QCOMPARE(memory.mid(11 * 16, 16), imageOf(card).toBinary().mid(11 * 16, 16)); // untouched

    // The sectors asked for alone, and now nothing to do in them.
    const qsizetype framesBefore = sim.received().size();
    run = runCli(keys + QStringList{QStringLiteral("format"), QStringLiteral("0,3-4")}, {&sim});
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.errLines(), QStringList{QStringLiteral("恢复出厂状态 3/3")});
    const QStringList frames = sim.received().mid(framesBefore);
    QCOMPARE(frames.filter(QRegularExpression(QStringLiteral("^.. 07 "))), QStringList());

    const CliRun bad = runCli({QStringLiteral("format"), QStringLiteral("3-1")});
    QCOMPARE(bad.exit, 2);
    QCOMPARE(bad.errLines().first(),
             QStringLiteral("format：扇区应为0到15的扇区号，用逗号隔开，或如3-5的范围，不是3-1！"));
}

void TestCliCommands::newUid_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("err"); // the last line said
    QTest::addColumn<QString>("serial");

    const QStringList writable{"--uid-writable"};
    QTest::newRow("a UID-changeable card")
            << writable << "11223344" << 0 << "块0已写入，卡号改为11223344！"
            << "11223344";
    QTest::newRow("a genuine card") << QStringList() << "11223344" << 1 << "此卡的块0不可写！"
                                    << "D23A4B5C";
    QTest::newRow("the cascade tag")
            << writable << "88223344" << 2
            << "用法：mifare-cli uid NEWUID [选项]（mifare-cli help uid 显示帮助）"
            << "D23A4B5C";
    QTest::newRow("not eight digits") << writable << "1122334" << 2
                                      << "用法：mifare-cli uid NEWUID [选项]（mifare-cli help uid "
                                         "显示帮助）"
                                      << "D23A4B5C";
}

void TestCliCommands::newUid()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QString, uid);
    QFETCH(int, exit);
    QFETCH(QString, err);
    QFETCH(QString, serial);

    SimProcess sim(simArguments);
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const QByteArray before = simulatedMemory(sim, path("uid-before.mfd")).left(16);
    const CliRun run = runCli(port + QStringList{QStringLiteral("uid"), uid}, {&sim});
    QVERIFY2(run.exit == exit, qPrintable(run.err));
    QVERIFY2(!run.errLines().isEmpty() && run.errLines().last() == err, qPrintable(run.err));
    const CliRun info = runCli(port + QStringList{QStringLiteral("info")}, {&sim});
    QVERIFY2(info.out.contains(QStringLiteral("序列号：") + serial), qPrintable(info.out));
    // The check byte is the new UID's; the SAK, the ATQA and the maker's bytes are the card's.
    const QByteArray after = simulatedMemory(sim, path("uid-after.mfd")).left(16);
    QCOMPARE(after.mid(5), before.mid(5));
    QCOMPARE(quint8(after.at(4)), quint8(after.at(0) ^ after.at(1) ^ after.at(2) ^ after.at(3)));
}

void TestCliCommands::showAFile()
{
    sim::Card card;
    const auto bytes = valueblock::image(-2, 9);
    Block value;
    std::copy(bytes.begin(), bytes.end(), value.begin());
    card.setBlock(9, value);
    CardImage image = imageOf(card);
    image.setKey(2, KeyType::A, std::nullopt);
    for (int block = 20; block < 24; ++block)
        image.forget(block);
    QString error;
    QVERIFY(image.save(path("shown.mct"), error));

    for (const bool piped : {false, true}) {
        const CliRun run = piped ? runCli({QStringLiteral("show"),
                                           QStringLiteral("-"),
                                           QStringLiteral("--format"),
                                           QStringLiteral("mct")},
                                          {},
                                          readFile(path("shown.mct")))
                                 : runCli({QStringLiteral("show"), path("shown.mct")});
        QVERIFY2(run.exit == 0, qPrintable(run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("卡号：D23A4B5C"));
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("  块0   D23A4B5C"))
                         && lines.at(2).endsWith(QStringLiteral(
                                 "序列号：D23A4B5C，校验字节正确；SAK 08，ATQA 0400")),
                 qPrintable(lines.at(2)));
        QVERIFY2(run.out.contains(QStringLiteral("  块9   FEFFFFFF01000000FEFFFFFF09F609F6  "
                                                 "值：-2（0xFFFFFFFE），地址 9\n")),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("  块11  ------------FF078069FFFFFFFFFFFF  "
                                                 "传输配置；块8–10：读、写、加值、减值均A或B；")),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("\n扇区5：文件中未知\n")), qPrintable(run.out));
    }
    // JSON: each block with the bytes known and what they mean.
    const CliRun json = runCli(
            {QStringLiteral("--json"), QStringLiteral("show"), path("shown.mct")});
    const QJsonArray blocks = json.json().value(QStringLiteral("blocks")).toArray();
    QCOMPARE(blocks.size(), 60);
    QCOMPARE(blocks.at(9).toObject().value(QStringLiteral("meaning")),
             QJsonValue(QStringLiteral("值：-2（0xFFFFFFFE），地址 9")));
    QCOMPARE(json.json().value(QStringLiteral("unknownSectors")), QJsonValue(QJsonArray{5}));
}

void TestCliCommands::filesConvertedAndCompared()
{
    sim::Card card;
    card.setBlock(5, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    const QString original = saved(card, "original.mct");
    QCOMPARE(runCli({QStringLiteral("convert"), original, path("converted.json")}).exit, 0);
    QCOMPARE(runCli({QStringLiteral("convert"), path("converted.json"), path("back.mct")}).exit, 0);
    QCOMPARE(readFile(path("back.mct")), readFile(original));
    // To standard output in the form asked for; from standard input as its content says.
    CliRun run = runCli({QStringLiteral("convert"),
                         QStringLiteral("-"),
                         QStringLiteral("-"),
                         QStringLiteral("--format"),
                         QStringLiteral("eml")},
                        {},
                        readFile(original));
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.out.toLatin1(), imageOf(card).toBytes(CardImage::Format::Eml));
    // Into a form the name does not say.
    QCOMPARE(runCli({QStringLiteral("convert"),
                     original,
                     path("named.txt"),
                     QStringLiteral("--format"),
                     QStringLiteral("mfd")})
                     .exit,
             0);
    QCOMPARE(readFile(path("named.txt")), imageOf(card).toBinary());
    QCOMPARE(runCli({QStringLiteral("convert"), original, path("no-form.txt")}).exit, 2);

    // Two files compared with no reader: the first in the card's place.
    sim::Card changed = card;
    changed.setBlock(5, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6});
    CardImage smaller = imageOf(changed);
    for (int block = 60; block < 64; ++block)
        smaller.forget(block);
    QString error;
    QVERIFY(smaller.save(path("changed.mct"), error));
    run = runCli({QStringLiteral("diff"), original, path("changed.mct")});
    QCOMPARE(run.exit, 1);
    QCOMPARE(run.out,
             QStringLiteral("5 %1 %2\n扇区15只在%3中\n")
                     .arg(QStringLiteral("05").repeated(16),
                          QStringLiteral("06").repeated(16),
                          original));
    run = runCli({QStringLiteral("--json"), QStringLiteral("diff"), original, path("named.txt")});
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.json().value(QStringLiteral("differences")), QJsonValue(QJsonArray()));
}

QTEST_GUILESS_MAIN(TestCliCommands)
#include "tst_clicommands.moc"
