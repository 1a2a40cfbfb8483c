#include "fakeserialport.h"
#include "frames.h"
#include "virtualpump.h"

#include "link/chunkcutter.h"
#include "link/eventlooppump.h"
#include "link/readerlink.h"
#include "protocol/frame.h"
#include "sim/reader.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

using namespace mifare;

using testframes::bytes;
using testframes::framed;
using testframes::refusal;

namespace {

// The line as the fake models it: 10 bits a byte at 9600 bit/s.
qint64 wire(qsizetype count)
{
    return (qint64(count) * 10 * 1000000 + 4800) / 9600;
}

constexpr qint64 GapUs = 100 * 1000;

QStringList messages;

void recordMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    messages.append(QLatin1String(context.category) + QLatin1String(": ") + message);
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void chunkCutter_data();
    void chunkCutter();
    void waitsWholeStepsUntilTimeout_data();
    void waitsWholeStepsUntilTimeout();
    void wholeReplyEndsTheWaitAtOnce_data();
    void wholeReplyEndsTheWaitAtOnce();
    void verifiesTheReply_data();
    void verifiesTheReply();
    void replyMustCarryItsData_data();
    void replyMustCarryItsData();
    void replyThatLostItsChecksum();
    void staleInputIsDroppedBeforeSending();
    void afterAFailureTheLineMustFallQuiet_data();
    void afterAFailureTheLineMustFallQuiet();
    void aReplyIsTakenOnce_data();
    void aReplyIsTakenOnce();
    void paceOfTheLineIsLearnt();
    void aReplyNotAloneDoubtsTheOneBefore_data();
    void aReplyNotAloneDoubtsTheOneBefore();
    void replyOutsideATransactionDoesNotCount();
    void longChunkKeepsItsFirstBytes();
    void refusedWriteReturnsAtOnce();
    void housekeepingFrames();
    void beepOffLeavesFrameAlone();
    void requestsAreLaidOutInOnePlace();
    void connectReportsEachOutcome();
    void connectionFollowsTheDevice();
    void shutDownEndsTheWait();
    void tracesItsFrames();
    void realPumpWakesWhenDone();

private:
    int transactLinkTest();

    sim::Reader *m_reader = nullptr;
    VirtualPump *m_pump = nullptr;
    FakeSerialPort *m_port = nullptr;
    ReaderLink *m_link = nullptr;
};

void TestLink::init()
{
    m_reader = new sim::Reader;
    m_pump = new VirtualPump;
    m_port = new FakeSerialPort(*m_pump, m_reader);
    m_port->setPortName(QStringLiteral("COM1"));
    QVERIFY(m_port->open());
    m_link = new ReaderLink(*m_port, *m_pump);
}

void TestLink::cleanup()
{
    delete m_link;
    delete m_port;
    delete m_pump;
    delete m_reader;
}

int TestLink::transactLinkTest()
{
    m_link->setRequest(frame::CmdLinkTest, {0});
    return m_link->Transact();
}

void TestLink::chunkCutter_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("held");

    const QByteArray beep = framed("02 13");
    const QByteArray block = framed(bytes("12 06") + QByteArray(16, '\x5A'));
    QTest::newRow("whole frame") << QByteArrayList{beep} << QByteArrayList{beep} << QByteArray();
    QTest::newRow("frame over three reads")
            << QByteArrayList{block.left(1), block.mid(1, 10), block.mid(11)}
            << QByteArrayList{block} << QByteArray();
    QTest::newRow("two frames in one read")
            << QByteArrayList{beep + block} << QByteArrayList{beep, block} << QByteArray();
    QTest::newRow("frame and the start of another")
            << QByteArrayList{beep + block.left(5)} << QByteArrayList{beep} << block.left(5);
    QTest::newRow("length below 2 waits for the gap")
            << QByteArrayList{bytes("01 13 15")} << QByteArrayList{} << bytes("01 13 15");
    QTest::newRow("cut short") << QByteArrayList{block.left(18)} << QByteArrayList{}
                               << block.left(18);
    QByteArray longest(256, '\x01');
    longest[0] = char(0xFF);
    QTest::newRow("longest frame")
            << QByteArrayList{longest} << QByteArrayList{longest} << QByteArray();
    QTest::newRow("full without a frame")
            << QByteArrayList{QByteArray(2000, '\0'), QByteArray(60, '\0')}
            << QByteArrayList{QByteArray(2048, '\0')} << QByteArray(12, '\0');
}

