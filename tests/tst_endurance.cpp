/*
 * Checks the endurance loops, which read or write one card block over and over and count what
 * happens, at three levels: the counter and text helpers alone, the loop object stepped one
 * iteration at a time on a simulated reader, and the loop run from its buttons in the window.
 * Stepped tests change the card, the replies or the clock between iterations and compare the
 * commands sent with the texts shown. In the window the click on a start button returns only when
 * the loop has ended, so whatever has to happen meanwhile is done from a hook installed before the
 * click and called in the event passes. The loop's time is the pump's virtual clock, except in the
 * last test, which runs over a pseudo-terminal in real time.
 */
#include "cardrig.h"
#include "formfixture.h"
#include "frames.h"
#include "ptyfixture.h"

#include "card/cardops.h"
#include "endurance/enduranceloop.h"
#include "endurance/loopcounter.h"
#include "endurance/loopdisplay.h"
#include "endurance/looptext.h"
#include "link/readerlink.h"
#include "main/page_tests.h"
#include "protocol/frame.h"
#include "sim/reader.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <array>
#include <utility>

using namespace mifare;

namespace {

using Field = LoopDisplay::Field;

// The first pattern a write loop writes: the pattern is the count of writes as 32 digits, and the
// count starts at 0. It is also what block 1 reads as in the pseudo-terminal test, which puts no
// data of its own on the card.
const QString zeros32(32, QLatin1Char('0'));
// Sixteen different bytes, so a block that is shifted, cut or reordered cannot pass for the whole
// one. The letters are capitals because the labels show hex in upper case and the texts are
// compared exactly.
const QString block1Data = QStringLiteral("00112233445566778899AABBCCDDEEFF");
// The log gets one of these two lines for each request. They tell of the request alone: an
// iteration that finds the card and then fails to authenticate still logs the success line.
const QString requestOk = QStringLiteral("寻卡成功！");
const QString requestFailed = QStringLiteral("寻卡失败！");

// Turns hex digits into a block for the simulated card. The copy has no bound of its own, so the
// text must not hold more bytes than a block does; a shorter text leaves the rest of the block
// zero.
sim::Block simBlock(const QString &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    sim::Block block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// The way back from simBlock, in upper case so that the result can be compared directly with
// looptext::testPattern and with the texts of the labels.
QString hexOf(const sim::Block &block)
{
    return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(block.data()), int(block.size()))
                    .toHex()
                    .toUpper());
}

// The command is the second byte, after the length: 03 0A 00 0D gives 0A. A frame too short to
// have one gives 0 instead of reading past its end.
quint8 commandOf(const QByteArray &frame)
{
    return frame.size() > 1 ? quint8(frame.at(1)) : 0;
}

// Counting requests with this tells a test which iteration the loop is in, as each iteration
// begins with one request: three requests written means that the third iteration has begun, not
// that it is over.
int countCommand(const QByteArrayList &frames, quint8 command)
{
    return int(std::count_if(frames.begin(), frames.end(), [command](const QByteArray &frame) {
        return commandOf(frame) == command;
    }));
}

// The data of the write frames, as the 32 hex digits written.
QStringList writtenPatterns(const QByteArrayList &frames)
{
    // A write frame is the length, the command, the block number, 16 data bytes and the checksum,
    // so the data begins at index 3. Refused writes are listed too, since the list is taken from
    // what was sent and not from what the card accepted.
    QStringList patterns;
    // The variable may share its name with the namespace used below: a name in front of :: is
    // looked up among namespaces and types only, so the variable does not hide it.
    for (const QByteArray &frame : frames) {
        if (commandOf(frame) == frame::CmdWriteBlock)
            patterns.append(QString::fromLatin1(frame.mid(3, 16).toHex().toUpper()));
    }
    return patterns;
}

using testframes::refusal;

// Sees every text a run shows.
class RecordingDisplay : public LoopDisplay
{
public:
    // Counts each call, even one that repeats the text already there. That is how a test tells a
    // label that was left alone from one that was set again to the same text.
    void showText(Field field, const QString &text) override
    {
        texts[field] = text;
        ++shown[field];
    }

    // Both arrays are indexed by Field, so an expected array compared with them has to follow the
    // order of that enum.
    std::array<QString, FieldCount> texts{};
    std::array<int, FieldCount> shown{};
};

// The loops without the window: the link on the in-process reader and the virtual clock.
struct LoopRig : CardRig
{
    explicit LoopRig(sim::ReaderOptions options = {})
        : CardRig(options)
    {
        // Every rig begins with known data in block 1, the block that loop() uses by default, so a
        // read loop has something other than zeros to show.
        reader.card().setBlock(1, simBlock(block1Data));
    }

    // Key type 0 is key A and 1 is key B, in the order of the entries in the page's box. The loop
    // works on this rig's card, link, pump and display, so the rig is declared first in each test
    // and outlives the loop.
    EnduranceLoop loop(EnduranceLoop::Kind kind, quint8 keyType = 0, quint8 block = 1)
    {
        return EnduranceLoop(kind, KeyType(keyType), block, card, link, pump, display);
    }

    // Runs one iteration and returns the commands of the frames it sent.
    QList<quint8> iterate(EnduranceLoop &loop)
    {
        // Cleared before the iteration and not after it, so the list returned covers this
        // iteration alone while port.written still holds its frames for a closer look at their
        // bytes.
        port.clearWritten();
        loop.iterate();
        QList<quint8> commands;
        for (const QByteArray &frame : std::as_const(port.written))
            commands.append(commandOf(frame));
        return commands;
    }

    // Passes requests to the reader, and lets a test change the reply of one command.
    void alterReplies(std::function<QByteArray(const QByteArray &request, QByteArray reply)> alter)
    {
        // The function is copied into the responder and called for every later request, so local
        // variables it captures by reference have to live as long as the rig sends frames. Tests
        // switch an alteration on and off through such a variable.
        port.responder = [this, alter](const QByteArray &request) {
            FakeSerialPort::Reply reply;
            // Each piece of a reply goes through the function separately. One that reaches into
            // the frame by index, as the corrupted read does, counts on the piece holding the
            // whole frame.
            for (const FakeSerialPort::Piece &piece : port.askReader(request))
                reply.append(alter(request, piece.bytes));
            return reply;
        };
    }

    RecordingDisplay display;
};

// The commands of a read iteration in which each step succeeds and the beep is on. A step that
// fails ends the iteration, so a failed authentication leaves the first two of these, and with the
// beep off the first three remain.
const QList<quint8> readPass = {frame::CmdRequestWithSerial,
                                frame::CmdAuthenticate,
                                frame::CmdReadBlock,
                                frame::CmdBeep};
// The read after the write fetches the block back for comparison. A write iteration therefore
// counts a read as well as a write, and it beeps only if the data matched.
const QList<quint8> writePass = {frame::CmdRequestWithSerial,
                                 frame::CmdAuthenticate,
                                 frame::CmdWriteBlock,
                                 frame::CmdReadBlock,
                                 frame::CmdBeep};

// The event passes a test lets a loop run at most: far more than any test needs, and still
// only seconds, so that a loop that does not stop fails its test at once, not at the test
// framework's watchdog.
constexpr int MaxLoopPasses = 100000;

