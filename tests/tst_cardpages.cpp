// The basic, data and value pages driven as a user drives them, against the simulated reader.

#include "formfixture.h"
#include "frames.h"
#include "ptyfixture.h"

#include "card/cardimage.h"
#include "main/page_data.h"
#include "main/page_value.h"
#include "main/wholecardmenu.h"
#include "sim/accessconditions.h"
#include "sim/card.h"
#include "text/hextext.h"
#include "widgets/bytelimitedit.h"
#include "widgets/filechooser.h"
#include "widgets/noticebox.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTranslator>

#include <algorithm>
#include <functional>

using namespace mifare;

namespace {

// A request as it crosses the line: the bytes given, then their checksum.
using testframes::framedHex;

// Width 2 is a minimum, not a cap: 5 gives "05" and 62 gives "3E", but 256 would give three digits
// and shift the rest of the frame, so pass one byte's value. arg() writes hex letters in lower
// case, and the recorded frames are compared in upper case, hence toUpper().
QString byteHex(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Length, command, checksum. The length counts the bytes after itself, checksum included (13 and
// 15 make 02), and the checksum is the byte sum of what precedes it: 02 + 13 = 15. A success is
// recognised by this frame following the operation's own.
const QString beep = QStringLiteral("02 13 15");
const QString requestWithSerial = QStringLiteral("03 0A 00 0D");

// Fits the two key modes that use a key the reader holds, 0 for key A and 1 for key B.
// authFrame(12, 1) gives 04 05 0C 01 and the sum 16. Modes 2 and 3 carry six key bytes after the
// mode, so their length byte is 0A and keyModes_data() spells them out.
QString authFrame(int sector, int keyMode)
{
    return framedHex(QStringLiteral("04 05 %1 %2").arg(byteHex(sector), byteHex(keyMode)));
}

// Takes the block's number on the card, not its row: row 0 of sector 12 is block 48, which gives
// 03 06 30 and the sum 39.
QString readFrame(int block)
{
    return framedHex(QStringLiteral("03 06 ") + byteHex(block));
}

// The length 13 is fixed and stands for 19 bytes: the command, the block number, 16 data bytes and
// the checksum. The text must therefore be exactly 32 hex digits, in upper case like the recorded
// frames.
QString writeFrame(int block, const QString &blockHex)
{
    return framedHex(QStringLiteral("13 07 ") + byteHex(block) + blockHex);
}

// Upper case because the row edits show a read block that way and the tests compare the two as
// text. toHex() alone would give lower-case letters and fail on a block with a digit above 9.
QString blockHex(const sim::Block &block)
{
    return QString::fromLatin1(
                   QByteArray(reinterpret_cast<const char *>(block.data()), qsizetype(block.size()))
                           .toHex())
            .toUpper();
}

// The names a test needs to drive one of the two block pages; a sector is chosen by the
// caption its button shows.
struct BlockPage
{
    // Object name of the tab page. The sector button is looked up inside it, since a caption such
    // as 扇区1 has to be found on the page in question and both pages offer it.
    const char *page;
    // Chooses the key mode by index: 0 and 1 authenticate with key A or B held by the reader, 2
    // and 3 with key A or B taken from keyEdit. The index is also the mode byte of the
    // authentication frame.
    const char *combo;
    const char *keyEdit;
    // Indexed by row, 0 to 3, like the two arrays below; row 3 is the sector's trailer. The button
    // for block 5, for instance, is readButtons[1] once sector 1 is selected.
    const char *readButtons[4];
    // The entry for row 3 names a button that stays disabled, as trailerRowOnlyReads() checks, so
    // a test that clicks through this array must keep to rows 0 to 2.
    const char *initButtons[4];
    const char *rowEdits[4];
};

// The button numbers do not follow the rows: the read of row 1 is Button7 and that of row 3 is
// Button3. Index the table by row instead of working a name out from a number.
const BlockPage dataPage = {"TabSheet2",
                            "CmbKeyTypeRW",
                            "EdtInKeyRW",
                            {"Button1", "Button7", "Button5", "Button3"},
                            {"Button13", "Button14", "Button15", "Button16"},
                            {"EdtHex0", "EdtHex1", "EdtHex2", "EdtHex3"}};

const BlockPage valuePage = {"TabSheet3",
                             "CmbKeyTypeBlock",
                             "EdtInKeyBlock",
                             {"Button18", "Button24", "Button22", "Button20"},
                             {"Button29", "Button30", "Button31", "Button32"},
                             {"EdtBlock0", "EdtBlock1", "EdtBlock2", "EdtBlock3"}};

// A name other than "value" gets the data page, so a page column has to spell "value" exactly for
// its row to reach the value page.
const BlockPage &pageNamed(const QString &name)
{
    return name == QLatin1String("value") ? valuePage : dataPage;
}

// Selects the sector on the page; sector 0 is selected at start and needs no click.
void selectSector(WindowDriver &f, const BlockPage &page, int sector)
{
    // The caption is built from the sector number, so the tests do not depend on the object names
    // of the sector buttons.
    QAbstractButton *button = f.buttonCaptioned(page.page, QStringLiteral("扇区%1").arg(sector));
    f.click(button);
    // In a helper a failed QVERIFY returns from the helper alone. The test is recorded as failed
    // but its body goes on, so later failures in the same test may just follow from this one.
    QVERIFY(button->isChecked());
}

// Typed into a row before an operation to see whether the program touches it. It stays when the
// block was not read, gives way to an empty text when a read was tried and failed, and cannot be
// mistaken for a fresh data block, which reads as zeros. No test clicks a write button while it
// stands in the row.
const QString sentinel = QStringLiteral("1111111111111111111111111111111");

// Sector 12 opened to key B too: keys A0..A5 and B0..B5, key B not readable, both held by
// the reader as well.
void openSector12ToBothKeys(sim::Reader &reader)
{
    // The two keys differ in every byte, so a frame or an authentication that mixes them up shows
    // at once.
    const sim::Key keyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const sim::Key keyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
    // The four conditions are those of blocks 0, 1, 2 and of the trailer. Under the transport
    // setting key B can be read out of the trailer and the card then refuses it for
    // authentication; condition 3 on the trailer hides key B and so makes it usable. The 0s leave
    // the data blocks open to both keys.
    reader.card().setBlock(cardlayout::trailerOf(12),
                           sim::Card::makeTrailer(keyA, sim::AccessConditions({0, 0, 0, 3}), keyB));
    // Modes 0 and 1 send no key, so they succeed only when the reader's store for the sector
    // matches the trailer set above. Modes 2 and 3 bring the key in the frame and do not need
    // these entries.
    reader.keyStore().setKey(12, sim::KeyType::A, keyA);
    reader.keyStore().setKey(12, sim::KeyType::B, keyB);
}

} // namespace

class TestCardPages : public QObject
{
    Q_OBJECT

private slots:
    void basicPageByHand();
    void cardTypeAndSerial_data();
    void cardTypeAndSerial();

    void keyModes_data();
    void keyModes();
    void badKeyText_data();
    void badKeyText();
    void editsCountGb2312Bytes_data();
    void editsCountGb2312Bytes();
    void pasteIsCutAtTheLimit_data();
    void pasteIsCutAtTheLimit();
    void middleButtonPasteIsCut_data();
    void middleButtonPasteIsCut();
    void pasteFromTheMenuIsCut_data();
    void pasteFromTheMenuIsCut();

    void writeLowerCaseReadsBackUpperCase();
    void initialise_data();
    void initialise();
    void badBlockText_data();
    void badBlockText();
    void readFailures_data();
    void readFailures();
    void replyWithoutItsData_data();
    void replyWithoutItsData();
    void noBeepWithTheOptionOff();
    void trailerRowOnlyReads();

    void valueCommand_data();
    void valueCommand();
    void operand_data();
    void operand();
    void valueCommandWithoutAuthentication();

    void rowHintsExplainTheBlock();
    void rowHintNamesTheBlockItCameFrom();
    void longHintIsReadWithoutTheMouse();
    void rowsFollowAWholeCardWrite();

    void wholeCardFromTheMenu();
    void wholeCardDumpWithoutASuffix();
    void wholeCardKeepsWhatItCannotReplace();
    void block0ThatWouldBrickIsAskedAbout_data();
    void block0ThatWouldBrickIsAskedAbout();
    void wholeCardWithBlock0();
    void wholeCardStopsBetweenSectors();
    void wholeCardLeavesItsEndInTheStatusBar_data();
    void wholeCardLeavesItsEndInTheStatusBar();

    void everyButtonIsGuarded();

    void block0WithOneWrongAtqaByteIsAskedAbout_data();
    void block0WithOneWrongAtqaByteIsAskedAbout();
    void windowRestoreWithTrailersTickedWritesThem();
    void droppingTheKeyFileDropsItsKeys();
    void compareWithUnreadSectorsDoesNotBeep_data();
    void compareWithUnreadSectorsDoesNotBeep();

    // These three use PtyFixture in place of FormFixture. The frames are recorded at the other end
    // of the line, so most comparisons of sent() are retried until the last frame has arrived.
    void basicPageOverTheLine();
    void dataPageOverTheLine();
    void valuePageOverTheLine();
};

// Runs the four manual commands twice over. The order is part of the test: each command depends on
// the card state the one before it left, and the halt in step four is what makes the same four
// commands fail in the second half.
void TestCardPages::basicPageByHand()
{
    FormFixture f;
    f.start();

    struct Step
    {
        const char *button;
        QString frame;
        QString line;
        // Decides three things in the loop: whether the beep frame follows the step's own frame,
        // whether the reader's beep count goes up by one, and whether the result edits are looked
        // at.
        bool ok;
    };
    // Request, anticollision, select and halt, then the same on the halted card.
    const Step steps[] = {
            {"Button9", QStringLiteral("03 02 00 05"), QStringLiteral("寻卡成功！"), true},
            {"Button10", QStringLiteral("02 03 05"), QStringLiteral("防冲突成功！"), true},
            {"Button11", QStringLiteral("02 04 06"), QStringLiteral("选择卡成功！"), true},
            {"Button12", QStringLiteral("02 09 0B"), QStringLiteral("终止卡成功！"), true},
            {"Button9", QStringLiteral("03 02 00 05"), QStringLiteral("寻卡失败！"), false},
            {"Button10", QStringLiteral("02 03 05"), QStringLiteral("防冲突失败！"), false},
            {"Button11", QStringLiteral("02 04 06"), QStringLiteral("选择卡失败！"), false},
            {"Button12", QStringLiteral("02 09 0B"), QStringLiteral("终止卡失败！"), false},
    };
    for (const Step &step : steps) {
        // Empties the record of log lines and frames, so the comparisons below can be made against
        // whole lists and an extra line or frame fails the step. The reader's beep count runs on,
        // so it is compared as a difference.
        f.forget();
        const int beeps = f.reader.beepCount();
        f.click(step.button);
        QCOMPARE(f.log(), QStringList{step.line});
        QCOMPARE(f.sent(), step.ok ? QStringList({step.frame, beep}) : QStringList{step.frame});
        QCOMPARE(f.reader.beepCount(), beeps + (step.ok ? 1 : 0));
        QVERIFY(f.notices.isEmpty());
        // Looks at the first request alone. The failing one later in the table must leave the
        // edits as they are, which is checked once after the loop.
        if (step.button == QLatin1String("Button9") && step.ok) {
            QCOMPARE(f.text("EdtCardType"), QStringLiteral("MifareOne"));
            QCOMPARE(f.text("EdtSN"), QString()); // a plain request never shows the serial
        }
        // The serial number is the anticollision's result, so this is the first step after which
        // the edit may hold it. D23A4B5C is the serial number of the fixture's default card.
        if (step.button == QLatin1String("Button10") && step.ok)
            QCOMPARE(f.text("EdtSN"), QStringLiteral("D23A4B5C"));
    }
    // The four refused commands must not have moved the card out of the state the halt put it in.
    QCOMPARE(f.reader.card().state(), sim::Card::State::Halted);
    // The failures left what the successes showed.
    QCOMPARE(f.text("EdtCardType"), QStringLiteral("MifareOne"));
    QCOMPARE(f.text("EdtSN"), QStringLiteral("D23A4B5C"));
}

// Codes 1 to 3 have names. 0 and 4 are the neighbours just outside that range and FF is the
// largest byte, and these three show the text for an unknown type. The serial 000AB0FF begins with
// a zero byte and FFFFFFFF has every bit set, so a serial printed as a number, without its leading
// zeros or with a sign, would not match.
void TestCardPages::cardTypeAndSerial_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("serialText");

    const QByteArray serial = QByteArray::fromHex("000AB0FF");
    QTest::newRow("1") << 1 << serial << "MifareOne"
                       << "000AB0FF";
    QTest::newRow("2") << 2 << QByteArray::fromHex("D23A4B5C") << "MifarePro"
                       << "D23A4B5C";
    QTest::newRow("3") << 3 << QByteArray::fromHex("01020304") << "MifareLight"
                       << "01020304";
    QTest::newRow("0") << 0 << serial << "未知类型"
                       << "000AB0FF";
    QTest::newRow("4") << 4 << serial << "未知类型"
                       << "000AB0FF";
    QTest::newRow("FF") << 0xFF << QByteArray::fromHex("FFFFFFFF") << "未知类型"
                        << "FFFFFFFF";
}

void TestCardPages::cardTypeAndSerial()
{
    QFETCH(int, code);
    QFETCH(QByteArray, serial);
    QFETCH(QString, typeText);
    QFETCH(QString, serialText);

    FormFixture f;
    f.start();
    // A reader whose card reports the row's type and serial and refuses authentication.
    f.port.responder = [&](const QByteArray &request) -> FakeSerialPort::Reply {
        // Holds length, command and data; the checksum is added after the switch. The length
        // therefore counts one byte more than stands here: 03 for command, type and checksum, 07
        // for command, type, four serial bytes and checksum.
        QByteArray reply;
        // Byte 0 of a request is its length, byte 1 the command.
        switch (quint8(request.at(1))) {
        case 0x02:
            reply = QByteArray("\x03\x02", 2) + char(code);
            break;
        case 0x0A:
            reply = QByteArray("\x07\x0A", 2) + char(code) + serial;
            break;
        case 0x13:
            reply = QByteArray("\x02\x13", 2);
            break;
        // The authentication, command 05, ends up here. The answer carries 85 instead of repeating
        // 05, and the program takes it as a refusal, which gives the second log line expected at
        // the end.
        default:
            reply = QByteArray("\x02\x85", 2);
            break;
        }
        // Adds up the bytes, length included, and keeps the low eight bits. For the row FF the sum
        // is 07 + 0A + five times FF, 1292 in decimal, which leaves 0C.
        quint8 sum = 0;
        for (const char c : reply)
            sum = quint8(sum + quint8(c));
        return {reply + char(sum)};
    };

    // A plain request shows the type only, and an unknown type is still a success.
    f.click("Button9");
    QCOMPARE(f.text("EdtCardType"), typeText);
    QCOMPARE(f.text("EdtSN"), QString());
    QCOMPARE(f.log(), QStringList{"寻卡成功！"});
    QCOMPARE(f.sent(), QStringList({QStringLiteral("03 02 00 05"), beep}));

    // Every sector operation starts with the request that shows both.
    f.find<QLineEdit>("EdtCardType")->clear();
    f.forget();
    // The type edit was emptied just before, so the text found in it now comes from the request
    // this button sends, 0A, whose reply holds type and serial together. Both are shown although
    // the authentication after it fails.
    f.click("Button1");
    QCOMPARE(f.text("EdtCardType"), typeText);
    QCOMPARE(f.text("EdtSN"), serialText);
    QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区密码失败！"}));
}

// All rows run against sector 12 as openSector12ToBothKeys() sets it up. The frame column is the
// authentication alone; keyModes() adds the request before it and, for a row that succeeds, the
// read and the beep after it.
void TestCardPages::keyModes_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("keyMode");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("ok");

