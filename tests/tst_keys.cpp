/*
 * Tests the two key pages of the window and the access bit check behind them: one page downloads
 * sector keys into the reader, the other writes a new trailer to the card. Each page test drives
 * the controls as an operator would, then compares the frames on the line, the log lines, the
 * notices and often the simulated reader's or card's memory with values built by the helpers at
 * the top. FormFixture runs this on an in-process reader over a fake port, while the end-to-end
 * test uses the reader program on a pseudo-terminal. A key opens a sector only where card and
 * reader agree, so the tests that change one side first check that authentication fails, then
 * bring the other side into line.
 */
#include "formfixture.h"
#include "frames.h"
#include "ptyfixture.h"
#include "testconsole.h"

#include "card/cardops.h"
#include "keys/trailer.h"
#include "main/page_cardkey.h"
#include "main/page_download.h"
#include "protocol/frame.h"

#include "widgets/bytelimitedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace mifare;

namespace {

// A frame begins with a count of its bytes without the checksum, and the checksum is their sum: 02
// + 13 gives 15 here, and 03 + 0A + 00 gives 0D below.
const QString beepFrame = QStringLiteral("02 13 15");
const QString requestFrame = QStringLiteral("03 0A 00 0D");

// Takes ints so that variables such as a sector number can stand in the braces; a list of char
// would refuse them as narrowing. Each value keeps its low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(char(value));
    return result;
}

// The frame as it goes on the line, as the trace shows it: the bytes given, then their
// checksum.
QString framed(const QByteArray &bytes)
{
    return testframes::hex(testframes::framed(bytes));
}

// The count of 10 covers itself, the command, the key type, the sector and the six key bytes, so
// the key must be twelve hex digits for the frame to be well formed.
QString downloadFrame(int keyType, int sector, const QString &key)
{
    return framed(bytes({10, 0x0B, keyType, sector}) + QByteArray::fromHex(key.toLatin1()));
}

QString downloadLine(int sector, bool ok)
{
    return (ok ? QStringLiteral("下载扇区%1密码成功！") : QStringLiteral("下载扇区%1密码失败！"))
            .arg(sector);
}

// A key no other sector uses: 101112131415 for sector 0, 202122232425 for sector 1 ...
QString distinctKey(int sector)
{
    // The cast to quint8 wraps for the last sector: (15 + 1) * 16 is 256, so its key is
    // 000102030405. That is still unlike the other fifteen, whose first bytes run from 10 to F0.
    QString key;
    for (int i = 0; i < 6; ++i)
        key += QStringLiteral("%1").arg(quint8((sector + 1) * 16 + i), 2, 16, QLatin1Char('0'));
    return key.toUpper();
}

// The copy has no bound of its own, so the text must not decode to more bytes than a key holds.
// Fewer would leave zeros at the end.
sim::Key simKey(const QString &text)
{
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    sim::Key key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The result is a temporary when passed straight to a helper taking const char *, and lives until
// that call returns. Keep it in a variable, as tickSectors does, when it is needed for longer.
QByteArray name(const char *prefix, int sector)
{
    return QByteArray(prefix) + QByteArray::number(sector);
}

// Ticks exactly the sectors whose bits are set, clicking the boxes as the operator would.
void tickSectors(WindowDriver &f, quint16 mask)
{
    // Bit s stands for sector s, so 0x000F means sectors 0 to 3. A click toggles, so a box is
    // clicked only when its state differs from the mask; the helper therefore works from whatever
    // ticks an earlier step left.
    for (int s = 0; s < 16; ++s) {
        const QByteArray box = name("Ck", s);
        if (f.find<QCheckBox>(box)->isChecked() != bool(mask & (1 << s)))
            f.click(box);
        QCOMPARE(f.find<QCheckBox>(box)->isChecked(), bool(mask & (1 << s)));
    }
}

// Types as the keyboard does; what the keyboard has no key for comes as the input method
// commits it.
void typeText(WindowDriver &f, const char *edit, const QString &text)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        f.type(edit, text);
        return;
    }
    // Empties the edit first, because a commit inserts into what is already there instead of
    // replacing it.
    f.type(edit, QString());
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(f.widget(edit), &commit);
}

// Fills the edits from sector 0 upwards and leaves those past the end of the list as they are; an
// empty list types nothing. An empty string in the list clears the edit of its sector.
void typeKeys(WindowDriver &f, const QStringList &keys)
{
    for (int s = 0; s < keys.size(); ++s)
        typeText(f, name("EdtKey", s), keys.at(s));
}

// Sectors 0 to 9 ticked with keys of their own, against a reader that refuses sector 5:
// sectors 0 to 5 are sent, 0 to 4 taken, and nothing goes out after the refusal.
void downloadTenRefusedAtFive(WindowDriver &f)
{
    QStringList keys;
    for (int s = 0; s < 10; ++s)
        keys.append(distinctKey(s));
    // The caller must have set the reader up to refuse sector 5. The checks below return from this
    // helper alone when they fail, so the calling test goes on after it.
    typeKeys(f, keys);
    tickSectors(f, 0x03FF);
    f.click("BtnDownKeys");
    QStringList frames;
    QStringList lines;
    for (int s = 0; s <= 5; ++s) {
        frames.append(downloadFrame(0, s, distinctKey(s)));
        lines.append(downloadLine(s, s < 5));
    }
    // An exact comparison: neither a frame for sectors 6 to 9 nor the beep may follow the refusal.
    // The beep ends only a download that went through.
    QCOMPARE(f.sent(), frames);
    QCOMPARE(f.log(), lines);
}