// Lets a loop started by a click run until `stopWhen` holds at the start of an event pass,
// then clicks the loop's Stop button. A loop that never gets there is stopped all the same.
void stopLoopWhen(FormFixture &f, const char *stopButton, std::function<bool()> stopWhen)
{
    // Counted from the passes already made, so that every call gives its loop the full allowance
    // even when the fixture has run a loop before.
    const int limit = f.pump.passes + MaxLoopPasses;
    // The hook stays installed after this function returns, hence the copy of stopWhen and the
    // flag kept inside the lambda. Once done is set, stopWhen is not called again, so whatever it
    // refers to in the test need not outlive the run.
    f.pump.beforeProcessing = [&f, stopButton, stopWhen, limit, done = false]() mutable {
        if (done)
            return;
        if (f.pump.passes > limit) {
            // Set before the stop and the failure, so that the failure is reported once although
            // the loop may make more event passes while it finishes its iteration. QFAIL returns
            // from this lambda only; the test function itself goes on after its click.
            done = true;
            f.form->TabSheet8->BtnStopReadClick();
            QFAIL("the loop did not reach its stop condition");
        }
        if (!stopWhen())
            return;
        // Set before the click, so the passes that follow in the same iteration find the work done
        // and do not click a button that may be disabled by then.
        done = true;
        f.click(stopButton);
    };
}

} // namespace

// The slots go from the inside out: first the counter and the texts, then EnduranceLoop without a
// window, then the page with its buttons, its focus and the loss of the device. A fault in a
// helper thus shows in a small test before it shows in the large ones.
class TestEndurance : public QObject
{
    Q_OBJECT

private slots:
    void counterRule_data();
    void counterRule();
    void elapsedText_data();
    void elapsedText();
    void testPattern_data();
    void testPattern();

    void startResetsEverythingButTheTime();
    void readLoopCountsAndShowsTheBlock();
    void requestFailuresCountUntilASuccess();
    void countersWrapAfterAMillion();
    void writeFailureRetriesThePattern();
    void verifyErrorCountsWithoutABeep();
    void beepAndKeyType_data();
    void beepAndKeyType();

    void pageControls();
    void infoLabels_data();
    void infoLabels();
    void readLoopOnTheWindow();
    void writeLoopOnTheWindow();
    void blockTextThatIsNoNumber();
    void trailerBlocks();
    void focusFollowsTheLoop_data();
    void focusFollowsTheLoop();
    void closingTheWindowEndsTheLoop();
    void loopRidesOutAVanishedDevice();
    void linkTestWaitsForTheLoop();
    void readLoopOverThePty();
};

// Each row gives a starting value, the texts that successive calls of add() return and the value
// left at the end. The number of texts decides how often the counter is raised.
void TestEndurance::counterRule_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("after");

    QTest::newRow("from zero") << 0 << QStringList{"0000001", "0000002"} << 2;
    QTest::newRow("leading zeros") << 41 << QStringList{"0000042"} << 42;
    // A million is shown once in full, and the next text is 0000001 and not 0000000 or 1000001.
    // From 999998, four calls give 0999999, 1000000, 0000001 and 0000002.
    QTest::newRow("a million once")
            << 999998 << QStringList{"0999999", "1000000", "0000001", "0000002"} << 2;
}

void TestEndurance::counterRule()
{
    QFETCH(int, start);
    QFETCH(QStringList, shown);
    QFETCH(int, after);

    LoopCounter counter;
    counter.setValue(start);
    QStringList texts;
    for (int i = 0; i < shown.size(); ++i)
        texts.append(counter.add());
    QCOMPARE(texts, shown);
    QCOMPARE(counter.value(), after);
}

// Parts of a second are dropped and not rounded, so 999 ms is still zero. The hours do not turn
// over at a day and may grow to three digits: 90003 seconds are shown as 25:00:03.
void TestEndurance::elapsedText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("under a second") << qint64(999) << "00:00:00";
    QTest::newRow("five seconds") << qint64(5000) << "00:00:05";
    QTest::newRow("minute carries") << qint64(59999 + 1) << "00:01:00";
    QTest::newRow("hour carries") << qint64(3599000 + 1000) << "01:00:00";
    QTest::newRow("past a day") << qint64((25 * 3600 + 3) * 1000) << "25:00:03";
    QTest::newRow("hundred hours") << qint64((100 * 3600 + 59 * 60 + 59) * 1000) << "100:59:59";
    // A negative time counts as zero, so a clock that stands before the start puts no minus sign
    // in the label.
    QTest::newRow("before the start") << qint64(-1500) << "00:00:00";
}

void TestEndurance::elapsedText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(looptext::elapsed(ms), text);
}

// The pattern is the count in decimal digits, padded to 32, and those digits are then taken as
// hex. The last one before the wrap, 999999, ends in the bytes 99 99 99.
void TestEndurance::testPattern_data()
{
    QTest::addColumn<int>("writes");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("first") << 0 << zeros32;
    QTest::newRow("second") << 1 << "00000000000000000000000000000001";
    QTest::newRow("last before the wrap") << 999999 << "00000000000000000000000000999999";
}

void TestEndurance::testPattern()
{
    QFETCH(int, writes);
    QFETCH(QString, pattern);
    QCOMPARE(looptext::testPattern(writes), pattern);
}

void TestEndurance::startResetsEverythingButTheTime()
{
    LoopRig rig;
    EnduranceLoop loop = rig.loop(EnduranceLoop::Kind::Read);
    // Values are put in before the start, because only counters that are not zero can show that
    // start() clears them.
    loop.counters().requestFailures.setValue(7);
    loop.counters().verifyErrors.setValue(3);
    const int passes = rig.pump.passes;
    loop.start();
    // start() makes one event pass and sends nothing. The first frame belongs to the first
    // iteration.
    QCOMPARE(rig.pump.passes, passes + 1);
    QCOMPARE(rig.port.written.size(), 0);
    QCOMPARE(loop.counters().requestFailures.value(), 0);
    QCOMPARE(loop.counters().verifyErrors.value(), 0);
    // In the order of Field. The empty second entry is the elapsed time, which the start does not
    // touch, so the time of the previous run stays on show until the first iteration replaces it.
    const std::array<QString, LoopDisplay::FieldCount> reset = {"寻卡：0000000",
                                                                QString(),
                                                                "校验错误：0000000",
                                                                "已读：0000000",
                                                                "错误：0000000",
                                                                "读取数据：",
                                                                "已写：0000000",
                                                                "错误：0000000",
                                                                "写入数据："};
    QCOMPARE(rig.display.texts, reset);
    QCOMPARE(rig.display.shown[LoopDisplay::TimeSum], 0);

    // The elapsed time is counted from the start, on the pump's monotonic clock.
    rig.pump.nowUs += (25 * 3600 + 3) * 1000000LL;
    // The clock was moved on by 90003 seconds, which in microseconds is more than 32 bits hold;
    // hence the LL in the sum above. The iteration turns the difference from the start into
    // 25:00:03.
    loop.iterate();
    QCOMPARE(rig.display.texts[LoopDisplay::TimeSum], QStringLiteral("耗时：25:00:03"));
}