    // 0A counts ten bytes: command, sector, mode, six key bytes and checksum. The bytes up to the
    // mode add up to 29 and the key to 975, together 1004, so framedHex() ends this frame with EC.
    const QString givenA = framedHex("0A 05 0C 02 A0 A1 A2 A3 A4 A5");
    const QString givenB = framedHex("0A 05 0C 03 B0 B1 B2 B3 B4 B5");
    QTest::newRow("held key A") << "data" << 0 << "" << authFrame(12, 0) << true;
    // "zz" is neither complete nor hex. It raises no box, because the key text is looked at in
    // modes 2 and 3 and not when the reader's own key is used.
    QTest::newRow("held key A, key text ignored")
            << "data" << 0 << "zz" << authFrame(12, 0) << true;
    QTest::newRow("held key B") << "data" << 1 << "" << authFrame(12, 1) << true;
    QTest::newRow("given key A") << "data" << 2 << "A0A1A2A3A4A5" << givenA << true;
    QTest::newRow("given key A, lower case") << "data" << 2 << "a0a1a2a3a4a5" << givenA << true;
    QTest::newRow("given key B") << "data" << 3 << "B0B1B2B3B4B5" << givenB << true;
    QTest::newRow("given key A, wrong")
            << "data" << 2 << "FFFFFFFFFFFF" << framedHex("0A 05 0C 02 FF FF FF FF FF FF") << false;
    // A key that is right for the sector but given in the wrong role: mode 2 makes the card
    // compare it with key A, so it has to be refused.
    QTest::newRow("given key B as key A")
            << "data" << 2 << "B0B1B2B3B4B5" << framedHex("0A 05 0C 02 B0 B1 B2 B3 B4 B5") << false;
    QTest::newRow("value page, held key B") << "value" << 1 << "" << authFrame(12, 1) << true;
    QTest::newRow("value page, given key B") << "value" << 3 << "b0b1b2b3b4b5" << givenB << true;
    // Differs from the real key A in the last byte alone, so a comparison that stopped early would
    // let it through.
    QTest::newRow("value page, given key A, wrong")
            << "value" << 2 << "A0A1A2A3A4A6" << framedHex("0A 05 0C 02 A0 A1 A2 A3 A4 A6")
            << false;
}

// Reads row 0 of sector 12, which is block 48. The expected frames show the path of a sector
// operation: request with serial, authentication, the block command, and the beep if all went
// well. A refusal ends the path at once.
void TestCardPages::keyModes()
{
    QFETCH(QString, page);
    QFETCH(int, keyMode);
    QFETCH(QString, keyText);
    QFETCH(QString, frame);
    QFETCH(bool, ok);

    const BlockPage &p = pageNamed(page);
    FormFixture f;
    openSector12ToBothKeys(f.reader);
    f.start();
    selectSector(f, p, 12);
    f.choose(p.combo, keyMode);
    f.type(p.keyEdit, keyText);
    f.type(p.rowEdits[0], sentinel);
    f.forget();
    const int beeps = f.reader.beepCount();

    f.click(p.readButtons[0]);
    if (ok) {
        // The frame lists are compared whole, so this also shows that one click authenticates once
        // and beeps once.
        QCOMPARE(f.sent(), QStringList({requestWithSerial, frame, readFrame(48), beep}));
        QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区12密码成功！", "读数据块48成功！"}));
        QCOMPARE(f.text(p.rowEdits[0]), QString(32, QLatin1Char('0')));
        QCOMPARE(f.reader.beepCount(), beeps + 1);
    } else {
        QCOMPARE(f.sent(), QStringList({requestWithSerial, frame}));
        QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区密码失败！"}));
        // The row keeps its text because the read was not reached. Once a read has been sent and
        // fails, the row is emptied instead, as readFailures() checks.
        QCOMPARE(f.text(p.rowEdits[0]), sentinel);
        QCOMPARE(f.reader.beepCount(), beeps);
    }
    QVERIFY(f.notices.isEmpty());
}

// The length decides which box appears. Fewer than 12 GB2312 bytes is an incomplete key; 12 bytes
// with a pair that is not two hex digits is an incorrect one. The edits let no more than 12 in, so
// there is no case for too many.
void TestCardPages::badKeyText_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("keyMode");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QString>("box");

    const QString incomplete = QStringLiteral("请输入完整的密码！");
    const QString invalid = QStringLiteral("请输入正确的密码！");
    QTest::newRow("11 characters") << "data" << 2 << "FFFFFFFFFFF" << incomplete;
    QTest::newRow("empty") << "data" << 3 << "" << incomplete;
    QTest::newRow("blank first") << "data" << 2 << " FFFFFFFFFFF" << invalid;
    QTest::newRow("blank last") << "data" << 3 << "FFFFFFFFFFF " << invalid;
    QTest::newRow("bad fourth pair") << "data" << 2 << "FFFFFFGFFFFF" << invalid;
    // A sign in front of a digit is something a number parser may accept. The pair "+F" must be
    // refused as not being two hex digits.
    QTest::newRow("sign") << "data" << 2 << "+FFFFFFFFFFF" << invalid;
    // Six characters at two bytes each make 12, so the length is accepted and the first pair
    // fails. Counted in characters the text would be six long and bring up the other box.
    QTest::newRow("six Chinese characters") << "data" << 2 << "扇区密码校验" << invalid;
    QTest::newRow("value page, 11 characters") << "value" << 2 << "FFFFFFFFFFF" << incomplete;
    QTest::newRow("value page, bad fourth pair") << "value" << 3 << "FFFFFF F0000" << invalid;
}

void TestCardPages::badKeyText()
{
    QFETCH(QString, page);
    QFETCH(int, keyMode);
    QFETCH(QString, keyText);
    QFETCH(QString, box);

    const BlockPage &p = pageNamed(page);
    FormFixture f;
    f.start();
    f.choose(p.combo, keyMode);
    f.type(p.keyEdit, keyText);
    // Makes sure the edit kept the text as given. Had it been cut or filtered, the row would be
    // testing some other key.
    QCOMPARE(f.text(p.keyEdit), keyText);
    f.type(p.rowEdits[0], sentinel);
    f.forget();

    f.click(p.readButtons[0]);
    QCOMPARE(f.notices, QStringList{box});
    QCOMPARE(f.log(), QStringList{"寻卡成功！"});
    // The key text is parsed after the request and before the authentication, so the card has been
    // found and the success line logged, but no authentication frame goes out.
    QCOMPARE(f.sent(), QStringList{requestWithSerial});
    QCOMPARE(f.text(p.rowEdits[0]), sentinel);

    // The initialise button prepares the sector the same way and stops there as well (once
    // it is told to go on with block 0, which a card whose UID can be changed would not
    // survive initialised).
    f.forget();
    // Queues the answer to the next question. With nothing queued the question is answered with
    // no, as block0ThatWouldBrickIsAskedAbout() relies on, and the click would end before it came
    // to the key text.
    f.answers = {true};
    f.click(p.initButtons[0]);
    QCOMPARE(f.questions.size(), 1);
    QCOMPARE(f.notices, QStringList{box});
    QCOMPARE(f.sent(), QStringList{requestWithSerial});
}

// The limits are 12 bytes for a key, 32 for a block and 8 for an operand, with a Chinese character
// counting as two. In the mixed row 扇 and twelve digits make 14 bytes, so the last two digits are
// dropped and 2 + 10 = 12 remain.
void TestCardPages::editsCountGb2312Bytes_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    QTest::newRow("key, 13 digits") << "EdtInKeyRW"
                                    << "0123456789ABC"
                                    << "0123456789AB";
    QTest::newRow("key, 7 Chinese characters") << "EdtInKeyRW"
                                               << "扇区密码校验码"
                                               << "扇区密码校验";
    QTest::newRow("key, Chinese and digits") << "EdtInKeyBlock"
                                             << "扇FFFFFFFFFFFF"
                                             << "扇FFFFFFFFFF";
    QTest::newRow("block, 33 digits")
            << "EdtHex2" << QString(33, QLatin1Char('A')) << QString(32, QLatin1Char('A'));
    QTest::newRow("block, 17 Chinese characters")
            << "EdtBlock3" << QString(17, QChar(0x5757)) << QString(16, QChar(0x5757));
    QTest::newRow("operand, 9 digits") << "EdtBlockData"
                                       << "123456789"
                                       << "12345678";
    QTest::newRow("operand, 5 Chinese characters") << "EdtBlockData"
                                                   << "操作值操作"
                                                   << "操作值操";
}

