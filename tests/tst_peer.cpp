// mifare-cli against peer-reader, the second simulated reader that shares no code with the
// program, on a pseudo-terminal paced at 9600 bit/s; and the peer's own frames, faults and pace,
// since the campaigns that rely on it are only as good as it is.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const QByteArray uid = QByteArrayLiteral("\x3C\x4D\x5E\x6F");
const QByteArray keyFF(6, '\xff');
const QByteArray unknownKeyA = QByteArray::fromHex("123456789ABC");
const QByteArray unknownKeyB = QByteArray::fromHex("CBA987654321");
const QByteArray readableKeyB = QByteArray::fromHex("112233445566");

// The access bytes for the C1 C2 C3 of blocks 0 to 3, each as one number (C1 the high bit).
QByteArray accessBytes(std::array<int, 4> c)
{
    int c1 = 0, c2 = 0, c3 = 0;
    for (int b = 0; b < 4; ++b) {
        c1 |= (c[b] >> 2 & 1) << b;
        c2 |= (c[b] >> 1 & 1) << b;
        c3 |= (c[b] & 1) << b;
    }
    QByteArray bits(4, '\0');
    bits[0] = char((~c2 & 0xf) << 4 | (~c1 & 0xf));
    bits[1] = char(c1 << 4 | (~c3 & 0xf));
    bits[2] = char(c3 << 4 | c2);
    bits[3] = char(0x69);
    return bits;
}

QByteArray block(int first)
{
    QByteArray b(16, '\0');
    for (int i = 0; i < 16; ++i)
        b[i] = char(first + i);
    return b;
}

QByteArray valueBlock(std::int32_t value, int address)
{
    QByteArray b(16, '\0');
    for (int i = 0; i < 4; ++i) {
        b[i] = b[i + 8] = char(std::uint32_t(value) >> (8 * i));
        b[i + 4] = char(~b[i]);
    }
    b[12] = b[14] = char(address);
    b[13] = b[15] = char(~address);
    return b;
}

// The card the tests start from. Sectors 0, 1, 4 as from the factory (with data); sector 2 keyed
// with well-known keys, key B hidden and one block read-only; sector 3 keyed with keys no list
// holds; sector 5 with a key B the trailer lets key A read.
QByteArray testCard()
{
    QByteArray m;
    for (int sector = 0; sector < 16; ++sector) {
        for (int row = 0; row < 3; ++row)
            m += sector == 0 && row == 0 ? QByteArray() : block(sector * 0x10 + row);
        m += keyFF + accessBytes({0, 0, 0, 1}) + keyFF;
    }
    const QByteArray block0 = uid + char(0x3c ^ 0x4d ^ 0x5e ^ 0x6f)
                              + QByteArray::fromHex("0804000102030405060708");
    m.replace(0, 0, block0);
    const auto trailer = [&m](int sector, const QByteArray &t) {
        m.replace(sector * 64 + 48, 16, t);
    };
    trailer(2,
            QByteArray::fromHex("A0A1A2A3A4A5") + accessBytes({4, 0, 2, 3})
                    + QByteArray::fromHex("B0B1B2B3B4B5"));
    trailer(3, unknownKeyA + accessBytes({0, 0, 0, 3}) + unknownKeyB);
    trailer(5, keyFF + accessBytes({0, 0, 0, 0}) + readableKeyB);
    m.replace(4 * 64, 16, valueBlock(100, 16));
    return m;
}

QByteArray hidingKeys(QByteArray m, const QList<int> &hiddenKeyB)
{
    for (int sector : hiddenKeyB)
        m.replace(sector * 64 + 58, 6, QByteArray(6, '\0'));
    return m;
}

std::int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr double byteMs = 10.0 * 1000 / 9600;