void TestLink::chunkCutter()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, held);

    ChunkCutter cutter;
    QByteArrayList cut;
    for (const QByteArray &read : std::as_const(reads))
        cut += cutter.take(read);
    QCOMPARE(cut, chunks);
    QCOMPARE(cutter.hasPending(), !held.isEmpty());
    QCOMPARE(cutter.flush(), held);
    QVERIFY(!cutter.hasPending());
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
    QCOMPARE(m_pump->nowUs, qint64(passes) * 50 * 1000);
    QCOMPARE(m_port->written.size(), 1);
}

void TestLink::wholeReplyEndsTheWaitAtOnce_data()
{
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("replySize");

    QTest::newRow("link test") << quint8(frame::CmdLinkTest) << bytes("00") << 3;
    QTest::newRow("request with serial") << quint8(frame::CmdRequestWithSerial) << bytes("00") << 8;
    QTest::newRow("read block") << quint8(frame::CmdReadBlock) << bytes("00") << 19;
}

void TestLink::wholeReplyEndsTheWaitAtOnce()
{
    QFETCH(quint8, command);
    QFETCH(QByteArray, data);
    QFETCH(int, replySize);
    m_port->responder = [command, replySize](const QByteArray &) {
        const QByteArray data(replySize - 3, '\x5A');
        return FakeSerialPort::Reply{
                framed(QByteArray(1, char(replySize - 1)) + char(command) + data)};
    };
    // With the smallest timeout, too: a reply costs what its bytes cost on the line.
    m_link->FTimeoutMs = 100;
    m_link->setRequest(command,
                       std::span<const quint8>(reinterpret_cast<const quint8 *>(data.constData()),
                                               std::size_t(data.size())));
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultOk));
    QCOMPARE(m_pump->passes, 1);
    QCOMPARE(m_pump->nowUs, wire(data.size() + 3) + wire(replySize));
}

void TestLink::verifiesTheReply_data()
{
    QTest::addColumn<FakeSerialPort::Reply>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("doneAtUs");

    const qint64 sent = wire(4);
    QTest::newRow("echo") << FakeSerialPort::Reply{framed("02 12")} << 0 << sent + wire(3);
    QTest::newRow("byte 1 zero counts as success")
            << FakeSerialPort::Reply{framed("02 00")} << 0 << sent + wire(3);
    QTest::newRow("reader status")
            << FakeSerialPort::Reply{refusal(0x83)} << 0x83 << sent + wire(3);
    QTest::newRow("status 0xFF") << FakeSerialPort::Reply{refusal(0xFF)} << 0xFF << sent + wire(3);
    // A reply that names another command is that command's, however small its code: here
    // the beep's, late.
    QTest::newRow("acknowledgement of another command")
            << FakeSerialPort::Reply{framed("02 13")} << 0x13 << sent + wire(3);
    QTest::newRow("bad checksum") << FakeSerialPort::Reply{bytes("02 12 15")} << 12
                                  << sent + wire(3);
    // No whole frame: these end when the line has been silent for the gap.
    QTest::newRow("single byte 00")
            << FakeSerialPort::Reply{bytes("00")} << 12 << sent + wire(1) + GapUs;
    QTest::newRow("length byte 1")
            << FakeSerialPort::Reply{bytes("01 01")} << 12 << sent + wire(2) + GapUs;
    const QByteArray six = framed("06 12 AA BB CC DD");
    QTest::newRow("length claims more than came")
            << FakeSerialPort::Reply{six.left(4)} << 12 << sent + wire(4) + GapUs;
    QTest::newRow("noise before the reply")
            << FakeSerialPort::Reply{bytes("F0 0F 5A") + framed("02 12")} << 12
            << sent + wire(6) + GapUs;
    QTest::newRow("two pieces, a pause longer than the gap")
            << FakeSerialPort::Reply{six.left(3), {six.mid(3), 150}} << 12
            << sent + wire(3) + GapUs;
    QTest::newRow("two pieces, a pause within the gap")
            << FakeSerialPort::Reply{six.left(3), {six.mid(3), 60}} << 0
            << sent + wire(3) + 60 * 1000 + wire(4);
    QTest::newRow("more bytes than its length byte")
            << FakeSerialPort::Reply{framed("02 12") + "xyz"} << 0 << sent + wire(6);
}

