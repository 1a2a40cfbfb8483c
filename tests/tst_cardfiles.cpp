// The files other card tools really wrote (../shared/cardfiles beside the repository): each one
// read, the forms of one card read as the same card, the key files as keys; the simulated
// reader started from each, and mifare-cli finding no difference between the card it
// simulates and the card's other forms.

#include "simprocess.h"

#include "card/cardimage.h"
#include "card/keyfile.h"
#include "sim/card.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace mifare;

namespace {

// CARDFILES_DIR has to reach the compiler as a quoted string literal, since QStringLiteral accepts
// nothing else; the same holds for CLI_PATH in runCli.
const QString filesDir = QStringLiteral(CARDFILES_DIR);
// Both notes are matched word for word, against the loader's log in everyFileReads and against the
// simulator's output in simulatorStartsFromEveryForm, so a change to the program's wording has to
// be made here too.
const QString miniNote = QStringLiteral("Mini卡映像：只有扇区0–4，扇区5–15未知");
const QString fourKNote = QStringLiteral("4K卡映像：只用扇区0–15");

QString cardFile(const QString &name)
{
    return QDir(filesDir).filePath(name);
}

// A file that cannot be opened reads as empty, with no error of its own; the failure shows in what
// the caller checks next, such as the 1024-byte size of a simulated dump.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns without a value and so cannot be used in a function that gives back an image. A
// file that does not load therefore leaves a warning with its path and the loader's reason, and
// yields a default-constructed image for the caller to compare.
CardImage loadImage(const QString &path, QStringList *notes = nullptr)
{
    QString error;
    QStringList logged;
    const std::optional<CardImage> image = CardImage::load(path, error, logged);
    if (notes)
        *notes = logged;
    if (!image)
        qWarning("%s: %s", qPrintable(path), qPrintable(error));
    return image.value_or(CardImage());
}

// What the simulated card holds when it starts from the image: the image's known bytes, and a
// new card's wherever the image does not know them.
QByteArray startingMemory(const CardImage &image)
{
    // The filler bytes come from a fresh card with the image's own UID where the image knows it,
    // and from the default card otherwise.
    const std::optional<Uid> uid = image.uid();
    const sim::Card fresh = uid ? sim::Card(*uid) : sim::Card();
    QByteArray memory;
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        sim::Block block = fresh.block(index);
        for (int i = 0; i < cardlayout::BlockSize; ++i) {
            // Bit i of the mask stands for byte i of the block. With only key A unknown in a
            // trailer, bits 0 to 5 are clear and 6 to 15 set (0xFFC0): the first six bytes stay
            // the fresh card's and the other ten come from the image.
            if (image.knownMask(index) >> i & 1)
                block[i] = image.block(index)[i];
        }
        // Blocks are appended in index order with no gaps, so block n starts at byte n * 16; the
        // check of block 7 in simulatorStartsFromEveryForm counts on it.
        memory.append(reinterpret_cast<const char *>(block.data()), block.size());
    }
    return memory;
}

// Has the running simulator write its card to a file and reads that file back. The file is read
// once the simulator reports the dump done, because earlier it could be absent or half written.
// The wait gives up after 100 turns of 20 ms, about two seconds, and then returns whatever the
// path holds.
QByteArray simulatedMemory(SimProcess &sim, const QString &path)
{
    sim.command(QStringLiteral("dump ") + path);
    const QString done = QStringLiteral("dumped to ") + path;
    for (int i = 0; i < 100 && !sim.output().contains(done); ++i)
        QTest::qWait(20);
    return readFile(path);
}

struct CliRun
{
    // Stays -1 unless the program ended by itself, so a crash or a timeout can never pass for exit
    // code 0. After a timeout err and json are left empty.
    int exit = -1;
    QString err;
    QJsonObject json;
};