// The peer reader as a child process, talked to on standard input.
class Peer
{
public:
    explicit Peer(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(PEER_PATH), arguments);
        if (m_process.waitForStarted(5000))
            m_path = QString::fromUtf8(readLine().trimmed());
    }
    ~Peer()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QString path() const { return m_path; }
    QByteArray say(const QByteArray &line)
    {
        m_process.write(line + '\n');
        return readLine().trimmed();
    }
    QByteArray card(const QString &path)
    {
        say("dump " + path.toUtf8());
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QByteArray readLine()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        return m_process.readLine();
    }

    QProcess m_process;
    QString m_path;
};

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run cli(const QString &port, const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(CLI_PATH), QStringList{QStringLiteral("--port"), port} + arguments);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// The far end of the line, as the test speaks it: bytes with the time each came in.
class Wire
{
public:
    explicit Wire(const QString &path)
        : m_fd(open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    ~Wire() { close(m_fd); }
    bool isOpen() const { return m_fd >= 0; }

    // Sends the request with its checksum; returns when it was handed over.
    std::int64_t send(Bytes request, bool withChecksum = true)
    {
        if (withChecksum) {
            unsigned sum = 0;
            for (std::uint8_t b : request)
                sum += b;
            request.push_back(std::uint8_t(sum));
        }
        const std::int64_t at = nowNs();
        const ssize_t n = write(m_fd, request.data(), request.size());
        Q_UNUSED(n);
        return at;
    }

    struct Arrival
    {
        std::uint8_t byte;
        std::int64_t at;
    };

    // Everything that comes until the line has been quiet for quietMs.
    std::vector<Arrival> collect(int quietMs)
    {
        std::vector<Arrival> got;
        pollfd p{m_fd, POLLIN, 0};
        while (poll(&p, 1, quietMs) > 0) {
            std::uint8_t buffer[64];
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            const std::int64_t at = nowNs();
            for (ssize_t i = 0; i < n; ++i)
                got.push_back({buffer[i], at});
        }
        return got;
    }

    // One frame: its length byte and as many more.
    Bytes frame(int timeoutMs = 1000)
    {
        Bytes f;
        pollfd p{m_fd, POLLIN, 0};
        while ((f.empty() || f.size() < std::size_t(f[0]) + 1) && poll(&p, 1, timeoutMs) > 0) {
            std::uint8_t b = 0;
            if (read(m_fd, &b, 1) == 1)
                f.push_back(b);
        }
        return f;
    }

private:
    int m_fd = -1;
};

Bytes bytesOf(const QByteArray &hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

QByteArray hexOf(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()))
            .toHex(' ')
            .toUpper();
}

// The reader's refusal: a frame of length 2 whose status byte is none the program could read
// otherwise: not success, not a command code, not one of its own codes for a failed line.
bool isRefusal(const Bytes &reply)
{
    static const std::vector<int> notAStatus{0x00,
                                             0x02,
                                             0x03,
                                             0x04,
                                             0x05,
                                             0x06,
                                             0x07,
                                             0x08,
                                             0x09,
                                             0x0a,
                                             0x0b,
                                             0x0c,
                                             0x12,
                                             0x13,
                                             0x14,
                                             0x16};
    return reply.size() == 3 && reply[0] == 2 && std::uint8_t(reply[0] + reply[1]) == reply[2]
           && std::find(notAStatus.begin(), notAStatus.end(), reply[1]) == notAStatus.end();
}

} // namespace

class TestPeer : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void infoReadWrite();
    void dumpDiffRestore();
    void refusals_data();
    void refusals();

    void frames_data();
    void frames();
    void faults_data();
    void faults();
    void copyOrder_data();
    void copyOrder();
    void pace();

