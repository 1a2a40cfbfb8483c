// mifare-cli as a script runs it: against the simulated reader program on a pseudo-terminal,
// its files compared with the simulated card's own memory.

#include "clirun.h"
#include "closedpipe.h"
#include "frames.h"
#include "portlocks.h"
#include "pseudoterminal.h"
#include "simprocess.h"
#include "stalledpipe.h"
#include "unprivilegeduser.h"

#include "card/cardimage.h"
#include "sim/accessconditions.h"
#include "sim/card.h"
#include "text/hextext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mifare;

namespace {

const QString beepFrame = QStringLiteral("02 13 15");
const QString linkTestFrame = QStringLiteral("03 12 00 15");

// A new card's memory with the trailers' key A as a dump shows it when no key is known.
QByteArray withKeyAHidden(QByteArray memory)
{
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector)
        memory.replace(cardlayout::trailerOf(sector) * 16, 6, QByteArray(6, '\0'));
    return memory;
}

CardImage imageOf(const sim::Card &card)
{
    CardImage image;
    for (int index = 0; index < cardlayout::BlockCount; ++index)
        image.setBlock(index, card.block(index));
    return image;
}

// A small file system mounted over a folder while it lives (only root may mount one).
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        if (::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFileSystem()
    {
        if (m_error.isEmpty())
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Why it could not be mounted; empty once it is.
    QString error() const { return m_error; }

private:
    QByteArray m_path;
    QString m_error;
};

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dumpEqualsTheSimulatedCard();
    void unknownSectorThenKeyFile();
    void diffAndRestore();
    void diffNamesTheSectorItCouldNotRead();
    void badFilesRefusedBeforeAnythingIsSent_data();
    void badFilesRefusedBeforeAnythingIsSent();
    void exitStatus_data();
    void exitStatus();
    void timeoutIsTheReplyTimeout();
    void linkTestAskedAgain_data();
    void linkTestAskedAgain();
    void beepUnlessNoBeep();
    void interruptLetsThePortGo();
    void interruptBeforeTheReaderAnswers();
    void nameNotInTheSystemsEncoding();
    void failedDumpLeavesTheFile();
    void dumpOntoAFullDisk_data();
    void dumpOntoAFullDisk();
    void pathsCheckedBeforeTheFirstFrame_data();
    void pathsCheckedBeforeTheFirstFrame();
    void restoreChecksTheCard();
    void accessBitsFixedForGood();
    void factoryKeyStaysTried();
    void restoreWritesOnlyKnownKeys_data();
    void restoreWritesOnlyKnownKeys();
    void copyACardWithItsUid();
    void block0ThatWouldBrick();
    void genuineCardKeepsItsBlock0();
    void faultsOverTheLine_data();
    void faultsOverTheLine();
    void portInUseIsSaidAsSuch();
    void portHeldByALockFile_data();
    void portHeldByALockFile();
    void resultThatDoesNotGetOut_data();
    void resultThatDoesNotGetOut();
    void everyCommandSaysItsUsage_data();
    void everyCommandSaysItsUsage();
    void progressOnlyWhereSomeoneWatches();
    void progressInPlaceOnATerminal();
    void keysGivenOneByOne();
    void keyFileLinesThatAreNoKeys();
    void millionKeysInBoundedMemory();
    void cardThroughAPipe();
    void pipesNeedTheirForm_data();
    void pipesNeedTheirForm();
    void completionInBash_data();
    void completionInBash();
    void dumpMissingABlockOnlyKeyBReadsLeavesTheFile();
    void compareWithKeyTypeANeverDiffersInTheUnsearchedKeyB();
    void dumpOverAReadOnlyFileAsNotRootRefusedFirst_data();
    void dumpOverAReadOnlyFileAsNotRootRefusedFirst();
    void secondSigintEndsTheProgram();
    void plainRestoreIgnoresBlock0Checks_data();
    void plainRestoreIgnoresBlock0Checks();
    void jsonSaysLinkWhenTheReaderFallsSilent_data();
    void jsonSaysLinkWhenTheReaderFallsSilent();
    void restoreBlock0WithoutBlock0InTheFileExits2_data();
    void restoreBlock0WithoutBlock0InTheFileExits2();

private:
    QTemporaryDir m_dir;
    QString m_keys;
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
};

void TestCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_keys = path("keys.txt");
    writeFile(m_keys, "# the transport key\nFFFFFFFFFFFF\n");
}

void TestCli::dumpEqualsTheSimulatedCard()
{
    SimProcess sim;
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const QByteArray memory = simulatedMemory(sim, path("sim.mfd"));
    QCOMPARE(memory.size(), 1024);

    CliRun run = runCli(port + QStringList{QStringLiteral("dump"), path("stored.mfd")});
    QCOMPARE(run.exit, 0);
    QVERIFY2(run.err.contains(QStringLiteral("读出扇区 16/16")), qPrintable(run.err));
    // The reader's stored key opens every sector; the factory key, tried when no key file is
    // given, says what it is.
    QCOMPARE(readFile(path("stored.mfd")), memory);
    // Without the well-known keys and with a key file that lacks it: the stored key opens
    // every sector, but nobody knows what it is.
    const QString otherKeys = path("other.keys");
    writeFile(otherKeys, "A0A1A2A3A4A5\n");
    run = runCli(port
                 + QStringList{QStringLiteral("--no-default-keys"),
                               QStringLiteral("--keys"),
                               otherKeys,
                               QStringLiteral("dump"),
                               path("hidden.mfd")});
    QCOMPARE(run.exit, 0);
    QCOMPARE(readFile(path("hidden.mfd")), withKeyAHidden(memory));

    run = runCli(port
                 + QStringList{QStringLiteral("--keys"),
                               m_keys,
                               QStringLiteral("--json"),
                               QStringLiteral("dump"),
                               path("card.mfd")});
    QCOMPARE(run.exit, 0);
    QCOMPARE(readFile(path("card.mfd")), memory);
    QCOMPARE(run.json().value(QStringLiteral("ok")), QJsonValue(true));
    QCOMPARE(run.json().value(QStringLiteral("sectorsRead")), QJsonValue(16));
    QCOMPARE(run.json().value(QStringLiteral("unreadSectors")), QJsonValue(QJsonArray()));

    run = runCli(port
                 + QStringList{QStringLiteral("--keys"),
                               m_keys,
                               QStringLiteral("dump"),
                               path("card.mct")});
    QCOMPARE(run.exit, 0);
    const QByteArray text = readFile(path("card.mct"));
    const QList<QByteArray> lines = text.trimmed().split('\n');
    QCOMPARE(lines.count(QByteArray()), 0);
    int headers = 0;
    for (const QByteArray &line : lines)
        headers += line.startsWith("+Sector: ") ? 1 : 0;
    QCOMPARE(headers, 16);
    QCOMPARE(lines.size() - headers, 64);
    QString error;
    const std::optional<CardImage> image = CardImage::fromText(text, error);
    QVERIFY2(image, qPrintable(error));
    QCOMPARE(image->toBinary(), memory);
}

void TestCli::unknownSectorThenKeyFile()
{
    sim::Card card;
    card.setBlock(cardlayout::trailerOf(5),
                  sim::Card::makeTrailer({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                                         sim::AccessConditions({0, 0, 0, 3}),
                                         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    card.setBlock(21, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const CardImage start = imageOf(card);
    QString error;
    QVERIFY(start.save(path("start.mct"), error));

    SimProcess sim({QStringLiteral("--image"), path("start.mct")});
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    QCOMPARE(simulatedMemory(sim, path("start-sim.mfd")), start.toBinary());

    // A sector no key opens: the card was not read whole, so no file is made of it...
    CliRun run = runCli(port
                        + QStringList{QStringLiteral("--keys"),
                                      m_keys,
                                      QStringLiteral("--json"),
                                      QStringLiteral("dump"),
                                      path("partial.mct")});
    QCOMPARE(run.exit, 1);
    QVERIFY2(run.err.contains(QStringLiteral("读出扇区5失败，密码未知！")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("读出扇区 15/16")), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("整卡读出不完整，未改动文件")), qPrintable(run.err));
    QVERIFY(!QFile::exists(path("partial.mct")));
    QVERIFY(!QFile::exists(path("partial.partial.mct")));
    QCOMPARE(run.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("refused")));
    QCOMPARE(run.json().value(QStringLiteral("error")),
             QJsonValue(QStringLiteral("读出扇区5失败，密码未知！")));
    QCOMPARE(run.json().value(QStringLiteral("unreadSectors")), QJsonValue(QJsonArray{5}));
    // ...unless asked for, and then beside it, in a form that says what is unknown.
    run = runCli(port
                 + QStringList{QStringLiteral("--keys"),
                               m_keys,
                               QStringLiteral("--partial"),
                               QStringLiteral("dump"),
                               path("partial.mfd")});
    QCOMPARE(run.exit, 1);
    QVERIFY(!QFile::exists(path("partial.mfd")));
    const QByteArray unknownBlock(32, '-');
    QVERIFY(readFile(path("partial.partial.mct"))
                    .contains("+Sector: 5\n" + unknownBlock + '\n' + unknownBlock + '\n'
                              + unknownBlock + '\n' + unknownBlock + "\n+Sector: 6\n"));

    writeFile(path("more-keys.txt"), "FFFFFFFFFFFF\naabbccddeeff # sector 5, A\n112233445566\n");
    run = runCli(port
                 + QStringList{QStringLiteral("--keys"),
                               path("more-keys.txt"),
                               QStringLiteral("dump"),
                               path("whole.mct")});
    QCOMPARE(run.exit, 0);
    QVERIFY2(run.err.trimmed().endsWith(QStringLiteral("读出扇区 16/16")), qPrintable(run.err));
    QCOMPARE(readFile(path("whole.mct")), start.toText());
}

void TestCli::diffAndRestore()
{
    SimProcess sim;
    const QStringList port{QStringLiteral("--port"),
                           sim.devicePath(),
                           QStringLiteral("--keys"),
                           m_keys};
    const QString file = path("before.mfd");
    QCOMPARE(runCli(port + QStringList{QStringLiteral("dump"), file}).exit, 0);
    const QString five = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    const QString nine = QStringLiteral("0102030405060708090A0B0C0D0E0F10");
    QCOMPARE(runCli(port + QStringList{QStringLiteral("write"), QStringLiteral("5"), five}).exit, 0);
    QCOMPARE(runCli(port + QStringList{QStringLiteral("write"), QStringLiteral("9"), nine}).exit, 0);

    CliRun run = runCli(port + QStringList{QStringLiteral("--json"), QStringLiteral("diff"), file});
    QCOMPARE(run.exit, 1);
    const QString zeros(32, QLatin1Char('0'));
    const QJsonArray expected{QJsonObject{{QStringLiteral("block"), 5},
                                          {QStringLiteral("card"), five},
                                          {QStringLiteral("file"), zeros}},
                              QJsonObject{{QStringLiteral("block"), 9},
                                          {QStringLiteral("card"), nine},
                                          {QStringLiteral("file"), zeros}}};
    QCOMPARE(run.json().value(QStringLiteral("differences")), QJsonValue(expected));
    QCOMPARE(run.json().value(QStringLiteral("unreadSectors")), QJsonValue(QJsonArray()));
    QCOMPARE(run.json().value(QStringLiteral("ok")), QJsonValue(false));

    run = runCli(port + QStringList{QStringLiteral("diff"), file});
    QCOMPARE(run.exit, 1);
    QCOMPARE(run.out, QStringLiteral("5 %1 %2\n9 %3 %2\n").arg(five, zeros, nine));

    run = runCli(port + QStringList{QStringLiteral("--json"), QStringLiteral("restore"), file});
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.json().value(QStringLiteral("blocksWritten")), QJsonValue(47));
    QVERIFY2(run.err.contains(QStringLiteral("写入扇区 16/16")), qPrintable(run.err));
    QCOMPARE(simulatedMemory(sim, path("after.mfd")), readFile(file));

    run = runCli(port + QStringList{QStringLiteral("diff"), file});
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.out, QString());
}

