#include "fakeserialport.h"
#include "virtualpump.h"

#include "link/frame.h"
#include "link/readerlink.h"
#include "sim/reader.h"

#include <QTest>

namespace {

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// A whole frame from its bytes before the checksum.
QByteArray framed(const char *hex)
{
    QByteArray f = bytes(hex);
    f.append(char(frame::checksum(reinterpret_cast<const quint8 *>(f.constData()), f.size())));
    return f;
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void waitsWholeStepsUntilTimeout_data();
    void waitsWholeStepsUntilTimeout();
    void queuedReplyEndsTheWaitAfterOnePass();
    void verifiesTheReply_data();
    void verifiesTheReply();
    void lateReplyIsNotTakenForTheNextOne();
    void replyOutsideATransactionDoesNotCount();
    void longChunkKeepsItsFirstBytes();
    void refusedWriteReturnsAtOnce();
    void housekeepingFrames();
    void beepOffLeavesFrameAlone();
    void connectReportsEachOutcome();

private:
    int transactLinkTest();

    sim::Reader *m_reader = nullptr;
    FakeSerialPort *m_port = nullptr;
    VirtualPump *m_pump = nullptr;
    ReaderLink *m_link = nullptr;
};

void TestLink::init()
{
    m_reader = new sim::Reader;
    m_port = new FakeSerialPort(m_reader);
    m_port->setPortName(QStringLiteral("COM1"));
    QVERIFY(m_port->open());
    m_pump = new VirtualPump;
    m_link = new ReaderLink(*m_port, *m_pump);
}

void TestLink::cleanup()
{
    delete m_link;
    delete m_pump;
    delete m_port;
    delete m_reader;
}

int TestLink::transactLinkTest()
{
    m_link->FFrame[0] = 3;
    m_link->FFrame[1] = frame::CmdLinkTest;
    m_link->FFrame[2] = 0;
    return m_link->Transact();
}

void TestLink::waitsWholeStepsUntilTimeout_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("passes");
    QTest::newRow("default 500 ms") << 500 << 10;
    QTest::newRow("smallest setting 100 ms") << 100 << 2;
    QTest::newRow("120 ms rounds up") << 120 << 3;
    QTest::newRow("largest setting 30000 ms") << 30000 << 600;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("negative") << -50 << 0;
}

void TestLink::waitsWholeStepsUntilTimeout()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, passes);
    m_port->silent = true;
    m_link->FTimeoutMs = timeoutMs;

    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultNoReply));
    QCOMPARE(m_pump->passes, passes);
    QCOMPARE(m_pump->sleeps, passes);
    QCOMPARE(m_pump->nowMs, qint64(passes) * 50);
    QCOMPARE(m_port->written.size(), 1);
}

void TestLink::queuedReplyEndsTheWaitAfterOnePass()
{
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    QCOMPARE(m_pump->passes, 1);
    QCOMPARE(m_pump->nowMs, 50);
    QCOMPARE(m_port->written, QByteArrayList{bytes("03120015")});
}

void TestLink::verifiesTheReply_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("result");

    QTest::newRow("echo") << QByteArrayList{framed("0212")} << 0;
    QTest::newRow("byte 1 zero counts as success") << QByteArrayList{framed("0200")} << 0;
    QTest::newRow("reader status") << QByteArrayList{framed("0283")} << 0x83;
    QTest::newRow("status 0xFF") << QByteArrayList{framed("02FF")} << 0xFF;
    QTest::newRow("bad checksum") << QByteArrayList{bytes("021215")} << 12;
    // Stale request bytes behind a short reply must not complete it.
    QTest::newRow("single byte 00") << QByteArrayList{bytes("00")} << 12;
    QTest::newRow("length byte 1") << QByteArrayList{bytes("0101")} << 12;
    QTest::newRow("length claims more than came")
            << QByteArrayList{framed("0612AABBCCDD").left(4)} << 12;
    // Both halves delivered in one pass: the second overwrites the first from index 0.
    QTest::newRow("cut in two chunks")
            << QByteArrayList{framed("0612AABBCCDD").left(3), framed("0612AABBCCDD").mid(3)} << 12;
    QTest::newRow("longer chunk than its length byte")
            << QByteArrayList{framed("0212") + "xyz"} << 0;
}