private:
    QString imagePath() const { return m_dir.filePath(QStringLiteral("card.bin")); }
    QString port() const { return m_dir.filePath(QStringLiteral("port")); }
    QStringList peerArguments(int baud) const
    {
        return {QStringLiteral("--baud"),
                QString::number(baud),
                QStringLiteral("--link"),
                port(),
                QStringLiteral("--image"),
                imagePath()};
    }
    QString keyFile(const QByteArray &key)
    {
        const QString path = m_dir.filePath(QStringLiteral("keys.txt"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(key.toHex().toUpper() + '\n');
        return path;
    }

    QTemporaryDir m_dir;
};

void TestPeer::init()
{
    QVERIFY(m_dir.isValid());
    QFile f(imagePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(testCard()), 1024);
}

void TestPeer::infoReadWrite()
{
    Peer peer(peerArguments(9600));
    QVERIFY(!peer.path().isEmpty());

    Run r = cli(port(), {QStringLiteral("info")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("3C4D5E6F"), r.out);

    r = cli(port(), {QStringLiteral("read"), QStringLiteral("4")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.trimmed(), block(0x10).toHex().toUpper());

    const QByteArray data = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    r = cli(port(),
            {QStringLiteral("write"), QStringLiteral("5"), QString::fromLatin1(data.toHex())});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(peer.card(m_dir.filePath(QStringLiteral("after.bin"))).mid(5 * 16, 16), data);
}

void TestPeer::dumpDiffRestore()
{
    Peer peer(peerArguments(9600));
    const QString dump = m_dir.filePath(QStringLiteral("card.mfd"));
    const QStringList withKey{QStringLiteral("--keys"), keyFile(unknownKeyA)};

    Run r = cli(port(), withKey + QStringList{QStringLiteral("dump"), dump});
    QVERIFY2(r.exitCode == 0, r.err);
    QFile f(dump);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray card = peer.card(m_dir.filePath(QStringLiteral("peer.bin")));
    QCOMPARE(card, testCard());
    // Key B of sector 3 is hidden and no list holds it; every other key was found or read.
    QCOMPARE(f.readAll().toHex(), hidingKeys(card, {3}).toHex());

    r = cli(port(), withKey + QStringList{QStringLiteral("diff"), dump});
    QCOMPARE(r.exitCode, 0);

    r = cli(port(), {QStringLiteral("write"), QStringLiteral("5"), QString(32, u'7')});
    QCOMPARE(r.exitCode, 0);
    r = cli(port(), withKey + QStringList{QStringLiteral("--json"), QStringLiteral("diff"), dump});
    QCOMPARE(r.exitCode, 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value(u"code").toString(), QStringLiteral("differences"));
    const QJsonArray differences = o.value(u"differences").toArray();
    QCOMPARE(differences.size(), 1);
    QCOMPARE(differences.at(0).toObject().value(u"block").toInt(), 5);

    // Sector 2 has a block no key may write, which a restore would stop at: its 64 zeros leave
    // it out.
    QFile out(dump);
    QVERIFY(out.open(QIODevice::ReadWrite));
    QVERIFY(out.seek(2 * 64));
    QCOMPARE(out.write(QByteArray(64, '\0')), 64);
    out.close();
    r = cli(port(), withKey + QStringList{QStringLiteral("restore"), dump});
    QVERIFY2(r.exitCode == 0, r.err);
    QCOMPARE(peer.card(m_dir.filePath(QStringLiteral("peer.bin"))).toHex(), testCard().toHex());
}

void TestPeer::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("code");

    QTest::newRow("a sector no key opens")
            << QStringList{QStringLiteral("read"), QStringLiteral("12")}
            << QStringLiteral("refused");
    QTest::newRow("a block its access bits keep read-only")
            << QStringList{QStringLiteral("write"), QStringLiteral("10"), QString(32, u'0')}
            << QStringLiteral("refused");
    QByteArray block0 = testCard().left(16);
    block0[15] = char(0xee);
    QTest::newRow("block 0 of a genuine card") << QStringList{QStringLiteral("write"),
                                                              QStringLiteral("0"),
                                                              QString::fromLatin1(block0.toHex())}
                                               << QStringLiteral("refused");
    QTest::newRow("a dump with a sector no key opens")
            << QStringList{QStringLiteral("dump"), QStringLiteral("DUMP")} << QString();
}

void TestPeer::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, code);
    const QString dump = m_dir.filePath(QStringLiteral("refused.mfd"));
    arguments.replaceInStrings(QStringLiteral("DUMP"), dump);

    Peer peer(peerArguments(9600));
    const Run r = cli(port(), QStringList{QStringLiteral("--json")} + arguments);
    QCOMPARE(r.exitCode, 1);
    if (!code.isEmpty())
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value(u"code").toString(), code);
    QVERIFY(!QFile::exists(dump));
    QCOMPARE(peer.card(m_dir.filePath(QStringLiteral("peer.bin"))).toHex(), testCard().toHex());
}