// The simulated reader's trace is read as the command runs: a reader blocked on a full pipe
// would stop answering.
CliRun runCli(const QStringList &arguments, SimProcess &sim)
{
    QProcess process;
    process.start(QStringLiteral(CLI_PATH), arguments);
    CliRun run;
    QElapsedTimer timer;
    timer.start();
    // Each wait lasts at most 50 ms, so the trace is drained many times a second while the command
    // runs. After 120 seconds the command is killed, and the second wait lets it end before the
    // QProcess is destroyed.
    while (!process.waitForFinished(50)) {
        sim.output();
        if (timer.elapsed() > 120000) {
            process.kill();
            process.waitForFinished();
            return run;
        }
    }
    // The exit code means something only after a normal exit, so a crash is turned into -1 here.
    run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    // Output that is not JSON parses to an empty object rather than an error, which is why the
    // dump in keyBinOpensTheCard can go through here without --json.
    run.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    return run;
}

// The masks are compared before the bytes, so two images with equal bytes still differ if one of
// them does not know some of those bytes. A failing QCOMPARE marks the test failed but returns
// only from this function; the tests call it as their last step, so nothing runs on after a
// mismatch.
void compareImages(const CardImage &actual, const CardImage &expected)
{
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        QCOMPARE(actual.knownMask(index), expected.knownMask(index));
        QCOMPARE(actual.block(index), expected.block(index));
    }
    QCOMPARE(actual.uid(), expected.uid());
}

} // namespace

class TestCardFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileReads_data();
    void everyFileReads();
    void formsOfOneCardAgree_data();
    void formsOfOneCardAgree();
    void keyFiles_data();
    void keyFiles();
    void simulatorStartsFromEveryForm_data();
    void simulatorStartsFromEveryForm();
    void cliFindsNoDifference_data();
    void cliFindsNoDifference();
    void keyBinOpensTheCard();
    void convertRoundTrips_data();
    void convertRoundTrips();

private:
    // Holds the altered card files and the dumps. It is a member because the rows of
    // simulatorStartsFromEveryForm name files written by its _data slot, which must still be there
    // when the test slot reads them; the directory goes when the object does.
    QTemporaryDir m_dir;
};

void TestCardFiles::initTestCase()
{
    // QSKIP inside initTestCase skips every test of the class, so a checkout without the card
    // files reports a skip and not a failure.
    if (!QDir(filesDir).exists())
        QSKIP(qPrintable(
                filesDir
                + QStringLiteral(" is not there: the files of other tools are not checked")));
    QVERIFY(m_dir.isValid());
}

// An empty uid means the row does not check it. The Mini rows expect 5 whole sectors and a note;
// the 4K row expects 16, as the image keeps only sectors 0 to 15.
void TestCardFiles::everyFileReads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<int>("sectors"); // read whole
    QTest::addColumn<QString>("uid");

    const QStringList none;
    QTest::newRow("bambu .bin") << "bambu-hf-mf-CB560FFD-dump.bin" << none << 16 << "CB560FFD";
    QTest::newRow("bambu .json") << "bambu-hf-mf-CB560FFD-dump.json" << none << 16 << "CB560FFD";
    QTest::newRow("bambu .nfc") << "bambu-hf-mf-CB560FFD.nfc" << none << 16 << "CB560FFD";
    QTest::newRow("MCT .mct") << "mct-example-dump-file.mct" << none << 16 << "00000000";
    QTest::newRow("MCT .mfd") << "mct-example-dump-file.mfd" << none << 16 << "00000000";
    QTest::newRow("libnfc 4K .mfd") << "pazourek-mfc4k.mfd" << QStringList{fourKNote} << 16 << "";
    QTest::newRow("Mini .bin") << "pm3-s20-empty.bin" << QStringList{miniNote} << 5 << "1D357AE9";
    QTest::newRow("Mini .eml") << "pm3-s20-empty.eml" << QStringList{miniNote} << 5 << "1D357AE9";
    QTest::newRow("Mini .json") << "pm3-s20-empty.json" << QStringList{miniNote} << 5 << "1D357AE9";
    QTest::newRow("1K .bin") << "pm3-s50-empty.bin" << none << 16 << "";
}