void TestCli::diffNamesTheSectorItCouldNotRead()
{
    // Block 25 only key B may read, and key B is readable, so it never authenticates: sector
    // 6 opens, and one of its blocks cannot be read.
    sim::Card card;
    card.setBlock(cardlayout::trailerOf(6),
                  sim::Card::makeTrailer({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                         sim::AccessConditions({0, 5, 0, 1}),
                                         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    const CardImage image = imageOf(card);
    QString error;
    QVERIFY(image.save(path("partly.mfd"), error));
    SimProcess sim({QStringLiteral("--image"), path("partly.mfd")});
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};

    CliRun run = runCli(
            port
            + QStringList{QStringLiteral("--json"), QStringLiteral("diff"), path("partly.mfd")});
    QCOMPARE(run.exit, 1);
    QCOMPARE(run.json().value(QStringLiteral("unreadSectors")), QJsonValue(QJsonArray{6}));
    QCOMPARE(run.json().value(QStringLiteral("differences")), QJsonValue(QJsonArray()));
    QCOMPARE(run.json().value(QStringLiteral("ok")), QJsonValue(false));

    run = runCli(port + QStringList{QStringLiteral("diff"), path("partly.mfd")});
    QCOMPARE(run.exit, 1);
    QCOMPARE(run.out, QStringLiteral("扇区6未能读出\n"));
    QVERIFY2(run.err.contains(QStringLiteral("比较扇区6失败，块25不能读！")), qPrintable(run.err));
}

void TestCli::badFilesRefusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message"); // what the message says, or at least the size

    CardImage image = imageOf(sim::Card());
    Block trailer = image.block(7);
    trailer[6] = 0xFE;
    image.setBlock(7, trailer);
    QTest::newRow("inconsistent trailer")
            << "bad-trailer.mfd" << image.toBinary() << "块7控制位无效，写入将锁死扇区！";
    // A binary image is refused when it is not a card's size, whole blocks or not.
    for (const int size : {1000, 1008}) {
        QTest::addRow("%d bytes", size) << "short.mfd" << imageOf(sim::Card()).toBinary().left(size)
                                        << QString::number(size);
    }
    QList<QByteArray> lines = imageOf(sim::Card()).toText().split('\n');
    lines[12] = "not a block";
    QTest::newRow("bad line") << "bad-line.mct" << lines.join('\n')
                              << "第13行第1个字符：应为十六进制数字或“-”！";
}

void TestCli::badFilesRefusedBeforeAnythingIsSent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);

    SimProcess sim;
    const QString file = m_dir.filePath(name);
    writeFile(file, contents);

    const CliRun run = runCli({QStringLiteral("--port"),
                               sim.devicePath(),
                               QStringLiteral("--json"),
                               QStringLiteral("restore"),
                               QStringLiteral("--trailers"),
                               file});

    QCOMPARE(run.exit, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.json().value(QStringLiteral("error")), QJsonValue(run.err.trimmed()));
    // Not even the link test: the port was never opened.
    QCOMPARE(sim.received(), QStringList());
}

void TestCli::exitStatus_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QStringList>("arguments"); // "PORT" stands for the reader's terminal
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QStringList none;
    // A dump that read nothing knows no sector's keys.
    QString noKeys;
    for (int sector = 0; sector < 16; ++sector) {
        noKeys += QStringLiteral(R"(%1{"keyA":null,"keyB":null,"keyBReadable":false,)"
                                 R"("openedWith":null,"readerKey":false,"sector":%2})")
                          .arg(sector ? QStringLiteral(",") : QString())
                          .arg(sector);
    }
    // On a pipe, nothing but the result: the card found, the block read are progress.
    QTest::newRow("info") << none << QStringList{"--port", "PORT", "info"} << 0
                          << "卡类型：MifareOne\n序列号：D23A4B5C\n"
                          << "";
    QTest::newRow("info, verbose")
            << none << QStringList{"--port", "PORT", "-v", "info"} << 0 << "序列号：D23A4B5C"
            << "寻卡成功！";
    QTest::newRow("info, JSON") << QStringList{"--uid", "01020304"}
                                << QStringList{"--json", "--port", "PORT", "info"} << 0
                                << R"({"ok":true,"serial":"01020304","type":"MifareOne"})"
                                   "\n"
                                << "";
    QTest::newRow("COMn as the window maps it")
            << none << QStringList{"--port", "COM3", "info"} << 0 << "序列号：D23A4B5C"
            << "";
    QTest::newRow("read") << none << QStringList{"--port", "PORT", "read", "4"} << 0
                          << "00000000000000000000000000000000\n"
                          << "";
    QTest::newRow("read, JSON")
            << none << QStringList{"--port", "PORT", "--json", "--key-type", "a", "read", "62"} << 0
            << R"({"block":62,"data":"00000000000000000000000000000000","ok":true})"
               "\n"
            << "";
    // The top of each range.
    QTest::newRow("read, block 63") << none << QStringList{"--port", "PORT", "read", "63"} << 0
                                    << "000000000000FF078069FFFFFFFFFFFF\n"
                                    << "";
    QTest::newRow("download a key, sector 15")
            << none << QStringList{"--port", "PORT", "download-key", "15", "A", "A0A1A2A3A4A5"} << 0
            << ""
            << "下载扇区15密码成功！";
    QTest::newRow("timeout 30000")
            << none << QStringList{"--port", "PORT", "--timeout", "30000", "info"} << 0
            << "序列号：D23A4B5C"
            << "";
    QTest::newRow("key B cannot open a new card")
            << none << QStringList{"--port", "PORT", "--key-type", "B", "read", "4"} << 1 << ""
            << "校验扇区密码失败！";
    QTest::newRow("download a key")
            << none << QStringList{"--port", "PORT", "download-key", "3", "B", "A0A1A2A3A4A5"} << 0
            << ""
            << "下载扇区3密码成功！";
    QTest::newRow("download refused")
            << QStringList{"--refuse-download", "3"}
            << QStringList{"--port", "PORT", "download-key", "3", "a", "A0A1A2A3A4A5"} << 1 << ""
            << "下载扇区3密码失败！";
    QTest::newRow("no card") << QStringList{"--no-card"} << QStringList{"--port", "PORT", "info"}
                             << 1 << ""
                             << "寻卡失败！";
    QTest::newRow("no card, info, JSON")
            << QStringList{"--no-card"} << QStringList{"--json", "--port", "PORT", "info"} << 1
            << R"({"code":"no-card","error":"寻卡失败！","ok":false})"
               "\n"
            << "";
    QTest::newRow("no card, JSON")
            << QStringList{"--no-card"} << QStringList{"--json", "--port", "PORT", "dump", "x.mfd"}
            << 1
            << R"({"code":"no-card","error":"寻卡失败！","file":"x.mfd","keys":[)" + noKeys
                       + R"(],"ok":false,"sectorsRead":0,)"
                         R"("unknownKeys":[],"unreadSectors":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})"
                         "\n"
            << "";
    QTest::newRow("reader silent")
            << QStringList{"--silent"} << QStringList{"--port", "PORT", "--timeout", "100", "info"}
            << 1 << ""
            << "未连接";
    QTest::newRow("no such port") << none << QStringList{"--port", "NOPORT", "info"} << 3 << ""
                                  << "不能打开端口！NOPORT";
    QTest::newRow("no such port, JSON")
            << none << QStringList{"--json", "--port", "NOPORT", "info"} << 3
            << R"({"code":"port","error":"不能打开端口！NOPORT：设备不存在","ok":false})"
               "\n"
            << "";
    QTest::newRow("no command") << none << QStringList{"--port", "PORT"} << 2 << ""
                                << "缺少命令！";
    QTest::newRow("unknown command") << none << QStringList{"--port", "PORT", "erase"} << 2 << ""
                                     << "未知命令：erase！";
    QTest::newRow("unknown option") << none << QStringList{"--bogus", "info"} << 2 << ""
                                    << "未知选项：--bogus！";
    QTest::newRow("missing value") << none << QStringList{"info", "--port"} << 2 << ""
                                   << "选项--port缺少值！";
    QTest::newRow("flag with a value") << none << QStringList{"--no-beep=1", "info"} << 2 << ""
                                       << "选项--no-beep不带值！";
    QTest::newRow("block 64") << none << QStringList{"--port", "PORT", "read", "64"} << 2 << ""
                              << "块号应为0到63！";
    QTest::newRow("block with a sign")
            << none << QStringList{"--port", "PORT", "read", "+4"} << 2 << ""
            << "块号应为0到63！";
    QTest::newRow("negative block")
            << none << QStringList{"--port", "PORT", "read", "-1"} << 2 << ""
            << "块号应为0到63！";
    // The dump's own parser reads its arguments: a file named "read" and one too many.
    QTest::newRow("a number for another command")
            << none << QStringList{"--port", "PORT", "dump", "read", "-7"} << 2 << ""
            << "dump：多余的参数：-7！";
    QTest::newRow("negative sector")
            << none << QStringList{"--port", "PORT", "download-key", "-1", "A", "FFFFFFFFFFFF"} << 2
            << ""
            << "扇区号应为0到15！";
    QTest::newRow("--any-card without restore")
            << none << QStringList{"--port", "PORT", "--any-card", "diff", "x.mfd"} << 2 << ""
            << "--any-card只用于restore！";
    QTest::newRow("--partial without dump")
            << none << QStringList{"--port", "PORT", "--partial", "diff", "x.mfd"} << 2 << ""
            << "--partial只用于dump！";
    QTest::newRow("short data") << none << QStringList{"--port", "PORT", "write", "4", "0011"} << 2
                                << ""
                                << "请输入完整的数据！";
    QTest::newRow("trailer that blocks its sector")
            << none
            << QStringList{"--port", "PORT", "write", "7", "FFFFFFFFFFFFFE078069FFFFFFFFFFFF"} << 2
            << ""
            << "控制位无效，写入将锁死扇区！";
    QTest::newRow("too many arguments")
            << none << QStringList{"--port", "PORT", "info", "x"} << 2 << ""
            << "用法：mifare-cli info";
    QTest::newRow("timeout out of range")
            << none << QStringList{"--port", "PORT", "--timeout", "99", "info"} << 2 << ""
            << "超时应为100到30000毫秒！";
    QTest::newRow("timeout over the top")
            << none << QStringList{"--port", "PORT", "--timeout", "30001", "info"} << 2 << ""
            << "超时应为100到30000毫秒！";
    QTest::newRow("sector 16") << none
                               << QStringList{"--port",
                                              "PORT",
                                              "download-key",
                                              "16",
                                              "A",
                                              "A0A1A2A3A4A5"}
                               << 2 << ""
                               << "扇区号应为0到15！";
    QTest::newRow("--trailers without restore")
            << none << QStringList{"--port", "PORT", "--trailers", "diff", "x.mfd"} << 2 << ""
            << "--trailers只用于restore！";
    QTest::newRow("dump to a text file")
            << none << QStringList{"--port", "PORT", "dump", "card.txt"} << 2 << ""
            << "不能写入card.txt：请用扩展名.mfd、.bin、.dump（二进制）"
               "或.mct、.eml、.json（文本），或用--format指出形式！";
    QTest::newRow("no key file") << none
                                 << QStringList{"--port",
                                                "PORT",
                                                "--keys",
                                                "/nonexistent",
                                                "read",
                                                "4"}
                                 << 2 << ""
                                 << "文件/nonexistent不存在！";
}