void TestEndurance::readLoopCountsAndShowsTheBlock()
{
    LoopRig rig;
    EnduranceLoop loop = rig.loop(EnduranceLoop::Kind::Read);
    loop.start();
    for (int i = 1; i <= 3; ++i) {
        const int passes = rig.pump.passes;
        // iterate() clears the written frames first, so each round is compared with one full pass
        // and not with all the frames so far.
        QCOMPARE(rig.iterate(loop), readPass);
        // One pass of its own, then one for each of the four transactions' waits.
        QCOMPARE(rig.pump.passes, passes + 1 + 4);
        QCOMPARE(rig.display.texts[LoopDisplay::ReadSum],
                 QStringLiteral("已读：%1").arg(i, 7, 10, QLatin1Char('0')));
    }
    QCOMPARE(rig.display.texts[LoopDisplay::ReadHex], "读取数据：" + block1Data);
    QCOMPARE(rig.display.texts[LoopDisplay::QuerySum], QStringLiteral("寻卡：0000000"));
    QCOMPARE(rig.display.texts[LoopDisplay::ReadErrSum], QStringLiteral("错误：0000000"));
    QCOMPARE(rig.console.log, QStringList(3, requestOk));
    QCOMPARE(rig.console.serial, QStringLiteral("D23A4B5C"));
    // One beep for each of the three iterations, heard by the simulated reader itself and not
    // merely found among the frames sent.
    QCOMPARE(rig.reader.beepCount(), 3);
    // The write loop's labels stay as the start left them.
    QCOMPARE(rig.display.shown[LoopDisplay::WriteSum], 1);
    QCOMPARE(rig.display.shown[LoopDisplay::WriteHex], 1);
}

void TestEndurance::requestFailuresCountUntilASuccess()
{
    // Both kinds of loop begin with the same request, so they have to treat a missing card alike.
    // Each gets a rig of its own, as the counts of the first would spoil those of the second.
    for (const auto kind : {EnduranceLoop::Kind::Read, EnduranceLoop::Kind::Write}) {
        LoopRig rig;
        EnduranceLoop loop = rig.loop(kind);
        loop.start();
        rig.reader.removeCard();
        QString lastTime;
        for (int i = 1; i <= 5; ++i) {
            // A second of virtual time before each iteration makes the time text differ from the
            // last one. This shows that the time is kept up to date even when the iteration gets
            // no further than its request.
            rig.pump.nowUs += 1000000;
            QCOMPARE(rig.iterate(loop), QList<quint8>{frame::CmdRequestWithSerial});
            // The six zeros are fixed in the text, so the comparison holds for one-digit counts
            // only; the loop stops at five.
            QCOMPARE(rig.display.texts[LoopDisplay::QuerySum],
                     QStringLiteral("寻卡：000000%1").arg(i));
            QVERIFY(rig.display.texts[LoopDisplay::TimeSum] != lastTime);
            lastTime = rig.display.texts[LoopDisplay::TimeSum];
        }
        QCOMPARE(rig.console.log, QStringList(5, requestFailed));
        // One showing comes from the reset in start() and five from the failures. The labels
        // checked below stay at one, the reset alone, because an iteration without a card has
        // nothing to tell them.
        QCOMPARE(rig.display.shown[LoopDisplay::QuerySum], 1 + 5);
        for (const Field other : {LoopDisplay::ReadSum,
                                  LoopDisplay::ReadErrSum,
                                  LoopDisplay::WriteSum,
                                  LoopDisplay::WriteErrSum,
                                  LoopDisplay::CheckErrSum,
                                  LoopDisplay::ReadHex})
            QCOMPARE(rig.display.shown[other], 1);

        // A success sets the count back but leaves its label showing the dropout.
        rig.reader.insertCard();
        // The full pass sets the counter back without touching the label, which still reads 5.
        // Only the next failure proves the reset: it shows 1, where a counter that had run on
        // would show 6.
        QCOMPARE(rig.iterate(loop), kind == EnduranceLoop::Kind::Read ? readPass : writePass);
        QCOMPARE(rig.display.texts[LoopDisplay::QuerySum], QStringLiteral("寻卡：0000005"));
        rig.reader.removeCard();
        rig.iterate(loop);
        QCOMPARE(rig.display.texts[LoopDisplay::QuerySum], QStringLiteral("寻卡：0000001"));
    }
}

void TestEndurance::countersWrapAfterAMillion()
{
    {
        LoopRig rig;
        EnduranceLoop loop = rig.loop(EnduranceLoop::Kind::Read);
        loop.start();
        // Set after start(), which would have put it back to zero. The same order is needed in the
        // write half below. Starting at 999999 reaches the wrap in two iterations.
        loop.counters().reads.setValue(999999);
        rig.iterate(loop);
        QCOMPARE(rig.display.texts[LoopDisplay::ReadSum], QStringLiteral("已读：1000000"));
        rig.iterate(loop);
        QCOMPARE(rig.display.texts[LoopDisplay::ReadSum], QStringLiteral("已读：0000001"));

        rig.reader.removeCard();
        // The successful reads above left this counter at zero, so it needs a push of its own to
        // reach the wrap. It follows the same rule as the count of reads.
        loop.counters().requestFailures.setValue(999999);
        rig.iterate(loop);
        QCOMPARE(rig.display.texts[LoopDisplay::QuerySum], QStringLiteral("寻卡：1000000"));
        rig.iterate(loop);
        QCOMPARE(rig.display.texts[LoopDisplay::QuerySum], QStringLiteral("寻卡：0000001"));
    }
    {
        // The pattern follows the writes counter round: 0999999, then 32 zeros again.
        LoopRig rig;
        EnduranceLoop loop = rig.loop(EnduranceLoop::Kind::Write);
        loop.start();
        // The pattern is made from the count before the write raises it. At 999999 the block gets
        // ...0999999 while the label then says 1000000; the next write takes its pattern from the
        // wrapped count and sends zeros.
        loop.counters().writes.setValue(999999);
        QCOMPARE(rig.iterate(loop), writePass);
        QCOMPARE(rig.display.texts[LoopDisplay::WriteHex],
                 "写入数据：" + looptext::testPattern(999999));
        QCOMPARE(rig.display.texts[LoopDisplay::WriteSum], QStringLiteral("已写：1000000"));
        QCOMPARE(rig.iterate(loop), writePass);
        QCOMPARE(writtenPatterns(rig.port.written), QStringList{zeros32});
        QCOMPARE(rig.display.texts[LoopDisplay::WriteSum], QStringLiteral("已写：0000001"));
        QCOMPARE(rig.display.texts[LoopDisplay::CheckErrSum], QStringLiteral("校验错误：0000000"));
    }
}

void TestEndurance::writeFailureRetriesThePattern()
{
    LoopRig rig;
    bool refuseWrite = false;
    // Refuses a single write: the flag is taken back as soon as it has acted, so the iteration
    // after the refused one gets the reader's true answer. The request has still gone out and
    // stays in port.written.
    rig.alterReplies([&](const QByteArray &request, QByteArray reply) {
        if (refuseWrite && commandOf(request) == frame::CmdWriteBlock) {
            refuseWrite = false;
            return refusal(0x88);
        }
        return reply;
    });
    EnduranceLoop loop = rig.loop(EnduranceLoop::Kind::Write);
    loop.start();
    // A first good write brings the count to 1. The refused pattern is then ...01 and can be told
    // from the zeros of a fresh start.
    QCOMPARE(rig.iterate(loop), writePass);
    refuseWrite = true;
    // The failed write leaves the count, reads nothing back and does not beep.
    QCOMPARE(rig.iterate(loop),
             (QList<quint8>{frame::CmdRequestWithSerial,
                            frame::CmdAuthenticate,
                            frame::CmdWriteBlock}));
    QCOMPARE(rig.display.texts[LoopDisplay::WriteErrSum], QStringLiteral("错误：0000001"));
    QCOMPARE(rig.display.texts[LoopDisplay::WriteSum], QStringLiteral("已写：0000001"));
    // The label already shows the pattern of the write that failed, although the count of writes
    // did not move.
    QCOMPARE(rig.display.texts[LoopDisplay::WriteHex], "写入数据：" + looptext::testPattern(1));
    const QStringList refused = writtenPatterns(rig.port.written);
    // The count is still 1, so the same pattern goes out again and now reaches the card. The label
    // then says 2 while block 1 holds ...01: the pattern is always one behind the number of writes
    // shown.
    QCOMPARE(rig.iterate(loop), writePass);
    QCOMPARE(writtenPatterns(rig.port.written), refused);
    QCOMPARE(rig.display.texts[LoopDisplay::WriteSum], QStringLiteral("已写：0000002"));
    QCOMPARE(hexOf(rig.reader.card().block(1)), looptext::testPattern(1));
    QCOMPARE(rig.display.texts[LoopDisplay::CheckErrSum], QStringLiteral("校验错误：0000000"));
}