void TestCardFiles::everyFileReads()
{
    QFETCH(QString, name);
    QFETCH(QStringList, notes);
    QFETCH(int, sectors);
    QFETCH(QString, uid);

    QString error;
    QStringList logged;
    // Loaded directly and not through loadImage, so that a refused file fails here with the
    // loader's own reason.
    const std::optional<CardImage> image = CardImage::load(cardFile(name), error, logged);
    QVERIFY2(image, qPrintable(error));
    // The whole list has to match: a row with no expected notes fails on any note the loader adds.
    QCOMPARE(logged, notes);
    QCOMPARE(image->knownSectorCount(), sectors);
    // The first four UID bytes are compared as eight upper-case hex digits.
    if (!uid.isEmpty()) {
        QVERIFY(image->uid());
        QCOMPARE(QString::fromLatin1(
                         QByteArray(reinterpret_cast<const char *>(image->uid()->data()), 4)
                                 .toHex()
                                 .toUpper()),
                 uid);
    }
    // The keys of every sector read are known: these tools found them all.
    for (int sector = 0; sector < sectors; ++sector) {
        // The loop ends at the row's sector count, so a Mini card is asked for the keys of sectors
        // 0 to 4 and not for those it lacks.
        QVERIFY(image->keyKnown(sector, KeyType::A));
        QVERIFY(image->keyKnown(sector, KeyType::B));
    }
}

void TestCardFiles::formsOfOneCardAgree_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("other");

    QTest::newRow("bambu .json") << "bambu-hf-mf-CB560FFD-dump.bin"
                                 << "bambu-hf-mf-CB560FFD-dump.json";
    QTest::newRow("bambu .nfc") << "bambu-hf-mf-CB560FFD-dump.bin"
                                << "bambu-hf-mf-CB560FFD.nfc";
    QTest::newRow("Mini .eml") << "pm3-s20-empty.bin"
                               << "pm3-s20-empty.eml";
    QTest::newRow("Mini .json") << "pm3-s20-empty.bin"
                                << "pm3-s20-empty.json";
    QTest::newRow("MCT .mct") << "mct-example-dump-file.mfd"
                              << "mct-example-dump-file.mct";
}

// Unknown bytes have to agree as well as known ones: both forms of the Mini card must leave the
// same sectors unknown. The reference is passed as the expected side, which is how a failure
// message labels it.
void TestCardFiles::formsOfOneCardAgree()
{
    QFETCH(QString, reference);
    QFETCH(QString, other);

    compareImages(loadImage(cardFile(other)), loadImage(cardFile(reference)));
}

// The count is of different keys: 16 sectors with two keys each give 32 when none repeats, while
// an empty card whose sectors share one key gives 1. The first key pins down where the list
// starts.
void TestCardFiles::keyFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");

    QTest::newRow("Proxmark3 -key.bin of the bambu card")
            << "bambu-hf-mf-CB560FFD-key.bin" << 32 << "ABA85F7C694E";
    QTest::newRow("Proxmark3 -key.bin of an empty 1K card")
            << "pm3-s50-empty-key.bin" << 1 << "FFFFFFFFFFFF";
    QTest::newRow("Proxmark3 -key.bin of a Mini card")
            << "pm3-s20-empty-key.bin" << 3 << "FFFFFFFFFFFF";
    QTest::newRow("MCT key file") << "mct-std.keys" << 3 << "FFFFFFFFFFFF";
    QTest::newRow("a card image") << "bambu-hf-mf-CB560FFD-dump.json" << 32 << "ABA85F7C694E";
}