void TestCli::exitStatus()
{
    QFETCH(QStringList, simArguments);
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QString, out);
    QFETCH(QString, err);

    SimProcess sim(simArguments);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PORT$")), sim.devicePath());
    // "NOPORT" stands for a device that is not there.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^NOPORT$")), absentDevicePath());
    out.replace(QLatin1String("NOPORT"), absentDevicePath());
    err.replace(QLatin1String("NOPORT"), absentDevicePath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MIFARE_RW_COM3"), sim.devicePath());
    QDir::setCurrent(m_dir.path());

    const CliRun run = runCli(arguments, {}, {}, environment);

    QCOMPARE(run.exit, exit);
    if (out.startsWith(QLatin1Char('{')) || out.endsWith(QLatin1Char('\n')))
        QCOMPARE(run.out, out);
    else
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
}

void TestCli::timeoutIsTheReplyTimeout()
{
    // A reader that never answers: the link test waits the whole timeout given, each time.
    SimProcess sim({QStringLiteral("--silent")});
    QElapsedTimer clock;
    clock.start();
    const CliRun run = runCli({QStringLiteral("--port"),
                               sim.devicePath(),
                               QStringLiteral("--timeout"),
                               QStringLiteral("1500"),
                               QStringLiteral("info")});
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(run.exit, 1);
    QVERIFY2(run.err.contains(QStringLiteral("未连接")), qPrintable(run.err));
    // Asked three times, as any exchange is when no reply comes.
    QVERIFY2(elapsed >= 3 * 1500, qPrintable(QString::number(elapsed)));
    QCOMPARE(sim.received(), QStringList(3, linkTestFrame));
}

void TestCli::linkTestAskedAgain_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<QString>("fault"); // the next reply to the link test
    QTest::addColumn<int>("exit");
    QTest::addColumn<int>("linkTests");

    const QStringList none;
    QTest::newRow("damaged") << none << "checksum@12" << 0 << 2;
    QTest::newRow("late") << none << "late=700@12" << 0 << 2;
    QTest::newRow("lost") << none << "drop@12" << 0 << 2;
    QTest::newRow("every one lost") << QStringList{"--fault", "drop@12"} << QString() << 1 << 3;
}

void TestCli::linkTestAskedAgain()
{
    // One spoilt reply to the link test says nothing about the reader: it is asked again, as
    // the card's exchanges are, and only a reader that answers none of three is not there.
    QFETCH(QStringList, simArguments);
    QFETCH(QString, fault);
    QFETCH(int, exit);
    QFETCH(int, linkTests);

    SimProcess sim(simArguments);
    if (!fault.isEmpty())
        sim.command(QStringLiteral("fault ") + fault);
    const CliRun run = runCli({QStringLiteral("--port"), sim.devicePath(), QStringLiteral("info")});
    QVERIFY2(run.exit == exit, qPrintable(run.err));
    if (exit == 0) {
        QVERIFY2(run.out.contains(QStringLiteral("序列号：D23A4B5C")), qPrintable(run.out));
        QVERIFY2(!run.err.contains(QStringLiteral("未连接")), qPrintable(run.err));
    } else {
        QVERIFY2(run.err.contains(QStringLiteral("未连接")), qPrintable(run.err));
    }
    QCOMPARE(sim.received().count(linkTestFrame), linkTests);
}

void TestCli::beepUnlessNoBeep()
{
    SimProcess sim;
    QCOMPARE(runCli({QStringLiteral("--port"),
                     sim.devicePath(),
                     QStringLiteral("--no-beep"),
                     QStringLiteral("info")})
                     .exit,
             0);
    QVERIFY(!sim.received().contains(beepFrame));

    QCOMPARE(runCli({QStringLiteral("--port"), sim.devicePath(), QStringLiteral("info")}).exit, 0);
    QCOMPARE(sim.received().count(beepFrame), 1);
    // Only a success beeps.
    QCOMPARE(runCli({QStringLiteral("--port"),
                     sim.devicePath(),
                     QStringLiteral("--key-type"),
                     QStringLiteral("B"),
                     QStringLiteral("read"),
                     QStringLiteral("4")})
                     .exit,
             1);
    QCOMPARE(sim.received().count(beepFrame), 1);
}

void TestCli::interruptLetsThePortGo()
{
    // A dump at the pace of a real line, interrupted after its first sector: the program
    // ends at once, says so, writes no file and leaves the port free.
    SimProcess sim({QStringLiteral("--baud"), QStringLiteral("9600")});
    QProcess process;
    // Verbose, to see each sector's line on a pipe.
    process.start(QStringLiteral(CLI_PATH),
                  {QStringLiteral("--port"),
                   sim.devicePath(),
                   QStringLiteral("-v"),
                   QStringLiteral("dump"),
                   path("interrupted.mfd")});
    QVERIFY(process.waitForStarted(5000));
    QString err;
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(process.readAllStandardError()))
                                     .contains(QStringLiteral("读出扇区0成功！")),
                             10000);
    const qint64 pid = process.processId();
    QVERIFY(!portLocksOf(pid).isEmpty());
    ::kill(pid_t(pid), SIGINT);
    QVERIFY(process.waitForFinished(2000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + SIGINT);
    err += QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("已中断！")), qPrintable(err));
    // The exchange the interrupt cut short is not a reader that stopped answering.
    QVERIFY2(!err.contains(QStringLiteral("读卡器无应答")), qPrintable(err));
    QVERIFY(!err.contains(QStringLiteral("读出扇区15成功！")));
    QVERIFY(!QFile::exists(path("interrupted.mfd")));
    QCOMPARE(portLocksOf(pid), QStringList());
    QSerialPort next(sim.devicePath());
    QVERIFY(next.open(QIODevice::ReadWrite));
}

void TestCli::interruptBeforeTheReaderAnswers()
{
    // The signal comes while the port is open and the program waits for the first answer of
    // a reader that gives none: it is still caught, said, and the lock file goes.
    SimProcess sim({QStringLiteral("--silent")});
    QProcess process;
    process.start(QStringLiteral(CLI_PATH),
                  {QStringLiteral("--port"),
                   sim.devicePath(),
                   QStringLiteral("--timeout"),
                   QStringLiteral("30000"),
                   QStringLiteral("info")});
    QVERIFY(process.waitForStarted(5000));
    const qint64 pid = process.processId();
    QTRY_VERIFY_WITH_TIMEOUT(!portLocksOf(pid).isEmpty(), 10000);
    ::kill(pid_t(pid), SIGTERM);
    QVERIFY(process.waitForFinished(2000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + SIGTERM);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("已中断！")), qPrintable(err));
    QCOMPARE(portLocksOf(pid), QStringList());
}

void TestCli::nameNotInTheSystemsEncoding()
{
    // A name with bytes that are not UTF-8: refused, rather than turned into another name.
    SimProcess sim;
    const QByteArray name = QFile::encodeName(m_dir.path()) + "/card-\xff\xfe.mfd";
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"),
                          QStringLiteral("exec \"$0\" --port \"$1\" dump \"$(printf "
                                         "'%s/card-\\377\\376.mfd' \"$2\")\""),
                          QStringLiteral(CLI_PATH),
                          sim.devicePath(),
                          m_dir.path()});
    process.start();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY2(QString::fromUtf8(process.readAllStandardError())
                     .contains(QStringLiteral("不是系统编码的文字")),
             "no message");
    QCOMPARE(sim.received(), QStringList());
    QVERIFY(!QFile::exists(QFile::decodeName(name)));
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("card-*")}, QDir::Files), QStringList());
}

void TestCli::failedDumpLeavesTheFile()
{
    SimProcess sim;
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const QString file = path("kept.mfd");
    QCOMPARE(runCli(port + QStringList{QStringLiteral("dump"), file}).exit, 0);
    const QByteArray before = readFile(file);
    QCOMPARE(before.size(), 1024);

    // Sector 9 gets a key nobody knows; the next dump cannot read it, and keeps the file.
    QCOMPARE(runCli(port
                    + QStringList{QStringLiteral("write"),
                                  QStringLiteral("39"),
                                  QStringLiteral("AABBCCDDEEFFFF078069AABBCCDDEEFF")})
                     .exit,
             0);
    CliRun run = runCli(port + QStringList{QStringLiteral("dump"), file});
    QCOMPARE(run.exit, 1);
    QVERIFY2(run.err.contains(QStringLiteral("读出扇区9失败，密码未知！")), qPrintable(run.err));
    QCOMPARE(readFile(file), before);

    // Nor does a dump that found no card at all.
    sim.command(QStringLiteral("remove"));
    run = runCli(port + QStringList{QStringLiteral("--json"), QStringLiteral("dump"), file});
    QCOMPARE(run.exit, 1);
    QCOMPARE(run.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("no-card")));
    QCOMPARE(readFile(file), before);
}

void TestCli::dumpOntoAFullDisk_data()
{
    QTest::addColumn<QString>("how"); // "tmpfs": a small file system, filled; "limit": RLIMIT_FSIZE
    QTest::addColumn<QString>("reason");
    QTest::newRow("file system full") << "tmpfs"
                                      << "磁盘空间不足";
    QTest::newRow("file size limit") << "limit"
                                     << "文件太大";
}

void TestCli::dumpOntoAFullDisk()
{
    // The whole card is read and its file cannot be written: said in the user's words, and
    // the file that was there stays.
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("card.mfd"));
    std::optional<SmallFileSystem> small;
    if (how == QLatin1String("tmpfs")) {
        small.emplace(dir.path());
        if (!small->error().isEmpty())
            QSKIP(qPrintable(
                    QStringLiteral("cannot mount a file system here: %1").arg(small->error())));
    }
    writeFile(file, "the card as it was");
    if (small) {
        // Every block of it taken.
        QFile filler(dir.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (filler.write(QByteArray(4096, '\0')) > 0) {
        }
    }

    SimProcess sim;
    QProcess process;
    if (how == QLatin1String("limit")) {
        // Room for the port's lock file and not for a card; the signal the limit brings is
        // ignored, so that the write fails with EFBIG as the disk's would with ENOSPC.
        process.setChildProcessModifier([] {
            const rlimit limit{512, 512};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
        });
    }
    process.start(QStringLiteral(CLI_PATH),
                  {QStringLiteral("--port"), sim.devicePath(), QStringLiteral("dump"), file});
    QVERIFY(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 2, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("读出扇区 16/16")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("不能写入文件%1：%2！").arg(file, reason)),
             qPrintable(err));
    QCOMPARE(readFile(file), QByteArray("the card as it was"));
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeOne(QStringLiteral("filler"));
    QCOMPARE(left, QStringList{QStringLiteral("card.mfd")});
}