void TestLink::verifiesTheReply()
{
    QFETCH(FakeSerialPort::Reply, reply);
    QFETCH(int, result);
    QFETCH(qint64, doneAtUs);
    m_port->responder = [reply](const QByteArray &) {
        return reply;
    };

    QCOMPARE(transactLinkTest(), result);
    QCOMPARE(m_pump->nowUs, doneAtUs);
}

void TestLink::replyMustCarryItsData_data()
{
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("result");

    const auto row = [](const char *name, quint8 command, const QByteArray &data, int result) {
        QTest::newRow(name) << command
                            << framed(QByteArray(1, char(data.size() + 2)) + char(command) + data)
                            << result;
    };
    row("request, no type", frame::CmdRequest, {}, 12);
    row("request, type", frame::CmdRequest, bytes("01"), 0);
    row("request with serial, no data", frame::CmdRequestWithSerial, {}, 12);
    row("request with serial, 3 bytes of serial",
        frame::CmdRequestWithSerial,
        bytes("01 D2 3A 4B"),
        12);
    row("request with serial, type and serial",
        frame::CmdRequestWithSerial,
        bytes("01 D2 3A 4B 5C"),
        0);
    row("anticollision, no serial", frame::CmdAntiCollision, {}, 12);
    row("anticollision, 3 bytes", frame::CmdAntiCollision, bytes("D2 3A 4B"), 12);
    row("anticollision, serial", frame::CmdAntiCollision, bytes("D2 3A 4B 5C"), 0);
    row("read, no data", frame::CmdReadBlock, {}, 12);
    row("read, 15 bytes", frame::CmdReadBlock, QByteArray(15, 'x'), 12);
    row("read, 16 bytes", frame::CmdReadBlock, QByteArray(16, 'x'), 0);
    row("select, nothing to carry", frame::CmdSelect, {}, 0);
    // A success that names no command must still carry what the command returns.
    QTest::newRow("read, byte 1 zero, no data")
            << quint8(frame::CmdReadBlock) << framed("02 00") << 12;
}

void TestLink::replyMustCarryItsData()
{
    QFETCH(quint8, command);
    QFETCH(QByteArray, reply);
    QFETCH(int, result);
    m_port->responder = [reply](const QByteArray &) {
        return FakeSerialPort::Reply{reply};
    };
    m_link->setRequest(command, {0});
    QCOMPARE(m_link->Transact(), result);
}

void TestLink::replyThatLostItsChecksum()
{
    // The same block read twice, the second reply one byte short: the checksum the buffer
    // still holds from the first reply would check out against the same bytes.
    const QByteArray reply = framed(bytes("12 06") + QByteArray(16, '\x5A'));
    int replies = 0;
    m_port->responder = [&](const QByteArray &) {
        return FakeSerialPort::Reply{replies++ == 0 ? reply : reply.chopped(1)};
    };
    m_link->setRequest(frame::CmdReadBlock, {4});
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultOk));
    m_link->setRequest(frame::CmdReadBlock, {4});
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultChecksumError));
    QCOMPARE(replies, 2);
}

void TestLink::staleInputIsDroppedBeforeSending()
{
    // A reply that came in while the window was busy elsewhere, and was never handed on,
    // must not pass for the reply to the next request.
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    m_port->arrive(framed(bytes("12 06") + QByteArray(16, '\x11')));
    m_pump->nowUs += wire(19);
    m_port->responder = [](const QByteArray &) {
        return FakeSerialPort::Reply{framed(bytes("12 06") + QByteArray(16, '\x22'))};
    };

    m_link->setRequest(frame::CmdReadBlock, {4});
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultOk));
    QCOMPARE(m_link->FFrame[2], quint8(0x22));
    QCOMPARE(m_link->FFrame[17], quint8(0x22));
}