void TestEndurance::verifyErrorCountsWithoutABeep()
{
    LoopRig rig;
    bool corruptRead = false;
    rig.alterReplies([&](const QByteArray &request, QByteArray reply) {
        if (corruptRead && commandOf(request) == frame::CmdReadBlock) {
            corruptRead = false;
            // The last data byte, with the checksum made good again: a card that lost a bit.
            const int length = quint8(reply.at(0));
            // The length byte counts itself and the data but not the checksum, so the last data
            // byte is at length - 1 and the checksum at length. Flipping the lowest bit turns the
            // final 00 of the first pattern into 01. The checksum has to follow, or this would
            // test a damaged frame instead of a wrong block.
            reply[length - 1] = char(reply.at(length - 1) ^ 0x01);
            reply[length] = char(
                    frame::checksum(reinterpret_cast<const quint8 *>(reply.constData()), length));
        }
        return reply;
    });
    EnduranceLoop loop = rig.loop(EnduranceLoop::Kind::Write);
    loop.start();
    // One failure is put on the count beforehand. Without it nothing could show whether the
    // mismatch clears the count of failures.
    rig.reader.removeCard();
    rig.iterate(loop);
    rig.reader.insertCard();
    QCOMPARE(rig.display.texts[LoopDisplay::QuerySum], QStringLiteral("寻卡：0000001"));

    corruptRead = true;
    QCOMPARE(rig.iterate(loop),
             (QList<quint8>{frame::CmdRequestWithSerial,
                            frame::CmdAuthenticate,
                            frame::CmdWriteBlock,
                            frame::CmdReadBlock}));
    // The write and the read each succeeded in themselves and are both counted; only their
    // comparison failed. The label shows the data as read, ending in 01, and not the pattern that
    // was written.
    QCOMPARE(rig.display.texts[LoopDisplay::CheckErrSum], QStringLiteral("校验错误：0000001"));
    QCOMPARE(rig.display.texts[LoopDisplay::ReadHex],
             QStringLiteral("读取数据：00000000000000000000000000000001"));
    QCOMPARE(rig.display.texts[LoopDisplay::WriteSum], QStringLiteral("已写：0000001"));
    QCOMPARE(rig.display.texts[LoopDisplay::ReadSum], QStringLiteral("已读：0000001"));
    QCOMPARE(rig.reader.beepCount(), 0);

    // The mismatch did not set the request failures back: the next one counts two.
    rig.reader.removeCard();
    rig.iterate(loop);
    QCOMPARE(rig.display.texts[LoopDisplay::QuerySum], QStringLiteral("寻卡：0000002"));
    rig.reader.insertCard();
    // The corruption was for one read only. The full pass, beep included, shows that the loop
    // recovers, and the label with the number of mismatches keeps its 1.
    QCOMPARE(rig.iterate(loop), writePass);
    QCOMPARE(rig.display.texts[LoopDisplay::CheckErrSum], QStringLiteral("校验错误：0000001"));
}

// A row holds what a single iteration sends in either kind of loop. A failed authentication goes
// into the count of failed requests, so both failing rows expect 1 in that label, while the error
// labels for reads and writes stay at zero.
void TestEndurance::beepAndKeyType_data()
{
    QTest::addColumn<bool>("beep");
    QTest::addColumn<int>("keyType");
    QTest::addColumn<bool>("wrongKeyA");
    QTest::addColumn<QList<quint8>>("readFrames");
    QTest::addColumn<QList<quint8>>("writeFrames");
    QTest::addColumn<QString>("querySum");

    const QList<quint8> authFails = {frame::CmdRequestWithSerial, frame::CmdAuthenticate};
    QTest::newRow("beep on") << true << 0 << false << readPass << writePass << "寻卡：0000000";
    // The beep is the last command of both passes, so taking the first three or four commands
    // drops just that one.
    QTest::newRow("beep off") << false << 0 << false << readPass.mid(0, 3) << writePass.mid(0, 4)
                              << "寻卡：0000000";
    // Key B is readable under the trailer the card comes with, so it never authenticates.
    QTest::newRow("key B") << true << 1 << false << authFails << authFails << "寻卡：0000001";
    QTest::newRow("reader holds another key A")
            << true << 0 << true << authFails << authFails << "寻卡：0000001";
}

void TestEndurance::beepAndKeyType()
{
    QFETCH(bool, beep);
    QFETCH(int, keyType);
    QFETCH(bool, wrongKeyA);
    QFETCH(QList<quint8>, readFrames);
    QFETCH(QList<quint8>, writeFrames);
    QFETCH(QString, querySum);

    for (const auto kind : {EnduranceLoop::Kind::Read, EnduranceLoop::Kind::Write}) {
        LoopRig rig;
        rig.link.FBeepEnabled = beep;
        // Changes the key on the reader's side only. The card keeps its own, so key A no longer
        // matches and the authentication is refused.
        if (wrongKeyA)
            rig.reader.keyStore().setKey(0, sim::KeyType::A, {1, 2, 3, 4, 5, 6});
        EnduranceLoop loop = rig.loop(kind, quint8(keyType));
        loop.start();
        QCOMPARE(rig.iterate(loop), kind == EnduranceLoop::Kind::Read ? readFrames : writeFrames);
        // The second frame is the authentication: length, command, sector, key type. Index 3 is
        // thus the key type that the loop was built with, and the check holds in the failing rows
        // too.
        QCOMPARE(quint8(rig.port.written.at(1).at(3)), quint8(keyType));
        QCOMPARE(rig.display.texts[LoopDisplay::QuerySum], querySum);
        QCOMPARE(rig.display.texts[LoopDisplay::ReadErrSum], QStringLiteral("错误：0000000"));
        QCOMPARE(rig.display.texts[LoopDisplay::WriteErrSum], QStringLiteral("错误：0000000"));
        QCOMPARE(rig.console.log, QStringList{requestOk});
    }
}