// The arguments come in the order of the trailer's bytes, key A, access bits, key B, not in the
// order of the edits on the page. Only key A goes through typeText, since it is the one a test
// gives in Chinese characters.
void typeTrailer(WindowDriver &f, const QString &keyA, const QString &access, const QString &keyB)
{
    typeText(f, "EdtKeyA", keyA);
    f.type("EdtKeyC", access);
    f.type("EdtKeyB", keyB);
}

// The count of 19 is itself, the command, the block number and the sixteen bytes of the image,
// which is key A, four access bytes and key B as 32 hex digits.
QString trailerFrame(int block, const QString &image)
{
    return framed(bytes({19, 0x07, block}) + QByteArray::fromHex(image.toLatin1()));
}

// Authenticates as the data page does, with a console of its own so that the window's log
// stays the page's.
// Whether bytes 6 to 8 of a trailer hold each condition bit of each block next to its
// inverse, as the data sheet lays them out (bit n for block n): C1 in the high nibble of byte
// 7 against the low nibble of byte 6, C2 in the low nibble of byte 8 against the high nibble
// of byte 6, C3 in the high nibble of byte 8 against the low nibble of byte 7.
bool dataSheetConsistent(const quint8 *bytes)
{
    // Index 0 here is byte 6 of the trailer, so indexes 0 to 2 cover the three bytes that hold the
    // conditions.
    const auto bit = [bytes](int byte, int position) {
        return (bytes[byte] >> position) & 1;
    };
    // A bit equal to its copy is an error, since the copy must be inverted. For FF 07 80 the
    // nibble pairs are 0 against F, 0 against F and 8 against 7, each the complement of the other,
    // so the bytes are consistent.
    for (int block = 0; block < 4; ++block) {
        if (bit(1, 4 + block) == bit(0, block) || bit(2, block) == bit(0, 4 + block)
            || bit(2, 4 + block) == bit(1, block))
            return false;
    }
    return true;
}

// Opens a sector through the window's own link, so its frames show up in the window's sent list
// while its log lines go to this console. Tests use it to ask whether a key fits without going
// through a page.
struct Authenticator
{
    explicit Authenticator(TMainForm &form)
        : card(form.link(), console)
    {}
    bool auth(quint8 keyMode, quint8 sector, const QString &key = {})
    {
        // The result of keyModeOf is dereferenced unchecked, so the mode must be one it knows. The
        // tests pass 0 for key A as the reader holds it and 2 for a key A given in the call; only
        // the latter needs the text.
        return card.PrepareSector(sector, *keyModeOf(keyMode), key);
    }
    // Must stay declared before card: members are built in this order, and card's constructor is
    // handed the console.
    TestConsole console;
    CardOps card;
};

} // namespace

// Each test builds its own fixture, so keys downloaded or trailers written in one do not reach the
// next. The slots ending in _data supply the rows for the test of the same name.
class TestKeys : public QObject
{
    Q_OBJECT

private slots:
    void accessBitsMatchTheCard();
    void accessBitsTable_data();
    void accessBitsTable();

    void downloadPageControls();
    void downloadValidation_data();
    void downloadValidation();
    void downloadSendsTickedSectors_data();
    void downloadSendsTickedSectors();
    void downloadStopsAtTheRefusedSector();
    void lateAcknowledgementIsNotTheNextOne();
    void downloadWithNothingTicked();
    void tickAllOrNoneFromTheMenu();
    void downloadedKeyAuthenticates();

    void cardKeyPageControls();
    void cardKeyChange_data();
    void cardKeyChange();
    void cardKeyChecks_data();
    void cardKeyChecks();
    void cardKeyStripsBlanks();
    void cardKeyPrepareFails_data();
    void cardKeyPrepareFails();
    void cardKeyWriteRefused();

    void buttonsWaitForTheRunningOperation();
    void endToEnd();
};

void TestKeys::accessBitsMatchTheCard()
{
    // Every possible byte 6..8 against the data sheet's layout, read bit by bit: the page must
    // refuse exactly the bytes that would make the card block the sector.
    quint8 bytes[3];
    int consistent = 0;
    // Walks all 16,777,216 values of three bytes, the highest eight bits becoming byte 6. The
    // array has just three elements, so the check under test must not look at the trailer's fourth
    // access byte.
    for (int value = 0; value < (1 << 24); ++value) {
        bytes[0] = quint8(value >> 16);
        bytes[1] = quint8(value >> 8);
        bytes[2] = quint8(value);
        const bool ours = trailer::accessBitsConsistent(bytes);
        if (ours != dataSheetConsistent(bytes))
            QFAIL(qPrintable(QStringLiteral("disagree on %1").arg(value, 6, 16, QLatin1Char('0'))));
        // Counting guards against two checks that agree by both being wrong. Twelve bits are free
        // and the other twelve are fixed as their inverses, which leaves 4096 values.
        consistent += ours;
    }
    // One consistent encoding per choice of four 3-bit conditions.
    QCOMPARE(consistent, 8 * 8 * 8 * 8);
}

void TestKeys::accessBitsTable_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<bool>("consistent");
    // The inconsistent rows further down mostly change one bit of this one. In FF078169 the bit
    // for C2 of block 0 becomes 1 while its copy, bit 4 of byte 6, is still 1; in FF070069 C3 of
    // block 3 becomes 0 while its copy, bit 3 of byte 7, is still 0.
    QTest::newRow("transport") << "FF078069" << true;
    QTest::newRow("user byte is free") << "FF078000" << true;
    QTest::newRow("trailer read-only") << "7F0F0869" << true;
    QTest::newRow("all conditions 111") << "00F0FF69" << true;
    QTest::newRow("C2 of block 0 set without its copy") << "FF078169" << false;
    QTest::newRow("inverted C1 of block 0 cleared") << "FE078069" << false;
    QTest::newRow("C3 of block 3 cleared") << "FF070069" << false;
    QTest::newRow("all zero") << "00000000" << false;
    QTest::newRow("all one") << "FFFFFFFF" << false;
}