void TestCardFiles::keyFiles()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, first);

    QString error;
    const auto keys = keyfile::load(cardFile(name), error);
    QVERIFY2(keys, qPrintable(error));
    // Has to come before the look at the first key: no row expects 0 keys, so an empty list stops
    // here and first() is never called on it.
    QCOMPARE(keys->size(), count);
    QCOMPARE(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(keys->first().data()), 6)
                                         .toHex()
                                         .toUpper()),
             first);

    // The key file of a card holds the keys of the card's own image.
    if (name.startsWith(QLatin1String("bambu"))) {
        // Two rows get here, the binary key file and the JSON image, and both are held against the
        // keys in the .bin image.
        const CardImage image = loadImage(
                cardFile(QStringLiteral("bambu-hf-mf-CB560FFD-dump.bin")));
        QSet<QByteArray> fromImage;
        for (int sector = 0; sector < 16; ++sector) {
            // A sector trailer holds key A in bytes 0 to 5, the access bytes in 6 to 9 and key B
            // in 10 to 15, hence the offset of 10 for the second key.
            const Block &trailer = image.block(cardlayout::trailerOf(sector));
            fromImage.insert(QByteArray(reinterpret_cast<const char *>(trailer.data()), 6));
            fromImage.insert(QByteArray(reinterpret_cast<const char *>(trailer.data()) + 10, 6));
        }
        QSet<QByteArray> fromKeys;
        for (const Key &key : *keys)
            fromKeys.insert(QByteArray(reinterpret_cast<const char *>(key.data()), 6));
        // As sets, order and repeats do not matter, but a key missing from either side or extra in
        // it fails.
        QCOMPARE(fromKeys, fromImage);
    }
}

// An empty note means the simulator's output is not checked for one. The two altered files are
// written here, before any row runs.
void TestCardFiles::simulatorStartsFromEveryForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("note"); // the reader's word on it, if any

    for (const char *name : {"bambu-hf-mf-CB560FFD-dump.bin",
                             "bambu-hf-mf-CB560FFD-dump.json",
                             "bambu-hf-mf-CB560FFD.nfc",
                             "mct-example-dump-file.mct",
                             "pm3-s20-empty.eml",
                             "pm3-s20-empty.json",
                             "pm3-s50-empty.bin"}) {
        QTest::newRow(name) << cardFile(QLatin1String(name)) << QString();
    }
    QTest::newRow("Mini .bin") << cardFile(QStringLiteral("pm3-s20-empty.bin")) << miniNote;
    QTest::newRow("4K .mfd") << cardFile(QStringLiteral("pazourek-mfc4k.mfd")) << fourKNote;

    // Key A of sector 1 not found, in the tool's own words: the simulated card keeps the key a
    // new card has there, and takes every other byte of the block from the file.
    const QString unknownKey = m_dir.filePath(QStringLiteral("key-a-unknown.nfc"));
    QFile file(unknownKey);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Block 7 is the trailer of sector 1 (1 * 4 + 3), and its first six bytes are key A. If the
    // text were not found the file would stay unchanged, and the expected FF bytes in the test
    // would then fail.
    file.write(readFile(cardFile(QStringLiteral("bambu-hf-mf-CB560FFD.nfc")))
                       .replace("Block 7: 32 1C 95 A2 CD F2", "Block 7: ?? ?? ?? ?? ?? ??"));
    // Closing flushes the buffered text to disk, which has to happen before the simulator, a
    // process of its own, opens the file.
    file.close();
    QTest::newRow("?? in a .nfc") << unknownKey << QString();

    // Refused by the simulated reader's own reader of old, taken by the program's.
    const QString leadingZeros = m_dir.filePath(QStringLiteral("leading-zeros.mct"));
    QFile mct(leadingZeros);
    QVERIFY(mct.open(QIODevice::WriteOnly));
    const QByteArray zeros = readFile(cardFile(QStringLiteral("mct-example-dump-file.mct")))
                                     .replace("+Sector: 5\n", "+Sector: 005\n");
    // replace() does nothing when its text is absent, so this makes sure the row really tests the
    // longer sector number.
    QVERIFY(zeros.contains("+Sector: 005\n"));
    mct.write(zeros);
    mct.close();
    QTest::newRow("+Sector: 005") << leadingZeros << QString();
}

void TestCardFiles::simulatorStartsFromEveryForm()
{
    QFETCH(QString, path);
    QFETCH(QString, note);

    // The file is read twice, here for the expected bytes and by the simulator for its card, so
    // the comparison shows whether both take it the same way.
    const CardImage image = loadImage(path);
    SimProcess sim({QStringLiteral("--image"), path});
    const QByteArray memory = simulatedMemory(sim, m_dir.filePath(QStringLiteral("sim.mfd")));
    // 64 blocks of 16 bytes. An empty or short result, as when no dump was written, shows up here
    // before the contents are compared.
    QCOMPARE(memory.size(), 1024);
    QCOMPARE(memory, startingMemory(image));
    if (path.endsWith(QLatin1String("key-a-unknown.nfc"))) {
        // Written out in full so that it does not depend on startingMemory. The block starts at
        // byte 112: six FF bytes from the fresh card, then the access bytes and key B as the file
        // gives them.
        QCOMPARE(memory.mid(7 * 16, 16).toHex().toUpper(),
                 QByteArray("FFFFFFFFFFFF87878769B65F8E1C30AD"));
    }
    if (!note.isEmpty())
        QVERIFY2(sim.output().contains(QStringLiteral("--image ") + path + QStringLiteral(": ")
                                       + note),
                 qPrintable(sim.output()));
}