void TestCardPages::editsCountGb2312Bytes()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    FormFixture f;
    f.start();
    // The pointer belongs to the temporary that toLatin1() returns and is good until the end of
    // this statement, so it must not be kept in a variable for the next one.
    f.type(edit.toLatin1().constData(), typed);
    QCOMPARE(f.text(edit.toLatin1().constData()), kept);
}

// The rule behind the kept column: what is already in the edit stays, the pasted text goes in at
// the cursor, and as much of its beginning is taken as the remaining bytes allow. The rows serve
// the middle-button test as well.
void TestCardPages::pasteIsCutAtTheLimit_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");

    // The limit is filled by the twelve digits, so the line break copied along with them is
    // dropped and does not turn up as a blank or make the paste fail.
    QTest::newRow("key with a line break") << "EdtInKeyRW"
                                           << "" << 0 << "112233445566\n"
                                           << "112233445566";
    QTest::newRow("33 digits into a row")
            << "EdtHex0"
            << "" << 0 << QString(32, QLatin1Char('A')) + QLatin1Char('B')
            << QString(32, QLatin1Char('A'));
    QTest::newRow("32 digits and a blank")
            << "EdtBlock1"
            << "" << 0 << QString(32, QLatin1Char('F')) + QLatin1Char(' ')
            << QString(32, QLatin1Char('F'));
    QTest::newRow("after what is there") << "EdtKey3"
                                         << "1122" << 4 << "33445566778899"
                                         << "112233445566";
    // Four of the eight bytes are in use, so four of the six B go in at position 2. The two A
    // behind the cursor are pushed along and not cut off in favour of the pasted text.
    QTest::newRow("into the middle") << "EdtBlockData"
                                     << "AAAA" << 2 << "BBBBBB"
                                     << "AABBBBAA";
    QTest::newRow("Chinese, two bytes each") << "EdtInKeyRW"
                                             << "" << 0 << "扇区密码校验码"
                                             << "扇区密码校验";
    // One byte is taken and eleven are left. Five characters need ten of them and the sixth would
    // need twelve in all, so the edit ends at 11 bytes with one unused, and no character is split
    // to fill it.
    QTest::newRow("no half character") << "EdtInKeyBlock"
                                       << "1" << 1 << "扇区密码校验"
                                       << "1扇区密码校";
    QTest::newRow("into a full edit") << "EdtBlockData"
                                      << "12345678" << 8 << "9"
                                      << "12345678";
}

void TestCardPages::pasteIsCutAtTheLimit()
{
    QFETCH(QString, edit);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);

    FormFixture f;
    f.start();
    f.type(qPrintable(edit), before);
    auto *line = f.find<ByteLimitEdit>(qPrintable(edit));
    line->setCursorPosition(cursor);
    // The clipboard is shared by the whole process and keeps its content after the test, so a test
    // that pastes has to set it first.
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keySequence(line, QKeySequence::Paste);
    QCOMPARE(line->text(), kept);
    // Typing at the limit is still ignored, wherever the cursor stands.
    if (hextext::gb2312Length(kept) == line->maxBytes()) {
        // The condition leaves out the row that ends at 11 of 12 bytes, where one more digit would
        // rightly be accepted.
        line->setCursorPosition(1);
        QTest::keyClick(line, Qt::Key_0);
        QCOMPARE(line->text(), kept);
    }
}

void TestCardPages::middleButtonPasteIsCut_data()
{
    pasteIsCutAtTheLimit_data();
}

// Covers the selection that X11 pastes with the middle button, which is separate from the
// clipboard used by the key sequence. Platforms that have no such selection skip the test.
void TestCardPages::middleButtonPasteIsCut()
{
    QFETCH(QString, edit);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    if (!QGuiApplication::clipboard()->supportsSelection())
        QSKIP("no selection to paste from here: tst_cardpages_x11 runs this on an X display");

    FormFixture f;
    f.start();
    f.type(qPrintable(edit), before);
    auto *line = f.find<ByteLimitEdit>(qPrintable(edit));
    QGuiApplication::clipboard()->setText(pasted, QClipboard::Selection);
    // Waits until the text can be read back from the selection. Clicking before that could paste
    // whatever the selection held earlier.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), pasted);
    // The middle button pastes where it is pressed.
    int x = 0;
    // Setting the cursor beforehand would not help, as the click itself moves it. The loop goes
    // right pixel by pixel until a click there would put the cursor at the wanted position; for an
    // empty edit and position 0 that is the first pixel.
    while (x < line->width() && line->cursorPositionAt({x, line->height() / 2}) != cursor)
        ++x;
    QTest::mouseClick(line, Qt::MiddleButton, {}, {x, line->height() / 2});
    QCOMPARE(line->text(), kept);
}

void TestCardPages::pasteFromTheMenuIsCut_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Qt's own texts") << false;
    // As the program shows it, with Qt's Chinese: the item is found all the same.
    QTest::newRow("Chinese") << true;
}

void TestCardPages::pasteFromTheMenuIsCut()
{
    QFETCH(bool, chinese);
    // Declared before the form so that it outlives it. When the function ends, its destructor
    // takes it out of the application again, and the following tests see Qt's own texts.
    QTranslator translator;
    if (chinese) {
        if (!translator.load(QLocale(QLocale::Chinese, QLocale::China),
                             QStringLiteral("qtbase"),
                             QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QSKIP("Qt's Chinese translations are not installed (qt6-translations-l10n)");
        // Done before the fixture is made, so that the window and the menus it opens are created
        // with the translation in place.
        QCoreApplication::installTranslator(&translator);
    }
    FormFixture f;
    f.start();
    auto *edit = f.find<QLineEdit>("EdtHex1");
    // The edit is on the data page, which has to be in front for the edit to be visible and the
    // menu to be used as a user would.
    f.form->PageControl1->setCurrentWidget(f.widget("TabSheet2"));
    QGuiApplication::clipboard()->setText(QString(40, QLatin1Char('C')));
    const QPoint at(10, edit->height() / 2);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
    QCoreApplication::sendEvent(edit, &rightClick);
    QMenu *menu = nullptr;
    // Waits for the menu instead of expecting it at once. The assignment is inside the condition
    // on purpose: it is evaluated again on each try and leaves the menu found in the variable.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    const QList<QAction *> items = menu->actions();
    // Looks for the action's object name and not its caption, because the caption changes with the
    // language, which is what the second row is about.
    const auto found = std::find_if(items.cbegin(), items.cend(), [](const QAction *item) {
        return item->objectName() == QLatin1String("edit-paste");
    });
    // Has to come before the iterator is dereferenced, since the search gives cend() when there is
    // no such action.
    QVERIFY(found != items.cend());
    QAction *paste = *found;
    if (chinese)
        QVERIFY2(paste->text().startsWith(QStringLiteral("粘贴")), qPrintable(paste->text()));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    // The item has been triggered and its menu closed once no popup is left; the text is compared
    // after that. Of the 40 characters on the clipboard 32 fit into the row.
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(edit->text(), QString(32, QLatin1Char('C')));
}

// Button6 writes and Button7 reads row 1, which on sector 1 is block 1 * 4 + 1 = 5.
void TestCardPages::writeLowerCaseReadsBackUpperCase()
{
    FormFixture f;
    f.start();
    selectSector(f, dataPage, 1);
    f.type("EdtHex1", "00112233445566778899aabbccddeeff");
    f.forget();

    f.click("Button6");
    const QString upper = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    QCOMPARE(f.sent(),
             QStringList({requestWithSerial, authFrame(1, 0), writeFrame(5, upper), beep}));
    QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区1密码成功！", "写数据块5成功！"}));
    QCOMPARE(blockHex(f.reader.card().block(5)), upper);
    // A write leaves the row as it was typed, lower case included. The upper-case form appears
    // when the block is read back.
    QCOMPARE(f.text("EdtHex1"), QStringLiteral("00112233445566778899aabbccddeeff"));

    // Emptied so that the text compared at the end can have come from the read alone.
    f.type("EdtHex1", QString());
    f.forget();
    f.click("Button7");
    QCOMPARE(f.sent(), QStringList({requestWithSerial, authFrame(1, 0), readFrame(5), beep}));
    QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区1密码成功！", "读数据块5成功！"}));
    QCOMPARE(f.text("EdtHex1"), upper);
}

// The image is a value block holding 0: the value, its complement and the value again, four bytes
// each, then the block number, its complement and both once more. Block 62 is 3E with the
// complement C1, so its image ends in 3EC13EC1.
void TestCardPages::initialise_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("sector");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("line");

    QTest::newRow("block 5") << "data" << 1 << 1 << "00000000FFFFFFFF0000000005FA05FA" << true
                             << "初始化块5成功！";
    // The manufacturer block is never written: the image still goes out.
    QTest::newRow("block 0") << "data" << 0 << 0 << "00000000FFFFFFFF0000000000FF00FF" << false
                             << "初始化数据块失败！";
    QTest::newRow("block 62") << "data" << 15 << 2 << "00000000FFFFFFFF000000003EC13EC1" << true
                              << "初始化块62成功！";
    QTest::newRow("value page, block 5")
            << "value" << 1 << 1 << "00000000FFFFFFFF0000000005FA05FA" << true << "初始化块5成功！";
    QTest::newRow("value page, block 0") << "value" << 0 << 0 << "00000000FFFFFFFF0000000000FF00FF"
                                         << false << "初始化数据块失败！";
}

void TestCardPages::initialise()
{
    QFETCH(QString, page);
    QFETCH(int, sector);
    QFETCH(int, row);
    QFETCH(QString, image);
    QFETCH(bool, ok);
    QFETCH(QString, line);

    const BlockPage &p = pageNamed(page);
    FormFixture f;
    f.start();
    const int block = sector * 4 + row;
    // Taken before the click so that a refused write can be shown to have left the block as it
    // was.
    const sim::Block before = f.reader.card().block(block);
    if (sector != 0)
        selectSector(f, p, sector);
    f.type(p.rowEdits[row], sentinel);
    f.forget();
    // Block 0 initialised is a block 0 no card whose UID can be changed survives: asked, and
    // told to go on, exactly the frames of any other block go out.
    f.answers = {true};

    f.click(p.initButtons[row]);
    // The question belongs to block 0. For any other block the queued answer stays unused.
    QCOMPARE(f.questions.size(), block == 0 ? 1 : 0);
    // The write goes out in both cases. A refusal by the card shows in the missing beep, the
    // failure line and the unchanged block, not in the frames before it.
    QStringList frames = {requestWithSerial, authFrame(sector, 0), writeFrame(block, image)};
    if (ok)
        frames.append(beep);
    QCOMPARE(f.sent(), frames);
    QCOMPARE(f.log(),
             QStringList({"寻卡成功！", QStringLiteral("校验扇区%1密码成功！").arg(sector), line}));
    QCOMPARE(blockHex(f.reader.card().block(block)), ok ? image : blockHex(before));
    QCOMPARE(f.text(p.rowEdits[row]), sentinel);
    QVERIFY(f.notices.isEmpty());
}

// As with the keys, the length picks the box: fewer than 32 GB2312 bytes is incomplete, 32 bytes
// with a bad pair is incorrect. Sixteen Chinese characters count as 32 bytes, so they are judged
// by their pairs.
void TestCardPages::badBlockText_data()
{
    QTest::addColumn<QString>("blockText");
    QTest::addColumn<QString>("box");

    const QString incomplete = QStringLiteral("请输入完整的数据！");
    const QString invalid = QStringLiteral("请输入正确的数据！");
    const QString digits31 = QString(31, QLatin1Char('0'));
    QTest::newRow("31 characters") << digits31 << incomplete;
    QTest::newRow("empty") << QString() << incomplete;
    QTest::newRow("last pair with a letter beyond F") << digits31 + "G" << invalid;
    QTest::newRow("last pair with a blank") << digits31 + " " << invalid;
    QTest::newRow("blank first") << " " + digits31 << invalid;
    QTest::newRow("16 Chinese characters") << QString(16, QChar(0x5757)) << invalid;
}

void TestCardPages::badBlockText()
{
    QFETCH(QString, blockText);
    QFETCH(QString, box);

    FormFixture f;
    f.start();
    f.type("EdtHex0", blockText);
    QCOMPARE(f.text("EdtHex0"), blockText);
    f.forget();
    qsizetype linesAtBox = -1;
    noticebox::setHook([&](const QString &text, const QString &) {
        f.notices.append(text);
        linesAtBox = f.log().size();
    });

    f.click("BtnWriteBlock0");
    QCOMPARE(f.notices, QStringList{box});
    QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区0密码成功！", "写数据块失败！"}));
    QCOMPARE(linesAtBox, 2); // the box comes before the failure line
    QCOMPARE(f.sent(), QStringList({requestWithSerial, authFrame(0, 0)}));
    QCOMPARE(f.text("EdtHex0"), blockText);
}

// Two pages and four failures give eight rows, named like "data page, no card".
void TestCardPages::readFailures_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("failure");

    for (const char *page : {"data", "value"}) {
        for (const char *failure : {"no card", "authentication refused", "read refused", "no reply"})
            QTest::addRow("%s page, %s", page, failure) << page << failure;
    }
}

