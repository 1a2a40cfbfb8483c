#include "frames.h"
#include "portlocks.h"
#include "pseudoterminal.h"

#include "link/deviceidentity.h"
#include "link/deviceserialport.h"
#include "link/openfailure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/sysmacros.h>

using namespace mifare;
using testframes::framed;

namespace {

QByteArray allByteValues()
{
    QByteArray bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

// Bytes that hold no frame where a chunk may start: at 0 and every 2048 bytes the length
// byte is 0.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = i % 2048 == 0 ? '\0' : char((i * 7 + i / 256) & 0xff);
    return bytes;
}

qint64 cpuTimeMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

int warningCount = 0;
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg) {
        ++warningCount;
        warnings.append(message);
    }
    previousHandler(type, context, message);
}

// Until the end of the scope, the warnings are counted and kept.
auto recordWarnings()
{
    warningCount = 0;
    warnings.clear();
    previousHandler = qInstallMessageHandler(countWarnings);
    return qScopeGuard([] { qInstallMessageHandler(previousHandler); });
}

// The real port, with the reads of the device chosen to fail: such a read brings nothing, and
// what the device sent stays for the next read, as after a read the system cut short.
class FailingReadsPort : public DeviceSerialPort
{
public:
    using DeviceSerialPort::DeviceSerialPort;

    // The reads that fail, counted from 0.
    QSet<int> failing;
    int reads = 0;

protected:
    QByteArray readAvailable() override
    {
        return failing.contains(reads++) ? QByteArray() : DeviceSerialPort::readAvailable();
    }
};

} // namespace

// The device end of the line is the master side of a pseudo-terminal; the port under
// test opens the slave side as "COM1".
class tst_Serial : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void chunking_data();
    void chunking();
    void everyByteValuePasses();
    void refusedWrites();
    void missingDevice();
    void devicePath_data();
    void devicePath();
    void vanishedDevice_data();
    void vanishedDevice();
    void discardInputDropsUndelivered();
    void closeDropsPartialChunk();
    void wholeFrameDoesNotWaitForTheGap();
    void deviceIdentity_data();
    void deviceIdentity();
    void identityOfAPath();
    void lostDeviceIsReopenedOnlyAsItself_data();
    void lostDeviceIsReopenedOnlyAsItself();
    void failedOpenIsRetried_data();
    void failedOpenIsRetried();
    void openFailureTexts_data();
    void openFailureTexts();
    void oneFailedReadOrFailuresBetweenGoodBytesKeepTheDevice_data();
    void oneFailedReadOrFailuresBetweenGoodBytesKeepTheDevice();

private:
    void writeMaster(const QByteArray &bytes) { QVERIFY(m_device->write(bytes)); }
    // A port that could not open at first, tried again once its device is there under the
    // same name.
    void openLater(bool closeMeanwhile);

    std::unique_ptr<PseudoTerminal> m_device;
    DeviceSerialPort *m_port = nullptr;
    QList<QByteArray> m_chunks;
};

void tst_Serial::init()
{
    m_device = std::make_unique<PseudoTerminal>();
    QVERIFY2(m_device->open(), strerror(errno));
    qputenv("MIFARE_RW_COM1", m_device->slavePath().toLocal8Bit());
    m_chunks.clear();
    m_port = new DeviceSerialPort(this);
    connect(m_port, &SerialPort::receiveData, this, [this](const QByteArray &chunk) {
        m_chunks.append(chunk);
    });
    m_port->setPortName("COM1");
    QVERIFY(m_port->open());
    QVERIFY(m_port->isOpen());
}

void tst_Serial::cleanup()
{
    delete m_port;
    m_port = nullptr;
    m_device.reset();
    qunsetenv("MIFARE_RW_COM1");
    qunsetenv("MIFARE_RW_COM2");
}

