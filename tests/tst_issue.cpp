// Issuing cards in a row: mifare-cli issue against the simulated reader program on a
// pseudo-terminal, a new blank card put in the field after each one is taken away, and every
// card's memory checked against the template with its number.

#include "simprocess.h"

#include "card/cardimage.h"
#include "card/issuetemplate.h"
#include "protocol/accessrules.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace mifare;

namespace {

// The template: the factory's card with data of its own in sectors 1 and 2, sector 3 on keys
// of its own (key B hidden), and the number in block 4.
QByteArray templateImage()
{
    CardImage image;
    for (int block = 0; block < cardlayout::BlockCount; ++block) {
        Block data{};
        if (cardlayout::isTrailer(block))
            data = Block{0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0x07,
                         0x80,
                         0x69,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF};
        else if (block >= 4 && block < 12)
            data.fill(quint8(block));
        image.setBlock(block, data);
    }
    const std::array<quint8, 3> keyBHidden = accessrules::encode({0, 0, 0, 3});
    image.setBlock(15,
                   Block{0x31,
                         0x32,
                         0x33,
                         0x34,
                         0x35,
                         0x36,
                         keyBHidden[0],
                         keyBHidden[1],
                         keyBHidden[2],
                         0x69,
                         0x41,
                         0x42,
                         0x43,
                         0x44,
                         0x45,
                         0x46});
    image.forget(0);
    return image.toText();
}

// A batch run: the program's lines as they come, and the reader it talks to.
struct Batch
{
    explicit Batch(const QStringList &simArguments = {})
        : sim(simArguments)
    {}

    SimProcess sim;
    QProcess cli;

    void start(const QStringList &arguments)
    {
        cli.start(QStringLiteral(CLI_PATH),
                  QStringList{QStringLiteral("--port"),
                              sim.devicePath(),
                              QStringLiteral("--no-beep")}
                          + arguments);
        QVERIFY(cli.waitForStarted(5000));
    }
    // Whether the program has ended, now or within a few seconds.
    bool finished(int ms = 10000)
    {
        return cli.state() == QProcess::NotRunning || cli.waitForFinished(ms);
    }
    // The next line on standard output; empty when none came in time.
    QString nextLine(int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!cli.canReadLine() && clock.elapsed() < ms && cli.state() == QProcess::Running)
            cli.waitForReadyRead(50);
        return QString::fromUtf8(cli.readLine()).trimmed();
    }
    // The next card: the one there is taken away, a new one put in.
    void nextCard()
    {
        sim.command(QStringLiteral("remove"));
        QTest::qWait(300);
        sim.command(QStringLiteral("insert --new"));
    }
    QByteArray memory(const QString &path)
    {
        QFile::remove(path);
        sim.command(QStringLiteral("dump ") + path);
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(path) && clock.elapsed() < 5000)
            QTest::qWait(20);
        QTest::qWait(50);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QList<QJsonObject> logLines(const QString &path, int *torn = nullptr)
{
    QFile file(path);
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            if (torn)
                ++*torn;
            continue;
        }
        lines.append(document.object());
    }
    return lines;
}

} // namespace