void TestCardPages::readFailures()
{
    QFETCH(QString, page);
    QFETCH(QString, failure);

    const BlockPage &p = pageNamed(page);
    FormFixture f;
    // Sector 2's first block can be read with no key.
    const sim::Key key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Condition 7 on the first block forbids every access to it, block 8 here. The other two
    // blocks and the trailer keep the transport setting, so authentication still works and it is
    // the read itself that the card refuses.
    f.reader.card().setBlock(cardlayout::trailerOf(2),
                             sim::Card::makeTrailer(key, sim::AccessConditions({7, 0, 0, 1}), key));
    f.start();
    selectSector(f, p, 2);
    f.type(p.rowEdits[0], sentinel);
    f.type(p.rowEdits[1], sentinel);
    // Row 1, block 9, is readable, so the three other failures come from their own cause. The
    // refused read switches to row 0.
    int row = 1;
    if (failure == QLatin1String("no card")) {
        f.reader.removeCard();
    } else if (failure == QLatin1String("authentication refused")) {
        // Mode 2 takes the key from the edit. Twelve zeros are well-formed, so the frame is sent
        // and the card refuses it, its key being twelve F.
        f.choose(p.combo, 2);
        f.type(p.keyEdit, "000000000000");
    } else if (failure == QLatin1String("read refused")) {
        row = 0;
    } else {
        // An empty reply stands for a silent line. Just the read, command 06, gets it; request and
        // authentication are passed on to the simulated reader, so the failure comes at the third
        // frame.
        f.port.responder = [&](const QByteArray &request) -> FakeSerialPort::Reply {
            if (request.at(1) == 0x06)
                return {};
            return f.port.askReader(request);
        };
    }
    f.forget();
    const int beeps = f.reader.beepCount();

    f.click(p.readButtons[row]);
    QCOMPARE(f.reader.beepCount(), beeps);
    QVERIFY(f.notices.isEmpty());
    if (failure == QLatin1String("no card")) {
        QCOMPARE(f.log(), QStringList{"寻卡失败！"});
        QCOMPARE(f.sent(), QStringList{requestWithSerial});
        QCOMPARE(f.text(p.rowEdits[row]), sentinel);
    } else if (failure == QLatin1String("authentication refused")) {
        QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区密码失败！"}));
        QCOMPARE(f.sent().size(), 2);
        // No read was sent, so the old text stays, and likewise when no card was found.
        QCOMPARE(f.text(p.rowEdits[row]), sentinel);
    } else {
        QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区2密码成功！", "读数据块失败！"}));
        QCOMPARE(f.sent(), QStringList({requestWithSerial, authFrame(2, 0), readFrame(8 + row)}));
        // A read that was sent and failed leaves the row empty, so an old block cannot be taken
        // for the one just asked for. A refusal and a silent reader are treated alike.
        QCOMPARE(f.text(p.rowEdits[row]), QString());
    }
}

// The command column is the one whose reply loses its data, and failedLog ends with the step that
// command belongs to. Button7 appears twice: stripped of 0A it stops at the request, stripped of
// 06 at the read.
void TestCardPages::replyWithoutItsData_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("failedLog");
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QString>("shown");

    const QString block1 = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    QTest::newRow("request, no card type")
            << QByteArray("Button9") << 0x02 << QStringList{"寻卡失败！"}
            << QByteArray("EdtCardType") << "MifareOne";
    QTest::newRow("anticollision, no serial")
            << QByteArray("Button10") << 0x03 << QStringList{"防冲突失败！"} << QByteArray("EdtSN")
            << "D23A4B5C";
    QTest::newRow("request with serial, no serial")
            << QByteArray("Button7") << 0x0A << QStringList{"寻卡失败！"} << QByteArray("EdtSN")
            << "D23A4B5C";
    QTest::newRow("data page, no block")
            << QByteArray("Button7") << 0x06
            << QStringList{"寻卡成功！", "校验扇区0密码成功！", "读数据块失败！"}
            << QByteArray("EdtHex1") << block1;
    QTest::newRow("value page, no block")
            << QByteArray("Button24") << 0x06
            << QStringList{"寻卡成功！", "校验扇区0密码成功！", "读数据块失败！"}
            << QByteArray("EdtBlock1") << block1;
}

void TestCardPages::replyWithoutItsData()
{
    QFETCH(QByteArray, button);
    QFETCH(int, command);
    QFETCH(QStringList, failedLog);
    QFETCH(QByteArray, edit);
    QFETCH(QString, shown);

    FormFixture f;
    const QByteArray data = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    sim::Block block1{};
    std::copy(data.begin(), data.end(), block1.begin());
    // Block 1 is row 1 of sector 0, the sector selected at start, so Button7 and Button24 read it
    // without a sector being chosen.
    f.reader.card().setBlock(1, block1);
    f.start();
    // The card answers anticollision only once it has been found.
    f.click("Button9");
    f.forget();
    // The reader echoes the command and says nothing more: whatever the frame buffer held
    // before must not turn up as the card's.
    f.port.responder = [&](const QByteArray &request) {
        // The frame is well-formed, with its length and a correct checksum (02 06 08 for a read),
        // so it gets past those checks and is found wanting for its missing data alone.
        if (request.at(1) == char(command))
            return FakeSerialPort::Reply{testframes::framed(QByteArray(1, '\x02') + char(command))};
        return f.port.askReader(request);
    };
    auto *field = f.find<QLineEdit>(edit.constData());
    // A text that none of the operations produces, so the check below can tell an edit left alone
    // from one that was filled.
    field->setText(QStringLiteral("——"));
    f.click(button.constData());
    QCOMPARE(f.log(), failedLog);
    // Both outcomes are right, since a failed read empties its row while other failures leave the
    // edit as it is. Anything else would be data the reader did not send.
    QVERIFY2(field->text().isEmpty() || field->text() == QStringLiteral("——"),
             qPrintable(field->text()));

    // The next operation gets the whole reply and shows it.
    f.port.responder = {};
    f.forget();
    // Finds the card again, which the anticollision needs after the failed round. For the rows of
    // the other buttons it does no harm.
    f.click("Button9");
    f.click(button.constData());
    QCOMPARE(field->text(), shown);
}

void TestCardPages::noBeepWithTheOptionOff()
{
    FormFixture f;
    f.start();
    f.click("ChkBeep");
    QVERIFY(!f.find<QCheckBox>("ChkBeep")->isChecked());
    f.forget();
    const int beeps = f.reader.beepCount();

    f.click("Button1");
    // The same three frames as any read of block 0, with the beep frame missing.
    QCOMPARE(f.sent(), QStringList({requestWithSerial, authFrame(0, 0), readFrame(0)}));
    QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区0密码成功！", "读数据块0成功！"}));

    f.forget();
    selectSector(f, valuePage, 1);
    f.click("Button29");
    f.type("EdtBlockData", "5");
    f.click("Button19");
    // Initialise sends request, authentication and write, the value command sends one frame more,
    // and neither is followed by a beep: 3 + 1 = 4.
    QCOMPARE(f.sent().size(), 4);
    QCOMPARE(f.log().last(), QStringLiteral("块4值操作成功！"));
    QCOMPARE(f.reader.beepCount(), beeps);
}

void TestCardPages::trailerRowOnlyReads()
{
    FormFixture f;
    f.start();
    // Row 3 is the trailer, which holds keys and access conditions. These are the row's buttons on
    // both pages other than the two that read it.
    const char *const disabled[] = {"Button8", "Button16", "Button17", "Button28", "Button32"};
    // Called at the start and again at the end, because operations disable the buttons while they
    // run and have to restore the state each had, not simply enable them all.
    auto checkRow3 = [&] {
        for (const char *name : disabled)
            QVERIFY2(!f.widget(name)->isEnabled(), name);
        QVERIFY(f.widget("Button3")->isEnabled());
        QVERIFY(f.widget("Button20")->isEnabled());
    };
    checkRow3();

    selectSector(f, dataPage, 15);
    f.forget();
    // Clicked in spite of being disabled, to show that a click gets no frame to the reader.
    f.click("Button8");
    f.click("Button16");
    QVERIFY(f.sent().isEmpty());

    f.click("Button3");
    QCOMPARE(f.log(), QStringList({"寻卡成功！", "校验扇区15密码成功！", "读数据块63成功！"}));
    // Key A never reads back; the transport access bytes and key B do.
    QCOMPARE(f.text("EdtHex3"), QStringLiteral("000000000000FF078069FFFFFFFFFFFF"));
    selectSector(f, valuePage, 15);
    f.forget();
    f.click("Button17");
    f.click("Button28");
    f.click("Button32");
    QVERIFY(f.sent().isEmpty());
    // Sector 15 is chosen on this page separately; the choice made on the data page does not carry
    // over. Row 3 of it is block 15 * 4 + 3 = 63.
    f.click("Button20");
    QCOMPARE(f.log().last(), QStringLiteral("读数据块63成功！"));
    QCOMPARE(f.text("EdtBlock3"), QStringLiteral("000000000000FF078069FFFFFFFFFFFF"));
    // The guard gave every button back the state it had.
    checkRow3();
}

// A value frame holds 01 for increment or 00 for decrement, the block number twice and the operand
// with its highest byte first. The blocks start at 0 and the arithmetic wraps at 32 bits: 0 minus
// FFFFFFFF is 1, and 0 minus 1 is FFFFFFFF.
void TestCardPages::valueCommand_data()
{
    QTest::addColumn<int>("sector");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("increment");
    QTest::addColumn<QString>("operand");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<quint32>("value");

    // The operand is read as hex, so "100" means 256 and goes out as 00 00 01 00. The checksum 25
    // is the low byte of the sum of all the bytes before it.
    QTest::newRow("increment block 9 by 100") << 2 << 1 << true << "100"
                                              << "09 08 01 09 09 00 00 01 00 25" << quint32(0x100);
    QTest::newRow("decrement block 62 by FFFFFFFF")
            << 15 << 2 << false << "FFFFFFFF"
            << "09 08 00 3E 3E FF FF FF FF 89" << quint32(1);
    QTest::newRow("decrement block 4 by 1")
            << 1 << 0 << false << "1" << framedHex("09 08 00 04 04 00 00 00 01")
            << quint32(0xFFFFFFFF);
}