void tst_Serial::chunking_data()
{
    QTest::addColumn<QList<QByteArray>>("bursts");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<QList<int>>("chunkSizes");

    QTest::newRow("one burst") << QList<QByteArray>{pattern(100)} << 0 << QList<int>{100};
    QTest::newRow("one byte") << QList<QByteArray>{pattern(1)} << 0 << QList<int>{1};
    QTest::newRow("writes without pause join")
            << QList<QByteArray>{pattern(10), pattern(20), pattern(30)} << 0 << QList<int>{60};
    // Spans twice the gap in all, so only a gap counted from the last byte keeps it whole.
    QTest::newRow("trickle joins") << QList<QByteArray>(8, pattern(5)) << 25 << QList<int>{40};
    QTest::newRow("pause splits") << QList<QByteArray>{pattern(40), pattern(50)} << 300
                                  << QList<int>{40, 50};
    QTest::newRow("exactly full") << QList<QByteArray>{pattern(2048)} << 0 << QList<int>{2048};
    QTest::newRow("one over full") << QList<QByteArray>{pattern(2049)} << 0 << QList<int>{2048, 1};
    QTest::newRow("long burst") << QList<QByteArray>{pattern(5000)} << 0
                                << QList<int>{2048, 2048, 904};
    // A whole frame is a chunk of its own, however the bytes come.
    const QByteArray beep = framed("02 13");
    const QByteArray block = framed(testframes::bytes("12 06") + QByteArray(16, '\xA5'));
    QTest::newRow("frame") << QList<QByteArray>{beep} << 0 << QList<int>{3};
    QTest::newRow("two frames at once")
            << QList<QByteArray>{beep + block} << 0 << QList<int>{3, 19};
    QTest::newRow("frame in a trickle")
            << QList<QByteArray>{block.left(7), block.mid(7, 7), block.mid(14)} << 25
            << QList<int>{19};
    QTest::newRow("frame, then bytes that are none")
            << QList<QByteArray>{beep + QByteArray::fromHex("0001")} << 0 << QList<int>{3, 2};
    QTest::newRow("noise before a frame")
            << QList<QByteArray>{QByteArray::fromHex("F00F5A") + beep} << 0 << QList<int>{6};
}

void tst_Serial::chunking()
{
    QFETCH(QList<QByteArray>, bursts);
    QFETCH(int, pauseMs);
    QFETCH(QList<int>, chunkSizes);

    QByteArray sent;
    QElapsedTimer sinceWrite;
    qint64 longestPause = 0;
    for (const QByteArray &burst : std::as_const(bursts)) {
        if (pauseMs > 0 && !sent.isEmpty()) {
            QTest::qWait(pauseMs);
            longestPause = qMax(longestPause, sinceWrite.elapsed());
        }
        writeMaster(burst);
        sinceWrite.start();
        sent += burst;
    }
    if (pauseMs > 0 && pauseMs < 100 && longestPause > 60)
        QSKIP("The machine is too busy to keep the pauses well inside the gap");

    QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), chunkSizes.size(), 5000);
    // A late split or an empty chunk after a full one would only show up a gap later.
    QTest::qWait(300);
    QList<int> sizes;
    for (const QByteArray &chunk : std::as_const(m_chunks))
        sizes.append(chunk.size());
    QCOMPARE(sizes, chunkSizes);
    QCOMPARE(m_chunks.join(), sent);
}

void tst_Serial::everyByteValuePasses()
{
    const QByteArray bytes = allByteValues();

    writeMaster(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), 1, 5000);
    QCOMPARE(m_chunks.first(), bytes);

    QVERIFY(m_port->write(reinterpret_cast<const quint8 *>(bytes.constData()), 256));
    QCOMPARE(m_device->read(bytes.size()), bytes);
}

void tst_Serial::refusedWrites()
{
    const quint8 byte = 0x42;
    QVERIFY(!m_port->write(&byte, 0));

    m_port->close();
    QVERIFY(!m_port->isOpen());
    QVERIFY(!m_port->write(&byte, 1));
    m_port->close(); // a second close must be harmless

    // Nothing written while closed may turn up once the port is open again.
    QVERIFY(m_port->open());
    QVERIFY(m_port->write(&byte, 1));
    QCOMPARE(m_device->read(2, 300), QByteArray(1, char(byte)));
}

void tst_Serial::missingDevice()
{
    qputenv("MIFARE_RW_COM2", absentDevicePath().toLocal8Bit());
    m_port->setPortName("COM2");
    QVERIFY(!m_port->open());
    QVERIFY(!m_port->isOpen());
    const quint8 byte = 0;
    QVERIFY(!m_port->write(&byte, 1));
}