void TestEndurance::pageControls()
{
    FormFixture f;
    PageTests *page = f.form->TabSheet8;
    QCOMPARE(f.form->PageControl1->tabText(f.form->PageControl1->indexOf(page)),
             QStringLiteral("其它操作"));
    QCOMPARE(f.text("Label23"), QStringLiteral("密码校验："));
    QCOMPARE(f.text("Label24"), QStringLiteral("块地址："));
    auto *keyType = f.find<QComboBox>("CmbTestKeyType");
    QCOMPARE(keyType->count(), 2);
    QCOMPARE(keyType->itemText(0), QStringLiteral("用KEYA校验"));
    QCOMPARE(keyType->itemText(1), QStringLiteral("用KEYB校验"));
    QCOMPARE(keyType->currentIndex(), 0);
    QVERIFY(!keyType->isEditable());

    auto *block = f.find<QSpinBox>("EdtBlock");
    // Block 0 cannot be chosen, and 63 is the last of the 64 blocks of 16 sectors with 4 blocks
    // each.
    QCOMPARE(block->minimum(), 1);
    QCOMPARE(block->maximum(), 63);
    QCOMPARE(block->value(), 1);
    // Both groups follow one scheme, so the checks are written once and run over a table of names.
    // Before any loop has run, both start buttons can be used and both stop buttons cannot.
    const struct
    {
        const char *box;
        const char *caption;
        const char *start;
        const char *stop;
    } loops[] = {{"GroupBox1", "循环读卡：", "BtnStartRead", "BtnStopRead"},
                 {"GroupBox3", "循环写卡：", "BtnStartWrite", "BtnStopWrite"}};
    for (const auto &loop : loops) {
        QCOMPARE(f.text(loop.box), QString::fromUtf8(loop.caption));
        QCOMPARE(f.widget(loop.start)->parentWidget(), f.widget(loop.box));
        QCOMPARE(f.text(loop.start), QStringLiteral("开始"));
        QCOMPARE(f.text(loop.stop), QStringLiteral("停止"));
        QVERIFY(f.widget(loop.start)->isEnabled());
        QVERIFY(!f.widget(loop.stop)->isEnabled());
    }
    QCOMPARE(f.text("GroupBox2"), QStringLiteral("信息："));
    QVERIFY(!page->FLoopRunning);
    // Everything stands inside the page.
    for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(page->rect().contains(child->geometry()), qPrintable(child->objectName()));
}

// The last column is the longest text each label has to hold: counters up to 1000000, hours of
// three digits, and 32 hex digits written as '#' until the test has measured which digit is the
// widest.
void TestEndurance::infoLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("red");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // The widest text the label ever shows.
    QTest::addColumn<QString>("widest");

    QTest::newRow("LbQuerySum") << "LbQuerySum"
                                << "寻卡：" << false << 0 << 0 << "寻卡：1000000";
    QTest::newRow("LbTimeSum") << "LbTimeSum"
                               << "耗时：" << false << 0 << 1 << "耗时：999:59:59";
    QTest::newRow("LbCheckErrSum") << "LbCheckErrSum"
                                   << "校验错误：" << true << 0 << 2 << "校验错误：1000000";
    QTest::newRow("LbReadSum") << "LbReadSum"
                               << "已读：" << false << 1 << 0 << "已读：1000000";
    QTest::newRow("LbReadErrSum") << "LbReadErrSum"
                                  << "错误：" << true << 1 << 1 << "错误：1000000";
    QTest::newRow("LbReadHex") << "LbReadHex"
                               << "读取数据：" << false << 1 << 2
                               << "读取数据：" + QString(32, QLatin1Char('#'));
    QTest::newRow("LbWriteSum") << "LbWriteSum"
                                << "已写：" << false << 2 << 0 << "已写：1000000";
    QTest::newRow("LbWriteErrSum") << "LbWriteErrSum"
                                   << "错误：" << true << 2 << 1 << "错误：1000000";
    QTest::newRow("LbWriteHex") << "LbWriteHex"
                                << "写入数据：" << false << 2 << 2
                                << "写入数据：" + QString(32, QLatin1Char('#'));
}

void TestEndurance::infoLabels()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, red);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, widest);

    FormFixture f;
    auto *label = f.find<QLabel>(name.toLatin1());
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), f.widget("GroupBox2"));
    QCOMPARE(label->text(), caption);
    // Compared as a truth value with the row's flag, so the test also fails if a label that counts
    // no errors turns red.
    QCOMPARE(label->palette().color(QPalette::WindowText) == QColor(Qt::red), red);
    QCOMPARE(label->font().pixelSize(), 12);
    // Three rows of three; the columns line up although the middle ones differ in width.
    const char *grid[3][3] = {{"LbQuerySum", "LbTimeSum", "LbCheckErrSum"},
                              {"LbReadSum", "LbReadErrSum", "LbReadHex"},
                              {"LbWriteSum", "LbWriteErrSum", "LbWriteHex"}};
    // Checks the table against itself: a row number or column number that does not lead to the
    // label's own name would make the comparisons below look at the wrong neighbours.
    QCOMPARE(QString::fromLatin1(grid[row][column]), name);
    // A label lines up with the first of its row and the top one of its column. The two checks
    // after that ask for a gap towards the label above and the one to the left, so that no label
    // covers another.
    QCOMPARE(label->y(), f.widget(grid[row][0])->y());
    QCOMPARE(label->x(), f.widget(grid[0][column])->x());
    if (row > 0)
        QVERIFY(label->y() > f.widget(grid[row - 1][column])->geometry().bottom());
    if (column > 0)
        QVERIFY(label->x() > f.widget(grid[row][column - 1])->geometry().right());
    QVERIFY(f.widget("GroupBox2")->rect().contains(label->geometry()));

    // Fixed widths: the longest text must show whole. '#' stands for the widest hex digit.
    QString text = widest;
    // Which hex digit is the widest depends on the font, so it is measured here. Starting at -1
    // makes sure the first digit is taken.
    if (text.contains(QLatin1Char('#'))) {
        QChar widestDigit;
        int advance = -1;
        for (const QChar c : QStringLiteral("0123456789ABCDEF")) {
            if (label->fontMetrics().horizontalAdvance(c) > advance) {
                advance = label->fontMetrics().horizontalAdvance(c);
                widestDigit = c;
            }
        }
        text.replace(QLatin1Char('#'), widestDigit);
    }
    // The text gets less room than the label's width: the contents margins come off once on each
    // side, and the label's own margin lies on both sides and counts twice.
    const int margins = label->contentsMargins().left() + label->contentsMargins().right()
                        + 2 * label->margin();
    QVERIFY2(label->fontMetrics().horizontalAdvance(text) + margins <= label->width(),
             qPrintable(QStringLiteral("%1 needs %2 px")
                                .arg(text)
                                .arg(label->fontMetrics().horizontalAdvance(text))));
}