// The pairs are those of formsOfOneCardAgree, but here one form is read through the simulated
// reader with the keys of the row, and the command line program compares it with the other.
void TestCardFiles::cliFindsNoDifference_data()
{
    QTest::addColumn<QString>("image"); // the simulated card starts from it
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("other"); // the card compared with it

    QTest::newRow("bambu .json") << "bambu-hf-mf-CB560FFD-dump.bin"
                                 << "bambu-hf-mf-CB560FFD-key.bin"
                                 << "bambu-hf-mf-CB560FFD-dump.json";
    QTest::newRow("bambu .nfc") << "bambu-hf-mf-CB560FFD-dump.bin"
                                << "bambu-hf-mf-CB560FFD-key.bin"
                                << "bambu-hf-mf-CB560FFD.nfc";
    QTest::newRow("Mini .eml") << "pm3-s20-empty.bin"
                               << "pm3-s20-empty-key.bin"
                               << "pm3-s20-empty.eml";
    QTest::newRow("Mini .json") << "pm3-s20-empty.bin"
                                << "pm3-s20-empty-key.bin"
                                << "pm3-s20-empty.json";
    QTest::newRow("MCT .mct") << "mct-example-dump-file.mfd"
                              << "mct-std.keys"
                              << "mct-example-dump-file.mct";
}

void TestCardFiles::cliFindsNoDifference()
{
    QFETCH(QString, image);
    QFETCH(QString, keys);
    QFETCH(QString, other);

    SimProcess sim({QStringLiteral("--image"), cardFile(image)});
    const CliRun run = runCli({QStringLiteral("--port"),
                               sim.devicePath(),
                               QStringLiteral("--keys"),
                               cardFile(keys),
                               QStringLiteral("--json"),
                               QStringLiteral("diff"),
                               cardFile(other)},
                              sim);
    // Checked before the JSON, so a crash, a timeout or a reported error fails with the program's
    // own error text and not with a missing value.
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    // A missing entry would be an undefined value, which is not equal to an empty array, so the
    // program has to state that there are no differences.
    QCOMPARE(run.json.value(QStringLiteral("differences")), QJsonValue(QJsonArray()));
    // Needed beside the check above, because a sector that was never read could not show a
    // difference.
    QCOMPARE(run.json.value(QStringLiteral("unreadSectors")), QJsonValue(QJsonArray()));
}

void TestCardFiles::keyBinOpensTheCard()
{
    // Only the keys of the key file open the bambu card, and find the keys it hides: its dump
    // is the card as the other tools dumped it.
    SimProcess sim(
            {QStringLiteral("--image"), cardFile(QStringLiteral("bambu-hf-mf-CB560FFD-dump.bin"))});
    const QString dumped = m_dir.filePath(QStringLiteral("bambu.json"));
    const CliRun run = runCli({QStringLiteral("--port"),
                               sim.devicePath(),
                               QStringLiteral("--keys"),
                               cardFile(QStringLiteral("bambu-hf-mf-CB560FFD-key.bin")),
                               QStringLiteral("dump"),
                               dumped},
                              sim);
    QVERIFY2(run.exit == 0, qPrintable(run.err));
    // The text says that 16 of 16 sectors were read; the program prints it on its error stream.
    QVERIFY2(run.err.contains(QStringLiteral("读出扇区 16/16")), qPrintable(run.err));
    // The simulator started from the .bin form and the result is held against the .json form. As
    // the known masks are compared too, a key the dump failed to find would fail here even if the
    // data blocks were right.
    compareImages(loadImage(dumped),
                  loadImage(cardFile(QStringLiteral("bambu-hf-mf-CB560FFD-dump.json"))));
}