void tst_Serial::devicePath_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QByteArray>("com1Env");
    QTest::addColumn<QString>("expected");

    QTest::newRow("COM1 configured") << "COM1" << QByteArray("/dev/pts/7") << "/dev/pts/7";
    QTest::newRow("COM1 unset") << "COM1" << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM1 empty") << "COM1" << QByteArray("") << "/dev/ttyS0";
    QTest::newRow("COM4 ignores COM1's variable")
            << "COM4" << QByteArray("/dev/pts/7") << "/dev/ttyS3";
    QTest::newRow("COM9") << "COM9" << QByteArray() << "/dev/ttyS8";
    QTest::newRow("COM0 as is") << "COM0" << QByteArray() << "COM0";
    QTest::newRow("COM10 as is") << "COM10" << QByteArray() << "COM10";
    QTest::newRow("lower case as is") << "com1" << QByteArray("/dev/pts/7") << "com1";
    QTest::newRow("device path as is") << "/dev/ttyUSB0" << QByteArray() << "/dev/ttyUSB0";
}

void tst_Serial::devicePath()
{
    QFETCH(QString, portName);
    QFETCH(QByteArray, com1Env);
    QFETCH(QString, expected);

    if (com1Env.isNull())
        qunsetenv("MIFARE_RW_COM1");
    else
        qputenv("MIFARE_RW_COM1", com1Env);
    QCOMPARE(DeviceSerialPort::devicePath(portName), expected);
}

void tst_Serial::vanishedDevice_data()
{
    QTest::addColumn<bool>("writeAfterHangup");

    // A hung-up line reads as empty over and over; a write to it fails with EIO instead.
    QTest::newRow("idle") << false;
    QTest::newRow("writing") << true;
}

void tst_Serial::vanishedDevice()
{
    QFETCH(bool, writeAfterHangup);

    const auto restoreHandler = recordWarnings();

    const qint64 cpuBefore = cpuTimeMs();
    m_device->close();
    if (writeAfterHangup) {
        const QByteArray bytes = pattern(64);
        // Whether this is accepted depends on whether the hang-up was noticed yet.
        m_port->write(reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size());
    }

    QTRY_VERIFY_WITH_TIMEOUT(!m_port->isOpen(), 5000);
    // A port that keeps handling the hung-up line would burn this wait away.
    QTest::qWait(500);
    const qint64 cpuUsed = cpuTimeMs() - cpuBefore;
    QVERIFY2(cpuUsed < 200, qPrintable(QString("%1 ms CPU").arg(cpuUsed)));

    QVERIFY(!m_port->isOpen());
    QVERIFY(m_chunks.isEmpty());
    QCOMPARE(warningCount, 1);
    const quint8 byte = 0x55;
    QVERIFY(!m_port->write(&byte, 1));
}

void tst_Serial::discardInputDropsUndelivered()
{
    // Still in the operating system: the event loop has not run since they were sent.
    writeMaster("stale");
    QTest::qSleep(100);
    m_port->discardInput();

    // Already read by the port: what follows a full chunk of the same read waits for a gap.
    bool discarded = false;
    connect(m_port, &SerialPort::receiveData, this, [this, &discarded] {
        if (!discarded) {
            discarded = true;
            m_port->discardInput();
        }
    });
    writeMaster(pattern(2048) + "tail");
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), 1, 5000);
    QCOMPARE(m_chunks.first(), pattern(2048));

    QTest::qWait(300);
    writeMaster("fresh");
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), 2, 5000);
    QCOMPARE(m_chunks.at(1), QByteArray("fresh"));
    QTest::qWait(300);
    QCOMPARE(m_chunks.size(), 2);
}

void tst_Serial::closeDropsPartialChunk()
{
    connect(m_port, &SerialPort::receiveData, this, [this] { m_port->close(); });
    writeMaster(pattern(2048) + "tail");
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), 1, 5000);
    QVERIFY(!m_port->isOpen());
    QTest::qWait(300);
    QCOMPARE(m_chunks.size(), 1);
}

void tst_Serial::wholeFrameDoesNotWaitForTheGap()
{
    const QByteArray block = framed(testframes::bytes("12 06") + QByteArray(16, '\x5A'));
    QElapsedTimer clock;
    clock.start();
    writeMaster(block);
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), 1, 5000);
    const qint64 whole = clock.elapsed();
    QCOMPARE(m_chunks.first(), block);

    // One byte short, the same bytes wait for the line to fall silent.
    clock.restart();
    writeMaster(block.left(18));
    QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), 2, 5000);
    const qint64 cut = clock.elapsed();
    QVERIFY2(cut >= 100, qPrintable(QString::number(cut)));
    QVERIFY2(whole < 100, qPrintable(QString::number(whole)));
}