void TestLink::afterAFailureTheLineMustFallQuiet_data()
{
    QTest::addColumn<FakeSerialPort::Reply>("firstReply");
    QTest::addColumn<int>("firstResult");
    QTest::addColumn<qint64>("secondSentAtUs");
    QTest::addColumn<int>("secondResult");

    // The first request is a key download; the reader refuses the second one.
    const qint64 timedOut = 500 * 1000;
    const qint64 firstSent = wire(11);
    QTest::newRow("no reply at all") << FakeSerialPort::Reply{} << int(ReaderLink::ResultNoReply)
                                     << timedOut + GapUs << 0x8B;
    QTest::newRow("acknowledgement after the timeout")
            << FakeSerialPort::Reply{{framed("02 0B"), 550}} << int(ReaderLink::ResultNoReply)
            << firstSent + 550 * 1000 + wire(3) + GapUs << 0x8B;
    // Too late for the quiet wait: it comes after the next request, before that one's reply.
    QTest::newRow("acknowledgement after the next request")
            << FakeSerialPort::Reply{{framed("02 0B"), 700}} << int(ReaderLink::ResultNoReply)
            << timedOut + GapUs << 0x8B;
    QTest::newRow("damaged reply whose rest comes later")
            << FakeSerialPort::Reply{bytes("02"), {bytes("0B 0D"), 150}}
            << int(ReaderLink::ResultChecksumError)
            << firstSent + wire(1) + 150 * 1000 + wire(2) + GapUs << 0x8B;
    // A line that never falls quiet holds the request back one reply timeout at most; the
    // noise then buries the refusal too.
    FakeSerialPort::Reply noise;
    for (int i = 0; i < 30; ++i)
        noise.append({bytes("FF"), 60});
    QTest::newRow("noise that does not stop")
            << noise << int(ReaderLink::ResultNoReply) << timedOut + 500 * 1000
            << int(ReaderLink::ResultNoReply);
}

void TestLink::afterAFailureTheLineMustFallQuiet()
{
    QFETCH(FakeSerialPort::Reply, firstReply);
    QFETCH(int, firstResult);
    QFETCH(qint64, secondSentAtUs);
    QFETCH(int, secondResult);
    m_port->responder = [&](const QByteArray &request) {
        if (request.at(3) == 0)
            return firstReply;
        return FakeSerialPort::Reply{refusal(0x8B)};
    };

    m_link->setRequest(frame::CmdDownloadKey, {0, 0, 1, 2, 3, 4, 5, 6});
    QCOMPARE(m_link->Transact(), firstResult);
    m_link->setRequest(frame::CmdDownloadKey, {0, 1, 1, 2, 3, 4, 5, 6});
    QCOMPARE(m_link->Transact(), secondResult);
    QCOMPARE(m_port->writtenAtUs.size(), 2);
    // The link keeps time to the millisecond.
    const qint64 sentAt = m_port->writtenAtUs.at(1);
    QVERIFY2(sentAt <= secondSentAtUs && sentAt > secondSentAtUs - 1000,
             qPrintable(QString::number(sentAt)));
}

void TestLink::aReplyIsTakenOnce_data()
{
    QTest::addColumn<bool>("bytewise");
    QTest::addColumn<QList<int>>("results"); // of reading block 4, then block 5 until it works

    // Both copies in one read: the reply is not trusted, and the block is read again.
    QTest::newRow("twice in one read") << false
                                       << QList<int>{ReaderLink::ResultChecksumError,
                                                     ReaderLink::ResultOk,
                                                     ReaderLink::ResultOk};
    // At the pace of the line the copy is still coming when the next request goes out: its
    // bytes come sooner than any reply to that request could, so that request fails and is
    // sent again; the copy is never its reply.
    QTest::newRow("twice at the pace of the line") << true
                                                   << QList<int>{ReaderLink::ResultOk,
                                                                 ReaderLink::ResultChecksumError,
                                                                 ReaderLink::ResultOk};
}