void TestKeys::accessBitsTable()
{
    QFETCH(QString, access);
    QFETCH(bool, consistent);
    const QByteArray bytes = QByteArray::fromHex(access.toLatin1());
    QCOMPARE(trailer::accessBitsConsistent(reinterpret_cast<const quint8 *>(bytes.constData())),
             consistent);
}

void TestKeys::downloadPageControls()
{
    FormFixture f;
    for (int s = 0; s < 16; ++s) {
        auto *box = f.find<QCheckBox>(name("Ck", s));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("扇区%1").arg(s));
        // The page starts with its sectors ticked, which is why the validation rows need no
        // ticking for their keys to be looked at.
        QVERIFY(box->isChecked());
        auto *edit = f.find<ByteLimitEdit>(name("EdtKey", s));
        QVERIFY(edit);
        QVERIFY(edit->text().isEmpty());
        // Two columns of eight, each box on the line of its edit.
        QCOMPARE(box->geometry().center().y(), edit->geometry().center().y());
        QVERIFY(box->geometry().right() < edit->geometry().left());
        // Sectors 0 and 8 head the two columns and have no box above them; the others must line up
        // with the box before them and lie below it.
        if (s % 8) {
            QCOMPARE(box->x(), f.find<QCheckBox>(name("Ck", s - 1))->x());
            QVERIFY(box->y() > f.find<QCheckBox>(name("Ck", s - 1))->y());
        }
    }
    QVERIFY(f.widget("EdtKey7")->geometry().right() < f.widget("Ck8")->x());
    // A key takes twelve places: what is typed beyond them is not taken, and a Chinese
    // character counts twice.
    for (const char *edit : {"EdtKey0", "EdtKey9", "EdtKey15"}) {
        f.type(edit, QStringLiteral("0123456789ABCDEF"));
        QCOMPARE(f.text(edit), QStringLiteral("0123456789AB"));
        // Seven characters would take fourteen places, so the seventh is dropped and six fill the
        // twelve.
        f.type(edit, QStringLiteral("一二三四五六七"));
        QCOMPARE(f.text(edit), QStringLiteral("一二三四五六"));
    }
    QCOMPARE(f.text("Label13"), QStringLiteral("下载类型"));
    auto *types = f.find<QComboBox>("CmbDownKeyType");
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->itemText(0), QStringLiteral("KEYA"));
    QCOMPARE(types->itemText(1), QStringLiteral("KEYB"));
    QCOMPARE(types->currentIndex(), 0);
    QCOMPARE(f.text("BtnDownKeys"), QStringLiteral("下载"));
    QVERIFY(f.widget("EdtKey15")->geometry().right() < f.widget("BtnDownKeys")->x());
}

void TestKeys::downloadValidation_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("notice");

    QStringList valid;
    for (int s = 0; s < 16; ++s)
        valid.append(distinctKey(s));
    const QString incomplete = QStringLiteral("请输入完整的数据！");
    const QString invalid = QStringLiteral("请输入正确的数据！");

    QTest::newRow("start state") << QStringList() << incomplete;
    // This row and the next pin the order of the checks: sectors are taken in turn, and the first
    // one at fault decides the notice. A bad digit at 0 wins over a short key at 3, and a short
    // key at 3 wins over a bad digit at 9.
    QStringList keys = valid;
    keys[0] = QStringLiteral("11223344556G");
    keys[3] = QStringLiteral("11223344556");
    QTest::newRow("bad digit at 0, eleven digits at 3") << keys << invalid;
    keys = valid;
    keys[3] = QStringLiteral("11223344556");
    keys[9] = QStringLiteral("1122334455XX");
    QTest::newRow("eleven digits at 3, bad digit at 9") << keys << incomplete;
    keys = valid;
    // Six characters fill the twelve places, so the key counts as complete and fails on its digits
    // instead.
    keys[15] = QStringLiteral("六个汉字密码");
    QTest::newRow("six Chinese characters") << keys << invalid;
    keys = valid;
    keys[6] = QStringLiteral("112233 44556");
    QTest::newRow("blank inside") << keys << invalid;
    keys = valid;
    // Ten digits and two blanks make twelve places. The notice for wrong data, not the one for
    // incomplete data, shows that the blanks were counted and not stripped, unlike on the card key
    // page.
    keys[6] = QStringLiteral(" 1122334455 ");
    QTest::newRow("blanks around, never trimmed") << keys << invalid;
    keys = valid;
    // Many number parsers accept a leading sign, so the text must be judged digit by digit.
    keys[11] = QStringLiteral("+12233445566");
    QTest::newRow("sign") << keys << invalid;
}

void TestKeys::downloadValidation()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, notice);
    FormFixture f;
    f.start();
    typeKeys(f, keys);
    // Taken after the start, so that only beeps caused by the click count.
    const int beeps = f.reader.beepCount();
    f.click("BtnDownKeys");
    QCOMPARE(f.notices, QStringList{notice});
    // In the rows where the fault lies at a later sector the keys before it are good, and still
    // nothing may go out: the ticked keys are checked before the first frame is sent.
    QVERIFY(f.sent().isEmpty());
    QVERIFY(f.log().isEmpty());
    QCOMPARE(f.reader.beepCount(), beeps);
}