void TestCli::pathsCheckedBeforeTheFirstFrame_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    QTest::newRow("dump into a missing folder") << "dump"
                                                << "no/such/card.mfd"
                                                << "不存在！";
    QTest::newRow("dump onto a folder") << "dump"
                                        << "folder.mfd"
                                        << "不是普通文件！";
    QTest::newRow("dump onto a FIFO") << "dump"
                                      << "fifo.mfd"
                                      << "不是普通文件！";
    QTest::newRow("dump onto a link loop") << "dump"
                                           << "loop.mfd"
                                           << "无法解析的符号链接！";
    QTest::newRow("restore from a FIFO") << "restore"
                                         << "fifo.mfd"
                                         << "不是普通文件！";
    QTest::newRow("diff with a folder") << "diff"
                                        << "folder.mfd"
                                        << "不是普通文件！";
}

void TestCli::pathsCheckedBeforeTheFirstFrame()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.mfd")));
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.mfd"))).constData(), 0600)
            == 0);
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop.mfd")),
                        dir.filePath(QStringLiteral("loop.mfd"))));
    SimProcess sim;
    QElapsedTimer clock;
    clock.start();

    const CliRun run = runCli({QStringLiteral("--port"),
                               sim.devicePath(),
                               QStringLiteral("--json"),
                               command,
                               dir.filePath(name)});

    QCOMPARE(run.exit, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(run.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("bad-file")));
    QVERIFY(clock.elapsed() < 5000); // a FIFO is not waited on
    QCOMPARE(sim.received(), QStringList());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder.mfd"))).isDir());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("loop.mfd"))).isSymLink());
}

void TestCli::restoreChecksTheCard()
{
    // An image of card 11223344, with block 4 changed, and a card 55667788 in the field.
    CardImage image = imageOf(sim::Card({0x11, 0x22, 0x33, 0x44}));
    image.setBlock(4, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    QString error;
    const QString file = path("other-card.mfd");
    QVERIFY(image.save(file, error));
    SimProcess sim({QStringLiteral("--uid"), QStringLiteral("55667788")});
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const QByteArray before = simulatedMemory(sim, path("other-before.mfd"));

    CliRun run = runCli(port
                        + QStringList{QStringLiteral("--json"), QStringLiteral("restore"), file});
    QCOMPARE(run.exit, 1);
    QCOMPARE(run.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("wrong-card")));
    QCOMPARE(run.json().value(QStringLiteral("error")),
             QJsonValue(
                     QStringLiteral("卡号不符：读写器上的卡为55667788，文件中的卡为11223344！")));
    for (const QString &frame : sim.received())
        QVERIFY2(!frame.startsWith(QStringLiteral("13 07")), qPrintable(frame));
    QCOMPARE(simulatedMemory(sim, path("other-after.mfd")), before);

    run = runCli(port + QStringList{QStringLiteral("--any-card"), QStringLiteral("restore"), file});
    QCOMPARE(run.exit, 0);
    QCOMPARE(simulatedMemory(sim, path("other-any.mfd")).mid(64, 16), QByteArray(16, '\x04'));

    // An image that knows nothing writes nothing, and says so.
    const QString empty = path("nothing.mct");
    writeFile(empty, CardImage().toText());
    run = runCli(port + QStringList{QStringLiteral("--any-card"), QStringLiteral("restore"), empty});
    QCOMPARE(run.exit, 1);
    QVERIFY2(run.err.contains(QStringLiteral("文件中没有要写入的块！")), qPrintable(run.err));
}

void TestCli::accessBitsFixedForGood()
{
    // 00 F0 FF: condition 111 everywhere, after which no key changes the trailer again.
    const QString fixed = QStringLiteral("FFFFFFFFFFFF00F0FF69FFFFFFFFFFFF");
    SimProcess sim;
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    CliRun run = runCli(port + QStringList{QStringLiteral("write"), QStringLiteral("7"), fixed});
    QCOMPARE(run.exit, 2);
    QVERIFY2(run.err.contains(QStringLiteral("再也不能改写")), qPrintable(run.err));
    QCOMPARE(sim.received(), QStringList());

    CardImage image = imageOf(sim::Card());
    Block trailer{};
    QCOMPARE(hextext::parsePairs(fixed, trailer.data(), 16), hextext::Parse::Ok);
    image.setBlock(7, trailer);
    QString error;
    QVERIFY(image.save(path("fixed.mfd"), error));
    run = runCli(port
                 + QStringList{QStringLiteral("restore"),
                               QStringLiteral("--trailers"),
                               path("fixed.mfd")});
    QCOMPARE(run.exit, 2);
    QVERIFY2(run.err.contains(QStringLiteral(
                     "块7的控制位00F0FF69写入后，扇区1的密码和控制位再也不能改写！")),
             qPrintable(run.err));
    QCOMPARE(sim.received(), QStringList());
    // Without the trailers nothing of them is written, so nothing needs allowing.
    QCOMPARE(runCli(port + QStringList{QStringLiteral("restore"), path("fixed.mfd")}).exit, 0);

    run = runCli(port
                 + QStringList{QStringLiteral("--allow-permanent"),
                               QStringLiteral("write"),
                               QStringLiteral("7"),
                               fixed});
    QCOMPARE(run.exit, 0);
    QCOMPARE(simulatedMemory(sim, path("fixed-after.mfd")).mid(7 * 16 + 6, 4),
             QByteArray::fromHex("00F0FF69"));
}

void TestCli::factoryKeyStaysTried()
{
    // A key file adds to the keys tried: a card still on the factory key is dumped with its
    // keys, and its trailers written back leave every sector readable.
    SimProcess sim;
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    writeFile(path("other-keys.txt"), "A1A2A3A4A5A6\nB1B2B3B4B5B6\n");
    const QString file = path("factory.mfd");
    CliRun run = runCli(port
                        + QStringList{QStringLiteral("--keys"),
                                      path("other-keys.txt"),
                                      QStringLiteral("dump"),
                                      file});
    QCOMPARE(run.exit, 0);
    const QByteArray dumped = readFile(file);
    for (int sector = 0; sector < 16; ++sector)
        QCOMPARE(dumped.mid(cardlayout::trailerOf(sector) * 16, 6), QByteArray(6, '\xff'));
    QCOMPARE(runCli(port
                    + QStringList{QStringLiteral("restore"), QStringLiteral("--trailers"), file})
                     .exit,
             0);
    run = runCli(port
                 + QStringList{QStringLiteral("--no-default-keys"),
                               QStringLiteral("dump"),
                               path("after.mfd")});
    QCOMPARE(run.exit, 0);
    QCOMPARE(simulatedMemory(sim, path("factory-after.mfd")), dumped);
}

void TestCli::restoreWritesOnlyKnownKeys_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow(".mct") << "hidden-b.mct";
    QTest::newRow(".mfd") << "hidden-b.mfd";
}

void TestCli::restoreWritesOnlyKnownKeys()
{
    // Sector 5 keeps key B hidden, and nobody has it: the dump knows key A and not key B.
    QFETCH(QString, name);
    sim::Card card;
    const sim::Key keyA{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const sim::Key keyB{0x9A, 0x8B, 0x7C, 0x6D, 0x5E, 0x4F};
    card.setBlock(cardlayout::trailerOf(5),
                  sim::Card::makeTrailer(keyA, sim::AccessConditions({0, 0, 0, 3}), keyB));
    card.setBlock(21, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    QString error;
    QVERIFY(imageOf(card).save(path("hidden-start.mfd"), error));
    const QString file = m_dir.filePath(name);
    {
        SimProcess sim({QStringLiteral("--image"), path("hidden-start.mfd")});
        writeFile(path("key-a.txt"), "112233445566\n");
        const CliRun run = runCli({QStringLiteral("--port"),
                                   sim.devicePath(),
                                   QStringLiteral("--keys"),
                                   path("key-a.txt"),
                                   QStringLiteral("--json"),
                                   QStringLiteral("dump"),
                                   file});
        QCOMPARE(run.exit, 0);
        QCOMPARE(run.json().value(QStringLiteral("unknownKeys")),
                 QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("sector"), 5},
                                                   {QStringLiteral("keys"), QJsonArray{"B"}}}}));
    }
    if (name.endsWith(QLatin1String(".mct"))) {
        // Key B as the other tools write a key they did not find.
        const QList<QByteArray> lines = readFile(file).split('\n');
        const qsizetype header = lines.indexOf("+Sector: 5");
        QVERIFY(header >= 0 && header + 4 < lines.size());
        const QByteArray trailer = lines.at(header + 4);
        QVERIFY2(trailer.startsWith("112233445566") && trailer.endsWith("------------"),
                 trailer.constData());
    }

    // Onto a blank card, with its trailers: sector 5's is left as it is and named.
    SimProcess blank;
    const QByteArray before = simulatedMemory(blank, path("blank-before.mfd"));
    const CliRun run = runCli({QStringLiteral("--port"),
                               blank.devicePath(),
                               QStringLiteral("--any-card"),
                               QStringLiteral("--json"),
                               QStringLiteral("restore"),
                               QStringLiteral("--trailers"),
                               file});
    QCOMPARE(run.exit, 1);
    QVERIFY2(run.err.contains(
                     QStringLiteral("扇区5的尾块（块23）密码未知，不写入，卡上的尾块保持不变！")),
             qPrintable(run.err));
    QCOMPARE(run.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("incomplete")));
    QCOMPARE(run.json().value(QStringLiteral("skippedBlocks")), QJsonValue(QJsonArray{23}));
    const QByteArray after = simulatedMemory(blank, path("blank-after.mfd"));
    // No key changed to one nobody knew: every trailer is the blank card's, the factory keys.
    for (int sector = 0; sector < 16; ++sector) {
        const int trailer = cardlayout::trailerOf(sector);
        QCOMPARE(after.mid(trailer * 16, 16), before.mid(trailer * 16, 16));
    }
    // The data went over all the same.
    QCOMPARE(after.mid(21 * 16, 16), QByteArray(16, '\x05'));
    // With --zero-keys a binary image's zeros are keys after all: then it is written as it is.
    if (name.endsWith(QLatin1String(".mfd"))) {
        const CliRun zeros = runCli({QStringLiteral("--port"),
                                     blank.devicePath(),
                                     QStringLiteral("--any-card"),
                                     QStringLiteral("--zero-keys"),
                                     QStringLiteral("restore"),
                                     QStringLiteral("--trailers"),
                                     file});
        QCOMPARE(zeros.exit, 0);
        QCOMPARE(simulatedMemory(blank, path("blank-zeros.mfd")).mid(23 * 16 + 10, 6),
                 QByteArray(6, '\0'));
    }
}

namespace {

// The image of a card of UID 11223344 with data in every sector, block 0 as a 1K card has it.
CardImage cardToCopy()
{
    sim::Card card({0x11, 0x22, 0x33, 0x44});
    for (int block = 1; block < cardlayout::BlockCount; ++block) {
        if (!cardlayout::isTrailer(block))
            card.setBlock(block, sim::Block{quint8(block), 0xC0, 0x9E});
    }
    return imageOf(card);
}

QString stateOf(SimProcess &sim)
{
    const qsizetype from = sim.output().size();
    sim.command(QStringLiteral("dump"));
    QString state;
    for (int i = 0; i < 100 && !state.contains(QStringLiteral("state: ")); ++i) {
        QTest::qWait(20);
        state = sim.output().mid(from);
    }
    return state.mid(state.indexOf(QStringLiteral("state: ")));
}

} // namespace

