// The card image and its two file forms, the key dictionary, and the simulated reader's own
// reader of the same files.

#include "card/cardimage.h"
#include "card/filecheck.h"
#include "card/keyfile.h"
#include "sim/imagefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace mifare;

namespace {

// Every block different, so that a block in the wrong place shows.
CardImage patternImage()
{
    CardImage image;
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        CardImage::Block block;
        for (int i = 0; i < cardlayout::BlockSize; ++i)
            block[i] = quint8(index * 16 + i + 1);
        image.setBlock(index, block);
    }
    return image;
}

// The text form of the pattern image with its lines edited.
QByteArray patternText(const std::function<void(QList<QByteArray> &)> &edit = {})
{
    QList<QByteArray> lines = patternImage().toText().split('\n');
    if (edit)
        edit(lines);
    return lines.join('\n');
}

void compareImages(const CardImage &actual, const CardImage &expected)
{
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        QCOMPARE(actual.isKnown(index), expected.isKnown(index));
        QCOMPARE(actual.block(index), expected.block(index));
    }
}

} // namespace

class TestCardImage : public QObject
{
    Q_OBJECT

private slots:
    void binary_data();
    void binary();
    void text_data();
    void text();
    void textForm();
    void roundTrips();
    void files();
    void keyFile_data();
    void keyFile();
    void simulatorReadsTheSameFiles();
    void pathsLookedAtFirst_data();
    void pathsLookedAtFirst();
};

void TestCardImage::binary_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");      // empty: read
    QTest::addColumn<QList<int>>("unknown"); // sectors read as unknown

    const QByteArray whole = patternImage().toBinary();
    QTest::newRow("whole") << whole << QString() << QList<int>();
    QTest::newRow("truncated") << whole.left(1000)
                               << QStringLiteral("文件在偏移1000处结束，应为1024字节！")
                               << QList<int>();
    QTest::newRow("empty") << QByteArray() << QStringLiteral("文件在偏移0处结束，应为1024字节！")
                           << QList<int>();
    QTest::newRow("one byte too many")
            << whole + '\0' << QStringLiteral("偏移1024处多出数据，文件应为1024字节！")
            << QList<int>();
    QByteArray zeroSector = whole;
    zeroSector.replace(3 * 64, 64, QByteArray(64, '\0'));
    QTest::newRow("a sector of zeros is unknown") << zeroSector << QString() << QList<int>{3};
    // Zeros in the data blocks alone are data: only a whole sector of them is the form of an
    // unknown one.
    QByteArray zeroBlocks = whole;
    zeroBlocks.replace(4 * 64, 48, QByteArray(48, '\0'));
    QTest::newRow("zero data blocks are data") << zeroBlocks << QString() << QList<int>();
}

void TestCardImage::binary()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QList<int>, unknown);

    QString message;
    const std::optional<CardImage> image = CardImage::fromBinary(bytes, message);
    QCOMPARE(message, error);
    QCOMPARE(image.has_value(), error.isEmpty());
    if (!image)
        return;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        QCOMPARE(image->sectorKnown(sector), !unknown.contains(sector));
        for (int row = 0; row < 4 && image->sectorKnown(sector); ++row) {
            const int index = cardlayout::blockOf(sector, row);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(image->block(index).data()), 16),
                     bytes.mid(index * 16, 16));
        }
    }
    // Written back, an unknown sector is zeros again: the file comes back as it was.
    QCOMPARE(image->toBinary(), bytes);
}