void TestCardPages::valueCommand()
{
    QFETCH(int, sector);
    QFETCH(int, row);
    QFETCH(bool, increment);
    QFETCH(QString, operand);
    QFETCH(QString, frame);
    QFETCH(quint32, value);

    // Indexed by row like the tables at the top, with three entries because the trailer row has no
    // value command.
    const char *const incrementButtons[] = {"Button19", "Button23", "Button21"};
    const char *const decrementButtons[] = {"Button25", "Button26", "Button27"};
    const int block = sector * 4 + row;
    FormFixture f;
    f.start();
    selectSector(f, valuePage, sector);
    // Does two jobs: it makes the block a value block holding 0, and it leaves the card
    // authenticated for the sector, which the value command relies on.
    f.click(valuePage.initButtons[row]);
    QCOMPARE(f.log().last(), QStringLiteral("初始化块%1成功！").arg(block));
    f.type("EdtBlockData", operand);
    f.type(valuePage.rowEdits[row], sentinel);
    f.forget();

    // The authentication left by the initialise serves: no request, no authentication.
    f.click(increment ? incrementButtons[row] : decrementButtons[row]);
    QCOMPARE(f.sent(), QStringList({frame, beep}));
    QCOMPARE(f.log(), QStringList{QStringLiteral("块%1值操作成功！").arg(block)});
    // valueOf() gives an optional, so the comparison fails both for a wrong number and for a block
    // that no longer has the form of a value block.
    QCOMPARE(sim::Card::valueOf(f.reader.card().block(block)), std::optional<quint32>(value));
    QCOMPARE(f.text(valuePage.rowEdits[row]), sentinel); // shown again only by a read

    f.forget();
    f.click(valuePage.readButtons[row]);
    QCOMPARE(f.log().last(), QStringLiteral("读数据块%1成功！").arg(block));
    QCOMPARE(f.text(valuePage.rowEdits[row]),
             blockHex(sim::Card::makeValueBlock(value, quint8(block))));
}

// An operand is one to eight hex digits, with blanks around it allowed and nothing else. The
// refused rows are forms a general number parser might accept, such as a sign or a prefix, or take
// in part, such as "1 2". The accepted ones reach the top bit, to show that the value is unsigned.
void TestCardPages::operand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("bytes"); // empty: refused

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks") << "   "
                            << "";
    QTest::newRow("minus one") << "-1"
                               << "";
    QTest::newRow("hex prefix") << "0x10"
                                << "";
    QTest::newRow("inner blank") << "1 2"
                                 << "";
    QTest::newRow("dollar") << "$10"
                            << "";
    QTest::newRow("beyond F") << "1G"
                              << "";
    QTest::newRow("Chinese") << "值"
                             << "";
    QTest::newRow("1a between blanks") << " 1a "
                                       << "00 00 00 1A";
    QTest::newRow("10 is sixteen") << "10"
                                   << "00 00 00 10";
    QTest::newRow("eight F") << "FFFFFFFF"
                             << "FF FF FF FF";
    QTest::newRow("eight f") << "ffffffff"
                             << "FF FF FF FF";
    QTest::newRow("top bit") << "80000000"
                             << "80 00 00 00";
    QTest::newRow("top and bottom bits") << "80000001"
                                         << "80 00 00 01";
    QTest::newRow("leading zeros") << "00000001"
                                   << "00 00 00 01";
}

void TestCardPages::operand()
{
    QFETCH(QString, typed);
    QFETCH(QString, bytes);

    FormFixture f;
    f.start();
    selectSector(f, valuePage, 1);
    // Makes block 4 a value block and leaves the sector authenticated, so that an accepted operand
    // leads to a successful command.
    f.click("Button29");
    f.type("EdtBlockData", typed);
    QCOMPARE(f.text("EdtBlockData"), typed);
    f.forget();

    f.click("Button19");
    // The operand is checked before anything goes out. A refusal shows in the box alone, with no
    // frame and no log line.
    if (bytes.isEmpty()) {
        QCOMPARE(f.notices, QStringList{"请输入正确的块操作值！"});
        QVERIFY(f.sent().isEmpty());
        QVERIFY(f.log().isEmpty());
    } else {
        QVERIFY(f.notices.isEmpty());
        QCOMPARE(f.sent(), QStringList({framedHex("09 08 01 04 04 " + bytes), beep}));
        QCOMPARE(f.log(), QStringList{"块4值操作成功！"});
    }
}

void TestCardPages::valueCommandWithoutAuthentication()
{
    FormFixture f;
    f.start();
    // Put on the card directly and not through the page, so no authentication takes place. The
    // block holds a proper value, which leaves the missing authentication as the reason for the
    // refusal.
    f.reader.card().setBlock(5, sim::Card::makeValueBlock(7, 5));
    selectSector(f, valuePage, 1);
    f.type("EdtBlockData", "1");
    f.forget();
    const int beeps = f.reader.beepCount();

    f.click("Button23");
    // The page does not authenticate on its own before a value command: it sends the single frame
    // and reports what the card answers.
    QCOMPARE(f.sent(), QStringList{framedHex("09 08 01 05 05 00 00 00 01")});
    QCOMPARE(f.log(), QStringList{"块值操作失败！"});
    QCOMPARE(f.reader.beepCount(), beeps);
    QCOMPARE(sim::Card::valueOf(f.reader.card().block(5)), std::optional<quint32>(7));
}

void TestCardPages::rowHintsExplainTheBlock()
{
    FormFixture f;
    f.start();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));

    // Block 9 initialised, incremented by 100 hex and read back: 256.
    selectSector(f, valuePage, 2);
    f.click("Button30");
    f.type("EdtBlockData", QStringLiteral("100"));
    f.click("Button23");
    f.click("Button24");
    QCOMPARE(f.log().last(), QStringLiteral("读数据块9成功！"));
    QWidget *valueRow = f.widget("EdtBlock1");
    const QString value = QStringLiteral("值：256（0x00000100），地址 9");
    QCOMPARE(valueRow->statusTip(), value);
    QCOMPARE(valueRow->toolTip(), value);
    QCOMPARE(valueRow->accessibleDescription(), value);
    // A keyboard user who comes to the row sees it in the status bar.
    valueRow->setFocus(Qt::TabFocusReason);
    QCOMPARE(f.form->statusPanelText(0), value);
    // Incremented again, the block is no longer what the row shows: on another sector the
    // hint explains the text as that sector's block, not as block 9.
    f.click("Button23");
    selectSector(f, valuePage, 3);
    QCOMPARE(valueRow->statusTip(), QStringLiteral("值：256（0x00000100），地址 9"));
    selectSector(f, valuePage, 2);
    // It follows the text as it is typed.
    f.type("EdtBlock1", QStringLiteral("00010000FFFEFFFF0001000009F609F7"));
    QCOMPARE(valueRow->statusTip(), QStringLiteral("不是值块"));
    QCOMPARE(f.form->statusPanelText(0), QStringLiteral("不是值块"));

    // The default trailer: transport configuration, key B readable.
    f.click("Button3");
    const QString trailer = f.widget("EdtHex3")->statusTip();
    QVERIFY2(trailer.contains(QStringLiteral("传输配置")), qPrintable(trailer));
    QVERIFY2(trailer.contains(QStringLiteral("块0–2：读、写、加值、减值均A或B")),
             qPrintable(trailer));
    QVERIFY2(trailer.contains(QStringLiteral("密码B可读")), qPrintable(trailer));
    QVERIFY2(trailer.contains(QStringLiteral("控制位一致")), qPrintable(trailer));
    f.type("EdtHex3", QStringLiteral("FFFFFFFFFFFFFF078169FFFFFFFFFFFF"));
    QVERIFY(f.widget("EdtHex3")->statusTip().startsWith(QStringLiteral("控制位不一致")));

    // Block 0 of the card, read on sector 0.
    f.click("Button1");
    QCOMPARE(f.log().last(), QStringLiteral("读数据块0成功！"));
    QVERIFY(f.widget("EdtHex0")->statusTip().startsWith(
            QStringLiteral("序列号：D23A4B5C，校验字节正确")));
    // Nothing to explain in an empty row.
    QCOMPARE(f.widget("EdtHex2")->statusTip(), QString());
}

// A row can hold a block of a sector other than the one in view. The hint then names the block the
// text came from, and drops the name as soon as the text is typed and so belongs to the sector in
// view.
void TestCardPages::rowHintNamesTheBlockItCameFrom()
{
    FormFixture f;
    f.start();
    const QString bytes = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    sim::Block block4{};
    const QByteArray raw = QByteArray::fromHex(bytes.toLatin1());
    std::copy(raw.begin(), raw.end(), block4.begin());
    f.reader.card().setBlock(4, block4);
    selectSector(f, dataPage, 1);
    f.click("Button1");
    QCOMPARE(f.text("EdtHex0"), bytes);
    QWidget *row = f.widget("EdtHex0");
    QCOMPARE(row->statusTip(), QStringLiteral("不是值块"));
    const QString asRead = QStringLiteral("块4（扇区1）：不是值块");

    // The rows keep sector 1's data when sector 0 is chosen, and the hint still explains it as
    // block 4, not as the serial number of block 0.
    selectSector(f, dataPage, 0);
    QCOMPARE(f.text("EdtHex0"), bytes);
    QCOMPARE(row->statusTip(), asRead);
    QCOMPARE(row->accessibleDescription(), asRead);
    // The button describes what it would read now, block 0, while the row beside it still shows
    // block 4.
    QCOMPARE(f.widget("Button1")->accessibleDescription(), QStringLiteral("扇区0 块0"));

    // Typed in, the text is what would be written to the block of the sector in view.
    f.type("EdtHex0", bytes);
    // As block 0 the typed bytes give the serial 00112233. 00, 11, 22 and 33 combined by exclusive
    // or make 00, but the fifth byte is 44, so the check byte is reported as wrong.
    QVERIFY2(row->statusTip().startsWith(QStringLiteral("序列号：00112233，校验字节错误")),
             qPrintable(row->statusTip()));

    // Written, the row shows that block of the card again.
    selectSector(f, dataPage, 2);
    f.type("EdtHex1", bytes);
    f.click("Button6");
    QCOMPARE(f.log().last(), QStringLiteral("写数据块9成功！"));
    // Leaving sector 2 brings out the name: after a successful write the row counts as showing
    // block 9, just as after a read.
    selectSector(f, dataPage, 3);
    QCOMPARE(f.widget("EdtHex1")->statusTip(), QStringLiteral("块9（扇区2）：不是值块"));
}

void TestCardPages::longHintIsReadWithoutTheMouse()
{
    FormFixture f;
    f.start();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.click("Button3");
    QWidget *trailer = f.widget("EdtHex3");
    const QString hint = trailer->statusTip();
    QVERIFY2(hint.contains(QStringLiteral("传输配置")), qPrintable(hint));

    // Tab from the row above to the trailer's edit.
    f.widget("Button15")->setFocus(Qt::TabFocusReason);
    // The key goes to whichever widget has the focus, as from a real keyboard. The next stop after
    // the row above must be the trailer's edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), trailer);
    // The status bar has room for the start of it, and says that there is more.
    const QString panel = f.form->statusPanelText(0);
    QVERIFY2(panel.endsWith(QChar(0x2026)), qPrintable(panel));
    // chopped(1) takes off the ellipsis, and the rest has to be the beginning of the hint. The
    // minimum size keeps a panel of one or two characters from passing.
    QVERIFY2(panel.size() > 8 && hint.startsWith(panel.chopped(1)), qPrintable(panel));
    const auto *panelLabel = f.find<QLabel>("StatusPanel0");
    // The panel has a fixed width. A long hint has to be shortened to fit it and must not widen
    // it.
    QCOMPARE(panelLabel->width(), 250);
    QVERIFY(panelLabel->fontMetrics().horizontalAdvance(panel)
            <= panelLabel->contentsRect().width());
    // The whole of it beside the edit, and to a screen reader.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), hint);
    const QWidget *tip = nullptr;
    // QToolTip gives out its text but not its window, so the window is looked for among the
    // top-level widgets by the object name Qt gives it.
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("qtooltip_label") && window->isVisible())
            tip = window;
    }
    QVERIFY(tip);
    // Just below it, as far to the left as the screen lets a text this long stand.
    const int editBottom = trailer->mapToGlobal(QPoint(0, trailer->height())).y();
    // The tip has to begin below the edit, so that it does not cover the text it explains, and no
    // further down than one more edit height.
    QVERIFY(tip->y() >= editBottom && tip->y() < editBottom + trailer->height());
    QCOMPARE(QAccessible::queryAccessibleInterface(trailer)->text(QAccessible::Description), hint);
    // It goes with the focus.
    QTest::keyClick(trailer, Qt::Key_Tab);
    QVERIFY(!trailer->hasFocus());
    // Retried because the tip may go a moment after the focus has.
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The data page's context menu, as a right click on the page brings it up.
QMenu *openWholeCardMenu(FormFixture &f)
{
    // The event is sent to the page itself, so the menu opened is the page's and not that of an
    // edit or button that may lie at this point.
    QWidget *page = f.widget("TabSheet2");
    f.form->PageControl1->setCurrentWidget(page);
    const QPoint at(440, 60);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, page->mapToGlobal(at));
    QCoreApplication::sendEvent(page, &rightClick);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    // Gives null when no menu came up or when the popup is some other menu, so a wrong menu is not
    // mistaken for the one wanted.
    return menu && menu->objectName() == QLatin1String("WholeCardMenu") ? menu : nullptr;
}

