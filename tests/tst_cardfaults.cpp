// The whole card against a line that spoils one reply at a random moment: every fault the
// simulated reader can play, once, at a seeded random exchange of a dump, a compare and a
// restore, many runs each, on the virtual clock. The bytes come in one read at the end of
// their time on the line, or one at a time as a paced line brings them. A spoilt reply is sent
// for again, so every run ends with the right result: the whole image, exactly the blocks that
// differ, every block written; never a wrong image, a wrong difference, or a block changed that
// was not meant to be written.
//
// MIFARE_FAULT_SEED sets the seed (it is printed); MIFARE_FAULT_RUNS the runs of each row.

#include "cardrig.h"
#include "simprocess.h"

#include "card/singleblock.h"
#include "card/valueblock.h"
#include "card/wholecard.h"
#include "protocol/frame.h"
#include "sim/accessconditions.h"
#include "sim/line.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace mifare;

namespace {

using Block = Block;
using Key = Key;

constexpr Key KeyA5{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
constexpr Key KeyB5{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
constexpr Key KeyA9{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
constexpr Key Factory{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

quint32 seed()
{
    bool ok = false;
    const quint32 given = qEnvironmentVariable("MIFARE_FAULT_SEED").toUInt(&ok);
    return ok ? given : 20261222;
}

int runsPerRow()
{
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("MIFARE_FAULT_RUNS", &ok);
    return ok && given > 0 ? given : 20;
}

// A card worth reading: data in every sector, sector 5 on keys of its own with key B hidden,
// sector 9 opened by key B, whose key A comes last in the key file.
void prepareCard(sim::Reader &reader)
{
    for (int block = 1; block < cardlayout::BlockCount; ++block) {
        if (cardlayout::isTrailer(block))
            continue;
        Block data{};
        for (int i = 0; i < cardlayout::BlockSize; ++i)
            data[i] = quint8(block * 16 + i);
        reader.card().setBlock(block, data);
    }
    reader.card().setBlock(cardlayout::trailerOf(5),
                           sim::Card::makeTrailer(KeyA5,
                                                  sim::AccessConditions({0, 0, 0, 3}),
                                                  KeyB5));
    reader.card().setBlock(cardlayout::trailerOf(9),
                           sim::Card::makeTrailer(KeyA9,
                                                  sim::AccessConditions({4, 4, 4, 3}),
                                                  KeyB5));
}

CardImage memoryOf(const sim::Reader &reader)
{
    CardImage image;
    for (int index = 0; index < cardlayout::BlockCount; ++index)
        image.setBlock(index, reader.card().block(index));
    return image;
}

struct FaultRig : CardRig
{
    FaultRig()
    {
        prepareCard(reader);
        whole.setKeys({Factory, KeyB5, KeyA5, KeyA9});
    }

    // The way a real line starts: the link test, whose reply shows the line's pace. Whole
    // reads after it are a busy program that notices a paced line's bytes only once a piece
    // is in.
    void startLine(bool bytewise)
    {
        port.bytewise = true;
        link.TestLink();
        port.bytewise = bytewise;
    }

    // Spoils the reply to the exchange numbered `at` (counted from 0 among those the reader
    // answers) with the fault; every other reply comes as the reader gives it.
    void spoil(const sim::Fault &fault, int at)
    {
        port.responder = [this, fault, at](const QByteArray &request) {
            FakeSerialPort::Reply reply = port.askReader(request);
            if (reply.isEmpty() || exchanges++ != at)
                return reply;
            spoiledCommand = quint8(request.at(1));
            const QByteArray bytes = reply.first().bytes;
            const std::vector<std::uint8_t> plain(bytes.begin(), bytes.end());
            FakeSerialPort::Reply spoilt;
            for (const sim::Piece &piece : sim::applyFault(fault, plain)) {
                spoilt.append({QByteArray(reinterpret_cast<const char *>(piece.bytes.data()),
                                          qsizetype(piece.bytes.size())),
                               piece.pauseMs});
            }
            return spoilt;
        };
    }

    WholeCard whole{card, link, console};
    int exchanges = 0;
    int spoiledCommand = -1;
};

// Exchanges a clean run of the operation takes, so that the fault can fall on any of them.
int exchangesOf(const std::function<void(FaultRig &)> &operation)
{
    FaultRig rig;
    rig.port.responder = [&rig](const QByteArray &request) {
        ++rig.exchanges;
        return rig.port.askReader(request);
    };
    operation(rig);
    return rig.exchanges;
}

QString describe(const QString &row, int run, int at, const FaultRig &rig)
{
    return QStringLiteral("%1, run %2: fault on exchange %3 (command %4), seed %5; log: %6")
            .arg(row)
            .arg(run)
            .arg(at)
            .arg(rig.spoiledCommand, 2, 16, QLatin1Char('0'))
            .arg(seed())
            .arg(rig.console.log.join(QStringLiteral(" | ")));
}

// What the card holds after the restore, blocks written: the image's data blocks but block 0,
// and with trailers sector 3 on new keys.
CardImage restoredImage(const sim::Reader &reader, bool trailers = false)
{
    CardImage image = memoryOf(reader);
    if (trailers) {
        image.setBlock(cardlayout::trailerOf(3),
                       sim::Card::makeTrailer({0x33, 0x33, 0x33, 0x33, 0x33, 0x33},
                                              sim::AccessConditions({0, 0, 0, 3}),
                                              {0x3B, 0x3B, 0x3B, 0x3B, 0x3B, 0x3B}));
    }
    for (int block = 1; block < cardlayout::BlockCount; ++block) {
        if (cardlayout::isTrailer(block))
            continue;
        Block data{};
        data.fill(quint8(0xC0 + block % 16));
        image.setBlock(block, data);
    }
    return image;
}

} // namespace

Q_DECLARE_METATYPE(sim::Fault)

class TestCardFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dump_data() { faults(); }
    void dump();
    void compare_data() { faults(); }
    void compare();
    void restore_data();
    void restore();
    void keys_data() { faults(); }
    void keys();
    void format_data() { faults(); }
    void format();
    void valueCommand_data() { faults(); }
    void valueCommand();
    void timingAgreesWithTheLine();

private:
    void faults(bool withTrailers = false);
    // The seeded moments of this row's runs.
    QList<int> moments(int exchanges);
};

void TestCardFaults::initTestCase()
{
    qInfo("fault seed %u (MIFARE_FAULT_SEED), %d runs a row (MIFARE_FAULT_RUNS)",
          seed(),
          runsPerRow());
}

void TestCardFaults::faults(bool withTrailers)
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("bytewise");
    QTest::addColumn<bool>("trailers");
    // A reply twice: in one piece, or the copy coming a while after it, as a reader that
    // repeats a frame or an adapter that replays its buffer sends it.
    for (const char *fault : {"nodata",
                              "checksum",
                              "noise",
                              "split=20",
                              "split=150",
                              "late=300",
                              "late=1000",
                              "drop",
                              "twice",
                              "twice=0",
                              "twice=1",
                              "twice=2",
                              "twice=4",
                              "twice=8",
                              "twice=15",
                              "twice=30",
                              "twice=100",
                              "twice=300"}) {
        for (const bool bytewise : {false, true}) {
            QTest::addRow("%s, %s", fault, bytewise ? "paced" : "whole reads")
                    << QString::fromLatin1(fault) << bytewise << false;
            // Restores also write the trailers: a key changed half way is a card lost.
            if (withTrailers) {
                QTest::addRow("%s, %s, trailers", fault, bytewise ? "paced" : "whole reads")
                        << QString::fromLatin1(fault) << bytewise << true;
            }
        }
    }
}

void TestCardFaults::restore_data()
{
    faults(true);
}

QList<int> TestCardFaults::moments(int exchanges)
{
    // One generator a row, from the seed and the row's name, so that a row can be run alone
    // and still meet the same moments.
    QRandomGenerator random(seed() ^ qHash(QByteArray(QTest::currentDataTag())));
    QList<int> at;
    for (int run = 0; run < runsPerRow(); ++run)
        at.append(random.bounded(exchanges));
    return at;
}

void TestCardFaults::dump()
{
    QFETCH(QString, fault);
    QFETCH(bool, bytewise);
    const std::optional<sim::Fault> kind = sim::parseFault(fault.toStdString());
    QVERIFY(kind);
    const auto dumpIt = [](FaultRig &rig) {
        rig.whole.dump();
    };
    const QList<int> at = moments(exchangesOf(dumpIt));

    for (int run = 0; run < at.size(); ++run) {
        FaultRig rig;
        rig.startLine(bytewise);
        rig.spoil(*kind, at.at(run));
        const WholeCard::DumpResult result = rig.whole.dump();
        const QString what = describe(QString::fromLatin1(QTest::currentDataTag()),
                                      run,
                                      at.at(run),
                                      rig);
        const CardImage memory = memoryOf(rig.reader);

        // Whatever the image holds is the card's, a key above all.
        for (int block = 0; block < cardlayout::BlockCount; ++block) {
            if (result.image.isKnown(block))
                QVERIFY2(result.image.block(block) == memory.block(block),
                         qPrintable(QStringLiteral("block %1; ").arg(block) + what));
        }
        QVERIFY2(result.complete(), qPrintable(what));
        QVERIFY2(rig.whole.problem().isEmpty(), qPrintable(what));
    }
}

void TestCardFaults::compare()
{
    QFETCH(QString, fault);
    QFETCH(bool, bytewise);
    const std::optional<sim::Fault> kind = sim::parseFault(fault.toStdString());
    QVERIFY(kind);
    // The card as it is, but two blocks the file remembers otherwise.
    CardImage file;
    {
        FaultRig rig;
        file = memoryOf(rig.reader);
    }
    file.setBlock(17, Block{});
    file.setBlock(42, Block{0x42});
    const auto compareIt = [&file](FaultRig &rig) {
        rig.whole.compare(file);
    };
    const QList<int> at = moments(exchangesOf(compareIt));

    for (int run = 0; run < at.size(); ++run) {
        FaultRig rig;
        rig.startLine(bytewise);
        rig.spoil(*kind, at.at(run));
        const WholeCard::CompareResult result = rig.whole.compare(file);
        const QString what = describe(QString::fromLatin1(QTest::currentDataTag()),
                                      run,
                                      at.at(run),
                                      rig);

        // Every difference named is real, with the card's real bytes.
        for (const WholeCard::Difference &d : result.differences) {
            QVERIFY2(d.block == 17 || d.block == 42, qPrintable(what));
            QVERIFY2(d.card == rig.reader.card().block(d.block), qPrintable(what));
        }
        // And none is missed: every sector was read.
        QCOMPARE(result.outcome, WholeCard::Outcome::Done);
        QVERIFY2(result.unreadSectors.isEmpty(), qPrintable(what));
        QVERIFY2(result.differences.size() == 2, qPrintable(what));
    }
}

void TestCardFaults::restore()
{
    QFETCH(QString, fault);
    QFETCH(bool, bytewise);
    QFETCH(bool, trailers);
    const std::optional<sim::Fault> kind = sim::parseFault(fault.toStdString());
    QVERIFY(kind);
    const auto restoreIt = [trailers](FaultRig &rig) {
        restoreWith(rig.whole, restoredImage(rig.reader, trailers), trailers);
    };
    const QList<int> at = moments(exchangesOf(restoreIt));

    for (int run = 0; run < at.size(); ++run) {
        FaultRig rig;
        rig.startLine(bytewise);
        const CardImage before = memoryOf(rig.reader);
        const CardImage image = restoredImage(rig.reader, trailers);
        rig.spoil(*kind, at.at(run));
        const WholeCard::RestoreResult result = restoreWith(rig.whole, image, trailers);
        const QString what = describe(QString::fromLatin1(QTest::currentDataTag()),
                                      run,
                                      at.at(run),
                                      rig);

        // Each block holds what it held or what the image gave it; nothing else changed.
        for (int block = 0; block < cardlayout::BlockCount; ++block) {
            const Block &now = rig.reader.card().block(block);
            const bool planned = block != 0 && (trailers || !cardlayout::isTrailer(block));
            QVERIFY2(now == before.block(block) || (planned && now == image.block(block)),
                     qPrintable(QStringLiteral("block %1; ").arg(block) + what));
            if (planned)
                QVERIFY2(now == image.block(block),
                         qPrintable(QStringLiteral("block %1 not written; ").arg(block) + what));
        }
        QVERIFY2(result.outcome == WholeCard::Outcome::Done, qPrintable(what));
    }
}

void TestCardFaults::keys()
{
    QFETCH(QString, fault);
    QFETCH(bool, bytewise);
    const std::optional<sim::Fault> kind = sim::parseFault(fault.toStdString());
    QVERIFY(kind);
    const QList<int> at = moments(exchangesOf([](FaultRig &rig) { rig.whole.findKeys(); }));

    for (int run = 0; run < at.size(); ++run) {
        FaultRig rig;
        rig.startLine(bytewise);
        rig.spoil(*kind, at.at(run));
        const WholeCard::KeysResult result = rig.whole.findKeys();
        const QString what = describe(QString::fromLatin1(QTest::currentDataTag()),
                                      run,
                                      at.at(run),
                                      rig);
        // Every key found, and each the card's own.
        QVERIFY2(result.outcome == WholeCard::Outcome::Done, qPrintable(what));
        QVERIFY2(result.keysKnown() == 32, qPrintable(what));
        for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
            const Block &trailer = rig.reader.card().block(cardlayout::trailerOf(sector));
            QVERIFY2(result.sectors[sector].keyA == trailer::key(trailer, KeyType::A),
                     qPrintable(QStringLiteral("sector %1; ").arg(sector) + what));
            QVERIFY2(result.sectors[sector].keyB == trailer::key(trailer, KeyType::B),
                     qPrintable(QStringLiteral("sector %1; ").arg(sector) + what));
        }
    }
}

void TestCardFaults::format()
{
    QFETCH(QString, fault);
    QFETCH(bool, bytewise);
    const std::optional<sim::Fault> kind = sim::parseFault(fault.toStdString());
    QVERIFY(kind);
    QList<int> all;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector)
        all.append(sector);
    const QList<int> at = moments(exchangesOf([&all](FaultRig &rig) { rig.whole.format(all); }));
    const sim::Card fresh;