void TestCardImage::text_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: read
    QTest::addColumn<int>("knownBlocks");

    QTest::newRow("as written") << patternText() << QString() << 64;
    QTest::newRow("CRLF, blanks, lower case") << patternText([](QList<QByteArray> &lines) {
        for (QByteArray &line : lines)
            line = "  " + line.toLower().replace("+sector:", "+Sector:") + " \r";
        lines.insert(5, QByteArray());
    }) << QString() << 64;
    QTest::newRow("unknown block")
            << patternText([](QList<QByteArray> &lines) { lines[7] = QByteArray(32, '-'); })
            << QString() << 63;
    QTest::newRow("sectors left out")
            << QByteArray("+Sector: 0\n" + patternText().split('\n').mid(1, 4).join('\n')
                          + "\n+Sector: 15\n" + patternText().split('\n').mid(76, 4).join('\n'))
            << QString() << 8;
    QTest::newRow("bad digit") << patternText([](QList<QByteArray> &lines) { lines[12][5] = 'g'; })
                               << QStringLiteral("第13行：应为32位十六进制数或32个“-”！") << 0;
    QTest::newRow("31 digits") << patternText([](QList<QByteArray> &lines) { lines[2].chop(1); })
                               << QStringLiteral("第3行：应为32位十六进制数或32个“-”！") << 0;
    QTest::newRow("part of a block unknown") << patternText([](QList<QByteArray> &lines) {
        lines[4].replace(0, 12, QByteArray(12, '-'));
    }) << QStringLiteral("第5行：应为32位十六进制数或32个“-”！")
                                             << 0;
    QTest::newRow("sectors swapped") << patternText([](QList<QByteArray> &lines) {
        lines[5] = "+Sector: 2";
        lines[10] = "+Sector: 1";
    }) << QStringLiteral("第11行：扇区1不按顺序！")
                                     << 0;
    QTest::newRow("sector twice") << patternText(
            [](QList<QByteArray> &lines) { lines[5] = "+Sector: 0"; })
                                  << QStringLiteral("第6行：扇区0不按顺序！") << 0;
    QTest::newRow("sector 16") << patternText(
            [](QList<QByteArray> &lines) { lines[75] = "+Sector: 16"; })
                               << QStringLiteral("第76行：扇区号应为0到15！") << 0;
    QTest::newRow("three blocks") << patternText([](QList<QByteArray> &lines) { lines.removeAt(4); })
                                  << QStringLiteral("第5行：扇区0只有3块！") << 0;
    QTest::newRow("five blocks") << patternText(
            [](QList<QByteArray> &lines) { lines.insert(5, lines[4]); })
                                 << QStringLiteral("第6行：应为“+Sector: 扇区号”！") << 0;
    QTest::newRow("ends in a sector")
            << patternText([](QList<QByteArray> &lines) { lines = lines.mid(0, 78); })
            << QStringLiteral("文件在第78行结束，扇区15只有2块！") << 0;
    QTest::newRow("no header first")
            << patternText([](QList<QByteArray> &lines) { lines.removeFirst(); })
            << QStringLiteral("第1行：应为“+Sector: 扇区号”！") << 0;
    QTest::newRow("header without number")
            << QByteArray("+Sector:\n") << QStringLiteral("第1行：应为“+Sector: 扇区号”！") << 0;
    QTest::newRow("empty") << QByteArray("\n\n") << QStringLiteral("文件中没有扇区！") << 0;
    QTest::newRow("binary bytes") << patternImage().toBinary()
                                  << QStringLiteral("第1行：应为“+Sector: 扇区号”！") << 0;
}

void TestCardImage::text()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(int, knownBlocks);

    QString message;
    const std::optional<CardImage> image = CardImage::fromText(text, message);
    QCOMPARE(message, error);
    QCOMPARE(image.has_value(), error.isEmpty());
    if (!image)
        return;
    const CardImage pattern = patternImage();
    int known = 0;
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        if (!image->isKnown(index))
            continue;
        ++known;
        QCOMPARE(image->block(index), pattern.block(index));
    }
    QCOMPARE(known, knownBlocks);
}

void TestCardImage::textForm()
{
    CardImage image = patternImage();
    image.forget(1);
    const QList<QByteArray> lines = image.toText().split('\n');

    QCOMPARE(lines.size(), 16 * 5 + 1);
    QCOMPARE(lines.constLast(), QByteArray());
    QCOMPARE(lines.count("+Sector: 0"), 1);
    QCOMPARE(lines.at(75), QByteArray("+Sector: 15"));
    QCOMPARE(lines.at(1), QByteArray("0102030405060708090A0B0C0D0E0F10"));
    QCOMPARE(lines.at(2), QByteArray(32, '-'));
    QCOMPARE(lines.at(79), QByteArray("F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF00"));
}

void TestCardImage::roundTrips()
{
    CardImage image = patternImage();
    image.forget(6);
    for (int row = 0; row < 4; ++row)
        image.forget(cardlayout::blockOf(9, row));

    QString error;
    const std::optional<CardImage> fromText = CardImage::fromText(image.toText(), error);
    QVERIFY2(fromText, qPrintable(error));
    compareImages(*fromText, image);

    // The binary form loses the one unknown block of a sector it still knows in part: it reads
    // back as zeros, known.
    const std::optional<CardImage> fromBinary = CardImage::fromBinary(image.toBinary(), error);
    QVERIFY2(fromBinary, qPrintable(error));
    QVERIFY(!fromBinary->sectorKnown(9));
    QVERIFY(fromBinary->isKnown(6));
    QCOMPARE(fromBinary->block(6), CardImage::Block{});
    image.setBlock(6, {});
    compareImages(*fromBinary, image);
}