void TestKeys::downloadSendsTickedSectors_data()
{
    QTest::addColumn<int>("keyType");
    QTest::addColumn<quint16>("ticked");
    QTest::newRow("KEYA, all sectors") << 0 << quint16(0xFFFF);
    QTest::newRow("KEYB, all sectors") << 1 << quint16(0xFFFF);
    QTest::newRow("KEYB, odd sectors") << 1 << quint16(0xAAAA);
}

void TestKeys::downloadSendsTickedSectors()
{
    QFETCH(int, keyType);
    QFETCH(quint16, ticked);
    FormFixture f;
    f.start();
    QStringList keys;
    for (int s = 0; s < 16; ++s) {
        // An unticked sector's text is never looked at.
        keys.append(ticked & (1 << s) ? distinctKey(s) : QStringLiteral("not a key"));
    }
    keys[1] = keys[1].toLower();
    typeKeys(f, keys);
    tickSectors(f, ticked);
    f.choose("CmbDownKeyType", keyType);
    f.click("BtnDownKeys");

    QStringList frames;
    QStringList lines;
    for (int s = 0; s < 16; ++s) {
        const auto type = sim::KeyType(keyType);
        // The slot for the other key type of the same sector. It must keep its default, which
        // shows that the key type sent in the frame chose the slot.
        const auto other = sim::KeyType(1 - keyType);
        if (ticked & (1 << s)) {
            frames.append(downloadFrame(keyType, s, distinctKey(s)));
            lines.append(downloadLine(s, true));
            QCOMPARE(f.reader.keyStore().key(s, type), simKey(distinctKey(s)));
        } else {
            QCOMPARE(f.reader.keyStore().key(s, type), simKey(QStringLiteral("FFFFFFFFFFFF")));
        }
        QCOMPARE(f.reader.keyStore().key(s, other), simKey(QStringLiteral("FFFFFFFFFFFF")));
    }
    // One beep closes the whole pass, after the last sector, not one for each key.
    frames.append(beepFrame);
    QCOMPARE(f.sent(), frames);
    QCOMPARE(f.log(), lines);
    QVERIFY(f.notices.isEmpty());
}

void TestKeys::downloadStopsAtTheRefusedSector()
{
    sim::ReaderOptions options;
    options.refuseDownloadSector = 5;
    FormFixture f(options);
    f.start();
    downloadTenRefusedAtFive(f);
    QVERIFY(f.notices.isEmpty());
    // The keys before the refusal stay in the reader.
    QCOMPARE(f.reader.keyStore().key(4, sim::KeyType::A), simKey(distinctKey(4)));
    // Sector 6 was ticked with a key of its own, so finding the default here shows that the
    // download stopped at 5 and did not skip over it.
    QCOMPARE(f.reader.keyStore().key(6, sim::KeyType::A), simKey(QStringLiteral("FFFFFFFFFFFF")));
}

void TestKeys::lateAcknowledgementIsNotTheNextOne()
{
    sim::ReaderOptions options;
    // The refusal of sector 1 is what makes the test tell the two replies apart. Were both keys
    // accepted, a late acknowledgement of sector 0 taken for sector 1 would log the same line as
    // the right reply.
    options.refuseDownloadSector = 1;
    FormFixture f(options);
    f.start();
    typeKeys(f, {distinctKey(0), distinctKey(1)});
    // The reader takes sector 0's key, but says so only after the reply timeout.
    f.port.responder = [&](const QByteArray &request) {
        FakeSerialPort::Reply reply = f.port.askReader(request);
        // Byte 1 of a download request is the command and byte 3 the sector. Only sector 0's reply
        // is held back; the reader has already stored the key when the pause is added.
        if (request.at(1) == char(frame::CmdDownloadKey) && request.at(3) == 0) {
            for (FakeSerialPort::Piece &piece : reply)
                piece.pauseMs = 600;
        }
        return reply;
    };
    tickSectors(f, 0x0001);
    f.click("BtnDownKeys");
    QCOMPARE(f.log(), QStringList{downloadLine(0, false)});

    // At once the next download, which the reader refuses: its own refusal is its reply.
    tickSectors(f, 0x0002);
    f.click("BtnDownKeys");
    QCOMPARE(f.log(), (QStringList{downloadLine(0, false), downloadLine(1, false)}));
    QCOMPARE(f.sent(),
             (QStringList{downloadFrame(0, 0, distinctKey(0)),
                          downloadFrame(0, 1, distinctKey(1))}));
}

// Opens the context menu of a sector box as a right click does and picks the item. The
// menu runs its own event loop, so the pick is made from inside it.
void pickFromBoxMenu(FormFixture &f, const char *box, const QString &item)
{
    QStringList captions;
    // Must be set before the event is sent, since sendEvent does not return until the menu has
    // closed. The locals are captured by reference and are still alive when the timer fires inside
    // that call.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (const QAction *action : menu->actions())
            captions << action->text();
        const qsizetype index = captions.indexOf(item);
        // Without closing the menu here its event loop would never end and the test would hang.
        // The comparison of the captions afterwards reports what was found.
        if (index < 0) {
            menu->close();
            return;
        }
        QAction *action = menu->actions().at(index);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    QWidget *tick = f.widget(box);
    const QPoint at(8, tick->height() / 2);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, tick->mapToGlobal(at));
    QCoreApplication::sendEvent(tick, &rightClick);
    // Also catches a menu that never opened: the list would then be empty. The checks inside the
    // timer's function return only from that function.
    QCOMPARE(captions, (QStringList{"全选", "全不选"}));
    QVERIFY(!QApplication::activePopupWidget());
}

