// Every way the simulated reader can spoil a reply, against every command a page sends. Each
// operation either succeeds with the right data or fails with its failure line, the card
// changes nowhere but where the command was carried out, and the next operation with a clean
// line succeeds.
//
// Every pair runs on the virtual clock, the window on the fake serial port with the reader's
// bytes coming one by one as on a 9600 bit/s line. The pairs whose outcome hangs on when
// bytes arrive on a real line run again on the real serial layer against the simulated
// reader program on a pseudo-terminal paced the same way.

#include "formfixture.h"
#include "ptyfixture.h"

#include "sim/card.h"
#include "sim/line.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace mifare;

namespace {

const QStringList paced = {QStringLiteral("--baud"), QStringLiteral("9600")};
const QString block1 = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QString block1New = QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
const QString found = QStringLiteral("寻卡成功！");

QString hexOf(const sim::Block &block);

QString valueBlockHex(quint32 value, quint8 address)
{
    return hexOf(sim::Card::makeValueBlock(value, address));
}

QString hexOf(const sim::Block &block)
{
    return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(block.data()), qsizetype(block.size()))
                    .toHex()
                    .toUpper());
}

// The 64 blocks of the in-process reader's card, in hex.
QStringList dumpCard(const sim::Reader &reader)
{
    QStringList blocks;
    for (int index = 0; index < 64; ++index)
        blocks.append(hexOf(reader.card().block(index)));
    return blocks;
}

// The 64 blocks as the reader program's dump prints them, in hex; empty when no whole dump
// came.
QStringList dumpCard(PtyFixture &f)
{
    const qsizetype from = f.sim.output().size();
    f.sim.command(QStringLiteral("dump"));
    QElapsedTimer clock;
    clock.start();
    QString answer;
    while (!answer.contains(QStringLiteral("state: ")) && clock.elapsed() < 5000) {
        QTest::qWait(10);
        answer = f.sim.output().mid(from);
    }
    static const QRegularExpression line(QStringLiteral("^(\\d\\d): ([0-9A-F]{32})$"),
                                         QRegularExpression::MultilineOption);
    QStringList blocks(64);
    int seen = 0;
    for (const QRegularExpressionMatch &m : line.globalMatch(answer)) {
        blocks[m.captured(1).toInt()] = m.captured(2);
        ++seen;
    }
    return seen == 64 ? blocks : QStringList();
}

void tickOnly(WindowDriver &f, int sector)
{
    for (int s = 0; s < 16; ++s) {
        const QByteArray name = "Ck" + QByteArray::number(s);
        if (f.find<QCheckBox>(name)->isChecked() != (s == sector))
            f.click(name);
    }
}

// One line of the log for each step of an operation: what it says on success and on failure.
struct Step
{
    QString succeeded;
    QString failed;
};

const Step findCard{found, QStringLiteral("寻卡失败！")};
const Step openSector0{QStringLiteral("校验扇区0密码成功！"), QStringLiteral("校验扇区密码失败！")};
const Step openSector1{QStringLiteral("校验扇区1密码成功！"), QStringLiteral("校验扇区密码失败！")};

// One command of a page, as the operator gives it, with what it logs and what it changes.
struct Operation
{
    const char *name;
    // The command whose reply is spoiled, and the step of the operation that sends it.
    const char *code;
    int faultedStep;
    // Whether the reply to it carries data the page reads.
    bool replyHasData;
    // Clean operations that put the card where the operation needs it.
    std::function<void(WindowDriver &)> prepare;
    std::function<void(WindowDriver &)> act;
    QList<Step> steps;
    // The block the command writes (-1: none) and what it holds once the command was carried
    // out once and twice.
    int block;
    QString afterOnce;
    QString afterTwice;
    // The box that shows the reply's data, if any; act() fills it with a placeholder first,
    // and after a success it shows exactly this.
    const char *box;
    QString shownOnSuccess;
};

const QString placeholder = QStringLiteral("----");

void blank(WindowDriver &f, const char *box)
{
    f.find<QLineEdit>(box)->setText(placeholder);
}