void TestLink::aReplyIsTakenOnce()
{
    QFETCH(bool, bytewise);
    QFETCH(QList<int>, results);
    m_port->bytewise = bytewise;
    m_reader->card().setBlock(4, sim::Block{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    m_reader->card().setBlock(5, sim::Block{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    m_port->responder = [this](const QByteArray &request) {
        FakeSerialPort::Reply reply = m_port->askReader(request);
        if (quint8(request.at(1)) == frame::CmdReadBlock && request.at(2) == 4)
            reply.first().bytes += reply.first().bytes;
        return reply;
    };
    // The way into the sector, and the link test that shows the pace of the line.
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    QCOMPARE(m_link->linePaced(), bytewise);
    m_link->setRequest(frame::CmdRequestWithSerial, {0});
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultOk));
    m_link->setRequest(frame::CmdAuthenticate, {1, 0});
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultOk));

    QList<int> got;
    for (int block = 4; block <= 5 && got.size() < 5;) {
        m_link->setRequest(frame::CmdReadBlock, {quint8(block)});
        const int result = m_link->Transact();
        got.append(result);
        if (result != ReaderLink::ResultOk)
            continue;
        // Whatever came, a success shows the block it was asked for.
        QCOMPARE(m_link->FFrame[2], quint8(block));
        QCOMPARE(m_link->FFrame[17], quint8(block));
        ++block;
    }
    QCOMPARE(got, results);
}

void TestLink::paceOfTheLineIsLearnt()
{
    // Replies byte by byte over their wire time: a paced line.
    m_port->bytewise = true;
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    QVERIFY(m_link->linePaced());
    // In one read at the end of its wire time, as a busy program may read it: says nothing.
    m_port->bytewise = false;
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    QVERIFY(m_link->linePaced());
    // A whole reply in one read, sooner than a 9600 bit/s line could bring it even with its
    // first byte on the way: no copy of an earlier reply comes that fast, so it is this one's,
    // and it shows a line faster than it seemed. An answer at once is not taken for a stray
    // one from then on.
    m_port->baud = 96000;
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    QVERIFY(!m_link->linePaced());
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    QVERIFY(!m_link->linePaced());
    // A device lost forgets what its line was like.
    m_port->baud = 9600;
    m_port->bytewise = true;
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    QVERIFY(m_link->linePaced());
    m_port->vanish();
    QVERIFY(!m_link->linePaced());
}

void TestLink::aReplyNotAloneDoubtsTheOneBefore_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("bytewise"); // after the link test, which shows the line's pace
    QTest::addColumn<int>("copied");    // the block whose reply comes twice, -1 none
    QTest::addColumn<int>("gapMs");     // between the reply and its copy
    QTest::addColumn<bool>("stray");    // a byte comes between the reads of blocks 4 and 5
    // Of reading blocks 4, 5 and 6 in turn: the results, the data (the block's number, 0
    // when none), and whether each put the read before it in doubt.
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QList<int>>("data");
    QTest::addColumn<QList<bool>>("doubts");
    QTest::addColumn<bool>("lastAlone");
    QTest::addColumn<bool>("pacedAfter");

    const int ok = ReaderLink::ResultOk;
    const int damaged = ReaderLink::ResultChecksumError;
    QTest::newRow("clean line") << 9600 << true << -1 << 0 << false << QList<int>{ok, ok, ok}
                                << QList<int>{4, 5, 6} << QList<bool>{false, false, false} << true
                                << true;
    // The copy passes for the next read's reply: no timing tells it. The real reply right
    // behind it comes sooner than any reply to the read after could: that read fails, and
    // says the one before it is in doubt.
    QTest::newRow("copy 8 ms behind")
            << 9600 << true << 4 << 8 << false << QList<int>{ok, ok, damaged} << QList<int>{4, 4, 0}
            << QList<bool>{false, false, true} << false << true;
    // Behind the last reply: only the watch after it sees the reply behind the copy.
    QTest::newRow("copy behind the last reply")
            << 9600 << true << 6 << 8 << false << QList<int>{ok, ok, ok} << QList<int>{4, 5, 6}
            << QList<bool>{false, false, false} << false << true;
    // A program that notices the bytes only once they are all in: the copy is whole sooner
    // than the read's own reply could be.
    QTest::newRow("copy read whole by a busy program")
            << 9600 << false << 4 << 0 << false << QList<int>{ok, damaged, ok}
            << QList<int>{4, 0, 6} << QList<bool>{false, true, false} << true << true;
    QTest::newRow("a byte between two reads")
            << 9600 << true << -1 << 0 << true << QList<int>{ok, ok, ok} << QList<int>{4, 5, 6}
            << QList<bool>{false, true, false} << true << true;
    // With no pace to go by the copy passes for the next reply, and that reply for the one
    // after: only the watch after the last sees what is left over. Nothing teaches the line a
    // pace it does not keep.
    QTest::newRow("copy on a line a hundred times faster")
            << 960000 << false << 4 << 8 << false << QList<int>{ok, ok, ok} << QList<int>{4, 4, 5}
            << QList<bool>{false, false, false} << false << false;
}