void TestEndurance::readLoopOnTheWindow()
{
    FormFixture f;
    f.reader.card().setBlock(1, simBlock(block1Data));
    f.start();
    auto *timeLabel = f.find<QLabel>("LbTimeSum");
    // Old texts are put in to tell apart what the start resets and what it leaves: the time has to
    // survive until the first iteration, while the data of the write loop is blanked although this
    // is a read loop.
    timeLabel->setText(QStringLiteral("耗时：12:34:56"));
    f.find<QLabel>("LbWriteHex")->setText(QStringLiteral("写入数据：stale"));
    PageTests *page = f.form->TabSheet8;

    // What stands while the loop runs, taken in the third iteration.
    QString timeAtStart;
    QString writeHexAtStart;
    QMap<QString, bool> enabled;
    const char *controls[] = {"BtnStartRead",
                              "BtnStopRead",
                              "BtnStartWrite",
                              "BtnStopWrite",
                              "Button9",
                              "BtnDownKeys",
                              "RgPort",
                              "ChkBeep",
                              "CmbTestKeyType",
                              "EdtBlock",
                              "PageControl1",
                              "MmoMsg"};
    bool seenStart = false;
    bool runningFlag = false;
    // Called in each event pass until it returns true. Its first call comes before any frame is
    // out and takes the labels as the start left them; from then on it waits for the third
    // request.
    stopLoopWhen(f, "BtnStopRead", [&] {
        if (!seenStart) {
            seenStart = true;
            timeAtStart = timeLabel->text();
            writeHexAtStart = f.text("LbWriteHex");
        }
        // At the third request the loop is in the middle of an iteration. The stop that follows
        // therefore has to let that iteration finish, which the counts after the click confirm.
        if (countCommand(f.port.written, frame::CmdRequestWithSerial) < 3)
            return false;
        for (const char *name : controls)
            enabled[QLatin1String(name)] = f.widget(name)->isEnabled();
        runningFlag = page->FLoopRunning;
        // Settings changed now count from the next start on.
        f.choose("CmbTestKeyType", 1);
        f.find<QSpinBox>("EdtBlock")->setValue(5);
        return true;
    });
    // Does not return before the loop has ended, so everything below looks at the finished run.
    f.click("BtnStartRead");

    QCOMPARE(timeAtStart, QStringLiteral("耗时：12:34:56"));
    QCOMPARE(writeHexAtStart, QStringLiteral("写入数据："));
    const QMap<QString, bool> whileRunning = {{"BtnStartRead", false},
                                              {"BtnStopRead", true},
                                              {"BtnStartWrite", false},
                                              {"BtnStopWrite", false},
                                              {"Button9", false},
                                              {"BtnDownKeys", false},
                                              {"RgPort", false},
                                              {"ChkBeep", true},
                                              {"CmbTestKeyType", true},
                                              {"EdtBlock", true},
                                              {"PageControl1", true},
                                              {"MmoMsg", true}};
    // The actions that would use the reader at the same time are locked, as is the port. The beep,
    // the key type, the block, the tabs and the log stay usable.
    QCOMPARE(enabled, whileRunning);
    QVERIFY(runningFlag);

    // The iteration in progress ran to its end, beep included; no other one began.
    QVERIFY(!page->FLoopRunning);
    QCOMPARE(countCommand(f.port.written, frame::CmdRequestWithSerial), 3);
    QCOMPARE(commandOf(f.port.written.last()), frame::CmdBeep);
    QCOMPARE(f.sent().mid(0, 4),
             (QStringList{"03 0A 00 0D", "04 05 00 00 09", "03 06 01 0A", "02 13 15"}));
    // The key type and the block were changed during the third iteration, yet each authentication
    // sent names sector 0 and key A. The loop works with the values it took at its start.
    for (const QByteArray &frame : std::as_const(f.port.written)) {
        if (commandOf(frame) == frame::CmdAuthenticate)
            QCOMPARE(testframes::hex(frame), QStringLiteral("04 05 00 00 09"));
    }
    QCOMPARE(f.text("LbReadSum"), QStringLiteral("已读：0000003"));
    QCOMPARE(f.text("LbReadHex"), "读取数据：" + block1Data);
    QCOMPARE(f.text("LbQuerySum"), QStringLiteral("寻卡：0000000"));
    QCOMPARE(f.text("LbTimeSum"), QStringLiteral("耗时：00:00:00"));
    QCOMPARE(f.log(), QStringList(3, requestOk));
    QCOMPARE(f.text("EdtSN"), QStringLiteral("D23A4B5C"));
    QVERIFY(f.notices.isEmpty());
    for (const char *name : {"BtnStartRead", "BtnStartWrite", "Button9", "BtnDownKeys", "RgPort"})
        QVERIFY2(f.widget(name)->isEnabled(), name);
    for (const char *name : {"BtnStopRead", "BtnStopWrite"})
        QVERIFY2(!f.widget(name)->isEnabled(), name);

    // The next run takes the settings chosen meanwhile, from zero again.
    f.forget();
    f.port.clearWritten();
    stopLoopWhen(f, "BtnStopRead", [&] {
        return countCommand(f.port.written, frame::CmdRequestWithSerial) >= 1;
    });
    f.click("BtnStartRead");
    // Block 5 lies in sector 5 / 4 = 1 and the key type is now 1, which makes 04 05 01 01; their
    // sum, 0B, is the checksum.
    QCOMPARE(f.sent().at(1), QStringLiteral("04 05 01 01 0B"));
    // The card does not authenticate with key B, so the iteration ends there and counts as a
    // failure. The reads show 0 and not 3, as the new start cleared them.
    QCOMPARE(f.text("LbQuerySum"), QStringLiteral("寻卡：0000001"));
    QCOMPARE(f.text("LbReadSum"), QStringLiteral("已读：0000000"));
}

// The stop comes at the third request and lets that iteration finish, so three patterns go out, 0
// to 2. The card is left with the last of them, and the reads and the writes both count three.
void TestEndurance::writeLoopOnTheWindow()
{
    FormFixture f;
    f.start();
    PageTests *page = f.form->TabSheet8;
    QMap<QString, bool> enabled;
    stopLoopWhen(f, "BtnStopWrite", [&] {
        if (countCommand(f.port.written, frame::CmdRequestWithSerial) < 3)
            return false;
        for (const char *name : {"BtnStartRead", "BtnStopRead", "BtnStartWrite", "BtnStopWrite"})
            enabled[QLatin1String(name)] = f.widget(name)->isEnabled();
        return true;
    });
    f.click("BtnStartWrite");

    const QMap<QString, bool> whileRunning = {{"BtnStartRead", false},
                                              {"BtnStopRead", false},
                                              {"BtnStartWrite", false},
                                              {"BtnStopWrite", true}};
    QCOMPARE(enabled, whileRunning);
    QVERIFY(!page->FLoopRunning);
    QCOMPARE(writtenPatterns(f.port.written),
             (QStringList{zeros32,
                          "00000000000000000000000000000001",
                          "00000000000000000000000000000002"}));
    // The five frames of the first iteration in full. In the write frame the length 13 is 19
    // bytes: itself, the command, the block and 16 of data. With zeros as data the checksum is 13
    // + 07 + 01 = 1B.
    QCOMPARE(f.sent().mid(0, 5),
             (QStringList{"03 0A 00 0D",
                          "04 05 00 00 09",
                          "13 07 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 1B",
                          "03 06 01 0A",
                          "02 13 15"}));
    QCOMPARE(hexOf(f.reader.card().block(1)), looptext::testPattern(2));
    QCOMPARE(countCommand(f.port.written, frame::CmdReadBlock), 3);
    QCOMPARE(f.reader.beepCount() - 1, 3); // the first beep followed the link test
    QCOMPARE(f.text("LbWriteSum"), QStringLiteral("已写：0000003"));
    QCOMPARE(f.text("LbReadSum"), QStringLiteral("已读：0000003"));
    QCOMPARE(f.text("LbWriteHex"), "写入数据：" + looptext::testPattern(2));
    QCOMPARE(f.text("LbReadHex"), "读取数据：" + looptext::testPattern(2));
    QCOMPARE(f.text("LbCheckErrSum"), QStringLiteral("校验错误：0000000"));
    QCOMPARE(f.text("LbWriteErrSum"), QStringLiteral("错误：0000000"));
    QCOMPARE(f.log(), QStringList(3, requestOk));
    QVERIFY(f.widget("BtnStartWrite")->isEnabled());
    QVERIFY(f.widget("BtnStartRead")->isEnabled());
    QVERIFY(!f.widget("BtnStopWrite")->isEnabled());
}