// Scripts of exchanges from a reader just started, each "request > reply" in hex without the
// checksums, which the test adds and checks; "!" is any refusal, "raw" sends the bytes as they
// are, and "peer: LINE" is a command on the reader's standard input.
void TestPeer::frames_data()
{
    QTest::addColumn<QStringList>("script");
    const QString u = QStringLiteral("3C4D5E6F");
    const auto s = [](QString text) {
        return text.split(u';', Qt::SkipEmptyParts);
    };

    QTest::newRow("housekeeping and frames the reader cannot take")
            << s(QStringLiteral("03 12 00 > 02 12; 02 13 > 02 13;"
                                "raw 03 12 00 16 > !; 02 12 > !; 04 06 04 00 > !; 02 7F > !;"
                                "04 05 00 02 > !; 0A 05 00 00 FFFFFFFFFFFF > !; 03 02 02 > !;"
                                "03 12 00 > 02 12"));
    QTest::newRow("a halted card answers only a request for all cards")
            << s(QStringLiteral("03 02 00 > 03 02 01; 02 04 > !; 03 02 00 > 03 02 01;"
                                "02 03 > 06 03 %1; 02 04 > 02 04; 02 09 > 02 09;"
                                "03 02 00 > !; 03 0A 00 > !; 03 02 01 > 03 02 01;"
                                "02 03 > 06 03 %1; 02 04 > 02 04; 04 05 00 00 > 02 05")
                         .arg(u));
    QTest::newRow("a failed authentication sends the card back to idle")
            << s(QStringLiteral("03 0A 00 > 07 0A 01 %1; 0A 05 03 02 FFFFFFFFFFFF > !;"
                                "03 06 0C > !; 03 0A 00 > 07 0A 01 %1;"
                                "0A 05 03 02 123456789ABC > 02 05; 03 06 0C > 12 06 %2;"
                                "03 06 0F > 12 06 000000000000 %3 000000000000; 03 06 10 > !")
                         .arg(u,
                              QString::fromLatin1(block(0x30).toHex()),
                              QString::fromLatin1(accessBytes({0, 0, 0, 3}).toHex())));
    QTest::newRow("a key B the trailer shows is data, not a key")
            << s(QStringLiteral("03 0A 00 > 07 0A 01 %1; 04 05 05 00 > 02 05;"
                                "03 06 17 > 12 06 000000000000 %2 112233445566;"
                                "0A 05 05 03 112233445566 > 02 05; 03 06 14 > !")
                         .arg(u, QString::fromLatin1(accessBytes({0, 0, 0, 0}).toHex())));
    QTest::newRow("the reader's stored keys")
            << s(QStringLiteral("03 0A 00 > 07 0A 01 %1; 04 05 03 00 > !;"
                                "0A 0B 00 03 123456789ABC > 02 0B; 0A 0B 02 03 123456789ABC > !;"
                                "03 0A 00 > 07 0A 01 %1; 04 05 03 00 > 02 05;"
                                "0A 0B 01 03 CBA987654321 > 02 0B; 04 05 03 01 > 02 05;"
                                "03 06 0F > 12 06 000000000000 %2 000000000000")
                         .arg(u, QString::fromLatin1(accessBytes({0, 0, 0, 3}).toHex())));
    QTest::newRow("access conditions") << s(
            QStringLiteral("03 0A 00 > 07 0A 01 %1; 0A 05 00 02 FFFFFFFFFFFF > 02 05;"
                           "13 07 00 %2 > !; 03 0A 00 > 07 0A 01 %1;"
                           "0A 05 02 02 A0A1A2A3A4A5 > 02 05; 13 07 0A %2 > !;"
                           "03 0A 00 > 07 0A 01 %1; 0A 05 02 02 A0A1A2A3A4A5 > 02 05;"
                           "13 07 08 %2 > !; 03 0A 00 > 07 0A 01 %1;"
                           "0A 05 02 03 B0B1B2B3B4B5 > 02 05; 13 07 08 %2 > 02 07;"
                           "03 06 08 > 12 06 %2; 03 06 0B > 12 06 000000000000 %3 000000000000")
                    .arg(u,
                         QString(32, u'A'),
                         QString::fromLatin1(accessBytes({4, 0, 2, 3}).toHex())));
    QTest::newRow("value blocks") << s(
            QStringLiteral("03 0A 00 > 07 0A 01 %1; 0A 05 04 02 FFFFFFFFFFFF > 02 05;"
                           "09 08 01 10 10 00000005 > 02 08; 03 06 10 > 12 06 %2;"
                           "09 08 00 10 10 000000C8 > 02 08; 03 06 10 > 12 06 %3;"
                           "09 08 01 10 10 7FFFFFFF > 02 08; 09 08 01 10 10 00000100 > !;"
                           "03 0A 00 > 07 0A 01 %1; 0A 05 04 02 FFFFFFFFFFFF > 02 05;"
                           "09 08 01 11 11 00000001 > !")
                    .arg(u,
                         QString::fromLatin1(valueBlock(105, 16).toHex()),
                         QString::fromLatin1(valueBlock(-95, 16).toHex())));
    QTest::newRow("a card taken away") << s(
            QStringLiteral("03 0A 00 > 07 0A 01 %1; peer: remove; 03 0A 00 > !; 03 12 00 > 02 12;"
                           "peer: insert; 03 0A 00 > 07 0A 01 %1")
                    .arg(u));
}