void tst_Serial::deviceIdentity_data()
{
    QTest::addColumn<DeviceIdentity>("had");
    QTest::addColumn<DeviceIdentity>("now");
    QTest::addColumn<bool>("same");

    const DeviceIdentity terminal{makedev(136, 5), 1000, false, 0, 0, {}};
    const DeviceIdentity adapter{makedev(188, 0), 0, true, 0x0403, 0x6001, QStringLiteral("A1B2")};
    const auto with = [](DeviceIdentity identity,
                         const std::function<void(DeviceIdentity &)> &change) {
        change(identity);
        return identity;
    };
    QTest::newRow("the same terminal") << terminal << terminal << true;
    QTest::newRow("another terminal")
            << terminal << with(terminal, [](auto &d) { d.number = makedev(136, 6); }) << false;
    QTest::newRow("its number handed out again")
            << terminal << with(terminal, [](auto &d) { d.madeNs = 2000; }) << false;
    QTest::newRow("the same adapter") << adapter << adapter << true;
    QTest::newRow("the same adapter under another number")
            << adapter << with(adapter, [](auto &d) { d.number = makedev(188, 1); }) << true;
    QTest::newRow("an adapter of the same make")
            << adapter << with(adapter, [](auto &d) { d.serialNumber = QStringLiteral("C3D4"); })
            << false;
    QTest::newRow("an adapter of another make")
            << adapter << with(adapter, [](auto &d) { d.vendor = 0x1A86; }) << false;
    QTest::newRow("another product of the maker")
            << adapter << with(adapter, [](auto &d) { d.product = 0x6015; }) << false;
    QTest::newRow("an adapter where the terminal was")
            << terminal << with(adapter, [](auto &d) { d.number = makedev(136, 5); }) << false;
    // Without a serial number two adapters of one make cannot be told apart.
    const DeviceIdentity plain = with(adapter, [](auto &d) { d.serialNumber.clear(); });
    QTest::newRow("adapters without serial numbers")
            << plain << with(plain, [](auto &d) { d.number = makedev(188, 1); }) << true;
}

void tst_Serial::deviceIdentity()
{
    QFETCH(DeviceIdentity, had);
    QFETCH(DeviceIdentity, now);
    QFETCH(bool, same);
    QCOMPARE(had.sameDevice(now), same);
    QCOMPARE(now.sameDevice(had), same);
}

void tst_Serial::identityOfAPath()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyReader"));
    QVERIFY(QFile::link(m_device->slavePath(), link));
    const std::optional<DeviceIdentity> terminal = DeviceIdentity::of(m_device->slavePath());
    QVERIFY(terminal);
    QVERIFY(!terminal->usb);
    QVERIFY(terminal->madeNs != 0);
    // A link leads to what it names.
    QCOMPARE(DeviceIdentity::of(link), terminal);
    PseudoTerminal other;
    QVERIFY(other.open());
    QVERIFY(!DeviceIdentity::of(other.slavePath())->sameDevice(*terminal));
    QVERIFY(!DeviceIdentity::of(dir.filePath(QStringLiteral("nothing"))));
}

void tst_Serial::lostDeviceIsReopenedOnlyAsItself_data()
{
    QTest::addColumn<QString>("comesBack");
    // The device stays where it is, but the system reported it failing, as it may a USB
    // adapter for a moment.
    QTest::newRow("itself") << "itself";
    // The link is placed for another device, as udev places one for an adapter or the
    // simulated reader's --link for its new terminal.
    QTest::newRow("link moved to another terminal") << "moved";
    // The terminal goes, and its number may go to the next program that asks for one.
    QTest::newRow("number handed out again") << "number";
}