void TestCardImage::files()
{
    QCOMPARE(CardImage::formatOf(QStringLiteral("card.MFD")), CardImage::Format::Binary);
    QCOMPARE(CardImage::formatOf(QStringLiteral("/a.b/card.bin")), CardImage::Format::Binary);
    QCOMPARE(CardImage::formatOf(QStringLiteral("card.mct")), CardImage::Format::Text);
    QVERIFY(!CardImage::formatOf(QStringLiteral("card.txt")));
    QVERIFY(!CardImage::formatOf(QStringLiteral("mfd")));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const CardImage image = patternImage();
    QString error;
    for (const char *name : {"card.mfd", "card.mct"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QVERIFY2(image.save(path, error), qPrintable(error));
        const std::optional<CardImage> loaded = CardImage::load(path, error);
        QVERIFY2(loaded, qPrintable(error));
        compareImages(*loaded, image);
    }

    QVERIFY(!image.save(dir.filePath(QStringLiteral("card.txt")), error));
    QVERIFY(error.startsWith(QStringLiteral("不支持的文件类型：")));
    QVERIFY(!image.save(dir.filePath(QStringLiteral("no/such/card.mfd")), error));
    QVERIFY2(error.startsWith(QStringLiteral("文件夹"))
                     && error.endsWith(QStringLiteral("不存在！")),
             qPrintable(error));

    // A file that is far too long is not read whole to find that out.
    QFile big(dir.filePath(QStringLiteral("big.mfd")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(1 << 20, 'x'));
    big.close();
    QVERIFY(!CardImage::load(big.fileName(), error));
    QCOMPARE(error, QStringLiteral("偏移1024处多出数据，文件应为1024字节！"));
}

void TestCardImage::keyFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("comments, blanks, CRLF, lower case")
            << QByteArray("# keys\r\nffffffffffff\r\n\r\n  A0A1A2A3A4A5  # a comment\n#\n")
            << QString() << QStringList{"FFFFFFFFFFFF", "A0A1A2A3A4A5"};
    QTest::newRow("each key once") << QByteArray("000000000000\nFFFFFFFFFFFF\n000000000000\n")
                                   << QString() << QStringList{"000000000000", "FFFFFFFFFFFF"};
    QTest::newRow("empty") << QByteArray() << QString() << QStringList();
    QTest::newRow("11 digits, lines counted with comments")
            << QByteArray("# one\n\nFFFFFFFFFFFF\nFFFFFFFFFFF\n")
            << QStringLiteral("第4行：密码应为12位十六进制数！") << QStringList();
    QTest::newRow("blank inside") << QByteArray("FFFFFF FFFFFF\n")
                                  << QStringLiteral("第1行：密码应为12位十六进制数！")
                                  << QStringList();
    QTest::newRow("not hex") << QByteArray("FFFFFFFFFFFG")
                             << QStringLiteral("第1行：密码应为12位十六进制数！") << QStringList();
}

void TestCardImage::keyFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QFETCH(QStringList, keys);

    QString message;
    const auto parsed = keyfile::parse(text, message);
    QCOMPARE(message, error);
    QCOMPARE(parsed.has_value(), error.isEmpty());
    if (!parsed)
        return;
    QStringList hex;
    for (const keyfile::Key &key : *parsed)
        hex.append(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(key.data()), 6).toHex().toUpper()));
    QCOMPARE(hex, keys);
}