// Picks the menu's item as a user does.
void pick(QMenu *menu, const char *name)
{
    // Searches by object name, since captions may change. The click below goes to the place where
    // the menu draws the item, so the menu has to be open.
    auto *action = menu->findChild<QAction *>(QLatin1String(name));
    QVERIFY(action && action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    // The item's work comes once the menu has gone.
    QCoreApplication::processEvents();
}

void TestCardPages::wholeCardFromTheMenu()
{
    FormFixture f;
    f.start();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.mfd"));
    // Stands in for the file dialog, both to save and to open, and answers with the same path.
    // Dump, compare and restore therefore work on one file.
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    // The hook is global and holds references to local variables. The guard removes it on every
    // way out, including the early return of a failed QVERIFY.
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });

    QMenu *menu = openWholeCardMenu(f);
    QVERIFY(menu);
    QStringList captions;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            captions << action->text();
    }
    QCOMPARE(captions.mid(0, 4),
             (QStringList{"整卡读出…", "整卡写入…", "整卡写入（含块0）…", "与文件比较…"}));

    // Read out whole, then compared with the same card: no difference.
    pick(menu, "ActDumpCard");
    QVERIFY(f.log().contains(QStringLiteral("读出扇区 16/16")));
    QCOMPARE(f.form->statusPanelText(0), QStringLiteral("整卡读出：已保存card.mfd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    // 64 blocks of 16 bytes. They lie one after another by number, so block 5 is found at offset
    // 80.
    QCOMPARE(image.size(), 1024);
    QCOMPARE(image.mid(16 * 5, 16),
             QByteArray(reinterpret_cast<const char *>(f.reader.card().block(5).data()), 16));
    QVERIFY(f.sent().endsWith(beep));

    f.forget();
    pick(openWholeCardMenu(f), "ActCompareCard");
    QCOMPARE(f.log().last(), QStringLiteral("比较完成：0块不同，0个扇区未能读出"));
    QVERIFY(f.sent().endsWith(beep));

    // A block changed on the card: the compare names it, and a restore brings it back.
    sim::Block changed{};
    changed.fill(0x5A);
    const sim::Block original = f.reader.card().block(6);
    f.reader.card().setBlock(6, changed);
    f.forget();
    pick(openWholeCardMenu(f), "ActCompareCard");
    // Exactly one line for the block that differs, and the summary counts one. The closing beep is
    // left out when there are differences.
    QVERIFY(f.log().filter(QStringLiteral("块6不同")).size() == 1);
    QCOMPARE(f.log().last(), QStringLiteral("比较完成：1块不同，0个扇区未能读出"));
    QVERIFY(!f.sent().endsWith(beep));
    pick(openWholeCardMenu(f), "ActRestoreCard");
    // The file still holds the image from the dump, so writing it back undoes the change made on
    // the card.
    QCOMPARE(f.reader.card().block(6), original);

    // A file that does not parse is refused, and nothing goes to the reader: a binary image
    // that is not a card's size, whole blocks or not, is named by its size.
    file.close();
    // 1000 is not a multiple of 16, while 1008 is 63 whole blocks. Both must be refused, which
    // shows that the check is for the size of a card and not just for whole blocks.
    for (const int size : {1000, 1008}) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(image.left(size));
        file.close();
        f.forget();
        pick(openWholeCardMenu(f), "ActRestoreCard");
        QCOMPARE(f.notices.size(), 1);
        QVERIFY2(f.notices.first().contains(QString::number(size)), qPrintable(f.notices.first()));
        QVERIFY(f.sent().isEmpty());
    }
}

void TestCardPages::wholeCardDumpWithoutASuffix()
{
    // A name typed into the save dialog without a suffix gets the binary form's.
    FormFixture f;
    f.start();
    QTemporaryDir dir;
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) {
        return dir.filePath(QStringLiteral("card"));
    });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });

    pick(openWholeCardMenu(f), "ActDumpCard");

    QVERIFY2(f.notices.isEmpty(), qPrintable(f.notices.join(u'|')));
    QCOMPARE(f.log().last(), QStringLiteral("整卡映像已保存：card.mfd"));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("card.mfd"))).size(), 1024);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("card"))));
    QVERIFY(f.sent().endsWith(beep));
    QVERIFY(f.questions.isEmpty());

    // The name the suffix made is a file already, which the dialog never saw: asked about, and
    // kept when the answer is no, before anything is sent.
    for (const char *typed : {"card", "card.txt"}) {
        const QString made = dir.filePath(QLatin1String(typed) + QStringLiteral(".mfd"));
        QFile file(made);
        // For "card" this replaces the dump saved above, for "card.txt" it creates the file. The
        // four known bytes show afterwards whether the file was touched.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
        file.close();
        filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) {
            return dir.filePath(QLatin1String(typed));
        });
        f.forget();
        // Cleared by hand, so that the list holds just the question of this round.
        f.questions.clear();
        pick(openWholeCardMenu(f), "ActDumpCard");
        QCOMPARE(f.questions,
                 QStringList{QFileInfo(made).fileName() + QStringLiteral("已存在。\n要替换它吗？")});
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
        file.close();
        QVERIFY(f.sent().isEmpty());
    }
}

void TestCardPages::wholeCardKeepsWhatItCannotReplace()
{
    FormFixture f;
    f.start();
    QTemporaryDir dir;
    // Not const, because the hook captures it by reference: assigning another path later changes
    // what the file dialog answers, without a new hook.
    QString path = dir.filePath(QStringLiteral("card.mfd"));
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    pick(openWholeCardMenu(f), "ActDumpCard");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();

    // Sector 9 on a key nobody gave: the dump cannot read it, keeps the good file, says so,
    // and asks before it puts the rest beside it.
    f.reader.card().setBlock(cardlayout::trailerOf(9),
                             sim::Card::makeTrailer({1, 2, 3, 4, 5, 6},
                                                    sim::AccessConditions(),
                                                    {1, 2, 3, 4, 5, 6}));
    f.forget();
    pick(openWholeCardMenu(f), "ActDumpCard");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file still holds the first, complete dump. An incomplete read must not replace it.
    QCOMPARE(file.readAll(), good);
    file.close();
    QCOMPARE(f.form->statusPanelText(0), QStringLiteral("整卡读出：未完成，未保存文件"));
    QVERIFY(f.log().contains(QStringLiteral("整卡读出不完整，未保存文件card.mfd！")));
    // One sector out of sixteen is missing, so 15 are offered under another name and as .mct. With
    // no answer queued the answer is no, and the partial file does not appear until the second
    // round.
    QCOMPARE(f.questions,
             QStringList{QStringLiteral("整卡读出不完整（15/16个扇区），card.mfd未保存。\n"
                                        "把已读出的部分另存为card.partial.mct吗？")});
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("card.partial.mct"))));
    f.answers = {true};
    pick(openWholeCardMenu(f), "ActDumpCard");
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("card.partial.mct"))));
    // The run stays incomplete even when the part is saved, so it does not end with the beep of a
    // success.
    QVERIFY(!f.sent().endsWith(beep));

    // A folder that is not there is found before the card is read.
    path = dir.filePath(QStringLiteral("no/such/card.mfd"));
    f.forget();
    pick(openWholeCardMenu(f), "ActDumpCard");
    QCOMPARE(f.notices.size(), 1);
    QVERIFY2(f.notices.first().contains(QStringLiteral("不存在")), qPrintable(f.notices.first()));
    QVERIFY(f.sent().isEmpty());

    // An image of another card: the restore asks before it writes, and "否" writes nothing.
    CardImage other;
    // The check byte fits the serial: 11, 22, 33 and 44 combined by exclusive or give 44. The one
    // thing to ask about is therefore that the file belongs to another card.
    other.setBlock(0, {0x11, 0x22, 0x33, 0x44, 0x44, 0x08, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    other.setBlock(4, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    path = dir.filePath(QStringLiteral("other.mct"));
    QString error;
    QVERIFY(other.save(path, error));
    f.forget();
    f.questions.clear();
    pick(openWholeCardMenu(f), "ActRestoreCard");
    QCOMPARE(f.questions.size(), 1);
    QVERIFY2(f.questions.first().startsWith(
                     QStringLiteral("读写器上的卡（D23A4B5C）不是文件中的卡（11223344）。")),
             qPrintable(f.questions.first()));
    // 13 07 begins a write frame. Reading the card to find out its serial is allowed before the
    // question, writing is not.
    for (const QString &frame : f.sent())
        QVERIFY2(!frame.startsWith(QStringLiteral("13 07")), qPrintable(frame));
    QCOMPARE(f.reader.card().block(4), sim::Block{});
    f.answers = {true};
    pick(openWholeCardMenu(f), "ActRestoreCard");
    QCOMPARE(f.reader.card().block(4), other.block(4));

    // Not a block read, every sector on a key nobody gave: nothing to keep, nothing asked.
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        f.reader.card().setBlock(cardlayout::trailerOf(sector),
                                 sim::Card::makeTrailer({1, 2, 3, 4, 5, 6},
                                                        sim::AccessConditions(),
                                                        {1, 2, 3, 4, 5, 6}));
    }
    path = dir.filePath(QStringLiteral("card.mfd"));
    f.forget();
    f.questions.clear();
    pick(openWholeCardMenu(f), "ActDumpCard");
    QVERIFY(f.log().contains(QStringLiteral("整卡读出不完整，未保存文件card.mfd！")));
    QCOMPARE(f.questions, QStringList());
}

void TestCardPages::rowsFollowAWholeCardWrite()
{
    FormFixture f;
    f.start();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.mfd"));
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    // A dump of this very card gives a complete image with the right serial and trailers, so the
    // restore below has nothing to ask about and differs from the card in two blocks.
    pick(openWholeCardMenu(f), "ActDumpCard");
    // The file gets other data for blocks 4 and 5.
    const QString other = QStringLiteral("A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(16 * 4));
    // Offset 64 is the start of block 4, and the 16 bytes written twice fill blocks 4 and 5.
    file.write(QByteArray::fromHex(other.toLatin1()).repeated(2));
    file.close();

    // Sector 1 as read before: row 0 from the card, row 2 typed in, row 3 empty; on the value
    // page block 5.
    selectSector(f, dataPage, 1);
    f.click("Button1");
    const QString typed = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    f.type("EdtHex2", typed);
    selectSector(f, valuePage, 1);
    f.click("Button24");
    QCOMPARE(f.text("EdtBlock1"), QString(32, QLatin1Char('0')));
    f.forget();

    pick(openWholeCardMenu(f), "ActRestoreCard");
    // The rows that showed the card show it again; what was typed stays.
    QTRY_COMPARE(f.text("EdtHex0"), other);
    QTRY_COMPARE(f.text("EdtBlock1"), other);
    QCOMPARE(f.text("EdtHex1"), QString());
    QCOMPARE(f.text("EdtHex2"), typed);
    // The read lines show that the rows were filled by reading the card again and not by copying
    // from the file.
    QVERIFY(f.log().contains(QStringLiteral("读数据块4成功！")));
    QVERIFY(f.log().contains(QStringLiteral("读数据块5成功！")));
    QVERIFY(f.widget("Button1")->isEnabled());
}

// Two things in block 0 are checked: the fifth byte must be the exclusive or of the four serial
// bytes, FF for D23A4B5C, and the sixth, the SAK, must be 08. The initialise image fails the
// first, as its serial bytes are zeros, which give 00, and its fifth byte is FF.
void TestCardPages::block0ThatWouldBrickIsAskedAbout_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text"); // typed into row 0 first, when not empty
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("question");

    QTest::newRow("write, check byte wrong") << "BtnWriteBlock0"
                                             << "D23A4B5C0008040000000000000000AA"
                                             << "D23A4B5C0008040000000000000000AA"
                                             << "块0的校验字节不符：第5字节应为FF，现为00。可改卡号"
                                                "的卡写入这样的块0后将再也寻不到。\n仍要写入吗？";
    QTest::newRow("write, SAK wrong") << "BtnWriteBlock0"
                                      << "D23A4B5CFF18040000000000000000AA"
                                      << "D23A4B5CFF18040000000000000000AA"
                                      << "块0的SAK不符：第6字节应为08，现为18。可改卡号的卡写入这样"
                                         "的块0后将再也寻不到。\n仍要写入吗？";
    QTest::newRow("initialise") << "Button13"
                                << ""
                                << "00000000FFFFFFFF0000000000FF00FF"
                                << "块0的校验字节不符：第5字节应为00，现为FF。可改卡号的卡写入这样"
                                   "的块0后将再也寻不到。\n仍要写入吗？";
}

void TestCardPages::block0ThatWouldBrickIsAskedAbout()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, written);
    QFETCH(QString, question);
    FormFixture f;
    // Lets the simulated card accept a write to block 0. An ordinary card refuses it, and the
    // outcome after "是" could not be seen.
    f.reader.card().setUidWritable(true);
    f.start();
    if (!text.isEmpty())
        f.type("EdtHex0", text);

    // "否": not a frame.
    f.click(button.toLatin1().constData());
    QCOMPARE(f.questions, QStringList{question});
    QVERIFY(f.sent().isEmpty());
    QVERIFY(!f.reader.card().bricked());

    // "是": exactly the frames of any write, and the card takes it, as such a card would.
    f.answers = {true};
    f.click(button.toLatin1().constData());
    // Two because the list has not been cleared since the first click: the question is asked again
    // each time.
    QCOMPARE(f.questions.size(), 2);
    // Request, authentication, write and beep, which puts the write at index 2.
    QCOMPARE(f.sent().size(), 4);
    QCOMPARE(f.sent().at(2), writeFrame(0, written));
    QVERIFY(f.reader.card().bricked());

    // A block 0 a card survives is written without a word, and on another sector a block is
    // just a block.
    FormFixture g;
    // A second fixture with an ordinary card, since the first one's card can no longer be used.
    // Its block 0 text has the right check byte FF and SAK 08.
    g.start();
    g.type("EdtHex0", QStringLiteral("D23A4B5CFF08040000000000000000AA"));
    g.click("BtnWriteBlock0");
    QVERIFY(g.questions.isEmpty());
    QCOMPARE(g.log().last(), QStringLiteral("写数据块失败！")); // a genuine card keeps it
    selectSector(g, dataPage, 1);
    // The same bytes that raised the question as block 0. On sector 1 they go to block 4, where no
    // check byte or SAK is expected.
    g.type("EdtHex0", QStringLiteral("D23A4B5C0008040000000000000000AA"));
    g.click("BtnWriteBlock0");
    QVERIFY(g.questions.isEmpty());
    QCOMPARE(g.log().last(), QStringLiteral("写数据块4成功！"));
}

