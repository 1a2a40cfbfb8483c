#include "card/cardsession.h"

#include "card/cardtexts.h"
#include "card/console.h"
#include "link/readerlink.h"
#include "protocol/accessrules.h"
#include "protocol/frame.h"
#include "text/hextext.h"

#include <algorithm>

namespace mifare {

namespace {

namespace text {
const QString noReply = QStringLiteral("读卡器无应答！");
const QString stopped = QStringLiteral("整卡操作已停止！");
const QString cardChanged = QStringLiteral("读写器上的卡已更换！");
const QString writeFailed = QStringLiteral("写数据块%1失败！");
const QString verifyFailed = QStringLiteral("校验数据块%1失败，读回不一致！");
const QString writeLine = QStringLiteral("写入扇区%1失败，通信错误！");
const QString block0ReadOnly = QStringLiteral("此卡的块0不可写！");
const QString block0Lost = QStringLiteral("块0已写入，但再也寻不到卡！");
const QString block0OtherUid = QStringLiteral("块0已写入，但卡答出的卡号为%1！");
const QString block0Written = QStringLiteral("块0已写入，卡号改为%1！");
} // namespace text

using cardlayout::AccessOffset;
using cardlayout::AccessSize;
using cardlayout::KeyBOffset;
using cardlayout::KeySize;

bool readerGone(int result)
{
    return result == ReaderLink::ResultSendFailed || result == ReaderLink::ResultNoReply;
}

// A trailer read back shows only some of what was written: never key A, and the access bytes
// and key B only where the condition just written lets the key read them.
bool readBackMatches(int block, const Block &written, const Block &read, KeyType keyType)
{
    if (!cardlayout::isTrailer(block))
        return written == read;
    const auto conditions = accessrules::decode(trailer::accessBits(written));
    if (!conditions)
        return false;
    const accessrules::TrailerAccess &rule
            = accessrules::TrailerRules[(*conditions)[cardlayout::TrailerRow]];
    const accessrules::Who key = keyType == KeyType::A ? accessrules::KeyA : accessrules::KeyB;
    const auto same = [&](int offset, int count) {
        return std::equal(written.begin() + offset,
                          written.begin() + offset + count,
                          read.begin() + offset);
    };
    if (accessrules::allows(rule.accessBitsRead, key) && !same(AccessOffset, AccessSize))
        return false;
    if (accessrules::allows(rule.keyBRead, key) && !same(KeyBOffset, KeySize))
        return false;
    return true;
}

// What a command that carries nothing back came to, sent as it is.
Answer<> answerOf(const ReaderLink::Reply &reply)
{
    Answer<> answer{reply.result, {}};
    if (reply.ok())
        answer.value.emplace();
    return answer;
}

} // namespace

CardSession::CardSession(CardOps &card, ReaderLink &link, Console &console)
    : m_card(card)
    , m_link(link)
    , m_console(console)
{}

template<typename T>
CardSession::Step<T> CardSession::fatal(CardOutcome outcome, const QString &line) const
{
    m_console.appendLog(line);
    return {Status::Fatal, std::nullopt, outcome, line};
}

template<typename T>
CardSession::Step<T> CardSession::lineFailure(int result)
{
    m_selected = false;
    // Replies that kept coming damaged say the line is bad for this part of the card; none at
    // all, or no way to send, say the reader is gone, and the rest of the card with it.
    if (!readerGone(result))
        return {Status::LineFailed};
    // Closing the link (Ctrl+C, the window closing) ends the exchange in progress just as a
    // reader gone quiet would: that is a stop, not a lost reader.
    if (m_link.isShutDown())
        return fatal<T>(CardOutcome::Stopped, text::stopped);
    return fatal<T>(CardOutcome::NoReply, text::noReply);
}

template CardSession::Step<> CardSession::fatal(CardOutcome, const QString &) const;

CardSession::Step<> CardSession::stopped() const
{
    return fatal(CardOutcome::Stopped, text::stopped);
}
template CardSession::Step<> CardSession::lineFailure(int);

int CardSession::doubtfulUnit() const
{
    // On a paced line a reply behind a copy comes sooner than the next reply could, so the
    // doubt falls on the exchange just before. A line that takes no time shows nothing of the
    // kind: every reply since the start may have been the one before's, and going through the
    // run again costs little there.
    return m_link.linePaced() ? m_lastUnit : -1;
}

void CardSession::noteExchange(int result)
{
    // Doubt about an exchange the line had spoilt already changes nothing: it decided nothing,
    // and its step is being sent again anyway.
    if (m_link.earlierInDoubt() && m_lastDecided)
        m_redoFrom = std::min(m_redoFrom.value_or(doubtfulUnit()), doubtfulUnit());
    m_lastUnit = m_unit;
    m_lastDecided = !ReaderLink::isLineFailure(result);
}

int CardSession::takeRedo()
{
    const int from = m_redoFrom.value_or(m_unit);
    m_redoFrom.reset();
    // What came where it did not belong may still be coming; and the card's state after a
    // reply that was not its own is anybody's guess.
    m_link.distrustLine();
    m_selected = false;
    m_lastDecided = false;
    return from;
}

bool CardSession::confirm()
{
    if (m_redoFrom)
        return false;
    if (m_lastDecided && !m_link.lastReplyAlone())
        m_redoFrom = doubtfulUnit();
    return !m_redoFrom;
}

template<typename T>
CardSession::Step<T> CardSession::retried(const std::function<Attempt<T>()> &exchange)
{
    int result = ReaderLink::ResultOk;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        Attempt<T> sent = exchange();
        if (Step<T> *early = std::get_if<Step<T>>(&sent))
            return *early;
        const Answer<T> &answer = std::get<Answer<T>>(sent);
        noteExchange(answer.result);
        if (m_redoFrom)
            return {Status::Redo};
        if (answer)
            return {Status::Ok, answer.value};
        if (!answer.lineFailed())
            return {Status::Refused};
        result = answer.result;
    }
    return lineFailure<T>(result);
}