void TestLink::verifiesTheReply()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, result);
    m_port->responder = [chunks](const QByteArray &) {
        return chunks;
    };

    QCOMPARE(transactLinkTest(), result);
    QCOMPARE(m_pump->passes, 1);
}

void TestLink::lateReplyIsNotTakenForTheNextOne()
{
    // The first request goes unanswered; its reply turns up just before the next request
    // is sent, and carries other data than the next reply will.
    m_port->silent = true;
    m_link->FFrame[0] = 3;
    m_link->FFrame[1] = frame::CmdReadBlock;
    m_link->FFrame[2] = 4;
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultNoReply));

    QByteArray stale = bytes("1206") + QByteArray(16, '\x11');
    stale.append(char(frame::checksum(reinterpret_cast<const quint8 *>(stale.constData()), 18)));
    m_port->queueChunk(stale);
    m_port->silent = false;
    QByteArray fresh = bytes("1206") + QByteArray(16, '\x22');
    fresh.append(char(frame::checksum(reinterpret_cast<const quint8 *>(fresh.constData()), 18)));
    m_port->responder = [fresh](const QByteArray &) {
        return QByteArrayList{fresh};
    };

    m_link->FFrame[0] = 3;
    m_link->FFrame[1] = frame::CmdReadBlock;
    m_link->FFrame[2] = 4;
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultOk));
    QCOMPARE(m_link->FFrame[2], quint8(0x22));
    QCOMPARE(m_link->FFrame[17], quint8(0x22));
}

void TestLink::replyOutsideATransactionDoesNotCount()
{
    m_port->deliverNow(framed("0212"));
    QVERIFY(m_link->FFrameReceived);
    m_port->silent = true;
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultNoReply));
}

void TestLink::longChunkKeepsItsFirstBytes()
{
    QByteArray chunk(2048, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 7);
    m_link->MyDeviceReceiveData(reinterpret_cast<const quint8 *>(chunk.constData()), 2048);
    QVERIFY(m_link->FFrameReceived);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(m_link->FFrame.data()), 256),
             chunk.left(256));
}

void TestLink::refusedWriteReturnsAtOnce()
{
    m_port->refuseWrites = true;
    m_link->FFrameReceived = true;
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultSendFailed));
    QVERIFY(m_link->FFrameReceived);
    QCOMPARE(m_pump->passes, 0);

    m_port->refuseWrites = false;
    m_port->close();
    m_link->FFrameReceived = false;
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultSendFailed));
    QVERIFY(!m_link->FFrameReceived);
}

void TestLink::housekeepingFrames()
{
    QVERIFY(m_link->TestLink());
    m_link->ReaderBeep();
    QCOMPARE(m_port->written, (QByteArrayList{bytes("03120015"), bytes("021315")}));
    QCOMPARE(m_reader->beepCount(), 1);

    m_port->silent = true;
    QVERIFY(!m_link->TestLink());
}

void TestLink::beepOffLeavesFrameAlone()
{
    m_link->FBeepEnabled = false;
    m_link->FFrame.fill(0xA5);
    m_link->ReaderBeep();
    QVERIFY(m_port->written.isEmpty());
    QVERIFY(std::all_of(m_link->FFrame.begin(), m_link->FFrame.end(), [](quint8 b) {
        return b == 0xA5;
    }));
}

void TestLink::connectReportsEachOutcome()
{
    using Outcome = ReaderLink::ConnectOutcome;
    QCOMPARE(m_link->connectPort(0), Outcome::Linked);
    QCOMPARE(m_port->portName(), QStringLiteral("COM1"));
    // The port settles 100 ms before the link test.
    QCOMPARE(m_pump->nowMs, 100 + 50);

    QCOMPARE(m_link->connectPort(2), Outcome::OpenFailed);
    QCOMPARE(m_port->portName(), QStringLiteral("COM3"));
    QVERIFY(!m_port->isOpen());

    m_port->silent = true;
    QCOMPARE(m_link->connectPort(0), Outcome::NotLinked);
    QVERIFY(m_port->isOpen());
    QCOMPARE(m_port->openAttempts,
             (QStringList{QStringLiteral("COM1"),
                          QStringLiteral("COM1"),
                          QStringLiteral("COM3"),
                          QStringLiteral("COM1")}));
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
