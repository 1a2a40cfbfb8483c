#include "card/singleblock.h"

#include "card/block0.h"
#include "card/cardimage.h"
#include "card/cardtexts.h"
#include "card/console.h"
#include "card/valueblock.h"
#include "protocol/accessrules.h"
#include "text/hextext.h"

#include <limits>

namespace mifare {

namespace {
namespace text {
const QString noReply = QStringLiteral("读卡器无应答！");
const QString permanentBlock = QStringLiteral("控制位写入后，扇区的密码和控制位再也不能改写！");
const QString tooManyRedos = QStringLiteral("线路上反复收到多余的应答，操作中止！");
const QString readBlock0Failed = QStringLiteral("读块0失败，不能改卡号！");
const QString block0Refused = QStringLiteral(
        "%1！（用--force仍要写入：可改卡号的卡写入后将再也寻不到）");
const QString block0Forced = QStringLiteral("%1：仍按要求写入，可改卡号的卡写入后将再也寻不到！");
const QString uidAlready = QStringLiteral("卡号已是%1，块0不用写入！");
const QString notValue = QStringLiteral("块%1不是值块！");
const QString valueIs = QStringLiteral("块%1的值：%2");
const QString valueDone = QStringLiteral("块%1值操作成功，值为%2！");
const QString valueFailed = QStringLiteral("块%1值操作失败！");
const QString valueOutOfRange = QStringLiteral(
        "块%1的值%2%3%4后为%5，超出值块的范围（-2147483648到2147483647）！");
const QString valueReadBack = QStringLiteral("块%1值操作后读回的值为%2，应为%3！");
const QString noValue = QStringLiteral("（不是值块）");
const QString noValueBack = QStringLiteral("块%1值操作后读回的不是值块！");
const QString valueChanged = QStringLiteral(
        "块%1的值已变为%2，既不是操作前的%3，也不是操作后的%4：不再发送值操作！");
const QString valueLine = QStringLiteral("块%1值操作的应答一再损坏，读回块%1也不能确定是否成功！");
const QString readBackFailed = QStringLiteral("块%1值操作已完成，但读回失败！");
const QString initDone = QStringLiteral("初始化块%1成功，值为%2！");
const QString block0NoValue = QStringLiteral("块0是厂商块，不能作值块！");
const QString trailerNoValue = QStringLiteral("块%1是扇区尾块，不能作值块！");
const QString otherSector = QStringLiteral("块%1与块%2不在同一扇区，值操作只在一个扇区之内！");
const QString changeOk = QStringLiteral("修改卡密码成功！");
const QString changeFailed = QStringLiteral("修改卡密码失败！");
const QString newKeyRefused = QStringLiteral("尾块已写入，但新密码A打不开扇区%1！");
} // namespace text

using Status = CardSession::Status;

// An operation that keeps meeting replies that were not alone is on a line that will not do.
constexpr int MaxRedos = 3;
} // namespace

SingleBlock::SingleBlock(CardOps &card, ReaderLink &link, Console &console)
    : m_session(card, link, console)
    , m_opener(m_session)
    , m_console(console)
{}

void SingleBlock::fail(const QString &line)
{
    if (m_problem.isEmpty())
        m_problem = line;
    m_console.appendLog(line);
}

SingleBlock::Outcome SingleBlock::failed(const Step &step)
{
    if (step.is(Status::Fatal)) {
        if (m_problem.isEmpty())
            m_problem = step.reason;
        return step.outcome;
    }
    return Outcome::Failed;
}

SingleBlock::Outcome SingleBlock::run(const std::function<Outcome()> &operation)
{
    for (int redo = 0; redo < MaxRedos; ++redo) {
        m_problem.clear();
        m_opener.reset();
        m_session.setUnit(0);
        const Outcome outcome = operation();
        if (m_session.confirm())
            return outcome;
        m_session.takeRedo();
    }
    fail(text::tooManyRedos);
    return Outcome::NoReply;
}

SingleBlock::Outcome SingleBlock::prepare(int block,
                                          std::optional<Candidate> &opened,
                                          const CardImage *image)
{
    if (const Step started = m_session.start().as<std::monostate>(); !started.ok())
        return failed(started);
    const int sector = cardlayout::sectorOf(block);
    SectorOpener::Tried tried;
    const Step step = m_opener.open(sector, image, false, tried, opened);
    if (step.is(Status::Fatal) || step.is(Status::Redo))
        return failed(step);
    if (step.is(Status::LineFailed)) {
        fail(text::noReply);
        return Outcome::NoReply;
    }
    if (!opened) {
        fail(cardtext::authFailed);
        return Outcome::Failed;
    }
    m_console.appendProgress(cardtext::authOk.arg(sector));
    return Outcome::Done;
}

SingleBlock::Outcome SingleBlock::identify(CardIdentity &identity)
{
    return run([&] {
        const CardSession::Step<CardIdentity> found = m_session.start();
        if (found.ok())
            identity = *found.value;
        return found.ok() ? Outcome::Done : failed(found.as<std::monostate>());
    });
}

SingleBlock::Outcome SingleBlock::readBlock(int block, Block &data)
{
    return run([&] {
        std::optional<Candidate> opened;
        if (const Outcome prepared = prepare(block, opened); prepared != Outcome::Done)
            return prepared;
        const CardSession::Step<Block> read = m_session.read(block);
        if (read.ok()) {
            data = *read.value;
            m_console.appendProgress(cardtext::readOk.arg(block));
            return Outcome::Done;
        }
        // What ended the run (the reader gone quiet) is the cause; the page's line follows it.
        const Outcome outcome = read.is(Status::Fatal)     ? failed(read.as<std::monostate>())
                                : read.is(Status::Refused) ? Outcome::Failed
                                                           : Outcome::NoReply;
        fail(cardtext::readFailed);
        return outcome;
    });
}

std::optional<SingleBlock::Outcome> SingleBlock::refuseTrailer(const Block &data,
                                                               bool permanentTrailers)
{
    m_problem.clear();
    const accessrules::TrailerVerdict verdict = accessrules::judgeTrailer(trailer::accessBits(data));
    const bool refused = verdict == accessrules::TrailerVerdict::BlocksSector
                         || (verdict == accessrules::TrailerVerdict::FixedForGood
                             && !permanentTrailers);
    if (!refused)
        return std::nullopt;
    m_problem = verdict == accessrules::TrailerVerdict::BlocksSector ? cardtext::blocksSector
                                                                     : text::permanentBlock;
    m_console.notice(m_problem);
    return Outcome::BadImage;
}

SingleBlock::Outcome SingleBlock::writeBlock(int block, const Block &data, bool permanentTrailers)
{
    if (cardlayout::isTrailer(block)) {
        if (const std::optional<Outcome> refused = refuseTrailer(data, permanentTrailers))
            return *refused;
    }
    return run([&] {
        std::optional<Candidate> opened;
        if (const Outcome prepared = prepare(block, opened); prepared != Outcome::Done)
            return prepared;
        const KeyType keyType = keyTypeOf(opened->mode);
        if (block == 0) {
            CardSession::Block0 block0 = CardSession::Block0::NotAsked;
            const Step written = m_session.writeBlock0(data, keyType, block0);
            if (written.ok())
                return Outcome::Done;
            if (m_problem.isEmpty())
                m_problem = written.reason;
            return written.is(Status::Fatal) ? written.outcome : Outcome::Failed;
        }
        bool uncertain = false;
        Step written = m_session.write(block, data, uncertain);
        if (written.is(Status::Refused) && uncertain && m_session.tookAfterAll(block, data, keyType))
            written = {};
        if (written.ok()) {
            m_console.appendLog(cardtext::writeOk.arg(block));
            return Outcome::Done;
        }
        const Outcome outcome = written.is(Status::Fatal)     ? failed(written)
                                : written.is(Status::Refused) ? Outcome::Failed
                                                              : Outcome::NoReply;
        fail(cardtext::writeFailed);
        return outcome;
    });
}

CardSession::Step<Block> SingleBlock::readAgain(int block, const Candidate &opened)
{
    CardSession::Step<Block> read = m_session.read(block);
    if (!read.is(Status::Refused))
        return read;
    // A card whose reply was spoilt may have dropped the authentication.
    m_session.deselect();
    const Step again = m_session.authenticate(cardlayout::sectorOf(block), opened);
    if (!again.ok())
        return again.as<Block>();
    return m_session.read(block);
}

SingleBlock::Outcome SingleBlock::cloneUid(const Uid &uid, bool force)
{
    if (const std::optional<QString> problem = block0::uidProblem(uid)) {
        m_problem = *problem + QStringLiteral("！");
        m_console.notice(m_problem);
        return Outcome::BadImage;
    }
    return run([&] {
        std::optional<Candidate> opened;
        if (const Outcome prepared = prepare(0, opened); prepared != Outcome::Done)
            return prepared;
        const CardSession::Step<Block> read = m_session.read(0);
        if (!read.ok()) {
            fail(text::readBlock0Failed);
            return read.is(Status::Fatal) ? failed(read.as<std::monostate>()) : Outcome::Failed;
        }
        const Block written = *block0::withUid(*read.value, uid);
        if (written == *read.value) {
            m_console.appendLog(text::uidAlready.arg(hextext::toHex(uid)));
            return Outcome::Done;
        }
        // The card's own SAK, ATQA and maker's bytes are kept: where they are not a 1K card's,
        // the card would answer as something no reader takes for it.
        if (const std::optional<QString> problem = block0::problem(written)) {
            if (!force) {
                fail(text::block0Refused.arg(*problem));
                return Outcome::BadImage;
            }
            m_console.appendLog(text::block0Forced.arg(*problem));
        }
        CardSession::Block0 block0 = CardSession::Block0::NotAsked;
        const Step step = m_session.writeBlock0(written, keyTypeOf(opened->mode), block0);
        if (step.ok())
            return Outcome::Done;
        if (m_problem.isEmpty())
            m_problem = step.reason;
        return step.is(Status::Fatal) ? step.outcome : Outcome::Failed;
    });
}

std::optional<QString> SingleBlock::valueProblem(int block, int destination)
{
    for (const int b : {block, destination}) {
        if (b == 0)
            return text::block0NoValue;
        if (cardlayout::isTrailer(b))
            return text::trailerNoValue.arg(b);
    }
    if (cardlayout::sectorOf(block) != cardlayout::sectorOf(destination))
        return text::otherSector.arg(block).arg(destination);
    return std::nullopt;
}

SingleBlock::Outcome SingleBlock::getValue(int block, Value &value)
{
    if (const std::optional<QString> problem = valueProblem(block, block)) {
        m_problem = *problem;
        m_console.notice(m_problem);
        return Outcome::BadImage;
    }
    return run([&] {
        std::optional<Candidate> opened;
        if (const Outcome prepared = prepare(block, opened); prepared != Outcome::Done)
            return prepared;
        const CardSession::Step<Block> read = m_session.read(block);
        if (!read.ok()) {
            fail(cardtext::readFailed);
            if (read.is(Status::Fatal))
                return failed(read.as<std::monostate>());
            return read.is(Status::Refused) ? Outcome::Failed : Outcome::NoReply;
        }
        const std::optional<Value> decoded = blockinfo::decodeValue(*read.value);
        if (!decoded) {
            fail(text::notValue.arg(block));
            return Outcome::Failed;
        }
        value = *decoded;
        m_console.appendLog(text::valueIs.arg(block).arg(value.value));
        return Outcome::Done;
    });
}

SingleBlock::Outcome SingleBlock::initValue(int block, qint32 value)
{
    if (const std::optional<QString> problem = valueProblem(block, block)) {
        m_problem = *problem;
        m_console.notice(m_problem);
        return Outcome::BadImage;
    }
    const Block data = valueblock::image(value, quint8(block));
    return run([&] {
        std::optional<Candidate> opened;
        if (const Outcome prepared = prepare(block, opened); prepared != Outcome::Done)
            return prepared;
        QString failure;
        const Step written = m_session.writeAndVerify(block, data, keyTypeOf(opened->mode), failure);
        if (written.ok()) {
            m_console.appendLog(text::initDone.arg(block).arg(value));
            return Outcome::Done;
        }
        if (written.is(Status::Fatal) || written.is(Status::Redo))
            return failed(written);
        fail(failure);
        return written.is(Status::LineFailed) ? Outcome::NoReply : Outcome::Failed;
    });
}

SingleBlock::Outcome SingleBlock::increment(int block, quint32 operand, Value &after)
{
    return valueCommand(true, block, block, operand, after);
}

SingleBlock::Outcome SingleBlock::decrement(int block, quint32 operand, Value &after)
{
    return valueCommand(false, block, block, operand, after);
}

SingleBlock::Outcome SingleBlock::copyValue(int from, int to, Value &after)
{
    // A decrement by nothing, into the destination: the card's restore and transfer.
    return valueCommand(false, from, to, 0, after);
}

SingleBlock::Outcome SingleBlock::valueCommand(
        bool increment, int block, int destination, quint32 operand, Value &after)
{
    if (const std::optional<QString> problem = valueProblem(block, destination)) {
        m_problem = *problem;
        m_console.notice(m_problem);
        return Outcome::BadImage;
    }
    // What the block held before the first command that may have reached the card is kept
    // across the runs done again: once one may have taken, the block read says whether it did.
    ValueJob job;
    job.increment = increment;
    job.block = block;
    job.destination = destination;
    job.operand = operand;
    return run([&]() -> Outcome {
        std::optional<Candidate> opened;
        if (const Outcome prepared = prepare(block, opened); prepared != Outcome::Done)
            return prepared;
        std::optional<Value> expected;
        if (const Outcome known = expectValue(job, expected, after); known != Outcome::Done)
            return known;
        // Done already, by a command of a run done again.
        if (!expected)
            return Outcome::Done;
        return sendValue(job, *opened, *expected, after);
    });
}

SingleBlock::Outcome SingleBlock::expectValue(ValueJob &job,
                                              std::optional<Value> &expected,
                                              Value &after)
{
    const int block = job.block;
    const CardSession::Step<Block> read = m_session.read(block);
    if (read.ends())
        return failed(read.as<std::monostate>());
    const std::optional<Value> source = read.ok() ? blockinfo::decodeValue(*read.value)
                                                  : std::nullopt;
    if (!source) {
        fail(read.ok() ? text::notValue.arg(block) : cardtext::readFailed);
        return Outcome::Failed;
    }
    // A command into another block takes its value from the source alone, and may be sent
    // again as it is.
    if (!job.sent || !job.inPlace())
        job.before = source->value;
    const qint64 result = qint64(*job.before) + (job.increment ? 1 : -1) * qint64(job.operand);
    if (result < std::numeric_limits<qint32>::min() || result > std::numeric_limits<qint32>::max()) {
        fail(text::valueOutOfRange.arg(block)
                     .arg(*job.before)
                     .arg(job.increment ? QStringLiteral("加") : QStringLiteral("减"))
                     .arg(job.operand)
                     .arg(result));
        return Outcome::BadImage;
    }
    const Value wanted{qint32(result), source->address};
    if (job.sent && job.inPlace()) {
        if (source->value == wanted.value) {
            after = *source;
            m_console.appendLog(text::valueDone.arg(block).arg(after.value));
            return Outcome::Done;
        }
        if (source->value != *job.before) {
            fail(text::valueChanged.arg(block).arg(source->value).arg(*job.before).arg(wanted.value));
            return Outcome::Failed;
        }
    }
    expected = wanted;
    return Outcome::Done;
}

SingleBlock::Outcome SingleBlock::sendValue(ValueJob &job,
                                            const Candidate &opened,
                                            const Value &expected,
                                            Value &after)
{
    const int destination = job.destination;
    // Not the one retry of the session: a value command taken twice adds twice, so it is sent
    // again after a spoilt acknowledgement only when the block read back shows it did not take.
    for (int resend = 0; resend < CardSession::Attempts; ++resend) {
        // The read that said the command did not take must have come alone: a copy of an
        // earlier reply would have the command sent twice.
        if (job.sent && !m_session.confirm())
            return Outcome::Failed;
        job.sent = true;
        const Step step = m_session.valueOnce(job.increment, job.block, destination, job.operand);
        if (step.is(Status::Fatal) || step.is(Status::Redo))
            return failed(step);
        if (step.is(Status::Refused)) {
            fail(text::valueFailed.arg(job.block));
            return Outcome::Failed;
        }
        const CardSession::Step<Block> back = readAgain(destination, opened);
        if (back.ends() && !back.is(Status::LineFailed))
            return failed(back.as<std::monostate>());
        const std::optional<Value> now = back.ok() ? blockinfo::decodeValue(*back.value)
                                                   : std::nullopt;
        if (now && now->value == expected.value && now->address == expected.address) {
            after = *now;
            m_console.appendLog(text::valueDone.arg(destination).arg(after.value));
            return Outcome::Done;
        }
        if (!back.ok()) {
            fail(step.ok() ? text::readBackFailed.arg(destination)
                           : text::valueLine.arg(destination));
            return back.is(Status::Refused) ? Outcome::Failed : Outcome::NoReply;
        }
        if (step.ok()) {
            fail(now ? text::valueReadBack.arg(destination).arg(now->value).arg(expected.value)
                     : text::noValueBack.arg(destination));
            return Outcome::Failed;
        }
        // Not taken: the block still holds what it held, or the command goes elsewhere.
        if (job.inPlace() && (!now || now->value != *job.before)) {
            fail(text::valueChanged.arg(job.block)
                         .arg(now ? QString::number(now->value) : text::noValue)
                         .arg(*job.before)
                         .arg(expected.value));
            return Outcome::Failed;
        }
    }
    fail(text::valueLine.arg(destination));
    return Outcome::NoReply;
}

SingleBlock::Outcome SingleBlock::changeKeys(int sector, const Block &data, bool permanentTrailers)
{
    if (const std::optional<Outcome> refused = refuseTrailer(data, permanentTrailers))
        return *refused;
    const int block = cardlayout::trailerOf(sector);
    // Once the trailer may have been written, the sector may open with its new keys only.
    CardImage written;
    written.setBlock(block, data);
    bool sent = false;
    return run([&] {
        std::optional<Candidate> opened;
        if (const Outcome prepared = prepare(block, opened, sent ? &written : nullptr);
            prepared != Outcome::Done)
            return prepared;
        sent = true;
        QString failure;
        const Step step = m_session.writeAndVerify(block, data, keyTypeOf(opened->mode), failure);
        if (step.is(Status::Fatal) || step.is(Status::Redo))
            return failed(step);
        if (!step.ok()) {
            fail(failure);
            fail(text::changeFailed);
            return step.is(Status::LineFailed) ? Outcome::NoReply : Outcome::Failed;
        }
        m_session.deselect();
        const Step again = m_session.authenticate(sector,
                                                  {KeyMode::GivenA, trailer::key(data, KeyType::A)});
        if (again.is(Status::Fatal) || again.is(Status::Redo))
            return failed(again);
        if (!again.ok()) {
            fail(text::newKeyRefused.arg(sector));
            return again.is(Status::LineFailed) ? Outcome::NoReply : Outcome::Failed;
        }
        m_console.appendLog(text::changeOk);
        return Outcome::Done;
    });
}

} // namespace mifare