    for (int run = 0; run < at.size(); ++run) {
        FaultRig rig;
        rig.startLine(bytewise);
        const Block block0 = rig.reader.card().block(0);
        rig.spoil(*kind, at.at(run));
        const WholeCard::FormatResult result = rig.whole.format(all);
        const QString what = describe(QString::fromLatin1(QTest::currentDataTag()),
                                      run,
                                      at.at(run),
                                      rig);
        // Sectors 5 and 9 only key B may write: a sector done again after its trailer was
        // written opens with the factory's keys all the same.
        QVERIFY2(result.complete(all), qPrintable(what));
        for (int block = 1; block < cardlayout::BlockCount; ++block) {
            QVERIFY2(rig.reader.card().block(block) == fresh.block(block),
                     qPrintable(QStringLiteral("block %1; ").arg(block) + what));
        }
        QVERIFY2(rig.reader.card().block(0) == block0, qPrintable(what));
    }
}

void TestCardFaults::valueCommand()
{
    QFETCH(QString, fault);
    QFETCH(bool, bytewise);
    const std::optional<sim::Fault> kind = sim::parseFault(fault.toStdString());
    QVERIFY(kind);
    const auto valueBlock = [](qint32 value) {
        const auto bytes = valueblock::image(value, 6);
        Block block;
        std::copy(bytes.begin(), bytes.end(), block.begin());
        return block;
    };
    const auto increment = [&](FaultRig &rig) {
        SingleBlock single(rig.card, rig.link, rig.console);
        single.opener().setKeys({Factory});
        SingleBlock::Value after;
        return single.increment(6, 7, after);
    };
    const QList<int> at = moments(exchangesOf([&](FaultRig &rig) {
        rig.reader.card().setBlock(6, valueBlock(100));
        increment(rig);
    }));

    for (int run = 0; run < at.size(); ++run) {
        FaultRig rig;
        rig.startLine(bytewise);
        rig.reader.card().setBlock(6, valueBlock(100));
        rig.spoil(*kind, at.at(run));
        const CardOutcome outcome = increment(rig);
        const QString what = describe(QString::fromLatin1(QTest::currentDataTag()),
                                      run,
                                      at.at(run),
                                      rig);
        // Added once: never twice, whatever reply was spoilt.
        QVERIFY2(outcome == CardOutcome::Done, qPrintable(what));
        QVERIFY2(rig.reader.card().block(6) == valueBlock(107), qPrintable(what));
    }
}