void TestEndurance::blockTextThatIsNoNumber()
{
    // An empty block edit counts as the lowest block when a loop starts.
    FormFixture f;
    f.start();
    auto *block = f.find<QSpinBox>("EdtBlock");
    // Far enough from block 1 to be told apart: block 9 would give sector 2 in the authentication
    // and 09 in the read, where the test expects sector 0 and block 1.
    block->setValue(9);
    // The page has to be in front first, since a control on a hidden page does not take the focus.
    f.form->PageControl1->setCurrentWidget(f.form->TabSheet8);
    block->setFocus();
    block->selectAll();
    QTest::keyClick(block, Qt::Key_Delete);
    QVERIFY(block->cleanText().isEmpty());
    stopLoopWhen(f, "BtnStopRead", [&] {
        return countCommand(f.port.written, frame::CmdRequestWithSerial) >= 1;
    });
    f.click("BtnStartRead");
    QCOMPARE(f.sent().mid(1, 2), (QStringList{"04 05 00 00 09", "03 06 01 0A"}));
    QCOMPARE(block->value(), 1);
}

void TestEndurance::trailerBlocks()
{
    FormFixture f;
    f.start();
    // Block 7 is the last of sector 1, as 4 * 1 + 3 = 7, and so a trailer. The frames checked
    // below carry sector 1 and block 07.
    f.find<QSpinBox>("EdtBlock")->setValue(7);
    // The read loop reads a trailer like any block: key A reads as zeros.
    stopLoopWhen(f, "BtnStopRead", [&] {
        return countCommand(f.port.written, frame::CmdRequestWithSerial) >= 2;
    });
    f.click("BtnStartRead");
    QCOMPARE(f.sent().at(1), QStringLiteral("04 05 01 00 0A"));
    QCOMPARE(f.sent().at(2), QStringLiteral("03 06 07 10"));
    QCOMPARE(f.text("LbReadHex"), QStringLiteral("读取数据：000000000000FF078069FFFFFFFFFFFF"));
    QCOMPARE(f.text("LbReadSum"), QStringLiteral("已读：0000002"));

    // The write loop refuses it with a box, and nothing else changes.
    QStringList labels;
    for (QLabel *label : f.widget("GroupBox2")->findChildren<QLabel *>())
        labels.append(label->text());
    f.forget();
    f.port.clearWritten();
    // The refusal has to come before the loop's first event pass. An unchanged number of passes
    // shows that the loop never began, which labels and frames alone would not prove.
    const int passes = f.pump.passes;
    // A loop that starts all the same is stopped at its first wait.
    f.pump.beforeProcessing = [&f, failed = false]() mutable {
        f.form->TabSheet8->BtnStopReadClick();
        // The exchange yields the old value, so the failure is reported in the first pass only
        // while the stop is repeated in each one.
        if (!std::exchange(failed, true))
            QFAIL("the write loop started on a trailer");
    };
    f.click("BtnStartWrite");
    f.pump.beforeProcessing = {};
    QCOMPARE(f.notices, QStringList{"该块为控制块，不能用来测试！"});
    QVERIFY(f.sent().isEmpty());
    QVERIFY(f.log().isEmpty());
    QCOMPARE(f.pump.passes, passes);
    QVERIFY(!f.form->TabSheet8->FLoopRunning);
    QStringList labelsAfter;
    for (QLabel *label : f.widget("GroupBox2")->findChildren<QLabel *>())
        labelsAfter.append(label->text());
    // The labels still hold the results of the read loop. A refused start must not blank them, so
    // they are compared one by one in the same order as before.
    QCOMPARE(labelsAfter, labels);
    QVERIFY(f.widget("BtnStartWrite")->isEnabled());
    QVERIFY(f.widget("BtnStartRead")->isEnabled());
    QVERIFY(!f.widget("BtnStopWrite")->isEnabled());
    QVERIFY(f.widget("Button9")->isEnabled());
}

void TestEndurance::focusFollowsTheLoop_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::newRow("read loop") << "BtnStartRead"
                               << "BtnStopRead";
    QTest::newRow("write loop") << "BtnStartWrite"
                                << "BtnStopWrite";
}

void TestEndurance::focusFollowsTheLoop()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    FormFixture f;
    f.start();
    f.form->activateWindow();
    // Only a widget in the active window has the keyboard focus. Without this wait focusWidget()
    // might still return null.
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QWidget *startButton = f.widget(qPrintable(start));
    QWidget *stopButton = f.widget(qPrintable(stop));
    f.form->PageControl1->setCurrentWidget(f.form->TabSheet8);
    startButton->setFocus(Qt::TabFocusReason);

    // Space starts the loop and the focus goes to its Stop button; Space again ends it, and the
    // focus is back on Start.
    QWidget *focusWhileRunning = nullptr;
    f.pump.beforeProcessing = [&] {
        // focusWhileRunning is both the result and the mark that the key has been sent. From the
        // next pass on the hook asks the page to stop by itself, and it does the same after too
        // many passes, so the test cannot hang.
        if (focusWhileRunning || f.pump.passes > 100000) {
            f.form->TabSheet8->BtnStopReadClick();
            return;
        }
        if (countCommand(f.port.written, frame::CmdRequestWithSerial) < 2)
            return;
        focusWhileRunning = QApplication::focusWidget();
        QTest::keyClick(focusWhileRunning, Qt::Key_Space);
    };
    // The key works the start button and, like a click, comes back only after the loop has ended.
    // The second Space is sent from inside this call.
    QTest::keyClick(startButton, Qt::Key_Space);
    f.pump.beforeProcessing = {};
    QCOMPARE(focusWhileRunning, stopButton);
    QVERIFY(!f.form->TabSheet8->FLoopRunning);
    QVERIFY(!stopButton->isEnabled());
    QCOMPARE(QApplication::focusWidget(), startButton);
    QVERIFY(f.notices.isEmpty());
}

void TestEndurance::closingTheWindowEndsTheLoop()
{
    FormFixture f;
    f.start();
    PageTests *page = f.form->TabSheet8;
    bool closeRefused = false;
    // Stays at -1 until the window has been closed, so the hook closes it only once even though
    // more event passes may follow.
    qsizetype sentAtClose = -1;
    qint64 closedAtUs = 0;
    f.pump.beforeProcessing = [&] {
        if (f.pump.passes > MaxLoopPasses)
            page->BtnStopReadClick();
        if (sentAtClose >= 0 || countCommand(f.port.written, frame::CmdRequestWithSerial) < 2)
            return;
        sentAtClose = f.port.written.size();
        closedAtUs = f.pump.nowUs;
        // close() is called from within the loop's own event pass, with a request still waiting.
        // The form turns it down at that moment and goes away later, once the loop has returned;
        // that is why the test waits for the window to vanish.
        closeRefused = !f.form->close();
    };
    f.click("BtnStartWrite");

    QVERIFY(closeRefused);
    QVERIFY(!page->FLoopRunning);
    // The request that was waiting failed at once, and nothing more went out.
    QCOMPARE(f.port.written.size(), sentAtClose);
    // The virtual clock did not move between the close and the end of the loop, so the waiting
    // request was broken off and did not run into its timeout. It still counts as one failure,
    // next to the one write of the first iteration.
    QCOMPARE(f.pump.nowUs, closedAtUs);
    QCOMPARE(f.text("LbWriteSum"), QStringLiteral("已写：0000001"));
    QCOMPARE(f.text("LbQuerySum"), QStringLiteral("寻卡：0000001"));
    QTRY_VERIFY(!f.form->isVisible());
    QVERIFY(!f.port.isOpen());
    QVERIFY(!f.form->guard().busy());
}

