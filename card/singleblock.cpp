#include "card/singleblock.h"

#include "card/cardtexts.h"
#include "card/console.h"
#include "protocol/accessrules.h"

namespace mifare {

namespace {
namespace text {
const QString noReply = QStringLiteral("读卡器无应答！");
const QString permanentBlock = QStringLiteral("控制位写入后，扇区的密码和控制位再也不能改写！");
const QString tooManyRedos = QStringLiteral("线路上反复收到多余的应答，操作中止！");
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

SingleBlock::Outcome SingleBlock::prepare(int block, std::optional<Candidate> &opened)
{
    if (const Step started = m_session.start().as<std::monostate>(); !started.ok())
        return failed(started);
    const int sector = cardlayout::sectorOf(block);
    SectorOpener::Tried tried;
    const Step step = m_opener.open(sector, nullptr, false, tried, opened);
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
    m_console.appendLog(cardtext::authOk.arg(sector));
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
            m_console.appendLog(cardtext::readOk.arg(block));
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

SingleBlock::Outcome SingleBlock::writeBlock(int block, const Block &data, bool permanentTrailers)
{
    if (cardlayout::isTrailer(block)) {
        m_problem.clear();
        const accessrules::TrailerVerdict verdict = accessrules::judgeTrailer(
                trailer::accessBits(data));
        const bool refused = verdict == accessrules::TrailerVerdict::BlocksSector
                             || (verdict == accessrules::TrailerVerdict::FixedForGood
                                 && !permanentTrailers);
        if (refused) {
            m_problem = verdict == accessrules::TrailerVerdict::BlocksSector
                                ? cardtext::blocksSector
                                : text::permanentBlock;
            m_console.notice(m_problem);
            return Outcome::BadImage;
        }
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

} // namespace mifare