const QList<Operation> &operations()
{
    static const QList<Operation> list = {
            {"request",
             "02",
             0,
             true,
             [](WindowDriver &) {},
             [](WindowDriver &f) {
                 blank(f, "EdtCardType");
                 f.click("Button9");
             },
             {findCard},
             -1,
             {},
             {},
             "EdtCardType",
             QStringLiteral("MifareOne")},
            {"authentication",
             "05",
             1,
             false,
             [](WindowDriver &f) {
                 f.type("EdtHex1", block1);
                 f.click("Button6");
             },
             [](WindowDriver &f) {
                 blank(f, "EdtHex1");
                 f.click("Button7");
             },
             {findCard,
              openSector0,
              {QStringLiteral("读数据块1成功！"), QStringLiteral("读数据块失败！")}},
             -1,
             {},
             {},
             "EdtHex1",
             block1},
            {"read",
             "06",
             2,
             true,
             [](WindowDriver &f) {
                 f.type("EdtHex1", block1);
                 f.click("Button6");
             },
             [](WindowDriver &f) {
                 blank(f, "EdtHex1");
                 f.click("Button7");
             },
             {findCard,
              openSector0,
              {QStringLiteral("读数据块1成功！"), QStringLiteral("读数据块失败！")}},
             -1,
             {},
             {},
             "EdtHex1",
             block1},
            {"write",
             "07",
             2,
             false,
             [](WindowDriver &f) {
                 f.type("EdtHex1", block1);
                 f.click("Button6");
                 f.type("EdtHex1", block1New);
             },
             [](WindowDriver &f) { f.click("Button6"); },
             {findCard,
              openSector0,
              {QStringLiteral("写数据块1成功！"), QStringLiteral("写数据块失败！")}},
             1,
             block1New,
             block1New,
             nullptr,
             {}},
            {"value",
             "08",
             0,
             false,
             [](WindowDriver &f) {
                 f.click("RadioButton2"); // sector 1 on the value page
                 f.click("Button30");     // block 5 a value block holding 0
                 f.type("EdtBlockData", QStringLiteral("1"));
             },
             [](WindowDriver &f) { f.click("Button23"); },
             {{QStringLiteral("块5值操作成功！"), QStringLiteral("块值操作失败！")}},
             5,
             valueBlockHex(1, 5),
             valueBlockHex(2, 5),
             nullptr,
             {}},
            {"key download",
             "0B",
             0,
             false,
             [](WindowDriver &f) {
                 f.type("EdtKey2", QStringLiteral("A0A1A2A3A4A5"));
                 tickOnly(f, 2);
             },
             [](WindowDriver &f) { f.click("BtnDownKeys"); },
             {{QStringLiteral("下载扇区2密码成功！"), QStringLiteral("下载扇区2密码失败！")}},
             -1,
             {},
             {},
             nullptr,
             {}},
            {"key change",
             "07",
             2,
             false,
             [](WindowDriver &f) {
                 f.click("RadioButton17"); // sector 1 on the card key page
                 f.type("EdtKeyA", QStringLiteral("FFFFFFFFFFFF"));
                 f.type("EdtKeyC", QStringLiteral("FF078069"));
                 f.type("EdtKeyB", QStringLiteral("B0B1B2B3B4B5"));
             },
             [](WindowDriver &f) { f.click("BtnChangeKey"); },
             {findCard,
              openSector1,
              {QStringLiteral("修改卡密码成功！"), QStringLiteral("修改卡密码失败！")}},
             7,
             QStringLiteral("FFFFFFFFFFFFFF078069B0B1B2B3B4B5"),
             QStringLiteral("FFFFFFFFFFFFFF078069B0B1B2B3B4B5"),
             nullptr,
             {}},
    };
    return list;
}

enum class Outcome { Success, Failure, FailureUnlessNoData };

struct LineFault
{
    const char *name;
    const char *kind;
    Outcome outcome;
    // The spoiled reply leaves bytes on the line after the program took it: the next command
    // of the same operation, sent at once, sees them come too soon for its reply and fails;
    // or they come with the reply, and the command itself fails.
    bool leavesStragglers = false;
    // What becomes of it hangs on when bytes arrive: against the next request of the same
    // operation, the program's timers and the line's pace. The others are whole frames, or
    // bytes before one, which the real line brings as the virtual one does; tst_linefaults
    // has them on the real line too.
    bool timing = false;
};

// The pause of the short split stays well under the 100 ms after which the program ends a
// chunk; the long one is the reader's default, half as long again.
const LineFault faults[] = {
        {"no reply", "drop", Outcome::Failure, false, true},
        {"late reply", "late=1000", Outcome::Failure, false, true},
        {"bad checksum", "checksum", Outcome::Failure},
        {"no data", "nodata", Outcome::FailureUnlessNoData},
        {"noise before", "noise", Outcome::Failure},
        {"two pieces, short pause", "split=20", Outcome::Success, false, true},
        {"two pieces, long pause", "split=150", Outcome::Failure},
        {"twice in one chunk", "twice", Outcome::Success, true, true},
};

QStringList successLog(const Operation &op)
{
    QStringList lines;
    for (const Step &step : op.steps)
        lines.append(step.succeeded);
    return lines;
}

// The log when the operation's steps succeed up to `failing`, which fails and ends it.
QStringList failureLog(const Operation &op, int failing)
{
    QStringList lines = successLog(op).mid(0, failing);
    lines.append(op.steps.at(failing).failed);
    return lines;
}