void tst_Serial::lostDeviceIsReopenedOnlyAsItself()
{
    QFETCH(QString, comesBack);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyReader"));
    auto first = std::make_unique<PseudoTerminal>();
    QVERIFY(first->open());
    const QString firstPath = first->slavePath();
    QVERIFY(QFile::link(firstPath, link));
    qputenv("MIFARE_RW_COM2",
            (comesBack == QLatin1String("number") ? firstPath : link).toLocal8Bit());
    QSignalSpy lost(m_port, &SerialPort::deviceLost);
    QSignalSpy reopened(m_port, &SerialPort::reopened);
    m_port->setPortName("COM2");
    QVERIFY(m_port->open());
    const auto restoreHandler = recordWarnings();

    // Opened before the first one goes, the second terminal has another number for sure.
    PseudoTerminal second;
    if (comesBack == QLatin1String("moved"))
        QVERIFY(second.open());
    if (comesBack == QLatin1String("itself")) {
        auto *serial = m_port->findChild<QSerialPort *>();
        QVERIFY(serial);
        emit serial->errorOccurred(QSerialPort::ResourceError);
    } else {
        first.reset();
        QVERIFY(QFile::remove(link));
    }
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 3000);
    QVERIFY(!m_port->isOpen());
    if (comesBack == QLatin1String("moved"))
        QVERIFY(QFile::link(second.slavePath(), link));
    if (comesBack == QLatin1String("number"))
        QVERIFY(second.open());

    PseudoTerminal *device = comesBack == QLatin1String("itself") ? first.get() : &second;
    const QByteArray beep = framed("02 13");
    if (comesBack == QLatin1String("itself")) {
        QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 2500);
        QVERIFY(m_port->isOpen());
        QVERIFY(device->write(beep));
        QTRY_COMPARE_WITH_TIMEOUT(m_chunks.size(), 1, 3000);
        QCOMPARE(m_chunks.first(), beep);
        QVERIFY(m_port->write(reinterpret_cast<const quint8 *>(beep.constData()), 3));
        QCOMPARE(device->read(3), beep);
        QCOMPARE(warningCount, 1);
        return;
    }

    // Another device at the path: not reopened, and said once, however long it stays.
    QTest::qWait(2500);
    QVERIFY(reopened.isEmpty());
    QVERIFY(!m_port->isOpen());
    const quint8 byte = 0x55;
    QVERIFY(!m_port->write(&byte, 1));
    QVERIFY(device->read(1, 100).isEmpty());
    // A number that went to some other program first leaves nothing, or theirs, at the path.
    if (QFileInfo::exists(comesBack == QLatin1String("number") ? firstPath : link)) {
        QCOMPARE(warningCount, 2);
        QVERIFY2(warnings.last().contains(QLatin1String("leads to another device now")),
                 qPrintable(warnings.last()));
    }
    // Choosing the port again takes the device there now.
    if (comesBack == QLatin1String("moved") || second.slavePath() == firstPath) {
        QVERIFY(m_port->open());
        QVERIFY(m_port->write(&byte, 1));
        QCOMPARE(device->read(1), QByteArray(1, char(byte)));
    }
}

void tst_Serial::failedOpenIsRetried_data()
{
    QTest::addColumn<bool>("closeMeanwhile");
    QTest::newRow("until the device is there") << false;
    QTest::newRow("until the port is closed") << true;
}

void tst_Serial::failedOpenIsRetried()
{
    QFETCH(bool, closeMeanwhile);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyLater"));
    qputenv("MIFARE_RW_COM2", link.toLocal8Bit());
    QSignalSpy reopened(m_port, &SerialPort::reopened);
    m_port->setPortName("COM2");
    QVERIFY(!m_port->open());
    // It says why, in the system's words.
    const SerialPort::OpenFailure failure = m_port->lastOpenFailure();
    QCOMPARE(failure.device, link);
    QVERIFY2(failure.reason.contains(QLatin1String("No such file")), qPrintable(failure.reason));
    QVERIFY(failure.notFound);
    QVERIFY(!failure.permissionDenied);
    QVERIFY(!failure.inUse);
    if (closeMeanwhile)
        m_port->close();

    PseudoTerminal device;
    QVERIFY(device.open());
    QVERIFY(QFile::link(device.slavePath(), link));
    if (closeMeanwhile) {
        QTest::qWait(1500);
        QVERIFY(reopened.isEmpty());
        QVERIFY(!m_port->isOpen());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 2500);
        QVERIFY(m_port->isOpen());
    }
}