void TestKeys::tickAllOrNoneFromTheMenu()
{
    FormFixture f;
    f.start();
    f.form->PageControl1->setCurrentWidget(f.widget("TabSheet4"));
    pickFromBoxMenu(f, "Ck7", QStringLiteral("全不选"));
    for (int s = 0; s < 16; ++s)
        QVERIFY(!f.find<QCheckBox>(name("Ck", s))->isChecked());

    // One box ticked by hand: only its sector goes to the reader.
    typeKeys(f, {QString(), QString(), QString(), distinctKey(3)});
    f.click(name("Ck", 3));
    f.click("BtnDownKeys");
    // The unticked sectors have empty edits, which would be refused as incomplete if they were
    // looked at.
    QCOMPARE(f.sent(), (QStringList{downloadFrame(0, 3, distinctKey(3)), beepFrame}));
    QCOMPARE(f.log(), QStringList{downloadLine(3, true)});

    pickFromBoxMenu(f, "Ck12", QStringLiteral("全选"));
    for (int s = 0; s < 16; ++s)
        QVERIFY(f.find<QCheckBox>(name("Ck", s))->isChecked());
}

void TestKeys::downloadWithNothingTicked()
{
    FormFixture f;
    f.start();
    typeKeys(f, {QStringLiteral("junk")});
    tickSectors(f, 0);
    f.click("BtnDownKeys");
    // The text in sector 0 is no key, but its box is not ticked, so no notice comes. An empty pass
    // still counts as done and beeps.
    QCOMPARE(f.sent(), QStringList{beepFrame});
    QVERIFY(f.log().isEmpty());
    QVERIFY(f.notices.isEmpty());

    // With the beep off the pass sends nothing at all.
    f.click("ChkBeep");
    f.click("BtnDownKeys");
    // The sent list keeps growing until it is forgotten, so the one beep here is that of the first
    // click.
    QCOMPARE(f.sent(), QStringList{beepFrame});
    QVERIFY(f.log().isEmpty());
}

void TestKeys::downloadedKeyAuthenticates()
{
    FormFixture f;
    f.start();
    // Give sector 2 a key A the reader does not hold yet, opening it with the held default.
    f.click("RadioButton18");
    typeTrailer(f,
                QStringLiteral("112233445566"),
                QStringLiteral("FF078069"),
                QStringLiteral("FFFFFFFFFFFF"));
    f.click("BtnChangeKey");
    QCOMPARE(f.log().value(2), QStringLiteral("修改卡密码成功！"));

    Authenticator reader(*f.form);
    // The card now wants 112233445566 while the reader still holds FFFFFFFFFFFF. This failure
    // shows that the later success comes from the download.
    QVERIFY(!reader.auth(0, 2));

    tickSectors(f, 0x000F);
    const QString key = QStringLiteral("112233445566");
    typeKeys(f, {key, key, key, key});
    f.click("BtnDownKeys");
    // Skips the three lines of the key change. The failed attempt in between logged to its own
    // console and takes no place here.
    QCOMPARE(f.log().mid(3),
             (QStringList{downloadLine(0, true),
                          downloadLine(1, true),
                          downloadLine(2, true),
                          downloadLine(3, true)}));

    f.forget();
    reader.console.log.clear();
    QVERIFY(reader.auth(0, 2));
    QCOMPARE(reader.console.log.last(), QStringLiteral("校验扇区2密码成功！"));
    // Mode 0 sends no key, only the sector and the mode: 04 + 05 + 02 + 00 gives 0B. The reader
    // uses the key it holds.
    QCOMPARE(f.sent().last(), QStringLiteral("04 05 02 00 0B"));
    // Sector 1 kept the card's default key, which the reader no longer holds.
    QVERIFY(!reader.auth(0, 1));

    // Putting the default back turns both answers round: sector 2, whose key was changed on the
    // card, closes, and sector 1 opens again.
    const QString old = QStringLiteral("FFFFFFFFFFFF");
    typeKeys(f, {old, old, old, old});
    f.click("BtnDownKeys");
    QVERIFY(!reader.auth(0, 2));
    QCOMPARE(reader.console.log.last(), QStringLiteral("校验扇区密码失败！"));
    QVERIFY(reader.auth(0, 1));
}

void TestKeys::cardKeyPageControls()
{
    FormFixture f;
    QCOMPARE(f.text("Label18"), QStringLiteral("密码校验："));
    auto *modes = f.find<QComboBox>("CmbKeyTypeEdit");
    const QStringList items = {QStringLiteral("用KEYA校验"),
                               QStringLiteral("用KEYB校验"),
                               QStringLiteral("直接校验KEYA"),
                               QStringLiteral("直接校验KEYB")};
    QCOMPARE(modes->count(), items.size());
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(modes->itemText(i), items.at(i));
    QCOMPARE(modes->currentIndex(), 0);
    QCOMPARE(f.text("BtnChangeKey"), QStringLiteral("修改"));

    const QWidget *group = f.widget("GbSec3");
    struct Entry
    {
        const char *label;
        QString caption;
        const char *edit;
        // As many hex digits as the edit takes.
        QString longest;
    };
    const Entry entries[]
            = {{"Label14", QStringLiteral("KEYA"), "EdtKeyA", QStringLiteral("A0A1A2A3A4A5")},
               {"Label15", QStringLiteral("KEYB"), "EdtKeyB", QStringLiteral("B0B1B2B3B4B5")},
               {"Label16", QStringLiteral("控制位"), "EdtKeyC", QStringLiteral("FF078069")}};
    // Each edit must lie below the one before, which fixes the order on the page as key A, key B,
    // access bits.
    int above = -1;
    for (const Entry &entry : entries) {
        QCOMPARE(f.text(entry.label), entry.caption);
        auto *edit = f.find<ByteLimitEdit>(entry.edit);
        QCOMPARE(edit->parentWidget(), group);
        QCOMPARE(f.widget(entry.label)->parentWidget(), group);
        QVERIFY(edit->text().isEmpty());
        QVERIFY(edit->y() > above);
        above = edit->y();
        // One digit more is not taken.
        f.type(entry.edit, entry.longest + QLatin1Char('0'));
        QCOMPARE(f.text(entry.edit), entry.longest);
    }
    f.type("EdtInKeyEdit", QStringLiteral("0123456789ABCDEF"));
    QCOMPARE(f.text("EdtInKeyEdit"), QStringLiteral("0123456789AB"));
}