// The reader's reply to the command of `fault` spoiled once, as the simulated reader program
// spoils it.
FakeSerialPort::Responder spoilingOnce(FakeSerialPort &port, const QString &fault)
{
    const std::optional<sim::Fault> parsed = sim::parseFault(fault.toStdString());
    if (!parsed)
        qFatal("not a fault: %s", qPrintable(fault));
    return [&port, spoil = *parsed, pending = true](const QByteArray &request) mutable {
        FakeSerialPort::Reply reply;
        for (const FakeSerialPort::Piece &frame : port.askReader(request)) {
            std::vector<sim::Piece> pieces{{0, {frame.bytes.begin(), frame.bytes.end()}}};
            if (pending && request.size() > 1 && quint8(request.at(1)) == spoil.command) {
                pending = false;
                pieces = sim::applyFault(spoil, pieces.front().bytes);
            }
            for (const sim::Piece &piece : pieces) {
                reply.append({QByteArray(reinterpret_cast<const char *>(piece.bytes.data()),
                                         qsizetype(piece.bytes.size())),
                              piece.pauseMs});
            }
        }
        return reply;
    };
}

// One operation against one spoiled reply, on the window and reader given.
void spoiledReplyOn(WindowDriver &f,
                    const Operation &op,
                    const LineFault &spoil,
                    const std::function<void(const QString &fault)> &spoilNext,
                    const std::function<QStringList()> &dump)
{
    const bool succeeds = spoil.outcome == Outcome::Success
                          || (spoil.outcome == Outcome::FailureUnlessNoData && !op.replyHasData);
    f.start();
    op.prepare(f);
    const QStringList before = dump();
    QCOMPARE(before.size(), 64);
    f.forget();

    spoilNext(QStringLiteral("%1@%2").arg(QLatin1String(spoil.kind), QLatin1String(op.code)));
    op.act(f);
    const QStringList log = f.log();
    QStringList allowed;
    if (!succeeds) {
        allowed = {failureLog(op, op.faultedStep).join(u'|')};
    } else {
        allowed = {successLog(op).join(u'|')};
        if (spoil.leavesStragglers && op.faultedStep + 1 < op.steps.size())
            allowed.append(failureLog(op, op.faultedStep + 1).join(u'|'));
        // Both copies read at once, as a busy program on a real line may read them: two
        // frames where one was asked for, and the step itself is not trusted.
        if (spoil.leavesStragglers)
            allowed.append(failureLog(op, op.faultedStep).join(u'|'));
    }
    QVERIFY2(allowed.contains(log.join(u'|')), qPrintable(log.join(u'|')));
    if (op.box) {
        // Never bytes the reader did not send for this command.
        const QString shown = f.text(op.box);
        if (log == successLog(op))
            QCOMPARE(shown, op.shownOnSuccess);
        else
            QVERIFY2(shown.isEmpty() || shown == placeholder, qPrintable(shown));
    }

    // The reader carried the command out whatever became of its reply: the block it writes
    // holds the new bytes, and no other block has changed.
    QStringList expected = before;
    if (op.block >= 0)
        expected[op.block] = op.afterOnce;
    QCOMPARE(dump(), expected);

    // The same operation again on a clean line: the stragglers of the spoiled reply, if any,
    // are not taken for its replies.
    f.forget();
    op.act(f);
    QCOMPARE(f.log(), successLog(op));
    if (op.box)
        QCOMPARE(f.text(op.box), op.shownOnSuccess);
    if (op.block >= 0)
        expected[op.block] = op.afterTwice;
    QCOMPARE(dump(), expected);
}

} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void spoiledReply_data();
    void spoiledReply();
    void spoiledReplyOnTheLine_data();
    void spoiledReplyOnTheLine();
};

void TestFaultMatrix::spoiledReply_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("fault");
    for (int i = 0; i < operations().size(); ++i) {
        for (int k = 0; k < int(std::size(faults)); ++k)
            QTest::addRow("%s, %s", operations().at(i).name, faults[k].name) << i << k;
    }
}

void TestFaultMatrix::spoiledReply()
{
    QFETCH(int, operation);
    QFETCH(int, fault);
    FormFixture f;
    // The reader's bytes come one at a time, as the paced line brings them.
    f.port.bytewise = true;
    spoiledReplyOn(
            f,
            operations().at(operation),
            faults[fault],
            [&f](const QString &spoil) { f.port.responder = spoilingOnce(f.port, spoil); },
            [&f] {
                // As the reader program's dump, once what was on the line has come.
                f.pump.idle(100);
                return dumpCard(f.reader);
            });
}

void TestFaultMatrix::spoiledReplyOnTheLine_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("fault");
    // The faults that hang on timing, where the operation's next request follows the spoiled
    // reply at once.
    for (int i = 0; i < operations().size(); ++i) {
        const Operation &op = operations().at(i);
        for (int k = 0; k < int(std::size(faults)); ++k) {
            if (faults[k].timing && op.faultedStep + 1 < op.steps.size())
                QTest::addRow("%s, %s", op.name, faults[k].name) << i << k;
        }
    }
}

void TestFaultMatrix::spoiledReplyOnTheLine()
{
    QFETCH(int, operation);
    QFETCH(int, fault);
    PtyFixture f(paced);
    spoiledReplyOn(
            f,
            operations().at(operation),
            faults[fault],
            [&f](const QString &spoil) {
                f.sim.command(QStringLiteral("fault ") + spoil);
                QTest::qWait(100);
            },
            [&f] { return dumpCard(f); });
}

QTEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