CardSession::Step<> CardSession::linkTest()
{
    return retried<std::monostate>(
            [this] { return answerOf(m_link.exchange(frame::CmdLinkTest, {0})); });
}

CardSession::Step<CardIdentity> CardSession::start()
{
    m_uid.reset();
    m_selected = false;
    const Step<CardIdentity> found = retried<CardIdentity>(
            [this] { return m_card.RequestWithSerial(); });
    if (found.is(Status::Refused)) // the request logged its failure already
        return {Status::Fatal, std::nullopt, CardOutcome::NoCard, cardtext::requestFailed};
    if (found.ok()) {
        m_uid = found.value->uid;
        m_selected = true;
    }
    return found;
}

CardSession::Step<CardIdentity> CardSession::lookForCard()
{
    const Step<CardIdentity> found = retried<CardIdentity>([this] { return m_card.findCard(); });
    m_selected = found.ok();
    if (found.ok())
        m_uid = found.value->uid;
    return found;
}

CardSession::Step<> CardSession::halt()
{
    m_selected = false;
    return retried<std::monostate>([this] { return answerOf(m_link.exchange(frame::CmdHalt)); });
}

CardSession::Step<CardIdentity> CardSession::select()
{
    const Step<CardIdentity> found = retried<CardIdentity>([this] { return m_card.findCard(); });
    m_selected = false;
    if (found.is(Status::Refused))
        return fatal<CardIdentity>(CardOutcome::NoCard, cardtext::requestFailed);
    if (!found.ok())
        return found;
    // A card put in place of the one the run started with would end up in the same image, or
    // take its blocks.
    if (m_uid && found.value->uid != *m_uid)
        return fatal<CardIdentity>(CardOutcome::NoCard, text::cardChanged);
    m_selected = true;
    return found;
}

CardSession::Step<> CardSession::authenticate(int sector, const Candidate &candidate)
{
    return retried<std::monostate>([&]() -> Attempt<std::monostate> {
        if (!m_selected) {
            if (const Step<CardIdentity> found = select(); !found.ok())
                return found.as<std::monostate>();
        }
        const Answer<> answer = m_card.authenticate(candidate.mode, quint8(sector), candidate.key);
        // Refused or not, the card is in no state to go on with: a refused key sends it back
        // to idle, and after a spoilt reply nobody knows.
        m_selected = answer.ok();
        return answer;
    });
}

CardSession::Step<Block> CardSession::read(int block)
{
    return retried<Block>([&] { return m_card.readBlock(quint8(block)); });
}