void TestCardPages::wholeCardWithBlock0()
{
    FormFixture f;
    f.reader.card().setUidWritable(true);
    f.start();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.mfd"));
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    // Serves as a source of blocks and is not put on the reader. Its constructor is given the
    // serial, and its block 0 passes the checks without a question.
    sim::Card other({0x11, 0x22, 0x33, 0x44});
    other.setBlock(4, sim::Block{4, 4, 4, 4});
    CardImage image;
    for (int block = 0; block < cardlayout::BlockCount; ++block)
        image.setBlock(block, other.block(block));
    QString error;
    QVERIFY(image.save(path, error));

    QMenu *menu = openWholeCardMenu(f);
    QVERIFY(menu);
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("ActRestoreCardBlock0")));
    QCOMPARE(menu->findChild<QAction *>(QStringLiteral("ActRestoreCardBlock0"))->text(),
             QStringLiteral("整卡写入（含块0）…"));
    pick(menu, "ActRestoreCardBlock0");
    // The serials differ, yet nothing is asked: replacing block 0 is what this item is for. The
    // plain restore does ask in that case.
    QVERIFY(f.questions.isEmpty());
    QCOMPARE(f.reader.card().uid(), (sim::Uid{0x11, 0x22, 0x33, 0x44}));
    QCOMPARE(f.reader.card().block(4), other.block(4));
    QVERIFY(f.log().contains(QStringLiteral("块0已写入，卡号改为11223344！")));
    QVERIFY(f.sent().endsWith(beep));

    // A block 0 it would not survive: asked, and "否" writes nothing at all.
    sim::Block bad = other.block(0);
    // 11, 22, 33 and 44 give the check byte 44, so 00 is wrong. The fault is in the file and can
    // be found without the card, which is why not even a request has been sent when the question
    // comes.
    bad[4] = 0;
    image.setBlock(0, bad);
    QVERIFY(image.save(path, error));
    f.forget();
    pick(openWholeCardMenu(f), "ActRestoreCardBlock0");
    QCOMPARE(f.questions.size(), 1);
    QVERIFY2(f.questions.first().startsWith(
                     QStringLiteral("块0的校验字节不符：第5字节应为44，现为00")),
             qPrintable(f.questions.first()));
    QVERIFY(f.sent().isEmpty());
    QVERIFY(!f.reader.card().bricked());
}

void TestCardPages::wholeCardStopsBetweenSectors()
{
    FormFixture f;
    f.start();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.mct"));
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });

    // While it runs the other operations wait, and the menu offers Stop.
    bool stopped = false;
    // Called while the program waits for a reply, so its body runs in the middle of the dump, as a
    // user's click would.
    f.pump.beforeProcessing = [&] {
        if (stopped || f.log().filter(QStringLiteral("读出扇区")).size() < 3)
            return;
        // Set before the menu is opened, because opening it and picking an item process events and
        // may enter this function again.
        stopped = true;
        QVERIFY(!f.widget("Button1")->isEnabled());
        QMenu *menu = openWholeCardMenu(f);
        QVERIFY(menu);
        QVERIFY(!menu->findChild<QAction *>(QStringLiteral("ActDumpCard"))->isEnabled());
        pick(menu, "ActStopCard");
    };
    // Returns once the dump has ended, the stop included, so the results can be looked at straight
    // away.
    pick(openWholeCardMenu(f), "ActDumpCard");
    f.pump.beforeProcessing = nullptr;
    QVERIFY(stopped);
    // Sectors 0 to 3 were read; nothing is saved of a run that was stopped.
    QCOMPARE(f.log().mid(f.log().size() - 3),
             (QStringList{"整卡操作已停止！",
                          "读出扇区 4/16",
                          "整卡读出不完整，未保存文件card.mct！"}));
    QVERIFY(!QFile::exists(path));
    QVERIFY(f.widget("Button1")->isEnabled());
}

void TestCardPages::wholeCardLeavesItsEndInTheStatusBar_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<int>("notices");
    QTest::newRow("compared") << "own" << QByteArray("ActCompareCard")
                              << QStringLiteral("比较完成：0块不同，0个扇区未能读出") << 0;
    // Refused on the card: the line that says so.
    QTest::newRow("another card, not written")
            << "other" << QByteArray("ActRestoreCard")
            << QStringLiteral("卡号不符：读写器上的卡为D23A4B5C，文件中的卡为11223344！") << 0;
    // Refused before the card is touched: the box says why, and the panel holds nothing.
    QTest::newRow("a trailer that blocks its sector")
            << "blocking" << QByteArray("ActRestoreCard") << QString() << 1;
    QTest::newRow("a file that does not read")
            << "short" << QByteArray("ActCompareCard") << QString() << 1;
}

void TestCardPages::wholeCardLeavesItsEndInTheStatusBar()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, action);
    QFETCH(QString, panel);
    QFETCH(int, notices);
    FormFixture f;
    f.start();
    f.form->TabSheet2->wholeCard()->setWithTrailers(true);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("card.mfd"));
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    // A job before it leaves its own line there.
    pick(openWholeCardMenu(f), "ActDumpCard");
    QCOMPARE(f.form->statusPanelText(0), QStringLiteral("整卡读出：已保存card.mfd"));

    QString error;
    const std::optional<CardImage> dumped = CardImage::load(path, error);
    QVERIFY2(dumped, qPrintable(error));
    CardImage image = *dumped;
    if (file == QLatin1String("other")) {
        image.setBlock(0, {0x11, 0x22, 0x33, 0x44, 0x44, 0x08, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    } else if (file == QLatin1String("blocking")) {
        Block trailer = image.block(7);
        // Access bits whose inverted copies disagree.
        trailer[6] = trailer[7] = trailer[8] = 0;
        image.setBlock(7, trailer);
    }
    if (file == QLatin1String("short")) {
        path = dir.filePath(QStringLiteral("short.mfd"));
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(QByteArray(1000, 0)) == 1000);
    } else {
        path = dir.filePath(file + QStringLiteral(".mct"));
        QVERIFY2(image.save(path, error), qPrintable(error));
    }
    f.forget();
    pick(openWholeCardMenu(f), action.constData());
    // Whole under the mouse, where the panel has room for the start of a long line only.
    QCOMPARE(f.widget("StatusPanel0")->toolTip(), panel);
    QCOMPARE(f.notices.size(), notices);
}

void TestCardPages::everyButtonIsGuarded()
{
    FormFixture f;
    f.start();
    // A valid operand, so that a value handler that was not held back would get as far as sending
    // a frame and would not end at the box for a bad operand.
    f.type("EdtBlockData", "1");
    PageData *data = f.form->TabSheet2;
    PageValue *value = f.form->TabSheet3;
    const QList<QPushButton *> buttons = data->findChildren<QPushButton *>()
                                         + value->findChildren<QPushButton *>();
    // Twelve on the data page: read, write and initialise for four rows. Sixteen on the value
    // page: read, initialise, increment and decrement for four rows. A button added later fails
    // here and reminds its author to extend the handler list.
    QCOMPARE(buttons.size(), 12 + 16);
    QHash<QPushButton *, bool> before;
    for (QPushButton *button : buttons)
        before.insert(button, button->isEnabled());

    // Called directly and not by clicking, because a disabled button would swallow the click and
    // hide a handler that has no guard of its own.
    const std::function<void()> handlers[] = {
            [=] { data->Button1Click(); },        [=] { data->Button7Click(); },
            [=] { data->Button5Click(); },        [=] { data->Button3Click(); },
            [=] { data->BtnWriteBlock0Click(); }, [=] { data->Button6Click(); },
            [=] { data->Button4Click(); },        [=] { data->Button8Click(); },
            [=] { data->Button13Click(); },       [=] { data->Button14Click(); },
            [=] { data->Button15Click(); },       [=] { data->Button16Click(); },
            [=] { value->Button18Click(); },      [=] { value->Button24Click(); },
            [=] { value->Button22Click(); },      [=] { value->Button20Click(); },
            [=] { value->Button19Click(); },      [=] { value->Button23Click(); },
            [=] { value->Button21Click(); },      [=] { value->Button25Click(); },
            [=] { value->Button26Click(); },      [=] { value->Button27Click(); },
            [=] { value->Button29Click(); },      [=] { value->Button30Click(); },
            [=] { value->Button31Click(); },
    };
    // While the first transaction of a read waits, every button is disabled and every
    // handler, run as a nested event would run it, does nothing.
    bool checked = false;
    // Runs its checks once, on the first wait. Without the flag they would be repeated on every
    // later wait of the same read.
    f.pump.beforeProcessing = [&] {
        if (checked)
            return;
        checked = true;
        for (QPushButton *button : buttons)
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        const qsizetype frames = f.port.written.size();
        const int notices = int(f.notices.size());
        for (const auto &handler : handlers)
            handler();
        QCOMPARE(f.port.written.size(), frames);
        QCOMPARE(f.notices.size(), notices);
    };
    f.forget();
    f.click("Button1");
    QVERIFY(checked);
    // Request, authentication, read and beep of the one click; the handlers called in between
    // added nothing.
    QCOMPARE(f.sent().size(), 4);
    // Compared button by button with the state before, since some are disabled to begin with and
    // must still be so.
    for (QPushButton *button : buttons)
        QCOMPARE(button->isEnabled(), before.value(button));
}