void TestCli::copyACardWithItsUid()
{
    // A card whose block 0 can be written, of UID 55667788: restored with block 0, it takes
    // the image's UID and every block.
    QString error;
    const CardImage image = cardToCopy();
    QVERIFY(image.save(path("to-copy.mfd"), error));
    SimProcess sim(
            {QStringLiteral("--uid-writable"), QStringLiteral("--uid"), QStringLiteral("55667788")});
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};

    CliRun run = runCli(port
                        + QStringList{QStringLiteral("--json"),
                                      QStringLiteral("restore"),
                                      QStringLiteral("--block0"),
                                      path("to-copy.mfd")});
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.json().value(QStringLiteral("block0")), QJsonValue(QStringLiteral("written")));
    QVERIFY2(run.err.contains(QStringLiteral("块0已写入，卡号改为11223344！")), qPrintable(run.err));
    run = runCli(port + QStringList{QStringLiteral("info")});
    QCOMPARE(run.exit, 0);
    QVERIFY2(run.out.contains(QStringLiteral("序列号：11223344")), qPrintable(run.out));
    QCOMPARE(simulatedMemory(sim, path("copied.mfd")), image.toBinary());
    QCOMPARE(runCli(port + QStringList{QStringLiteral("diff"), path("to-copy.mfd")}).exit, 0);

    // One block 0 written by hand, read back and the card found under its new UID.
    run = runCli(port
                 + QStringList{QStringLiteral("write"),
                               QStringLiteral("0"),
                               QStringLiteral("0A0B0C0D0008040000000000000000AA")});
    QCOMPARE(run.exit, 0);
    QVERIFY2(run.err.contains(QStringLiteral("卡号改为0A0B0C0D")), qPrintable(run.err));
}

void TestCli::block0ThatWouldBrick()
{
    // A check byte that is not the XOR of the UID: refused before anything is sent, naming
    // the byte; forced, it leaves the card unreadable, as such a card is.
    CardImage image = cardToCopy();
    Block block0 = image.block(0);
    block0[4] = 0x00;
    image.setBlock(0, block0);
    QString error;
    QVERIFY(image.save(path("bad-bcc.mfd"), error));
    SimProcess sim({QStringLiteral("--uid-writable")});
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};

    CliRun run = runCli(port
                        + QStringList{QStringLiteral("restore"),
                                      QStringLiteral("--block0"),
                                      path("bad-bcc.mfd")});
    QCOMPARE(run.exit, 2);
    QVERIFY2(run.err.contains(QStringLiteral("块0的校验字节不符：第5字节应为44，现为00")),
             qPrintable(run.err));
    QCOMPARE(sim.received(), QStringList());
    run = runCli(port
                 + QStringList{QStringLiteral("write"),
                               QStringLiteral("0"),
                               QStringLiteral("11223344440904000000000000000000")});
    QCOMPARE(run.exit, 2);
    QVERIFY2(run.err.contains(QStringLiteral("块0的SAK不符：第6字节应为08，现为09")),
             qPrintable(run.err));
    QCOMPARE(sim.received(), QStringList());

    run = runCli(port
                 + QStringList{QStringLiteral("restore"),
                               QStringLiteral("--block0"),
                               QStringLiteral("--force"),
                               path("bad-bcc.mfd")});
    QVERIFY(run.exit != 0);
    QVERIFY2(run.err.contains(QStringLiteral("再也寻不到")), qPrintable(run.err));
    QVERIFY2(stateOf(sim).contains(QStringLiteral("bricked")), qPrintable(stateOf(sim)));
    QCOMPARE(runCli(port + QStringList{QStringLiteral("info")}).exit, 1);
}

void TestCli::genuineCardKeepsItsBlock0()
{
    // A card whose block 0 is the maker's: said so, and the rest is restored all the same.
    QString error;
    const CardImage image = cardToCopy();
    QVERIFY(image.save(path("to-genuine.mfd"), error));
    SimProcess sim;
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const QByteArray before = simulatedMemory(sim, path("genuine-before.mfd"));

    const CliRun run = runCli(port
                              + QStringList{QStringLiteral("--json"),
                                            QStringLiteral("restore"),
                                            QStringLiteral("--block0"),
                                            path("to-genuine.mfd")});
    QCOMPARE(run.exit, 1);
    QVERIFY2(run.err.contains(QStringLiteral("此卡的块0不可写！")), qPrintable(run.err));
    QCOMPARE(run.json().value(QStringLiteral("block0")), QJsonValue(QStringLiteral("refused")));
    // Refused, not blocks of the file left out: the file had none.
    QVERIFY2(!run.err.contains(QStringLiteral("个块不完整")), qPrintable(run.err));
    QCOMPARE(run.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("refused")));
    QCOMPARE(run.json().value(QStringLiteral("error")),
             QJsonValue(QStringLiteral("此卡的块0不可写！")));
    const QByteArray after = simulatedMemory(sim, path("genuine-after.mfd"));
    QCOMPARE(after.left(16), before.left(16));
    QCOMPARE(after.mid(16), image.toBinary().mid(16));
    const CliRun one = runCli(port
                              + QStringList{QStringLiteral("write"),
                                            QStringLiteral("0"),
                                            QStringLiteral("11223344440804000000000000000000")});
    QCOMPARE(one.exit, 1);
    QVERIFY2(one.err.contains(QStringLiteral("此卡的块0不可写！")), qPrintable(one.err));
}

void TestCli::faultsOverTheLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault");

    QTest::newRow("dump, authentication damaged") << "dump"
                                                  << "checksum@05";
    QTest::newRow("dump, a reply twice") << "dump"
                                         << "twice";
    QTest::newRow("dump, a read twice") << "dump"
                                        << "twice@06";
    QTest::newRow("dump, noise") << "dump"
                                 << "noise";
    QTest::newRow("dump, a reply lost") << "dump"
                                        << "drop";
    QTest::newRow("diff, a read twice") << "diff"
                                        << "twice@06";
    QTest::newRow("restore, a read back twice") << "restore"
                                                << "twice@06";
    QTest::newRow("restore, a write late") << "restore"
                                           << "late=700@07";
}

void TestCli::faultsOverTheLine()
{
    // The few rows of the whole-card fault table that run over a real line: the program's
    // serial layer against the simulated reader at 9600 bit/s, one reply spoilt at a moment
    // drawn from the seed. The result is right every time.
    QFETCH(QString, command);
    QFETCH(QString, fault);
    const quint32 seed = qEnvironmentVariableIsSet("MIFARE_FAULT_SEED")
                                 ? qEnvironmentVariable("MIFARE_FAULT_SEED").toUInt()
                                 : 20261222;
    QRandomGenerator random(seed ^ qHash(QByteArray(QTest::currentDataTag())));
    const int delayMs = random.bounded(100, 1500);
    qInfo("seed %u: %s after %d ms", seed, qPrintable(fault), delayMs);

    SimProcess sim({QStringLiteral("--baud"), QStringLiteral("9600")});
    const QStringList port{QStringLiteral("--port"),
                           sim.devicePath(),
                           QStringLiteral("--keys"),
                           m_keys};
    const QString file = path("line.mfd");
    QByteArray memory = simulatedMemory(sim, path("line-memory.mfd"));
    QStringList arguments = port;
    if (command == QLatin1String("restore")) {
        // Something to write: every data block but block 0 changed in the file.
        for (int block = 1; block < cardlayout::BlockCount; ++block) {
            if (!cardlayout::isTrailer(block))
                memory.replace(block * 16, 16, QByteArray(16, char(block)));
        }
        writeFile(file, memory);
    } else if (command == QLatin1String("diff")) {
        writeFile(file, memory);
    }
    arguments << command << file;

    QProcess process;
    process.start(QStringLiteral(CLI_PATH), arguments);
    QVERIFY(process.waitForStarted(5000));
    QTest::qWait(delayMs);
    sim.command(QStringLiteral("fault ") + fault);
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    QCOMPARE(simulatedMemory(sim, path("line-after.mfd")), memory);
    if (command == QLatin1String("dump"))
        QCOMPARE(readFile(file), memory);
}

void TestCli::portInUseIsSaidAsSuch()
{
    // Another run holds the port: it waits on a reader that never answers its link test.
    SimProcess sim({QStringLiteral("--silent")});
    QProcess holder;
    holder.start(QStringLiteral(CLI_PATH),
                 {QStringLiteral("--port"),
                  sim.devicePath(),
                  QStringLiteral("--timeout"),
                  QStringLiteral("30000"),
                  QStringLiteral("info")});
    QVERIFY(holder.waitForStarted(5000));
    const qint64 pid = holder.processId();
    QTRY_VERIFY_WITH_TIMEOUT(!sim.received().isEmpty(), 10000);
    QVERIFY(!portLocksOf(pid).isEmpty());

    // Said as such, with the holder, and without the advice that fits a denied permission.
    const CliRun run = runCli({QStringLiteral("--port"), sim.devicePath(), QStringLiteral("info")});
    QCOMPARE(run.exit, 3);
    QCOMPARE(run.err,
             QStringLiteral("不能打开端口！%1：端口已被占用（进程 %2）\n")
                     .arg(sim.devicePath())
                     .arg(pid));

    // Asked to end while its link test waits, the holder ends at once and lets the port go.
    ::kill(pid_t(pid), SIGTERM);
    QVERIFY(holder.waitForFinished(2000));
    QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(holder.exitCode(), 128 + SIGTERM);
    QVERIFY(QString::fromUtf8(holder.readAllStandardError()).contains(QStringLiteral("已中断！")));
    QCOMPARE(portLocksOf(pid), QStringList());
    const CliRun next = runCli({QStringLiteral("--port"),
                                sim.devicePath(),
                                QStringLiteral("--timeout"),
                                QStringLiteral("100"),
                                QStringLiteral("info")});
    QCOMPARE(next.exit, 1);
    QVERIFY2(next.err.contains(QStringLiteral("未连接")), qPrintable(next.err));
}

void TestCli::portHeldByALockFile_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::newRow("not a lock's contents") << QByteArray("\x01garbage\n");
    QTest::newRow("another machine's lock") << QByteArray("4321\nmifare-cli\nelsewhere\n");
}

void TestCli::portHeldByALockFile()
{
    // The port's lock file is there and names no process that can be told: the program says
    // which file holds the port, so that the user knows what to remove.
    QFETCH(QByteArray, lock);
    SimProcess sim;
    // Where the serial layer keeps this port's lock file: where it puts its own.
    QString lockPath;
    {
        QSerialPort own(sim.devicePath());
        QVERIFY(own.open(QIODevice::ReadWrite));
        const QStringList locks = portLocksOf(QCoreApplication::applicationPid());
        QCOMPARE(locks.size(), 1);
        lockPath = locks.constFirst();
    }
    QVERIFY(!QFile::exists(lockPath));
    writeFile(lockPath, lock);
    const CliRun run = runCli({QStringLiteral("--port"), sim.devicePath(), QStringLiteral("info")});
    QFile::remove(lockPath);
    QCOMPARE(run.exit, 3);
    QCOMPARE(run.err,
             QStringLiteral("不能打开端口！%1：端口已被占用（锁文件 %2）\n")
                     .arg(sim.devicePath(), lockPath));
    QCOMPARE(sim.received(), QStringList());
}