class TestIssue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cardAfterCard();
    void cardTakenAwayHalfWay();
    void twoReadersOneLog();
    void templateCheckedFirst_data();
    void templateCheckedFirst();
    void numberForms_data();
    void numberForms();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void TestIssue::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile file(path(QStringLiteral("template.mct")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(templateImage());
}

void TestIssue::cardAfterCard()
{
    // Twenty new cards in a row, numbered from 1000 in block 4's first four bytes; then the
    // last one again, which is refused with its number.
    Batch batch;
    const QString log = path(QStringLiteral("cards.jsonl"));
    batch.start({QStringLiteral("issue"),
                 path(QStringLiteral("template.mct")),
                 QStringLiteral("--number"),
                 QStringLiteral("4:0:4:be"),
                 QStringLiteral("--start"),
                 QStringLiteral("1000"),
                 QStringLiteral("--log"),
                 log});
    QString error;
    const std::optional<CardImage> expectedTemplate = CardImage::parse(templateImage(),
                                                                       QStringLiteral("t.mct"),
                                                                       error);
    QVERIFY(expectedTemplate);
    IssueTemplate issued;
    issued.image = *expectedTemplate;
    issued.number = IssueTemplate::Number::parse(QStringLiteral("4:0:4:be"), error);
    QSet<QString> uids;
    for (int card = 0; card < 20; ++card) {
        const QString line = batch.nextLine();
        QVERIFY2(line.startsWith(QStringLiteral("第%1张：").arg(card + 1)), qPrintable(line));
        const QString uid = line.section(QStringLiteral("卡号"), 1).left(8);
        uids.insert(uid);
        // The card holds the template with its number, keys and all, block 0 its own.
        const QByteArray memory = batch.memory(path(QStringLiteral("card%1.bin").arg(card)));
        QCOMPARE(memory.size(), 1024);
        const CardImage expected = issued.cardFor(1000 + card);
        for (int block = 1; block < cardlayout::BlockCount; ++block) {
            const Block want = expected.block(block);
            QVERIFY2(memory.mid(block * 16, 16)
                             == QByteArray(reinterpret_cast<const char *>(want.data()), 16),
                     qPrintable(QStringLiteral("card %1 block %2").arg(card).arg(block)));
        }
        if (card < 19)
            batch.nextCard();
    }
    QCOMPARE(uids.size(), 20);
    // The last card, taken away and put back: refused, with the number it was given.
    batch.sim.command(QStringLiteral("remove"));
    QTest::qWait(300);
    batch.sim.command(QStringLiteral("insert"));
    const QString refused = batch.nextLine();
    QVERIFY2(refused.contains(QStringLiteral("已发过（编号1019）")), qPrintable(refused));
    ::kill(pid_t(batch.cli.processId()), SIGINT);
    QVERIFY(batch.finished());
    QCOMPARE(batch.cli.exitCode(), 128 + SIGINT);

    const QList<QJsonObject> lines = logLines(log);
    QCOMPARE(lines.size(), 21);
    for (int card = 0; card < 20; ++card) {
        QCOMPARE(lines.at(card).value(QStringLiteral("result")).toString(),
                 QStringLiteral("written"));
        QCOMPARE(lines.at(card).value(QStringLiteral("number")).toInt(), 1000 + card);
        QCOMPARE(lines.at(card).value(QStringLiteral("blocks")).toInt(), 63);
    }
    QCOMPARE(lines.last().value(QStringLiteral("result")).toString(), QStringLiteral("refused"));

    // Started again with the same log: the numbering goes on after the last card written.
    Batch again({QStringLiteral("--uid"), QStringLiteral("0A0B0C0D")});
    again.start({QStringLiteral("issue"),
                 path(QStringLiteral("template.mct")),
                 QStringLiteral("--number"),
                 QStringLiteral("4:0:4:be"),
                 QStringLiteral("--start"),
                 QStringLiteral("1000"),
                 QStringLiteral("--count"),
                 QStringLiteral("1"),
                 QStringLiteral("--log"),
                 log});
    QVERIFY(again.nextLine().contains(QStringLiteral("编号1020")));
    QVERIFY(again.finished());
    QCOMPARE(again.cli.exitCode(), 0);
}

void TestIssue::cardTakenAwayHalfWay()
{
    // On a paced line a card takes a couple of seconds: taken away after a second, it is
    // logged as incomplete with its UID, and the next card gets its number.
    Batch batch({QStringLiteral("--baud"), QStringLiteral("9600")});
    const QString log = path(QStringLiteral("halfway.csv"));
    batch.start({QStringLiteral("issue"),
                 path(QStringLiteral("template.mct")),
                 QStringLiteral("--number"),
                 QStringLiteral("4:12:4:dec"),
                 QStringLiteral("--start"),
                 QStringLiteral("7"),
                 QStringLiteral("--count"),
                 QStringLiteral("1"),
                 QStringLiteral("--log"),
                 log});
    QTest::qWait(1000);
    batch.sim.command(QStringLiteral("remove"));
    const QString failed = batch.nextLine();
    QVERIFY2(failed.contains(QStringLiteral("D23A4B5C，编号7")), qPrintable(failed));
    batch.sim.command(QStringLiteral("insert --new"));
    const QString written = batch.nextLine();
    QVERIFY2(written.contains(QStringLiteral("编号7，已写入")), qPrintable(written));
    QVERIFY(batch.finished());
    QCOMPARE(batch.cli.exitCode(), 0);

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).startsWith("time,uid,number,result"));
    QVERIFY2(lines.at(1).contains(",D23A4B5C,7,incomplete,"), lines.at(1).constData());
    QVERIFY2(lines.at(2).contains(",7,written,63,"), lines.at(2).constData());
}