CardSession::Step<> CardSession::write(int block, const Block &data, bool &uncertain)
{
    int attempts = 0;
    const Step<> written = retried<std::monostate>([&] {
        ++attempts;
        return m_card.writeBlock(quint8(block), data);
    });
    uncertain = attempts > 1 && !written.ok();
    return written;
}

bool CardSession::tookAfterAll(int block, const Block &data, KeyType keyType)
{
    const Step<Block> back = read(block);
    return back.ok() && readBackMatches(block, data, *back.value, keyType);
}

CardSession::Step<> CardSession::valueOnce(bool increment,
                                           int block,
                                           int destination,
                                           quint32 operand)
{
    const Answer<> answer = m_card.value(increment, quint8(block), quint8(destination), operand);
    noteExchange(answer.result);
    if (m_redoFrom)
        return {Status::Redo};
    if (answer)
        return {};
    if (!answer.lineFailed())
        return {Status::Refused};
    // Closing the link ends the run as anywhere; a reader gone quiet shows in the read back.
    if (m_link.isShutDown())
        return stopped();
    return {Status::LineFailed};
}

CardSession::Step<> CardSession::writeAndVerify(int block,
                                                const Block &data,
                                                KeyType keyType,
                                                QString &failure)
{
    bool uncertain = false;
    Step<> written = write(block, data, uncertain);
    // Refused after a spoilt acknowledgement: the read back below says whether it took.
    if (written.is(Status::Refused) && uncertain)
        written = {};
    if (!written.ok()) {
        failure = written.is(Status::LineFailed) ? text::writeLine.arg(cardlayout::sectorOf(block))
                                                 : text::writeFailed.arg(block);
        return written;
    }
    const Step<Block> back = read(block);
    if (back.is(Status::LineFailed))
        failure = text::writeLine.arg(cardlayout::sectorOf(block));
    if (back.ends())
        return back.as<std::monostate>();
    if (back.ok() && readBackMatches(block, data, *back.value, keyType))
        return {};
    failure = text::verifyFailed.arg(block);
    return {Status::Refused};
}

CardSession::Step<> CardSession::writeBlock0(const Block &data, KeyType keyType, Block0 &result)
{
    bool uncertain = false;
    const Step<> written = write(0, data, uncertain);
    if (written.is(Status::Refused) && !uncertain) {
        // A genuine card: its block 0 is the maker's and stays so.
        result = Block0::Refused;
        m_console.appendLog(text::block0ReadOnly);
        return {Status::Refused, std::nullopt, CardOutcome::Done, text::block0ReadOnly};
    }
    if (written.is(Status::Fatal) || written.is(Status::Redo))
        return written;
    const Step<Block> back = written.is(Status::LineFailed) ? Step<Block>{Status::LineFailed}
                                                            : read(0);
    if (back.is(Status::Fatal) || back.is(Status::Redo))
        return back.as<std::monostate>();
    if (!back.ok() || !readBackMatches(0, data, *back.value, keyType)) {
        result = Block0::Failed;
        m_console.appendLog(text::verifyFailed.arg(0));
        return {Status::Refused, std::nullopt, CardOutcome::Done, text::verifyFailed.arg(0)};
    }
    // Found again, under the UID it was given; a damaged reply is asked again, as anywhere.
    Uid uid{};
    std::copy_n(data.begin(), uid.size(), uid.begin());
    m_selected = false;
    const Step<CardIdentity> found = retried<CardIdentity>([this] { return m_card.findCard(); });
    if (!found.ok())
        result = Block0::Failed;
    if (found.is(Status::Redo) || found.is(Status::Fatal))
        return found.as<std::monostate>();
    if (found.is(Status::LineFailed)) {
        m_console.appendLog(text::writeLine.arg(0));
        return {Status::LineFailed, std::nullopt, CardOutcome::Failed, text::writeLine.arg(0)};
    }
    if (found.is(Status::Refused))
        return fatal(CardOutcome::NoCard, text::block0Lost);
    const Uid answered = found.value->uid;
    if (answered != uid) {
        result = Block0::Failed;
        return fatal(CardOutcome::Failed, text::block0OtherUid.arg(hextext::toHex(answered)));
    }
    m_uid = uid;
    m_selected = true;
    result = Block0::Written;
    m_console.appendLog(text::block0Written.arg(hextext::toHex(uid)));
    return {};
}

} // namespace mifare