void TestPeer::frames()
{
    QFETCH(QStringList, script);
    Peer peer(peerArguments(0));
    Wire wire(peer.path());
    QVERIFY(wire.isOpen());
    for (const QString &step : script) {
        const QString line = step.trimmed();
        if (line.startsWith(u"peer:")) {
            QCOMPARE(peer.say(line.mid(5).trimmed().toUtf8()), QByteArray("ok"));
            continue;
        }
        const QStringList parts = line.split(u'>');
        QCOMPARE(parts.size(), 2);
        QString request = parts.at(0).trimmed();
        const bool raw = request.startsWith(u"raw ");
        if (raw)
            request = request.mid(4);
        wire.send(bytesOf(request.toLatin1()), !raw);
        const Bytes reply = wire.frame();
        const QString expected = parts.at(1).trimmed();
        if (expected == u"!") {
            QVERIFY2(isRefusal(reply),
                     qPrintable(line + QStringLiteral(" got ") + QString::fromLatin1(hexOf(reply))));
        } else {
            Bytes want = bytesOf(expected.toLatin1());
            unsigned sum = 0;
            for (std::uint8_t b : want)
                sum += b;
            want.push_back(std::uint8_t(sum));
            QVERIFY2(reply == want,
                     qPrintable(line + QStringLiteral(" got ") + QString::fromLatin1(hexOf(reply))));
        }
    }
}

// Each fault on the reply to a link test, at 9600 bit/s; times in byte times after the request
// was handed over (the request's 4 bytes cross, then the reply's 3).
void TestPeer::faults_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<double>("earliestMs");
    QTest::addColumn<double>("longestPauseMs");

    const QByteArray reply = "02 12 14";
    QTest::newRow("none") << QByteArray("none") << reply << 7 * byteMs << 0.0;
    QTest::newRow("twice") << QByteArray("twice=40") << QByteArray(reply + " " + reply)
                           << 7 * byteMs << 40.0;
    QTest::newRow("late") << QByteArray("late=150") << reply << 150.0 << 0.0;
    QTest::newRow("split") << QByteArray("split=60") << reply << 7 * byteMs << 60.0;
    QTest::newRow("noise") << QByteArray("noise") << QByteArray("5A A5 3C " + reply) << 10 * byteMs
                           << 0.0;
    QTest::newRow("checksum") << QByteArray("checksum") << QByteArray("02 12 15") << 7 * byteMs
                              << 0.0;
    QTest::newRow("drop") << QByteArray("drop") << QByteArray() << 0.0 << 0.0;
}