void TestLink::aReplyNotAloneDoubtsTheOneBefore()
{
    QFETCH(int, baud);
    QFETCH(bool, bytewise);
    QFETCH(int, copied);
    QFETCH(int, gapMs);
    QFETCH(bool, stray);
    QFETCH(QList<int>, results);
    QFETCH(QList<int>, data);
    QFETCH(QList<bool>, doubts);
    QFETCH(bool, lastAlone);
    QFETCH(bool, pacedAfter);
    for (const int block : {4, 5, 6})
        m_reader->card().setBlock(block, sim::Block{quint8(block)});
    m_port->baud = baud;
    m_port->bytewise = true;
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultOk));
    QCOMPARE(m_link->linePaced(), baud == 9600);
    m_port->bytewise = bytewise;
    m_link->setRequest(frame::CmdRequestWithSerial, {0});
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultOk));
    m_link->setRequest(frame::CmdAuthenticate, {1, 0});
    QCOMPARE(m_link->Transact(), int(ReaderLink::ResultOk));
    m_port->responder = [&](const QByteArray &request) {
        FakeSerialPort::Reply reply = m_port->askReader(request);
        if (quint8(request.at(1)) == frame::CmdReadBlock && request.at(2) == copied)
            reply.append({reply.first().bytes, gapMs});
        return reply;
    };

    QList<int> gotResults;
    QList<int> gotData;
    QList<bool> gotDoubts;
    for (const int block : {4, 5, 6}) {
        if (stray && block == 5) {
            m_port->arrive(bytes("5A"));
            m_pump->idle(5);
        }
        m_link->setRequest(frame::CmdReadBlock, {quint8(block)});
        const int result = m_link->Transact();
        gotResults.append(result);
        gotData.append(result == ReaderLink::ResultOk ? m_link->FFrame[2] : 0);
        gotDoubts.append(m_link->earlierInDoubt());
    }
    QCOMPARE(gotResults, results);
    QCOMPARE(gotData, data);
    QCOMPARE(gotDoubts, doubts);
    QCOMPARE(m_link->lastReplyAlone(), lastAlone);
    QCOMPARE(m_link->linePaced(), pacedAfter);
}