void TestCli::resultThatDoesNotGetOut_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output"); // "pipe": a closed pipe, "full": a full device
    QTest::addColumn<bool>("errorsToo"); // standard error into the closed pipe as well
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("beeps");

    const QStringList read{"read", "4"};
    const QString closed = QStringLiteral("不能写入标准输出：管道已关闭！");
    QTest::newRow("into a closed pipe") << read << "pipe" << false << closed << 0;
    QTest::newRow("onto a full disk")
            << read << "full" << false << QStringLiteral("不能写入标准输出：磁盘空间不足！") << 0;
    QTest::newRow("standard error closed too") << read << "pipe" << true << QString() << 0;
    // The JSON goes out at the end, after the beep.
    QTest::newRow("JSON") << QStringList{"--json", "info"} << "pipe" << false << closed << 1;
    QTest::newRow("help") << QStringList{"--help"} << "pipe" << false << closed << 0;
}

void TestCli::resultThatDoesNotGetOut()
{
    // The reader of standard output went away ("| head" that has ended) or the disk under it
    // is full: the command fails, says so once, and lets go of the port and its lock file as
    // it always does, rather than die of SIGPIPE holding them.
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(bool, errorsToo);
    QFETCH(QString, said);
    QFETCH(int, beeps);

    SimProcess sim;
    ClosedPipe pipe;
    QVERIFY(pipe.isValid());
    QProcess process;
    if (output == QLatin1String("full"))
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    QList<int> descriptors;
    if (output == QLatin1String("pipe"))
        descriptors.append(STDOUT_FILENO);
    if (errorsToo)
        descriptors.append(STDERR_FILENO);
    pipe.attach(process, descriptors);
    process.start(QStringLiteral(CLI_PATH),
                  QStringList{QStringLiteral("--port"), sim.devicePath()} + arguments);
    QVERIFY(process.waitForStarted(5000));
    const qint64 pid = process.processId();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(portLocksOf(pid), QStringList());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (!said.isEmpty())
        QVERIFY2(err.count(said) == 1, qPrintable(err));
    QCOMPARE(sim.received().count(beepFrame), beeps);
}

// Every command: its help, its missing argument and an option of another command. The table's
// commands are the help's, so that a command added without a row fails here.
void TestCli::everyCommandSaysItsUsage_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("needsArgument");

    const struct
    {
        const char *name;
        bool needsArgument;
    } commands[] = {
            {"info", false},
            {"read", true},
            {"write", true},
            {"value", true},
            {"keys", false},
            {"set-keys", true},
            {"download-key", true},
            {"dump", true},
            {"restore", true},
            {"diff", true},
            {"format", false},
            {"uid", true},
            {"issue", true},
            {"show", true},
            {"convert", true},
    };
    for (const auto &command : commands)
        QTest::newRow(command.name) << QString::fromLatin1(command.name) << command.needsArgument;
}

void TestCli::everyCommandSaysItsUsage()
{
    QFETCH(QString, command);
    QFETCH(bool, needsArgument);

    const CliRun listed = runCli({QStringLiteral("help")});
    QCOMPARE(listed.exit, 0);
    QStringList named;
    for (const QString &line : listed.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("   "))
            && line.size() > 2 && line.at(2).isLower())
            named.append(line.mid(2).section(QLatin1Char(' '), 0, 0));
    }
    QCOMPARE(named.size(), 16); // the fifteen of the table, and help
    QVERIFY2(named.contains(command), qPrintable(named.join(QLatin1Char(' '))));

    // The help, however it is asked for: the usage first, the two examples last.
    const QStringList nowhere{QStringLiteral("--port"), QStringLiteral("/nonexistent")};
    const CliRun help = runCli({command, QStringLiteral("--help")});
    QCOMPARE(help.exit, 0);
    QVERIFY2(help.out.startsWith(QStringLiteral("用法：mifare-cli %1").arg(command)),
             qPrintable(help.out));
    const QStringList lines = help.out.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.at(lines.size() - 3), QStringLiteral("例子："));
    QVERIFY(lines.at(lines.size() - 2).startsWith(QLatin1String("  mifare-cli ")));
    QVERIFY(lines.last().startsWith(QLatin1String("  mifare-cli ")));
    QCOMPARE(runCli({QStringLiteral("help"), command}).out, help.out);
    QCOMPARE(runCli({QStringLiteral("-h"), command}).out, help.out);

    // An argument missing, and an option of another command: refused before the port is
    // opened (which would be exit 3), the command named on the first line, its usage on the
    // second.
    // The commands that work on files alone take no reader's options either.
    const bool offline = command == QLatin1String("show") || command == QLatin1String("convert");
    const auto refused = [&](const QStringList &arguments, const QString &first) {
        const CliRun run = runCli((offline ? QStringList() : nowhere) + arguments);
        QCOMPARE(run.exit, 2);
        const QStringList said = run.errLines();
        QVERIFY2(said.size() >= 2, qPrintable(run.err));
        QCOMPARE(said.at(0), first);
        QVERIFY2(said.at(1).startsWith(QStringLiteral("用法：mifare-cli %1").arg(command)),
                 qPrintable(run.err));
    };
    if (needsArgument)
        refused({command}, command + QStringLiteral("：缺少参数！"));
    if (offline) {
        refused({command, QStringLiteral("--port"), QStringLiteral("/dev/null")},
                command + QStringLiteral("：--port不用于这个命令！"));
    }
    const bool isRestore = command == QLatin1String("restore");
    refused({command, isRestore ? QStringLiteral("--partial") : QStringLiteral("--trailers")},
            command
                    + (isRestore ? QStringLiteral("：--partial只用于dump！")
                                 : QStringLiteral("：--trailers只用于restore！")));
}

void TestCli::progressOnlyWhereSomeoneWatches()
{
    SimProcess sim;
    const QStringList dump{QStringLiteral("--port"),
                           sim.devicePath(),
                           QStringLiteral("dump"),
                           path("watched.mfd")};
    // On a pipe: what came of it, and not a line a sector.
    CliRun run = runCli(dump, {&sim});
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.errLines(), QStringList{QStringLiteral("读出扇区 16/16")});
    run = runCli(QStringList{QStringLiteral("-q")} + dump, {&sim});
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.err, QString());
    // Verbose: every line, and the frames.
    run = runCli(QStringList{QStringLiteral("--verbose")} + dump, {&sim});
    QCOMPARE(run.exit, 0);
    for (const QString &line : {QStringLiteral("寻卡成功！"),
                                QStringLiteral("读出扇区0成功！"),
                                QStringLiteral("读出扇区15成功！"),
                                QStringLiteral("-> 03 12 00 15")})
        QVERIFY2(run.err.contains(line), qPrintable(run.err));
    // What failed is said however it is run.
    run = runCli({QStringLiteral("-q"),
                  QStringLiteral("--port"),
                  sim.devicePath(),
                  QStringLiteral("--key-type"),
                  QStringLiteral("B"),
                  QStringLiteral("read"),
                  QStringLiteral("4")},
                 {&sim});
    QCOMPARE(run.exit, 1);
    QCOMPARE(run.errLines(), QStringList{QStringLiteral("校验扇区密码失败！")});
}

void TestCli::progressInPlaceOnATerminal()
{
    // Every sector opens with the last of 60 keys, at the pace of a real line: a search of
    // more than a second in sector 0, which the line in place shows as it goes; the others
    // open with the key found there.
    sim::Card card;
    const Key last{0x5A, 0x00, 0x00, 0x00, 0x00, 0x3B};
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        card.setBlock(cardlayout::trailerOf(sector),
                      sim::Card::makeTrailer(last, sim::AccessConditions({0, 0, 0, 1}), last));
    }
    QString error;
    QVERIFY(imageOf(card).save(path("searched.mct"), error));
    QByteArray keys;
    for (int i = 0; i < 60; ++i)
        keys += "5A00000000" + QByteArray::number(i, 16).rightJustified(2, '0').toUpper() + '\n';
    writeFile(path("sixty.keys"), keys);
    SimProcess sim({QStringLiteral("--image"),
                    path("searched.mct"),
                    QStringLiteral("--baud"),
                    QStringLiteral("9600")});

    PseudoTerminal terminal;
    QVERIFY(terminal.open());
    QProcess process;
    process.setStandardErrorFile(terminal.slavePath());
    process.start(QStringLiteral(CLI_PATH),
                  {QStringLiteral("--port"),
                   sim.devicePath(),
                   QStringLiteral("--no-default-keys"),
                   QStringLiteral("--keys"),
                   path("sixty.keys"),
                   QStringLiteral("dump"),
                   path("searched.mfd")});
    QByteArray shown;
    // Reading the terminal lets events through, the program's end among them.
    while (process.state() != QProcess::NotRunning) {
        shown += terminal.read(4096, 50);
        sim.output();
        process.waitForFinished(20);
    }
    shown += terminal.read(4096, 200);
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(shown);
    const QString inPlace = QStringLiteral("\r\x1b[K");
    QVERIFY2(text.contains(inPlace + QStringLiteral("[1/16] 扇区0找密码 ")), qPrintable(text));
    QVERIFY2(QRegularExpression(
                     QStringLiteral("扇区0找密码 \\d+/120，每秒\\d+\\.\\d个  还要约\\d+秒"))
                     .match(text)
                     .hasMatch(),
             qPrintable(text));
    QVERIFY2(text.contains(inPlace + QStringLiteral("[16/16] 读出扇区15成功！")), qPrintable(text));
    // The line in place is taken away before the last line, which stays.
    QVERIFY2(text.endsWith(inPlace + QStringLiteral("读出扇区 16/16\n")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("读出扇区3成功！\n")), qPrintable(text));
}