void TestIssue::twoReadersOneLog()
{
    // Two batches on two readers, odd and even numbers, ten cards each, into one log.
    const QString log = path(QStringLiteral("shared.jsonl"));
    Batch odd;
    Batch even;
    odd.start({QStringLiteral("--json"),
               QStringLiteral("issue"),
               path(QStringLiteral("template.mct")),
               QStringLiteral("--number"),
               QStringLiteral("5:0:2:le"),
               QStringLiteral("--start"),
               QStringLiteral("1"),
               QStringLiteral("--step"),
               QStringLiteral("2"),
               QStringLiteral("--count"),
               QStringLiteral("10"),
               QStringLiteral("--log"),
               log});
    even.start({QStringLiteral("--json"),
                QStringLiteral("issue"),
                path(QStringLiteral("template.mct")),
                QStringLiteral("--number"),
                QStringLiteral("5:0:2:le"),
                QStringLiteral("--start"),
                QStringLiteral("2"),
                QStringLiteral("--step"),
                QStringLiteral("2"),
                QStringLiteral("--count"),
                QStringLiteral("10"),
                QStringLiteral("--log"),
                log});
    for (int card = 0; card < 10; ++card) {
        for (Batch *batch : {&odd, &even}) {
            const QJsonObject line = QJsonDocument::fromJson(batch->nextLine().toUtf8()).object();
            QCOMPARE(line.value(QStringLiteral("result")).toString(), QStringLiteral("written"));
            if (card < 9)
                batch->nextCard();
        }
    }
    QVERIFY(odd.finished());
    QVERIFY(even.finished());
    int torn = 0;
    const QList<QJsonObject> lines = logLines(log, &torn);
    QCOMPARE(torn, 0);
    QCOMPARE(lines.size(), 20);
    QSet<int> numbers;
    for (const QJsonObject &line : lines)
        numbers.insert(line.value(QStringLiteral("number")).toInt());
    QCOMPARE(numbers.size(), 20);
    for (int n = 1; n <= 20; ++n)
        QVERIFY2(numbers.contains(n), qPrintable(QString::number(n)));
}

void TestIssue::templateCheckedFirst_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("number in a trailer") << QStringList{"--number", "7:0:4:be"} << "块7不是数据块";
    QTest::newRow("number in block 0") << QStringList{"--number", "0:0:4:be"} << "块0不是数据块";
    QTest::newRow("number past the block")
            << QStringList{"--number", "4:14:4:be"} << "编号超出块4：偏移14加长度4大于16";
    QTest::newRow("a form nobody knows")
            << QStringList{"--number", "4:0:4:hex"} << "形式为be、le、bcd或dec";
    QTest::newRow("a start the field cannot hold")
            << QStringList{"--number", "4:0:1:be", "--start", "256"}
            << "编号256超出编号位置能写的最大数255";
    QTest::newRow("a value block on the number")
            << QStringList{"--number", "4:0:4:be", "--value", "4=10"} << "块4既是编号又是值块";
    QTest::newRow("a step of 0") << QStringList{"--step", "0"} << "--step应为正整数";
}

void TestIssue::templateCheckedFirst()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // Nothing is sent for a batch whose template is wrong: not even the link test.
    SimProcess sim;
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH),
              QStringList{QStringLiteral("--port"),
                          sim.devicePath(),
                          QStringLiteral("issue"),
                          path(QStringLiteral("template.mct"))}
                      + arguments);
    QVERIFY(cli.waitForFinished(10000));
    QCOMPARE(cli.exitCode(), 2);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(error), qPrintable(err));
    QVERIFY(sim.received().isEmpty());
}

void TestIssue::numberForms_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QByteArray>("block"); // the block of zeros with the number in it
    QTest::addColumn<qint64>("largest");
    const auto bytes = [](const char *hex) {
        return QByteArray::fromHex(hex);
    };
    QTest::newRow("big endian") << "0:0:4:be" << qint64(0x01020304)
                                << bytes("01020304000000000000000000000000") << qint64(0xFFFFFFFF);
    QTest::newRow("little endian, at the end")
            << "0:13:3:le" << qint64(0x010203) << bytes("00000000000000000000000000030201")
            << qint64(0xFFFFFF);
    QTest::newRow("BCD") << "0:2:3:bcd" << qint64(12345)
                         << bytes("00000123450000000000000000000000") << qint64(999999);
    QTest::newRow("decimal digits") << "0:8:6:dec" << qint64(4711)
                                    << bytes("00000000000000003030343731310000") << qint64(999999);
    QTest::newRow("a whole block of digits")
            << "0:0:16:dec" << qint64(7) << QByteArray(15, '0') + '7' << qint64(9999999999999999);
}

void TestIssue::numberForms()
{
    QFETCH(QString, field);
    QFETCH(qint64, number);
    QFETCH(QByteArray, block);
    QFETCH(qint64, largest);
    QString error;
    const std::optional<IssueTemplate::Number> parsed = IssueTemplate::Number::parse(field, error);
    QVERIFY2(parsed, qPrintable(error));
    Block data{};
    parsed->write(data, number);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(data.data()), 16).toHex(), block.toHex());
    QCOMPARE(parsed->largest(), largest);
}

QTEST_GUILESS_MAIN(TestIssue)
#include "tst_issue.moc"