void TestCardFiles::convertRoundTrips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("back");   // the form converted back to: the file's own, or one
                                         // that says the same card
    QTest::addColumn<QString>("equals"); // the file the result is byte for byte
    QTest::addColumn<int>("bytes");      // how much of it: what a 1K image can hold

    // The forms this program writes as the other tools do: back byte for byte.
    QTest::newRow("bambu .bin") << "bambu-hf-mf-CB560FFD-dump.bin"
                                << "bin"
                                << "bambu-hf-mf-CB560FFD-dump.bin" << 1024;
    QTest::newRow("1K .bin") << "pm3-s50-empty.bin"
                             << "bin"
                             << "pm3-s50-empty.bin" << 1024;
    QTest::newRow("MCT .mfd") << "mct-example-dump-file.mfd"
                              << "mfd"
                              << "mct-example-dump-file.mfd" << 1024;
    QTest::newRow("MCT .mct") << "mct-example-dump-file.mct"
                              << "mct"
                              << "mct-example-dump-file.mct" << 2294;
    // A form read only, and JSON that names the tool that wrote it: the same card's binary.
    QTest::newRow("bambu .nfc") << "bambu-hf-mf-CB560FFD.nfc"
                                << "bin"
                                << "bambu-hf-mf-CB560FFD-dump.bin" << 1024;
    QTest::newRow("bambu .json") << "bambu-hf-mf-CB560FFD-dump.json"
                                 << "bin"
                                 << "bambu-hf-mf-CB560FFD-dump.bin" << 1024;
    // A card larger or smaller than 1K: the 16 sectors a 1K image holds, or the Mini's 5.
    QTest::newRow("4K .mfd") << "pazourek-mfc4k.mfd"
                             << "mfd"
                             << "pazourek-mfc4k.mfd" << 1024;
    QTest::newRow("Mini .bin") << "pm3-s20-empty.bin"
                               << "bin"
                               << "pm3-s20-empty.bin" << 320;
    QTest::newRow("Mini .eml") << "pm3-s20-empty.eml"
                               << "bin"
                               << "pm3-s20-empty.bin" << 320;
    QTest::newRow("Mini .json") << "pm3-s20-empty.json"
                                << "bin"
                                << "pm3-s20-empty.bin" << 320;
}

void TestCardFiles::convertRoundTrips()
{
    QFETCH(QString, name);
    QFETCH(QString, back);
    QFETCH(QString, equals);
    QFETCH(int, bytes);

    const auto convert = [](const QString &in, const QString &out) {
        QProcess process;
        process.start(QStringLiteral(CLI_PATH), {QStringLiteral("convert"), in, out});
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    };
    const QByteArray expected = readFile(cardFile(equals)).left(bytes);
    QCOMPARE(expected.size(), bytes);
    // Through every form that can say it, and back.
    for (const char *form : {"mfd", "mct", "eml", "json"}) {
        const QString through = m_dir.filePath(QStringLiteral("through.") + QLatin1String(form));
        const QString result = m_dir.filePath(QStringLiteral("back.") + back);
        QVERIFY2(convert(cardFile(name), through), form);
        QVERIFY2(convert(through, result), form);
        QVERIFY2(readFile(result).left(bytes) == expected, form);
    }
    // Whatever came in, what this program writes reads back as itself.
    const QString ours = m_dir.filePath(QStringLiteral("ours.json"));
    const QString again = m_dir.filePath(QStringLiteral("again.json"));
    const QString between = m_dir.filePath(QStringLiteral("between.mct"));
    QVERIFY(convert(cardFile(name), ours));
    QVERIFY(convert(ours, between));
    QVERIFY(convert(between, again));
    QCOMPARE(readFile(again), readFile(ours));
}

// Runs the tests under a QCoreApplication, so no display is needed, while qWait and QProcess still
// have the application object they work with.
QTEST_GUILESS_MAIN(TestCardFiles)
#include "tst_cardfiles.moc"