void TestCardPages::basicPageOverTheLine()
{
    // The simulator is started with a serial that begins with a zero byte and with type 4, which
    // has no name, so the unknown type and the leading zeros are checked over the line as well.
    PtyFixture f({QStringLiteral("--uid"),
                  QStringLiteral("000AB0FF"),
                  QStringLiteral("--type"),
                  QStringLiteral("4")});
    f.start();
    f.click("Button9");
    QCOMPARE(f.text("EdtCardType"), QStringLiteral("未知类型"));
    QCOMPARE(f.text("EdtSN"), QString());
    f.click("Button10");
    QCOMPARE(f.text("EdtSN"), QStringLiteral("000AB0FF"));
    f.click("Button11");
    f.click("Button12");
    // A halted card answers only a request for all cards.
    f.click("Button9");
    f.click("RgQueryTypeItem1");
    f.click("Button9");
    QCOMPARE(f.log(),
             QStringList({"寻卡成功！",
                          "防冲突成功！",
                          "选择卡成功！",
                          "终止卡成功！",
                          "寻卡失败！",
                          "寻卡成功！"}));
    // The failed request, 03 02 00 05, has no beep after it. The last one carries 01 in place of
    // 00, the mode that also reaches a halted card, and succeeds.
    QTRY_COMPARE(f.sent(),
                 QStringList({"03 02 00 05",
                              beep,
                              "02 03 05",
                              beep,
                              "02 04 06",
                              beep,
                              "02 09 0B",
                              beep,
                              "03 02 00 05",
                              "03 02 01 06",
                              beep}));
    QVERIFY(f.notices.isEmpty());
}

void TestCardPages::dataPageOverTheLine()
{
    PtyFixture f;
    f.start();
    selectSector(f, dataPage, 1);
    const QString text = QStringLiteral("0123456789abcdeffedcba9876543210");
    const QString upper = text.toUpper();
    const QString image = QStringLiteral("00000000FFFFFFFF0000000005FA05FA");
    f.type("EdtHex0", text);
    f.forget();

    f.click("BtnWriteBlock0");
    // Emptied between write and read, so that the upper-case text can have come from the card
    // alone.
    f.type("EdtHex0", QString());
    f.click("Button1");
    QCOMPARE(f.text("EdtHex0"), upper);
    f.click("Button14");
    QCOMPARE(f.log(),
             QStringList({"寻卡成功！",
                          "校验扇区1密码成功！",
                          "写数据块4成功！",
                          "寻卡成功！",
                          "校验扇区1密码成功！",
                          "读数据块4成功！",
                          "寻卡成功！",
                          "校验扇区1密码成功！",
                          "初始化块5成功！"}));
    QTRY_COMPARE(f.sent(),
                 QStringList({requestWithSerial,
                              authFrame(1, 0),
                              writeFrame(4, upper),
                              beep,
                              requestWithSerial,
                              authFrame(1, 0),
                              readFrame(4),
                              beep,
                              requestWithSerial,
                              authFrame(1, 0),
                              writeFrame(5, image),
                              beep}));
    QCOMPARE(f.text("EdtSN"), QStringLiteral("D23A4B5C"));

    f.sim.command(QStringLiteral("dump"));
    // Asks the simulator itself what the card holds, independently of what the program shows. Its
    // output arrives later and is waited for; the line for block 4 is then checked without
    // waiting, so it has to come before that of block 5.
    QTRY_VERIFY(f.sim.output().contains(QStringLiteral("05: ") + image));
    QVERIFY(f.sim.output().contains(QStringLiteral("04: ") + upper));
}

void TestCardPages::valuePageOverTheLine()
{
    PtyFixture f;
    f.start();
    selectSector(f, valuePage, 2);
    f.click("Button30");
    f.type("EdtBlockData", "100");
    f.forget();

    f.click("Button23");
    QCOMPARE(f.log(), QStringList{"块9值操作成功！"});
    QTRY_COMPARE(f.sent(), QStringList({"09 08 01 09 09 00 00 01 00 25", beep}));
    f.click("Button24");
    const QString held = blockHex(sim::Card::makeValueBlock(0x100, 9));
    QCOMPARE(f.text("EdtBlock1"), held);
    // Spelled out once to check the helper as well: 100 hex is stored lowest byte first as 00 01
    // 00 00, its complement is FF FE FF FF, and address 09 alternates with F6.
    QCOMPARE(held, QStringLiteral("00010000FFFEFFFF0001000009F609F6"));

    // Decrement by 1 after the read's authentication, opened this time with the key typed.
    f.choose("CmbKeyTypeBlock", 2);
    f.type("EdtInKeyBlock", QStringLiteral("ffffffffffff"));
    // Authenticates with the typed key in mode 2. The decrement after it sends one frame and uses
    // this authentication, and 256 - 1 leaves FF in the block.
    f.click("Button24");
    f.type("EdtBlockData", QStringLiteral("1"));
    f.forget();
    f.click("Button26");
    QCOMPARE(f.log(), QStringList{"块9值操作成功！"});
    QTRY_COMPARE(f.sent(), QStringList({"09 08 00 09 09 00 00 00 01 24", beep}));
    f.click("Button24");
    QCOMPARE(f.text("EdtBlock1"), blockHex(sim::Card::makeValueBlock(0xFF, 9)));
    // Since forget() came the decrement, its beep and the request of the last read, so the
    // authentication is at index 3. value() gives an empty text if the list is shorter, and the
    // test fails without an out-of-range access.
    QCOMPARE(f.sent().value(3), framedHex(QStringLiteral("0A 05 02 02 FF FF FF FF FF FF")));
}

void TestCardPages::block0WithOneWrongAtqaByteIsAskedAbout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("atqa"); // as the question names it

    // The check byte and the SAK right; one byte of the ATQA (bytes 6 and 7, 04 00) wrong.
    QTest::newRow("byte 6") << "D23A4B5CFF08440000000000000000AA"
                            << "4400";
    QTest::newRow("byte 7") << "D23A4B5CFF08040100000000000000AA"
                            << "0401";
}

void TestCardPages::block0WithOneWrongAtqaByteIsAskedAbout()
{
    QFETCH(QString, text);
    QFETCH(QString, atqa);
    FormFixture f;
    f.reader.card().setUidWritable(true);
    const sim::Block before = f.reader.card().block(0);
    f.start();
    f.type("EdtHex0", text);

    f.click("BtnWriteBlock0");

    QCOMPARE(f.questions,
             QStringList{
                     QStringLiteral("块0的ATQA不符：第7、8字节应为0400，现为%1。可改卡号的卡写入"
                                    "这样的块0后将再也寻不到。\n仍要写入吗？")
                             .arg(atqa)});
    QVERIFY(f.sent().isEmpty());
    QCOMPARE(f.reader.card().block(0), before);
}

// A card image of the simulated card's memory as it is, keys included.
CardImage imageOfCard(const sim::Card &card)
{
    CardImage image;
    for (int block = 0; block < cardlayout::BlockCount; ++block)
        image.setBlock(block, card.block(block));
    return image;
}

void TestCardPages::windowRestoreWithTrailersTickedWritesThem()
{
    FormFixture f;
    f.start();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new-keys.mct"));
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    // Sector 2 gets keys of its own, and block 9 data.
    CardImage image = imageOfCard(f.reader.card());
    const sim::Block trailer = sim::Card::makeTrailer({0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6},
                                                      sim::AccessConditions(),
                                                      {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6});
    image.setBlock(11, trailer);
    image.setBlock(9, sim::Block{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    QString error;
    QVERIFY(image.save(path, error));
    const sim::Block oldTrailer = f.reader.card().block(11);

    // Not ticked at first: the data goes over, the trailers stay as they are.
    QMenu *menu = openWholeCardMenu(f);
    QVERIFY(menu);
    QVERIFY(!menu->findChild<QAction *>(QStringLiteral("ActWithTrailers"))->isChecked());
    pick(menu, "ActRestoreCard");
    QCOMPARE(f.reader.card().block(9), image.block(9));
    QCOMPARE(f.reader.card().block(11), oldTrailer);

    pick(openWholeCardMenu(f), "ActWithTrailers");
    menu = openWholeCardMenu(f);
    QVERIFY(menu);
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("ActWithTrailers"))->isChecked());
    f.forget();
    pick(menu, "ActRestoreCard");
    QCOMPARE(f.reader.card().block(11), trailer);
    QCOMPARE(f.log().last(), QStringLiteral("写入扇区 16/16"));
    QVERIFY(f.sent().endsWith(beep));
    QVERIFY(f.sent().contains(writeFrame(11, blockHex(trailer))));
}

void TestCardPages::droppingTheKeyFileDropsItsKeys()
{
    // Sector 9 on a key only the key file has.
    FormFixture f;
    f.reader.card().setBlock(cardlayout::trailerOf(9),
                             sim::Card::makeTrailer({0x01, 0x02, 0x03, 0x04, 0x05, 0xA9},
                                                    sim::AccessConditions(),
                                                    {0x01, 0x02, 0x03, 0x04, 0x05, 0xB9}));
    f.start();
    QTemporaryDir dir;
    const QString keys = dir.filePath(QStringLiteral("keys.txt"));
    QFile file(keys);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0102030405A9\n");
    file.close();
    QString chosen;
    filechooser::setHook(
            [&](filechooser::Mode, const QString &, const QString &) { return chosen; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });

    chosen = keys;
    pick(openWholeCardMenu(f), "ActKeyFile");
    QCOMPARE(f.log().last(), QStringLiteral("密钥文件keys.txt：1个密钥"));
    chosen = dir.filePath(QStringLiteral("with-keys.mfd"));
    pick(openWholeCardMenu(f), "ActDumpCard");
    QVERIFY(f.log().contains(QStringLiteral("读出扇区9成功！")));
    QVERIFY(f.log().contains(QStringLiteral("读出扇区 16/16")));

    QMenu *menu = openWholeCardMenu(f);
    QVERIFY(menu);
    pick(menu, "ActDropKeyFile");
    menu = openWholeCardMenu(f);
    QVERIFY(menu);
    QVERIFY(!menu->findChild<QAction *>(QStringLiteral("ActDropKeyFile"))->isEnabled());
    f.forget();
    chosen = dir.filePath(QStringLiteral("without-keys.mfd"));
    pick(menu, "ActDumpCard");
    QVERIFY2(f.log().contains(QStringLiteral("读出扇区9失败，密码未知！")),
             qPrintable(f.log().join('\n')));
    QVERIFY(f.log().contains(QStringLiteral("读出扇区 15/16")));
    QVERIFY(!QFile::exists(chosen));
}

void TestCardPages::compareWithUnreadSectorsDoesNotBeep_data()
{
    QTest::addColumn<QString>("unread"); // how sector 6 cannot be compared

    QTest::newRow("a block only key B reads") << "block";
    QTest::newRow("a sector no key opens") << "sector";
}

void TestCardPages::compareWithUnreadSectorsDoesNotBeep()
{
    // No block differs, and one sector could not be compared: not the success that beeps.
    QFETCH(QString, unread);
    FormFixture f;
    const sim::Key key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const sim::Key other{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // Block 25 only key B may read, and key B is readable, so it never authenticates; or the
    // sector is on keys nobody gave.
    f.reader.card()
            .setBlock(cardlayout::trailerOf(6),
                      unread == QLatin1String("block")
                              ? sim::Card::makeTrailer(key, sim::AccessConditions({0, 5, 0, 1}), key)
                              : sim::Card::makeTrailer(other, sim::AccessConditions(), other));
    f.start();
    CardImage image = imageOfCard(f.reader.card());
    // The file knows the sector's data and access bits, not its keys.
    image.setBlock(27, image.block(27), trailer::AccessBitsMask | 0x0200);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.mct"));
    QString error;
    QVERIFY(image.save(path, error));
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });

    pick(openWholeCardMenu(f), "ActCompareCard");

    QCOMPARE(f.log().last(), QStringLiteral("比较完成：0块不同，1个扇区未能读出"));
    QVERIFY(!f.sent().isEmpty());
    QVERIFY(!f.sent().contains(beep));
}

QTEST_MAIN(TestCardPages)
#include "tst_cardpages.moc"