void TestKeys::cardKeyChange_data()
{
    QTest::addColumn<QByteArray>("radio");
    QTest::addColumn<int>("sector");
    // The numbers in the button names do not follow the sectors at a fixed distance, 28 for sector
    // 15 but 21 for sector 6, so each row names its button.
    QTest::newRow("sector 15") << QByteArray("RadioButton28") << 15;
    QTest::newRow("sector 0") << QByteArray("RbCardSecor") << 0;
    QTest::newRow("sector 6") << QByteArray("RadioButton21") << 6;
}

void TestKeys::cardKeyChange()
{
    QFETCH(QByteArray, radio);
    QFETCH(int, sector);
    FormFixture f;
    f.start();
    // Sector 0 is left unclicked, so its row checks that the page starts on it. The property read
    // below is the sector the page has chosen.
    if (sector != 0)
        f.click(radio);
    QCOMPARE(f.find<QGroupBox>("GbSec3")->property("Tag").toInt(), sector);
    typeTrailer(f,
                QStringLiteral("a0a1a2a3a4a5"),
                QStringLiteral("FF078069"),
                QStringLiteral("B0B1B2B3B4B5"));
    f.click("BtnChangeKey");

    // The trailer is the last of a sector's four blocks: sector 6 gives block 27 and sector 15
    // gives block 63.
    const int block = sector * 4 + 3;
    const QString image = QStringLiteral("A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
    QCOMPARE(f.sent(),
             (QStringList{requestFrame,
                          framed(bytes({4, 0x05, sector, 0})),
                          trailerFrame(block, image),
                          beepFrame}));
    // Only the change's own line after the preparation's, none of the block write's.
    QCOMPARE(f.log(),
             (QStringList{QStringLiteral("寻卡成功！"),
                          QStringLiteral("校验扇区%1密码成功！").arg(sector),
                          QStringLiteral("修改卡密码成功！")}));
    QVERIFY(f.notices.isEmpty());
    // Read from the simulated card's memory, because a real card does not give key A back when its
    // trailer is read.
    QCOMPARE(testframes::hex(
                     QByteArray(reinterpret_cast<const char *>(f.reader.card().block(block).data()),
                                16))
                     .remove(QLatin1Char(' ')),
             image);
    // The edits keep what was typed.
    QCOMPARE(f.text("EdtKeyA"), QStringLiteral("a0a1a2a3a4a5"));

    Authenticator reader(*f.form);
    // The new key must open the sector and the old one must not. The last attempt, with the key
    // the reader holds, fails as well, since changing the card leaves the reader's stored keys
    // alone.
    QVERIFY(reader.auth(2, quint8(sector), QStringLiteral("A0A1A2A3A4A5")));
    QVERIFY(!reader.auth(2, quint8(sector), QStringLiteral("FFFFFFFFFFFF")));
    QVERIFY(!reader.auth(0, quint8(sector)));
}

void TestKeys::cardKeyChecks_data()
{
    QTest::addColumn<QString>("keyA");
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("keyB");
    QTest::addColumn<QString>("notice");
    const QString incomplete = QStringLiteral("请输入完整的密码/控制位！");
    const QString badA = QStringLiteral("请输入正确的KEYA！");
    const QString badAccess = QStringLiteral("请输入正确的控制位！");
    const QString badB = QStringLiteral("请输入正确的KEYB！");
    const QString blocks = QStringLiteral("控制位无效，写入将锁死扇区！");

    QTest::newRow("all empty") << ""
                               << ""
                               << "" << incomplete;
    // Most rows carry more than one fault to pin the order of the checks. The lengths of the three
    // fields come first, then the digits of key A, the access bits and key B, and last the
    // consistency of the access bits. Here the wrong digits of the other two fields must not be
    // reported before the short key A.
    QTest::newRow("key A of 11 digits") << "11223344556"
                                        << "XXXXXXXX"
                                        << "ZZZZZZZZZZZZ" << incomplete;
    QTest::newRow("access of 6 digits") << "GGGGGGGGGGGG"
                                        << "FF0780"
                                        << "ZZZZZZZZZZZZ" << incomplete;
    QTest::newRow("key B of 11 digits") << "112233445566"
                                        << "FF078069"
                                        << "11223344556" << incomplete;
    QTest::newRow("bad A and bad access") << "11223344556G"
                                          << "FF07806X"
                                          << "112233445566" << badA;
    QTest::newRow("bad access and bad B") << "112233445566"
                                          << "FF07 069"
                                          << "1122334455-6" << badAccess;
    QTest::newRow("bad B") << "112233445566"
                           << "FF078069"
                           << "G12233445566" << badB;
    QTest::newRow("Chinese key A") << "六个汉字密码"
                                   << "FF078069"
                                   << "112233445566" << badA;
    QTest::newRow("access bits disagree") << "112233445566"
                                          << "FF078169"
                                          << "112233445566" << blocks;
    // Byte 6 is 0F, so the inverted copies of C2 are 0 like the C2 bits themselves in the low
    // nibble of 80.
    QTest::newRow("inverted copy disagrees") << "112233445566"
                                             << "0F078069"
                                             << "112233445566" << blocks;
}

void TestKeys::cardKeyChecks()
{
    QFETCH(QString, keyA);
    QFETCH(QString, access);
    QFETCH(QString, keyB);
    QFETCH(QString, notice);
    FormFixture f;
    f.start();
    typeTrailer(f, keyA, access, keyB);
    const int beeps = f.reader.beepCount();
    f.click("BtnChangeKey");
    QCOMPARE(f.notices, QStringList{notice});
    QVERIFY(f.sent().isEmpty());
    QVERIFY(f.log().isEmpty());
    // Input that fails the checks causes no beep, unlike a change that fails later, once the card
    // has been asked for.
    QCOMPARE(f.reader.beepCount(), beeps);
}

void TestKeys::cardKeyStripsBlanks()
{
    FormFixture f;
    f.start();
    // The edits take no more than their length by keyboard; a text set in full may carry
    // blanks and control characters around the digits.
    f.find<QLineEdit>("EdtKeyA")->setText(QStringLiteral(" 112233445566\t"));
    f.find<QLineEdit>("EdtKeyC")->setText(QStringLiteral("\r\nFF078069 "));
    // Six digits are left once the blanks are gone, so the change is refused for key B while the
    // other two fields are already complete.
    f.type("EdtKeyB", QStringLiteral(" 1A2B3C "));
    f.click("BtnChangeKey");
    QCOMPARE(f.notices, QStringList{QStringLiteral("请输入完整的密码/控制位！")});
    QVERIFY(f.sent().isEmpty());

    f.find<QLineEdit>("EdtKeyB")->setText(QStringLiteral("  A0A1A2A3A4A5  "));
    f.click("BtnChangeKey");
    // Still the one notice of the first click; the second click added none.
    QCOMPARE(f.notices.size(), 1);
    // The third frame, after the request and the authentication. Its image holds the bare digits,
    // so the blanks, tab and line break did not reach the card.
    QCOMPARE(f.sent().value(2), trailerFrame(3, QStringLiteral("112233445566FF078069A0A1A2A3A4A5")));
    QCOMPARE(f.log().last(), QStringLiteral("修改卡密码成功！"));
}

void TestKeys::cardKeyPrepareFails_data()
{
    QTest::addColumn<int>("keyMode");
    QTest::addColumn<QString>("openingKey");
    QTest::addColumn<bool>("cardPresent");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<int>("frames");

    const QString requestOk = QStringLiteral("寻卡成功！");
    // The last column counts the frames with the closing beep. A missing card gives the request
    // and the beep, 2; a refused authentication adds its own frame, 3.
    QTest::newRow("no card") << 0 << QString() << false << QStringList{QStringLiteral("寻卡失败！")}
                             << QStringList() << 2;
    QTest::newRow("wrong key") << 2 << "000000000000" << true
                               << QStringList{requestOk, QStringLiteral("校验扇区密码失败！")}
                               << QStringList() << 3;
    // The opening key is looked at only after the card was found, so the request has gone out and
    // its success is logged before the notice comes.
    QTest::newRow("opening key incomplete")
            << 3 << "12345" << true << QStringList{requestOk}
            << QStringList{QStringLiteral("请输入完整的密码！")} << 2;
    // The access bits of the card's starting trailer leave key B readable, and a key B that can be
    // read does not serve for authentication, even when the reader holds the right one.
    QTest::newRow("key B readable")
            << 1 << QString() << true
            << QStringList{requestOk, QStringLiteral("校验扇区密码失败！")} << QStringList() << 3;
}

void TestKeys::cardKeyPrepareFails()
{
    QFETCH(int, keyMode);
    QFETCH(QString, openingKey);
    QFETCH(bool, cardPresent);
    QFETCH(QStringList, log);
    QFETCH(QStringList, notices);
    QFETCH(int, frames);
    FormFixture f;
    f.start();
    if (!cardPresent)
        f.reader.removeCard();
    f.choose("CmbKeyTypeEdit", keyMode);
    f.type("EdtInKeyEdit", openingKey);
    typeTrailer(f,
                QStringLiteral("112233445566"),
                QStringLiteral("FF078069"),
                QStringLiteral("112233445566"));
    f.click("BtnChangeKey");
    QCOMPARE(f.log(), log);
    QCOMPARE(f.notices, notices);
    // No write, and the beep all the same.
    QCOMPARE(f.sent().size(), frames);
    QCOMPARE(f.sent().first(), requestFrame);
    QCOMPARE(f.sent().last(), beepFrame);
    // A fresh card serves as the reference: the trailer of sector 0 must be as it was before the
    // attempt.
    QCOMPARE(sim::Card().block(3), f.reader.card().block(3));
}

void TestKeys::cardKeyWriteRefused()
{
    FormFixture f;
    f.start();
    // Trailer condition 010: consistent, so it is written as typed, and from then on no key
    // may write the trailer.
    const QString readOnly = QStringLiteral("112233445566") + QStringLiteral("7F0F0869")
                             + QStringLiteral("A0A1A2A3A4A5");
    typeTrailer(f, readOnly.left(12), readOnly.mid(12, 8), readOnly.right(12));
    f.click("BtnChangeKey");
    QCOMPARE(f.sent().value(2), trailerFrame(3, readOnly));
    QCOMPARE(f.log().last(), QStringLiteral("修改卡密码成功！"));

    f.forget();
    // The reader still holds the default key, so the new key A has to be given directly for the
    // sector to open a second time.
    f.choose("CmbKeyTypeEdit", 2);
    f.type("EdtInKeyEdit", QStringLiteral("112233445566"));
    typeTrailer(f,
                QStringLiteral("FFFFFFFFFFFF"),
                QStringLiteral("FF078069"),
                QStringLiteral("FFFFFFFFFFFF"));
    f.click("BtnChangeKey");
    QCOMPARE(f.log(),
             (QStringList{QStringLiteral("寻卡成功！"),
                          QStringLiteral("校验扇区0密码成功！"),
                          QStringLiteral("修改卡密码失败！")}));
    // Request, authentication, write and beep: the write was sent and the card refused it, whereas
    // a failed preparation would have left three frames or fewer.
    QCOMPARE(f.sent().size(), 4);
    QCOMPARE(f.sent().last(), beepFrame);
    QVERIFY(f.notices.isEmpty());
    // Byte 6 of the trailer. The second image would have made it FF, so 7F shows that the first
    // one is still there.
    QCOMPARE(f.reader.card().block(3)[6], quint8(0x7F));
}

void TestKeys::buttonsWaitForTheRunningOperation()
{
    FormFixture f;
    f.start();
    typeTrailer(f,
                QStringLiteral("112233445566"),
                QStringLiteral("FF078069"),
                QStringLiteral("112233445566"));
    // With no reply the request runs until its timeout, which keeps the operation going while the
    // hook below is called.
    f.port.silent = true;
    int checks = 0;
    f.pump.beforeProcessing = [&] {
        // Only the first call acts. The counter is raised before the clicks, so a nested call
        // returns at once, and it shows afterwards that the hook ran at all.
        if (checks++)
            return;
        QVERIFY(!f.widget("BtnDownKeys")->isEnabled());
        QVERIFY(!f.widget("BtnChangeKey")->isEnabled());
        QTest::mouseClick(f.widget("BtnDownKeys"), Qt::LeftButton);
        // A click that reaches a handler anyway finds the guard taken.
        f.form->TabSheet4->BtnDownKeysClick();
        f.form->TabSheet5->BtnChangeKeyClick();
    };
    f.click("BtnChangeKey");
    QVERIFY(checks > 0);
    // The failed request, then the beep that follows every change past its checks.
    QCOMPARE(f.sent(), (QStringList{requestFrame, beepFrame}));
    QCOMPARE(f.log(), QStringList{QStringLiteral("寻卡失败！")});
    // The download page has its boxes ticked and its edits empty, so a download that got past the
    // guard would have left a notice here.
    QVERIFY(f.notices.isEmpty());
    QVERIFY(f.widget("BtnDownKeys")->isEnabled());
    QVERIFY(f.widget("BtnChangeKey")->isEnabled());
}

void TestKeys::endToEnd()
{
    // The program gets the same refusal of sector 5 that the in-process test sets through its
    // options, as downloadTenRefusedAtFive expects.
    PtyFixture f({QStringLiteral("--refuse-download"), QStringLiteral("5")});
    f.start();
    downloadTenRefusedAtFive(f);

    // Give the card's sector 1 the key A just downloaded, opening it with its old key ...
    f.forget();
    f.click("RadioButton17");
    f.choose("CmbKeyTypeEdit", 2);
    f.type("EdtInKeyEdit", QStringLiteral("FFFFFFFFFFFF"));
    // For sector 1 this is 202122232425, then the access bytes and key B. The reader took that key
    // A in the download, since sector 1 comes before the refused one.
    const QString image = distinctKey(1) + QStringLiteral("FF078069B0B1B2B3B4B5");
    typeTrailer(f, image.left(12), image.mid(12, 8), image.right(12));
    f.click("BtnChangeKey");
    const QStringList changed = {QStringLiteral("寻卡成功！"),
                                 QStringLiteral("校验扇区1密码成功！"),
                                 QStringLiteral("修改卡密码成功！")};
    QCOMPARE(f.log(), changed);
    // Mode 2 carries the key in the frame, so the count is 0A: four bytes of header and six of
    // key. The write goes to block 7, that is 1 * 4 + 3.
    QCOMPARE(f.sent(),
             (QStringList{requestFrame,
                          framed(QByteArray::fromHex("0A050102FFFFFFFFFFFF")),
                          trailerFrame(7, image),
                          beepFrame}));
    f.sim.command(QStringLiteral("dump"));
    // The dump comes from another process, so the output is polled until the line is there.
    QTRY_VERIFY(f.sim.output().contains(QStringLiteral("07: ") + image));

    // ... and from then on the key the reader holds opens it.
    f.forget();
    // The fields still hold the same image, so this writes the trailer once more, now opening the
    // sector with no key in the frame. It succeeds only if the downloaded key and the one written
    // to the card are the same.
    f.choose("CmbKeyTypeEdit", 0);
    f.click("BtnChangeKey");
    QCOMPARE(f.log(), changed);
    QCOMPARE(f.sent().value(1), QStringLiteral("04 05 01 00 0A"));
}

QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