void TestCardImage::simulatorReadsTheSameFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CardImage image = patternImage();
    image.forget(17);
    QString error;
    for (const char *name : {"card.bin", "card.mct"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QVERIFY(image.save(path, error));
        std::string simError;
        const auto blocks = sim::imagefile::load(path.toStdString(), simError);
        QVERIFY2(blocks, simError.c_str());
        const bool text = path.endsWith(QLatin1String(".mct"));
        for (int index = 0; index < cardlayout::BlockCount; ++index) {
            // The binary form knows every block.
            QCOMPARE((*blocks)[index].has_value(), !text || image.isKnown(index));
            if (image.isKnown(index))
                QCOMPARE(*(*blocks)[index], image.block(index));
        }
    }

    // And it refuses what the program refuses, naming the same place: a binary image short
    // of a card's size, whole blocks or not.
    const QString truncated = dir.filePath(QStringLiteral("short.mfd"));
    std::string simError;
    for (const int size : {1000, 1008}) {
        QFile file(truncated);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(image.toBinary().left(size));
        file.close();
        QVERIFY(!sim::imagefile::load(truncated.toStdString(), simError));
        QVERIFY2(QByteArray::fromStdString(simError).contains("offset " + QByteArray::number(size)),
                 simError.c_str());
    }

    const QString badLine = dir.filePath(QStringLiteral("bad.mct"));
    QFile text(badLine);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(patternText([](QList<QByteArray> &lines) { lines[12][5] = 'g'; }));
    text.close();
    QVERIFY(!sim::imagefile::load(badLine.toStdString(), simError));
    QVERIFY2(QByteArray::fromStdString(simError).contains("line 13"), simError.c_str());
}

void TestCardImage::pathsLookedAtFirst_data()
{
    QTest::addColumn<QString>("name");   // in a fresh folder that holds what the setup made
    QTest::addColumn<QString>("input");  // the problem as input, empty: none
    QTest::addColumn<QString>("output"); // the problem as output, empty: none

    QTest::newRow("regular file") << "file.mfd"
                                  << ""
                                  << "";
    QTest::newRow("absent") << "new.mfd"
                            << "不存在！"
                            << "";
    QTest::newRow("missing folder") << "no/such/x.mfd"
                                    << "不存在！"
                                    << "不存在！";
    QTest::newRow("folder") << "folder"
                            << "不是普通文件！"
                            << "不是普通文件！";
    QTest::newRow("FIFO") << "fifo"
                          << "不是普通文件！"
                          << "不是普通文件！";
    QTest::newRow("link to a file") << "link.mfd"
                                    << ""
                                    << "";
    QTest::newRow("dangling link") << "dangling.mfd"
                                   << "无法解析的符号链接！"
                                   << "无法解析的符号链接！";
    QTest::newRow("link loop") << "loop.mfd"
                               << "无法解析的符号链接！"
                               << "无法解析的符号链接！";
    QTest::newRow("read-only folder") << "readonly/x.mfd"
                                      << "不存在！" << (::geteuid() == 0 ? "" : "不可写！");
}

void TestCardImage::pathsLookedAtFirst()
{
    QFETCH(QString, name);
    QFETCH(QString, input);
    QFETCH(QString, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto at = [&](const char *path) {
        return dir.filePath(QLatin1String(path));
    };
    QFile file(at("file.mfd"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(patternImage().toBinary()) == CardImage::BinarySize);
    file.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(::mkfifo(at("fifo").toLocal8Bit().constData(), 0600) == 0);
    QVERIFY(QFile::link(at("file.mfd"), at("link.mfd")));
    QVERIFY(QFile::link(at("gone.mfd"), at("dangling.mfd")));
    QVERIFY(QFile::link(at("loop.mfd"), at("loop.mfd")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("readonly")));
    QVERIFY(QFile::setPermissions(at("readonly"), QFile::ReadOwner | QFile::ExeOwner));

    const QString path = dir.filePath(name);
    const std::optional<QString> in = filecheck::inputProblem(path);
    const std::optional<QString> out = filecheck::outputProblem(path);
    QCOMPARE(in.has_value(), !input.isEmpty());
    QCOMPARE(out.has_value(), !output.isEmpty());
    if (in)
        QVERIFY2(in->endsWith(input), qPrintable(*in));
    if (out)
        QVERIFY2(out->endsWith(output), qPrintable(*out));

    // Loading goes through the same check, so a FIFO is refused rather than waited on.
    QString error;
    QCOMPARE(CardImage::load(path, error).has_value(), input.isEmpty());
    if (!input.isEmpty()) {
        QVERIFY(!keyfile::load(path, error));
        QVERIFY2(error.endsWith(input), qPrintable(error));
    }

    // A link is written through: it stays a link to the file it named.
    if (name == QLatin1String("link.mfd")) {
        QVERIFY2(patternImage().save(path, error), qPrintable(error));
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(filecheck::outputTarget(path), QFileInfo(at("file.mfd")).canonicalFilePath());
    }
    QFile::setPermissions(at("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(TestCardImage)
#include "tst_cardimage.moc"