void TestLink::replyOutsideATransactionDoesNotCount()
{
    m_port->deliverNow(framed("02 12"));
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
    QCOMPARE(m_link->lastResult(), int(ReaderLink::ResultSendFailed));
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

void TestLink::requestsAreLaidOutInOnePlace()
{
    m_port->silent = true;
    m_link->FTimeoutMs = 0;
    m_link->FFrame.fill(0xEE);
    m_link->setRequest(frame::CmdValue, {1, 4, 4, 0x00, 0x00, 0x01, 0x00});
    m_link->Transact();
    QCOMPARE(m_port->written.last(), bytes("09 08 01 04 04 00 00 01 00 1B"));
    // The byte after the checksum is left as it was.
    QCOMPARE(m_link->FFrame[10], quint8(0xEE));

    m_link->setRequest(frame::CmdSelect);
    m_link->Transact();
    QCOMPARE(m_port->written.last(), bytes("02 04 06"));
}

void TestLink::connectReportsEachOutcome()
{
    using Outcome = ReaderLink::ConnectOutcome;
    QSignalSpy connection(m_link, &ReaderLink::connectionChanged);
    QCOMPARE(m_link->connectPort(0), Outcome::Linked);
    QCOMPARE(m_port->portName(), QStringLiteral("COM1"));
    // The port settles 100 ms before the link test, which costs its bytes on the line.
    QCOMPARE(m_pump->nowUs, 100 * 1000 + wire(4) + wire(3));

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
    QCOMPARE(connection.size(), 3);
    QCOMPARE(connection.at(0).at(0).toBool(), true);
    QCOMPARE(connection.at(1).at(0).toBool(), false);
    QCOMPARE(connection.at(2).at(0).toBool(), false);
}

void TestLink::connectionFollowsTheDevice()
{
    QSignalSpy connection(m_link, &ReaderLink::connectionChanged);
    QSignalSpy reopened(m_link, &ReaderLink::portReopened);
    QVERIFY(m_link->TestLink());
    QVERIFY(connection.isEmpty());

    m_port->vanish();
    QCOMPARE(connection.size(), 1);
    QCOMPARE(connection.last().at(0).toBool(), false);
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultSendFailed));
    m_pump->idle(3000);
    QVERIFY(reopened.isEmpty());

    // Back on the same port: it is open again within a second, and the first answer of the
    // reader, a refusal too, shows it connected.
    m_port->available.insert(QStringLiteral("COM1"));
    m_pump->idle(1000);
    QCOMPARE(reopened.size(), 1);
    QVERIFY(m_port->isOpen());
    QCOMPARE(connection.size(), 1);
    m_reader->removeCard();
    m_link->setRequest(frame::CmdRequest, {0});
    QCOMPARE(m_link->Transact(), 0x82);
    QCOMPARE(connection.size(), 2);
    QCOMPARE(connection.last().at(0).toBool(), true);
    QVERIFY(m_link->TestLink());
    QCOMPARE(connection.size(), 2);
}

void TestLink::shutDownEndsTheWait()
{
    m_port->silent = true;
    m_link->FTimeoutMs = 30000;
    m_pump->beforeProcessing = [this] {
        if (m_pump->passes == 3)
            m_link->shutDown();
    };
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultNoReply));
    QCOMPARE(m_pump->passes, 3);
    QCOMPARE(m_pump->nowUs, 2 * 50 * 1000);

    // Nothing more goes out.
    QCOMPARE(transactLinkTest(), int(ReaderLink::ResultSendFailed));
    QCOMPARE(m_port->written.size(), 1);
    QCOMPARE(m_pump->passes, 3);
}

void TestLink::tracesItsFrames()
{
    messages.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("mifare.link*=true"));
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    QVERIFY(m_link->TestLink());
    m_port->silent = true;
    QVERIFY(!m_link->TestLink());
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    const QString joined = messages.join(QLatin1Char('\n'));
    QCOMPARE(messages.size(), 5);
    for (const QString &message : std::as_const(messages)) {
        QVERIFY2(message.startsWith(QLatin1String("mifare.link: ")), qPrintable(message));
        // A time of day to the millisecond follows the category.
        QVERIFY2(QRegularExpression(
                         QStringLiteral("^mifare\\.link: \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "))
                         .match(message)
                         .hasMatch(),
                 qPrintable(message));
    }
    QVERIFY2(messages.at(0).endsWith(QLatin1String(" -> 03 12 00 15")), qPrintable(joined));
    QVERIFY2(messages.at(1).endsWith(QLatin1String(" <- 02 12 14")), qPrintable(joined));
    QVERIFY2(messages.at(2).contains(QLatin1String("result 0")), qPrintable(joined));
    QVERIFY2(messages.at(4).contains(QLatin1String("result 22")), qPrintable(joined));
}

void TestLink::realPumpWakesWhenDone()
{
    EventLoopPump pump;
    const auto cpuMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
               + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };

    // What is waited for comes 30 ms into a 2 s wait: the wait ends then, not later.
    bool done = false;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    QTimer::singleShot(30, [&] { done = true; });
    QElapsedTimer clock;
    clock.start();
    pump.waitFor(2000, [&] { return done; });
    QVERIFY(done);
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    // Other events went on being handled meanwhile.
    QVERIFY(ticks >= 2);
    ticker.stop();

    // Nothing to wait for: the whole time passes, asleep rather than spinning.
    const qint64 cpuBefore = cpuMs();
    clock.restart();
    pump.waitFor(300, [] { return false; });
    QVERIFY2(clock.elapsed() >= 295, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(cpuMs() - cpuBefore < 50, qPrintable(QString::number(cpuMs() - cpuBefore)));
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