// The lines that say a sector was done again, or the card found again, because a reply was
// not alone.
QStringList redoLines(const QStringList &log)
{
    QStringList redone;
    for (const QString &line : log) {
        if (line.startsWith(QStringLiteral("收到多余的应答")))
            redone.append(line);
    }
    return redone;
}

void TestCardFaults::timingAgreesWithTheLine()
{
    // The same dump, the same reply doubled with each gap: on the virtual clock here, and over
    // a pseudo-terminal paced by the simulated reader program with real sleeps, through
    // mifare-cli. Both must catch the copy at the same sector, or both not need to.
    const QList<int> gaps{0, 1, 2, 4, 8, 15, 30, 100, 300};
    const int exchanges = exchangesOf([](FaultRig &rig) { rig.whole.dump(); });
    QRandomGenerator random(seed());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("card.mfd"));
    const QString keys = dir.filePath(QStringLiteral("keys.txt"));
    {
        FaultRig rig;
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(memoryOf(rig.reader).toBinary());
        QFile keyFile(keys);
        QVERIFY(keyFile.open(QIODevice::WriteOnly));
        for (const Key &key : {Factory, KeyB5, KeyA5, KeyA9})
            keyFile.write(QByteArray(reinterpret_cast<const char *>(key.data()), 6).toHex() + '\n');
    }

    struct Case
    {
        int gap;
        int at;
        QStringList virtualRedo;
        std::unique_ptr<SimProcess> sim;
        std::unique_ptr<QProcess> cli;
    };
    std::vector<Case> cases;
    for (const int gap : gaps) {
        Case c{gap, random.bounded(exchanges), {}, nullptr, nullptr};
        FaultRig rig;
        rig.startLine(true);
        rig.spoil(*sim::parseFault("twice=" + std::to_string(gap)), c.at);
        QVERIFY2(rig.whole.dump().complete(), qPrintable(QString::number(gap)));
        c.virtualRedo = redoLines(rig.console.log);
        // The program's link test is the reader's first reply there.
        c.sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--baud"),
                                                         QStringLiteral("9600"),
                                                         QStringLiteral("--image"),
                                                         image});
        c.sim->command(QStringLiteral("fault twice=%1 after %2").arg(gap).arg(c.at + 1));
        cases.push_back(std::move(c));
    }
    QTest::qWait(200);
    for (Case &c : cases) {
        c.cli = std::make_unique<QProcess>();
        c.cli->start(QStringLiteral(CLI_PATH),
                     {QStringLiteral("--port"),
                      c.sim->devicePath(),
                      QStringLiteral("--keys"),
                      keys,
                      QStringLiteral("--no-beep"),
                      QStringLiteral("dump"),
                      dir.filePath(QStringLiteral("dump-%1.mct").arg(c.gap))});
    }
    for (Case &c : cases) {
        QVERIFY(c.cli->waitForFinished(60000));
        const QStringList err = QString::fromUtf8(c.cli->readAllStandardError())
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString what = QStringLiteral("twice=%1 on exchange %2: virtual clock %3, line %4")
                                     .arg(c.gap)
                                     .arg(c.at)
                                     .arg(c.virtualRedo.join(QLatin1Char(' ')),
                                          redoLines(err).join(QLatin1Char(' ')));
        qInfo("%s", qPrintable(what));
        QVERIFY2(c.cli->exitCode() == 0,
                 qPrintable(what + QLatin1Char('\n') + err.join(QLatin1Char('\n'))));
        QVERIFY2(redoLines(err) == c.virtualRedo, qPrintable(what));
    }
}

QTEST_GUILESS_MAIN(TestCardFaults)
#include "tst_cardfaults.moc"