void tst_Serial::openFailureTexts_data()
{
    using Failure = SerialPort::OpenFailure;
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("text");
    const QString device = QStringLiteral("/dev/ttyUSB0");
    const QString denied = QStringLiteral("Permission denied");
    QTest::newRow("permission") << Failure{.device = device,
                                           .reason = denied,
                                           .permissionDenied = true}
                                << "/dev/ttyUSB0：没有权限，请将用户加入 dialout 组";
    // No group gives the superuser more than it has.
    QTest::newRow("permission, as root") << Failure{.device = device,
                                                    .reason = denied,
                                                    .permissionDenied = true,
                                                    .bySuperuser = true}
                                         << "/dev/ttyUSB0：没有权限";
    QTest::newRow("in use, the lock file names the holder")
            << Failure{.device = device, .reason = denied, .inUse = true, .holderPid = 4321}
            << "/dev/ttyUSB0：端口已被占用（进程 4321）";
    // A lock file that cannot be read, or names another machine or a process gone: it is all
    // there is to go on, and the user's to remove.
    QTest::newRow("in use, the lock file names nobody that can be told")
            << Failure{.device = device,
                       .reason = denied,
                       .inUse = true,
                       .lockFile = QStringLiteral("/var/lock/LCK..ttyUSB0")}
            << "/dev/ttyUSB0：端口已被占用（锁文件 /var/lock/LCK..ttyUSB0）";
    QTest::newRow("in use, no lock file")
            << Failure{.device = device, .reason = QStringLiteral("Device busy"), .inUse = true}
            << "/dev/ttyUSB0：端口已被占用";
    QTest::newRow("not found") << Failure{.device = device,
                                          .reason = QStringLiteral("No such file"),
                                          .notFound = true}
                               << "/dev/ttyUSB0：设备不存在";
    // What has no words of its own keeps the system's.
    QTest::newRow("other") << Failure{.device = QStringLiteral("/etc/passwd"),
                                      .reason = QStringLiteral("Inappropriate ioctl for device")}
                           << "/etc/passwd：打开失败（Inappropriate ioctl for device）";
}

void tst_Serial::openFailureTexts()
{
    QFETCH(SerialPort::OpenFailure, failure);
    QFETCH(QString, text);
    QCOMPARE(openfailure::text(failure), text);
}

void tst_Serial::oneFailedReadOrFailuresBetweenGoodBytesKeepTheDevice_data()
{
    QTest::addColumn<QList<bool>>("reads"); // each read of the device in turn: true when good
    QTest::addColumn<bool>("kept");

    QTest::newRow("one failed read") << QList<bool>{false, true} << true;
    QTest::newRow("failures with good bytes between")
            << QList<bool>{false, true, false, true, false, true} << true;
    // What the device being gone looks like, and what the rows above are not.
    QTest::newRow("two failed reads in a row") << QList<bool>{true, false, false} << false;
}

void tst_Serial::oneFailedReadOrFailuresBetweenGoodBytesKeepTheDevice()
{
    QFETCH(QList<bool>, reads);
    QFETCH(bool, kept);

    const auto restoreHandler = recordWarnings();
    // The device is this test's port now.
    m_port->close();
    FailingReadsPort port;
    for (int i = 0; i < reads.size(); ++i) {
        if (!reads.at(i))
            port.failing.insert(i);
    }
    QByteArrayList chunks;
    connect(&port, &SerialPort::receiveData, this, [&chunks](const QByteArray &chunk) {
        chunks.append(chunk);
    });
    QSignalSpy lost(&port, &SerialPort::deviceLost);
    port.setPortName("COM1");
    QVERIFY(port.open());

    // Each burst of the device gets a read of its own.
    QByteArray sent;
    for (int i = 0; i < reads.size(); ++i) {
        const QByteArray burst = pattern(5 + i).mid(1);
        writeMaster(burst);
        sent += burst;
        QTRY_COMPARE_WITH_TIMEOUT(port.reads, i + 1, 5000);
    }
    // The port would close a lost device once control is back in the event loop.
    QTest::qWait(300);

    if (!kept) {
        QVERIFY(!port.isOpen());
        QCOMPARE(lost.size(), 1);
        QCOMPARE(warningCount, 1);
        return;
    }
    QVERIFY(port.isOpen());
    QCOMPARE(lost.size(), 0);
    QCOMPARE(warningCount, 0);
    // Nothing the device sent was lost to the reads that failed.
    QCOMPARE(chunks.join(), sent);
    const quint8 byte = 0x42;
    QVERIFY(port.write(&byte, 1));
    QCOMPARE(m_device->read(1, 1000), QByteArray(1, char(byte)));
}

QTEST_GUILESS_MAIN(tst_Serial)

#include "tst_serial.moc"
