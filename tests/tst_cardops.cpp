// The card operations and the hex text below the window, on the in-process reader.

#include "cardrig.h"
#include "frames.h"

#include "text/hextext.h"

#include <QTest>

#include <optional>

using namespace mifare;

class TestCardOps : public QObject
{
    Q_OBJECT

private slots:
    void operandText_data();
    void operandText();
    void pairsCountGb2312Bytes_data();
    void pairsCountGb2312Bytes();
    void storedKeyAuthenticationIsQuiet();
    void readBlockEmptiesItsTextFirst();
};

void TestCardOps::operandText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value"); // -1: refused

    // Beyond what the operand edit lets a user type.
    QTest::newRow("tab and newline around") << "\t1a\r\n" << qint64(0x1A);
    QTest::newRow("control characters around") << QStringLiteral("\x01 7f\x1f") << qint64(0x7F);
    QTest::newRow("nine digits") << "000000001" << qint64(-1);
    QTest::newRow("full-width digit") << QStringLiteral("１") << qint64(-1);
    QTest::newRow("inner tab") << "1\t2" << qint64(-1);
    QTest::newRow("no-break space around") << QStringLiteral("\u00a01") << qint64(-1);
    QTest::newRow("one digit") << "f" << qint64(0xF);
    QTest::newRow("eight digits") << "DeadBeef" << qint64(0xDEADBEEF);
}

void TestCardOps::operandText()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);

    const std::optional<quint32> operand = hextext::parseOperand(text);
    QCOMPARE(operand.has_value(), value >= 0);
    if (operand)
        QCOMPARE(qint64(*operand), value);
}

void TestCardOps::pairsCountGb2312Bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("bytes");

    using P = hextext::Parse;
    QTest::newRow("mixed case") << "aBcD" << 2 << int(P::Ok) << QByteArray::fromHex("ABCD");
    QTest::newRow("Chinese counts twice") << "块0" << 2 << int(P::WrongLength) << QByteArray();
    QTest::newRow("Chinese fills a pair") << "块00" << 2 << int(P::BadPair) << QByteArray();
    // A character the code page lacks becomes one '?'.
    QTest::newRow("outside GB2312")
            << QStringLiteral("€000") << 2 << int(P::BadPair) << QByteArray();
    QTest::newRow("outside GB2312, length")
            << QStringLiteral("€00") << 2 << int(P::WrongLength) << QByteArray();
    // A character beyond the first plane is one, in two halves; a half without the other
    // is one on its own and takes nothing after it along.
    QTest::newRow("beyond the first plane")
            << QStringLiteral("\U0001F600000") << 2 << int(P::BadPair) << QByteArray();
    QTest::newRow("half of a character") << QString(QChar(0xD800)) + QStringLiteral("000") << 2
                                         << int(P::BadPair) << QByteArray();
    QTest::newRow("bad pair after good ones") << "0011zz" << 3 << int(P::BadPair) << QByteArray();
}

void TestCardOps::pairsCountGb2312Bytes()
{
    QFETCH(QString, text);
    QFETCH(int, byteCount);
    QFETCH(int, result);
    QFETCH(QByteArray, bytes);

    quint8 out[8] = {};
    QCOMPARE(int(hextext::parsePairs(text, out, byteCount)), result);
    if (result == int(hextext::Parse::Ok))
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), byteCount), bytes);
}

void TestCardOps::storedKeyAuthenticationIsQuiet()
{
    CardRig rig;

    QVERIFY(rig.card.RequestWithSerial());
    rig.console.log.clear();
    // Key B of a transport sector is readable, so the card refuses it: still no line.
    QVERIFY(!rig.card.authenticate(KeyMode::StoredB, 5));
    QVERIFY(rig.card.authenticate(KeyMode::StoredA, 5));
    QCOMPARE(testframes::hex(rig.port.written.at(1)), QStringLiteral("04 05 05 01 0F"));
    QCOMPARE(testframes::hex(rig.port.written.at(2)), QStringLiteral("04 05 05 00 0E"));
    QVERIFY(rig.console.log.isEmpty());
    QVERIFY(rig.console.notices.isEmpty());
}

void TestCardOps::readBlockEmptiesItsTextFirst()
{
    CardRig rig;

    QString text = QStringLiteral("stale");
    QVERIFY(!rig.card.ReadBlockLogged(4, text)); // no card selected yet
    QCOMPARE(text, QString());
    QCOMPARE(rig.console.log, QStringList{QStringLiteral("读数据块失败！")});
    // Quiet, and the refusal is the reader's own answer, not the line's.
    rig.console.log.clear();
    const Answer<Block> read = rig.card.readBlock(4);
    QVERIFY(!read.ok());
    QVERIFY(!read.lineFailed());
    QVERIFY(rig.console.log.isEmpty());
}

QTEST_MAIN(TestCardOps)
#include "tst_cardops.moc"