void TestCli::keysGivenOneByOne()
{
    sim::Card card;
    card.setBlock(7,
                  sim::Card::makeTrailer({0xA1, 0xA1, 0xA1, 0xA1, 0xA1, 0xA1},
                                         sim::AccessConditions({0, 0, 0, 1}),
                                         {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1}));
    card.setBlock(5, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    QString error;
    QVERIFY(imageOf(card).save(path("given.mfd"), error));
    SimProcess sim({QStringLiteral("--image"), path("given.mfd")});
    const QStringList read{QStringLiteral("--port"),
                           sim.devicePath(),
                           QStringLiteral("read"),
                           QStringLiteral("5")};
    QCOMPARE(runCli(read, {&sim}).exit, 1);
    const CliRun run = runCli(read
                                      + QStringList{QStringLiteral("--key"),
                                                    QStringLiteral("000102030405"),
                                                    QStringLiteral("--key"),
                                                    QStringLiteral("a1a1a1a1a1a1")},
                              {&sim});
    QCOMPARE(run.exit, 0);
    QCOMPARE(run.out, QStringLiteral("05050505050505050505050505050505\n"));
    const CliRun bad = runCli(read + QStringList{QStringLiteral("--key"), QStringLiteral("A1A1")});
    QCOMPARE(bad.exit, 2);
    QCOMPARE(bad.errLines().first(),
             QStringLiteral("read：--key应为12位十六进制数的密码，不是A1A1！"));
}

void TestCli::keyFileLinesThatAreNoKeys()
{
    // As real dictionaries have them: a heading that is no comment, a key too short.
    writeFile(path("odd.dic"), "Hotel keys, 2019\nFFFFFFFFFFFF\nA0A1A2A3A4\n# fine\nD3F7D3F7D3F7\n");
    SimProcess sim;
    const CliRun run = runCli({QStringLiteral("--port"),
                               sim.devicePath(),
                               QStringLiteral("--keys"),
                               path("odd.dic"),
                               QStringLiteral("read"),
                               QStringLiteral("4")},
                              {&sim});
    QCOMPARE(run.exit, 0);
    const QString file = path("odd.dic");
    QCOMPARE(run.errLines(),
             (QStringList{QStringLiteral("密码文件%1：第1行不是12位十六进制数的密码，已跳过")
                                  .arg(file),
                          QStringLiteral("密码文件%1：第3行不是12位十六进制数的密码，已跳过")
                                  .arg(file)}));
    // With no key in it at all it is no key file.
    writeFile(path("words.txt"), "one\ntwo\n");
    const CliRun words = runCli({QStringLiteral("--port"),
                                 QStringLiteral("/nonexistent"),
                                 QStringLiteral("--keys"),
                                 path("words.txt"),
                                 QStringLiteral("read"),
                                 QStringLiteral("4")});
    QCOMPARE(words.exit, 2);
    QCOMPARE(words.errLines(), QStringList{QStringLiteral("第1行：密码应为12位十六进制数！")});
}

void TestCli::millionKeysInBoundedMemory()
{
    // A million keys, 13 MB of text: read a piece at a time, in the memory the keys take and
    // not their text's. 32 MiB of data is room for the program and the keys; a reader that
    // held the text whole with a hash set of the keys beside it does not fit.
    QFile file(path("million.dic"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QRandomGenerator random(1);
    QByteArray chunk;
    for (int i = 0; i < 1000000; ++i) {
        chunk += QByteArray::number(random.generate64() & 0xFFFFFFFFFFFFull, 16)
                         .rightJustified(12, '0')
                 + '\n';
        if (chunk.size() > (1 << 16)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    file.close();
    QProcess process;
    // Address sanitizer's shadow memory counts as data too.
    const bool sanitized = qEnvironmentVariableIsSet("ASAN_OPTIONS");
    if (!sanitized) {
        process.setChildProcessModifier([] {
            const rlimit limit{32 << 20, 32 << 20};
            ::setrlimit(RLIMIT_DATA, &limit);
        });
    }
    process.start(QStringLiteral(CLI_PATH),
                  {QStringLiteral("--port"),
                   QStringLiteral("/nonexistent"),
                   QStringLiteral("--keys"),
                   path("million.dic"),
                   QStringLiteral("read"),
                   QStringLiteral("4")});
    QVERIFY(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Every key read, and only then the port found missing.
    QVERIFY2(process.exitCode() == 3, qPrintable(err));
    QVERIFY2(err.startsWith(QStringLiteral("不能打开端口！")), qPrintable(err));
    QFile::remove(path("million.dic"));
}

void TestCli::cardThroughAPipe()
{
    // One reader's card dumped to standard output as .mct, restored from standard input onto
    // another reader's card of another UID.
    sim::Card card;
    card.setBlock(4, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    card.setBlock(62, {62, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    QString error;
    QVERIFY(imageOf(card).save(path("piped.mfd"), error));
    SimProcess from({QStringLiteral("--image"), path("piped.mfd")});
    SimProcess to({QStringLiteral("--uid"), QStringLiteral("55667788")});

    QProcess dump;
    QProcess restore;
    dump.setStandardOutputProcess(&restore);
    restore.start(QStringLiteral(CLI_PATH),
                  {QStringLiteral("--port"),
                   to.devicePath(),
                   QStringLiteral("restore"),
                   QStringLiteral("-"),
                   QStringLiteral("--format"),
                   QStringLiteral("mct"),
                   QStringLiteral("--any-card")});
    dump.start(QStringLiteral(CLI_PATH),
               {QStringLiteral("--port"),
                from.devicePath(),
                QStringLiteral("dump"),
                QStringLiteral("-"),
                QStringLiteral("--format"),
                QStringLiteral("mct")});
    QVERIFY(dump.waitForFinished(30000));
    QCOMPARE(dump.exitCode(), 0);
    dump.closeReadChannel(QProcess::StandardOutput);
    while (!restore.waitForFinished(50)) {
        from.output();
        to.output();
    }
    const QString said = QString::fromUtf8(restore.readAllStandardError());
    QVERIFY2(restore.exitCode() == 0, qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("写入扇区 16/16")), qPrintable(said));
    const QByteArray copied = simulatedMemory(to, path("piped-to.mfd"));
    const QByteArray original = simulatedMemory(from, path("piped-from.mfd"));
    // Every data block but the maker's block 0; the trailers are written only when asked.
    for (int block = 1; block < cardlayout::BlockCount; ++block) {
        if (!cardlayout::isTrailer(block))
            QCOMPARE(copied.mid(block * 16, 16), original.mid(block * 16, 16));
    }
    QCOMPARE(copied.mid(0, 4), QByteArray::fromHex("55667788"));
}

void TestCli::pipesNeedTheirForm_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("dump without a form")
            << QStringList{"dump", "-"}
            << "dump：写到标准输出（-）时要用--format指出形式：mct、mfd、eml或json！";
    QTest::newRow("restore without a form")
            << QStringList{"restore", "-"}
            << "restore：从标准输入（-）读卡映像时要用--format指出它的形式：mct、mfd、eml或json！";
    QTest::newRow("no such form") << QStringList{"diff", "-", "--format", "nfc"}
                                  << "diff：--format应为mct、mfd、eml或json，不是nfc！";
    QTest::newRow("a part of the card to standard output")
            << QStringList{"dump", "-", "--format", "mct", "--partial"}
            << "dump：--partial不能与-同用：标准输出只得到整张卡！";
    QTest::newRow("JSON and the card on standard output")
            << QStringList{"--json", "dump", "-", "--format", "mct"}
            << "dump：--json不能与写到标准输出（-）同用！";
    QTest::newRow("not a card on standard input") << QStringList{"diff", "-", "--format", "eml"}
                                                  << "标准输入：第1行第1个字符：应为十六进制数字！";
}

void TestCli::pipesNeedTheirForm()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliRun run = runCli(QStringList{QStringLiteral("--port"), QStringLiteral("/nonexistent")}
                                      + arguments,
                              {},
                              "not a card\n");
    QCOMPARE(run.exit, 2);
    const QStringList lines = run.errLines();
    QVERIFY2(!lines.isEmpty()
                     && (lines.first() == message
                         || lines.first() == message.section(QStringLiteral("："), 1)),
             qPrintable(run.err));
}

void TestCli::completionInBash_data()
{
    QTest::addColumn<QString>("line"); // what is typed before the tab
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("commands") << "mifare-cli d" << QStringList{"diff", "download-key", "dump"};
    QTest::newRow("after an option and its value")
            << "mifare-cli --port /dev/ttyUSB0 s" << QStringList{"set-keys", "show"};
    QTest::newRow("the command's own options")
            << "mifare-cli dump --p" << QStringList{"--partial", "--port"};
    QTest::newRow("no option of another command")
            << "mifare-cli diff --t" << QStringList{"--timeout"};
    QTest::newRow("forms") << "mifare-cli dump - --format "
                           << QStringList{"eml", "json", "mct", "mfd"};
    QTest::newRow("card files by suffix, and folders")
            << "mifare-cli restore c" << QStringList{"card.MCT", "card.mfd", "cards"};
    QTest::newRow("any file for a key file")
            << "mifare-cli --keys c" << QStringList{"card.MCT", "card.mfd", "card.txt", "cards"};
    QTest::newRow("a value operation") << "mifare-cli value 5 i" << QStringList{"inc", "init"};
    QTest::newRow("help's commands") << "mifare-cli help u" << QStringList{"uid"};
}

void TestCli::completionInBash()
{
#ifndef COMPLETION_PATH
    QSKIP("the build makes no completion for bash here");
#else
    QFETCH(QString, line);
    QFETCH(QStringList, offered);
    // What the package installs, in a shell with nothing else loaded.
    const QDir folder(path("completed"));
    QVERIFY(folder.mkpath(QStringLiteral("cards")));
    for (const char *name : {"card.mfd", "card.MCT", "card.txt"})
        writeFile(folder.filePath(QLatin1String(name)), "x");
    QProcess bash;
    bash.setWorkingDirectory(folder.path());
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("--norc"),
                QStringLiteral("--noprofile"),
                QStringLiteral("-c"),
                QStringLiteral(R"(source "$1" || exit 9
complete -p mifare-cli || exit 8
read -ra COMP_WORDS <<<"$2"
[[ $2 == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$2
COMP_POINT=${#2}
_mifare_cli
printf '%s\n' "${COMPREPLY[@]}")"),
                QStringLiteral("bash"),
                QStringLiteral(COMPLETION_PATH),
                line});
    QVERIFY(bash.waitForFinished(10000));
    const QString err = QString::fromUtf8(bash.readAllStandardError());
    QVERIFY2(bash.exitCode() == 0, qPrintable(err));
    QStringList lines = QString::fromUtf8(bash.readAllStandardOutput())
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.takeFirst(), QStringLiteral("complete -F _mifare_cli mifare-cli"));
    lines.sort();
    QCOMPARE(lines, offered);
#endif
}

void TestCli::dumpMissingABlockOnlyKeyBReadsLeavesTheFile()
{
    // Block 25 only key B may read, and key B is hidden and nobody has it: key A opens sector 6
    // and reads the rest, and the card was not read whole.
    sim::Card card;
    card.setBlock(cardlayout::trailerOf(6),
                  sim::Card::makeTrailer({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                         sim::AccessConditions({0, 5, 0, 3}),
                                         {0x9A, 0x8B, 0x7C, 0x6D, 0x5E, 0x4F}));
    card.setBlock(25, {0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25});
    card.setBlock(26, {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26});
    QString error;
    QVERIFY(imageOf(card).save(path("only-b.mfd"), error));
    SimProcess sim({QStringLiteral("--image"), path("only-b.mfd")});
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const QString file = path("only-b-dump.mfd");
    const QByteArray before = imageOf(sim::Card()).toBinary();
    writeFile(file, before);

    CliRun run = runCli(port + QStringList{QStringLiteral("--json"), QStringLiteral("dump"), file});
    QCOMPARE(run.exit, 1);
    QCOMPARE(readFile(file), before);
    QVERIFY2(run.err.contains(QStringLiteral("整卡读出不完整，未改动文件")), qPrintable(run.err));
    QCOMPARE(run.json().value(QStringLiteral("error")),
             QJsonValue(QStringLiteral("读出扇区6失败，块25不能读！")));
    QCOMPARE(run.json().value(QStringLiteral("unreadSectors")), QJsonValue(QJsonArray{6}));
    QVERIFY(!QFile::exists(path("only-b-dump.partial.mct")));

    // Kept when asked for, the part says the block is unknown: never zeros that pass for it.
    run = runCli(port + QStringList{QStringLiteral("dump"), QStringLiteral("--partial"), file});
    QCOMPARE(run.exit, 1);
    QCOMPARE(readFile(file), before);
    const QByteArray partText = readFile(path("only-b-dump.partial.mct"));
    const std::optional<CardImage> part = CardImage::fromText(partText, error);
    QVERIFY2(part, qPrintable(error));
    QCOMPARE(part->knownMask(25), quint16(0));
    QVERIFY(part->isKnown(26));
    QCOMPARE(part->block(26), imageOf(card).block(26));
}

void TestCli::compareWithKeyTypeANeverDiffersInTheUnsearchedKeyB()
{
    // Sector 5 hides key B. The file gives key B a value the card refuses as key B (its key
    // A): searched, that is a difference; with --key-type A key B is never searched, so what
    // the file says of it is no difference.
    const QByteArray keyA = QByteArray::fromHex("AABBCCDDEEFF");
    sim::Card card;
    card.setBlock(cardlayout::trailerOf(5),
                  sim::Card::makeTrailer({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                                         sim::AccessConditions({0, 0, 0, 3}),
                                         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    QString error;
    QVERIFY(imageOf(card).save(path("hidden-b-card.mfd"), error));
    QByteArray file = imageOf(card).toBinary();
    file.replace(23 * 16 + 10, 6, keyA);
    writeFile(path("hidden-b-file.mfd"), file);
    writeFile(path("key-a5.txt"), keyA.toHex() + '\n');
    SimProcess sim({QStringLiteral("--image"), path("hidden-b-card.mfd")});
    const QStringList arguments{QStringLiteral("--port"),
                                sim.devicePath(),
                                QStringLiteral("--keys"),
                                path("key-a5.txt"),
                                QStringLiteral("--json")};

    CliRun run = runCli(arguments
                        + QStringList{QStringLiteral("--key-type"),
                                      QStringLiteral("A"),
                                      QStringLiteral("diff"),
                                      path("hidden-b-file.mfd")});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    QCOMPARE(run.json().value(QStringLiteral("differences")), QJsonValue(QJsonArray()));
    // No authentication with key B, stored (mode 1) or given (mode 3).
    for (const QString &frame : sim.received()) {
        const QStringList bytes = frame.split(QLatin1Char(' '));
        QVERIFY2(bytes.value(1) != QLatin1String("05")
                         || (bytes.value(3) != QLatin1String("01")
                             && bytes.value(3) != QLatin1String("03")),
                 qPrintable(frame));
    }

    run = runCli(arguments + QStringList{QStringLiteral("diff"), path("hidden-b-file.mfd")});
    QCOMPARE(run.exit, 1);
    const QJsonArray differences = run.json().value(QStringLiteral("differences")).toArray();
    QCOMPARE(differences.size(), 1);
    QCOMPARE(differences.first().toObject().value(QStringLiteral("block")), QJsonValue(23));
}

void TestCli::dumpOverAReadOnlyFileAsNotRootRefusedFirst_data()
{
    QTest::addColumn<bool>("folderReadOnly"); // or the file
    QTest::addColumn<QString>("message");     // %1 the file or folder it may not write

    QTest::newRow("read-only file") << false << "文件%1不可写！";
    QTest::newRow("read-only folder") << true << "文件夹%1不可写！";
}

void TestCli::dumpOverAReadOnlyFileAsNotRootRefusedFirst()
{
    // Root may write anything, so only another user finds out whether the file is looked at
    // before the card is read: not after it, in Qt's English.
    QFETCH(bool, folderReadOnly);
    QFETCH(QString, message);
    UnprivilegedUser user;
    if (!user.canRun(QStringLiteral(CLI_PATH)))
        QSKIP(qPrintable(
                QStringLiteral("no user who is not root to run as: %1").arg(user.whyNot())));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("cards"));
    const QString file = folder + QStringLiteral("/card.mfd");
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cards")));
    writeFile(file, "the card as it was");
    for (const QString &owned : {dir.path(), folder, file})
        QVERIFY2(user.own(owned), qPrintable(owned));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions open = readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), open | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(folder, folderReadOnly ? open : open | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(file, readOnly));
    const auto restore = qScopeGuard(
            [&] { QFile::setPermissions(folder, open | QFile::WriteOwner | QFile::WriteUser); });
    // The reader's terminal open to the user, so that nothing but the file stands in the way.
    SimProcess sim;
    QVERIFY(::chmod(QFile::encodeName(sim.devicePath()).constData(), 0666) == 0);

    QProcess process;
    user.start(process,
               QStringLiteral(CLI_PATH),
               {QStringLiteral("--port"),
                sim.devicePath(),
                QStringLiteral("--json"),
                QStringLiteral("dump"),
                file});
    QVERIFY(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 2, qPrintable(err));
    QCOMPARE(err.trimmed(), message.arg(folderReadOnly ? folder : file));
    QCOMPARE(json.value(QStringLiteral("code")), QJsonValue(QStringLiteral("bad-file")));
    QCOMPARE(sim.received(), QStringList());
    QCOMPARE(readFile(file), QByteArray("the card as it was"));
}

void TestCli::secondSigintEndsTheProgram()
{
    // The result goes into a pipe nobody reads (a pager left standing): the program waits in
    // that write, where the first Ctrl+C can only be noted. The second one ends it, as if
    // nothing caught it.
    SimProcess sim;
    StalledPipe pipe;
    QVERIFY(pipe.isValid());
    QProcess process;
    pipe.attach(process, {STDOUT_FILENO});
    // Verbose, for the card found to be said on a pipe.
    process.start(QStringLiteral(CLI_PATH),
                  {QStringLiteral("--port"),
                   sim.devicePath(),
                   QStringLiteral("-v"),
                   QStringLiteral("info")});
    QVERIFY(process.waitForStarted(5000));
    QString err;
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(process.readAllStandardError()))
                                     .contains(QStringLiteral("寻卡成功！")),
                             10000);
    const qint64 pid = process.processId();
    QTest::qWait(300);
    QCOMPARE(process.state(), QProcess::Running);

    ::kill(pid_t(pid), SIGINT);
    QTest::qWait(300);
    QCOMPARE(process.state(), QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(pid), SIGINT);
    QVERIFY2(process.waitForFinished(3000), "the second SIGINT was swallowed");
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGINT);
    // Ended the way the signal ends any program, the port's lock file left behind: the next
    // program finds its process gone. Cleared here for the tests after.
    for (const QString &lock : portLocksOf(pid))
        QFile::remove(lock);
}

void TestCli::plainRestoreIgnoresBlock0Checks_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("value");

    QTest::newRow("check byte") << 4 << 0x00;
    QTest::newRow("SAK") << 5 << 0x18;
    QTest::newRow("ATQA") << 6 << 0x44;
}

void TestCli::plainRestoreIgnoresBlock0Checks()
{
    // Block 0 is written only with --block0: without it, what its bytes would do to a card
    // that took them is beside the point, and the rest is written.
    QFETCH(int, byte);
    QFETCH(int, value);
    CardImage image = imageOf(sim::Card());
    Block block0 = image.block(0);
    block0[byte] = quint8(value);
    image.setBlock(0, block0);
    image.setBlock(4, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    QString error;
    QVERIFY(image.save(path("odd-block0.mfd"), error));
    SimProcess sim;
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const QByteArray before = simulatedMemory(sim, path("odd-block0-before.mfd"));

    const CliRun run = runCli(port
                              + QStringList{QStringLiteral("--json"),
                                            QStringLiteral("restore"),
                                            path("odd-block0.mfd")});
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    QCOMPARE(run.json().value(QStringLiteral("ok")), QJsonValue(true));
    const QByteArray after = simulatedMemory(sim, path("odd-block0-after.mfd"));
    QCOMPARE(after.left(16), before.left(16));
    QCOMPARE(after.mid(4 * 16, 16), QByteArray(16, '\x04'));
}

void TestCli::jsonSaysLinkWhenTheReaderFallsSilent_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("silentTo"); // the command whose replies never come
    QTest::addColumn<QString>("error");

    QTest::newRow("info") << QStringList{"info"} << "0A"
                          << "读卡器无应答！";
    QTest::newRow("read") << QStringList{"read", "4"} << "0A"
                          << "读卡器无应答！";
    QTest::newRow("read, at the read") << QStringList{"read", "4"} << "06"
                                       << "读卡器无应答！";
    QTest::newRow("write, at the write")
            << QStringList{"write", "4", "00112233445566778899AABBCCDDEEFF"} << "07"
            << "读卡器无应答！";
    QTest::newRow("dump, at the first read") << QStringList{"dump", "silent.mfd"} << "06"
                                             << "读卡器无应答！";
    QTest::newRow("diff, at the first authentication") << QStringList{"diff", "FILE"} << "05"
                                                       << "读卡器无应答！";
    QTest::newRow("restore, at the first write") << QStringList{"restore", "FILE"} << "07"
                                                 << "读卡器无应答！";
    QTest::newRow("download-key") << QStringList{"download-key", "3", "A", "A0A1A2A3A4A5"} << "0B"
                                  << "下载扇区3密码失败！";
}

void TestCli::jsonSaysLinkWhenTheReaderFallsSilent()
{
    // The link test is answered, and then the reader answers no more: the line's failure, not
    // the card's or the reader's refusal.
    QFETCH(QStringList, command);
    QFETCH(QString, silentTo);
    QFETCH(QString, error);
    CardImage image = imageOf(sim::Card());
    image.setBlock(4, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    QString saveError;
    QVERIFY(image.save(path("silent-file.mfd"), saveError));
    command.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), path("silent-file.mfd"));
    command.replaceInStrings(QRegularExpression(QStringLiteral("^silent.mfd$")), path("silent.mfd"));
    SimProcess sim({QStringLiteral("--fault"), QStringLiteral("drop@") + silentTo});

    const CliRun run = runCli(QStringList{QStringLiteral("--port"),
                                          sim.devicePath(),
                                          QStringLiteral("--timeout"),
                                          QStringLiteral("100"),
                                          QStringLiteral("--json")}
                              + command);
    QCOMPARE(run.exit, 1);
    QCOMPARE(run.json().value(QStringLiteral("ok")), QJsonValue(false));
    QCOMPARE(run.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("link")));
    QCOMPARE(run.json().value(QStringLiteral("error")), QJsonValue(error));
    QVERIFY(sim.received().contains(linkTestFrame));
}

void TestCli::restoreBlock0WithoutBlock0InTheFileExits2_data()
{
    QTest::addColumn<quint16>("block0Known"); // the bytes of block 0 the file knows

    QTest::newRow("no block 0") << quint16(0);
    QTest::newRow("block 0 known in part") << quint16(0x7FFF);
}

void TestCli::restoreBlock0WithoutBlock0InTheFileExits2()
{
    // Nothing to make the card's block 0 of: the file is refused, as a file that cannot do what
    // it was asked, before the port is opened.
    QFETCH(quint16, block0Known);
    CardImage image = cardToCopy();
    image.setBlock(0, image.block(0), block0Known);
    QString error;
    QVERIFY(image.save(path("no-block0.mct"), error));
    SimProcess sim({QStringLiteral("--uid-writable")});
    const QStringList port{QStringLiteral("--port"), sim.devicePath()};
    const QByteArray before = simulatedMemory(sim, path("no-block0-before.mfd"));

    const CliRun run = runCli(port
                              + QStringList{QStringLiteral("--json"),
                                            QStringLiteral("restore"),
                                            QStringLiteral("--block0"),
                                            path("no-block0.mct")});
    QCOMPARE(run.exit, 2);
    QCOMPARE(run.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("bad-file")));
    QCOMPARE(run.json().value(QStringLiteral("error")),
             QJsonValue(QStringLiteral("文件中没有完整的块0，不能写入块0！")));
    QCOMPARE(sim.received(), QStringList());
    QCOMPARE(simulatedMemory(sim, path("no-block0-after.mfd")), before);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