void TestEndurance::loopRidesOutAVanishedDevice()
{
    FormFixture f;
    f.start();
    PageTests *page = f.form->TabSheet8;
    // The hook walks through these in order: read twice, lose the port, give it back after five
    // seconds, and stop at the next good read. Each phase notes the virtual time at which it
    // began.
    enum class Phase { Reading, Lost, Back, Done } phase = Phase::Reading;
    qint64 phaseStartUs = 0;
    int linesWhileLost = 0;
    bool disconnectedShown = false;
    qint64 readAgainAfterUs = -1;
    const auto enter = [&](Phase next) {
        phase = next;
        phaseStartUs = f.pump.nowUs;
    };
    f.pump.beforeProcessing = [&] {
        if (f.pump.passes > MaxLoopPasses) {
            page->BtnStopReadClick();
            return;
        }
        switch (phase) {
        case Phase::Reading:
            if (f.text("LbReadSum") == QStringLiteral("已读：0000002")) {
                f.forget();
                f.port.vanish();
                // Read in the same pass as the loss, so the status has to change at once and not
                // with the next failed request.
                disconnectedShown = f.form->statusPanelText(1) == QStringLiteral("未连接");
                enter(Phase::Lost);
            }
            break;
        case Phase::Lost:
            // Five seconds of failing requests, each taking one reply timeout of 500 ms, make
            // about ten log lines. The bounds of 9 and 11 below leave room for a request cut by
            // either end.
            if (f.pump.nowUs - phaseStartUs >= 5 * 1000 * 1000) {
                linesWhileLost = int(f.log().size());
                f.port.available.insert(QStringLiteral("COM1"));
                enter(Phase::Back);
            }
            break;
        case Phase::Back:
            if (f.text("LbReadSum") == QStringLiteral("已读：0000003")) {
                readAgainAfterUs = f.pump.nowUs - phaseStartUs;
                enter(Phase::Done);
                page->BtnStopReadClick();
            }
            break;
        case Phase::Done:
            break;
        }
    };
    f.click("BtnStartRead");

    QCOMPARE(phase, Phase::Done);
    QVERIFY(disconnectedShown);
    // One failed request per reply timeout while the device is gone, not a spin.
    QVERIFY2(linesWhileLost >= 9 && linesWhileLost <= 11,
             qPrintable(QString::number(linesWhileLost)));
    QVERIFY(!f.sent().contains(QStringLiteral("03 12 00 15")));
    // Within a second and a reply timeout of its return the loop reads again, and the reader
    // shows as connected without a link test of its own.
    QVERIFY2(readAgainAfterUs > 0 && readAgainAfterUs <= 1500 * 1000,
             qPrintable(QString::number(readAgainAfterUs)));
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    // Two more seconds without a loop, so that a link test merely put off until the loop had ended
    // would show up too. 03 12 00 15 is that test's frame.
    f.pump.idle(2000);
    QVERIFY(!f.sent().contains(QStringLiteral("03 12 00 15")));
}

void TestEndurance::linkTestWaitsForTheLoop()
{
    // The port comes back while a loop runs, but the reader answers none of its requests:
    // the link test follows once the loop has ended, not in the middle of it.
    FormFixture f;
    f.start();
    f.port.vanish();
    // Set while the port is gone, so the reader is silent from the moment the port returns. No
    // answer can then prove the connection, and the link test remains due.
    f.port.silent = true;
    PageTests *page = f.form->TabSheet8;
    const qint64 startUs = f.pump.nowUs;
    bool back = false;
    f.pump.beforeProcessing = [&] {
        // The port is given back after half a second and the loop is stopped after four. In the
        // time between, the loop has the open port to itself and a link test would have had room
        // to break in.
        if (!back && f.pump.nowUs - startUs >= 500 * 1000) {
            back = true;
            f.port.available.insert(QStringLiteral("COM1"));
        }
        if (f.pump.nowUs - startUs >= 4000 * 1000 || f.pump.passes > MaxLoopPasses)
            page->BtnStopReadClick();
    };
    f.click("BtnStartRead");
    f.pump.beforeProcessing = {};
    QVERIFY(f.port.isOpen());
    const QStringList duringLoop = f.sent();
    QVERIFY(duringLoop.contains(QStringLiteral("03 0A 00 0D")));
    QVERIFY(!duringLoop.contains(QStringLiteral("03 12 00 15")));

    f.pump.idle(1000);
    // Only the frames sent after the loop are looked at, and there has to be exactly one link
    // test. It gets no answer either, so the status stays disconnected although the port is open.
    QCOMPARE(f.sent().mid(duringLoop.size()), QStringList{QStringLiteral("03 12 00 15")});
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
}

void TestEndurance::readLoopOverThePty()
{
    PtyFixture f;
    f.start();
    PageTests *page = f.form->TabSheet8;

    // Runs inside the loop's event passes, on real time.
    enum class Phase { Reading, Removed, Inserted, Done } phase = Phase::Reading;
    int failuresSeen = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    driver.setInterval(20);
    // The click below blocks until the loop ends, so this timer can fire only because the loop
    // lets events through. It reads the log and the labels every 20 ms and moves on when they show
    // that the reader's change has arrived.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const QStringList log = f.log();
        switch (phase) {
        case Phase::Reading:
            if (log.count(requestOk) >= 2
                && f.text("LbReadSum") != QStringLiteral("已读：0000000")) {
                f.sim.command(QStringLiteral("remove"));
                phase = Phase::Removed;
            }
            break;
        case Phase::Removed:
            if (log.count(requestFailed) >= 3) {
                failuresSeen = int(log.count(requestFailed));
                f.sim.command(QStringLiteral("insert"));
                phase = Phase::Inserted;
            }
            break;
        case Phase::Inserted:
            if (log.last() == requestOk && f.text("LbReadSum") != QStringLiteral("已读：0000000")
                && log.lastIndexOf(requestFailed) < log.size() - 1) {
                // Wait for the read of this iteration before stopping.
                phase = Phase::Done;
                f.click("BtnStopRead");
            }
            break;
        case Phase::Done:
            break;
        }
        // A limit in real time, as there is no virtual clock here. It stops the loop first, or the
        // click that started it would not return and the failure would not be reported.
        if (phase != Phase::Done && clock.elapsed() > 30000) {
            phase = Phase::Done;
            page->BtnStopReadClick();
            QFAIL("the loop did not get through its phases in time");
        }
    });
    driver.start();
    f.click("BtnStartRead");
    driver.stop();

    QVERIFY(!page->FLoopRunning);
    QVERIFY(failuresSeen >= 3);
    const QStringList log = f.log();
    // Nothing else was logged, so the number of lines equals the number of requests; the last
    // check of the test relies on that.
    QCOMPARE(log.count(requestOk) + log.count(requestFailed), log.size());
    // The failures stand in the label after the card came back; the one iteration that
    // found the card just before it went may count one more.
    const int querySum = f.text("LbQuerySum").mid(3).toInt();
    QVERIFY2(querySum >= int(log.count(requestFailed)) && querySum <= log.count(requestFailed) + 1,
             qPrintable(f.text("LbQuerySum")));
    QVERIFY(f.text("LbReadSum").mid(3).toInt() >= 2);
    QCOMPARE(f.text("LbReadHex"), "读取数据：" + zeros32);
    QVERIFY(f.widget("BtnStartRead")->isEnabled());
    QVERIFY(!f.widget("BtnStopRead")->isEnabled());
    // Each failed iteration sent its request only.
    const QStringList sent = f.sent();
    QVERIFY(sent.count(QStringLiteral("03 0A 00 0D")) == log.size());
}

QTEST_MAIN(TestEndurance)
#include "tst_endurance.moc"