void TestPeer::faults()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, expected);
    QFETCH(double, earliestMs);
    QFETCH(double, longestPauseMs);

    Peer peer(peerArguments(9600));
    Wire wire(peer.path());
    QVERIFY(wire.isOpen());
    // The fault waits for its exchange: the first is clean.
    QCOMPARE(peer.say("fault " + fault + " after 1"), QByteArray("ok"));
    wire.send(bytesOf("03 12 00"));
    QCOMPARE(hexOf(wire.frame()), QByteArray("02 12 14"));
    const std::int64_t sent = wire.send(bytesOf("03 12 00"));
    const std::vector<Wire::Arrival> got = wire.collect(400);

    Bytes bytes;
    for (const Wire::Arrival &a : got)
        bytes.push_back(a.byte);
    QCOMPARE(hexOf(bytes), expected);
    if (got.empty()) {
        QCOMPARE(peer.say("seen"), QByteArray("2"));
        return;
    }
    // Its last byte is in only when all of them have crossed the line.
    QVERIFY2(double(got.back().at - sent) / 1e6 >= earliestMs,
             qPrintable(QString::number(double(got.back().at - sent) / 1e6)));
    double pause = 0;
    for (std::size_t i = 1; i < got.size(); ++i)
        pause = std::max(pause, double(got[i].at - got[i - 1].at) / 1e6);
    QVERIFY2(pause >= longestPauseMs, qPrintable(QString::number(pause)));
    // No more than one fault: the next exchange is clean.
    wire.send(bytesOf("03 12 00"));
    QCOMPARE(hexOf(wire.frame()), QByteArray("02 12 14"));
}

// A request that comes in while a doubled reply's copy waits for its gap: by default, and with
// ":after", its reply goes first; with ":first" the copy does.
void TestPeer::copyOrder_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("by the time it is due")
            << QByteArray("twice=200") << QByteArray("02 13 15 02 12 14");
    QTest::newRow("first") << QByteArray("twice=200:first") << QByteArray("02 12 14 02 13 15");
    QTest::newRow("after") << QByteArray("twice=200:after") << QByteArray("02 13 15 02 12 14");
}

void TestPeer::copyOrder()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, expected);

    Peer peer(peerArguments(9600));
    Wire wire(peer.path());
    QVERIFY(wire.isOpen());
    QCOMPARE(peer.say("fault " + fault), QByteArray("ok"));
    wire.send(bytesOf("03 12 00"));
    QCOMPARE(hexOf(wire.frame()), QByteArray("02 12 14"));
    wire.send(bytesOf("02 13"));
    Bytes bytes;
    for (const Wire::Arrival &a : wire.collect(400))
        bytes.push_back(a.byte);
    QCOMPARE(hexOf(bytes), expected);
}

// Each byte of a reply comes by itself, a byte time after the one before, and the request is
// taken only once it has crossed the line.
void TestPeer::pace()
{
    Peer peer(peerArguments(9600));
    Wire wire(peer.path());
    QVERIFY(wire.isOpen());
    wire.send(bytesOf("03 0A 00"));
    QCOMPARE(wire.frame().size(), std::size_t(8));
    wire.send(bytesOf("0A 05 01 02 FFFFFFFFFFFF"));
    QCOMPARE(hexOf(wire.frame()), QByteArray("02 05 07"));
    const std::int64_t sent = wire.send(bytesOf("03 06 04"));
    const std::vector<Wire::Arrival> got = wire.collect(100);
    QCOMPARE(got.size(), std::size_t(19));
    QVERIFY(double(got.front().at - sent) / 1e6 >= 5 * byteMs);
    // None comes before it could have crossed, and they do not come at once.
    for (std::size_t i = 0; i < got.size(); ++i)
        QVERIFY2(double(got[i].at - sent) / 1e6 >= (5 + int(i)) * byteMs * 0.999,
                 qPrintable(QString::number(i)));
    QVERIFY(double(got.back().at - got.front().at) / 1e6 >= 9 * byteMs);
}

QTEST_GUILESS_MAIN(TestPeer)
#include "tst_peer.moc"
