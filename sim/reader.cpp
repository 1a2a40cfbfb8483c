#include "reader.h"

#include "protocol/frame.h"

#include <algorithm>
#include <cstdio>

namespace mifare::sim {

namespace {

// A refusal is an ordinary frame without data whose code byte is the status instead of the
// command.
std::vector<std::uint8_t> refusal(Status status)
{
    return Reader::makeFrame(static_cast<std::uint8_t>(status));
}

// The caller has to make sure that a whole key lies at this address; the length checks of the
// commands do so.
Key keyAt(const std::uint8_t *bytes)
{
    Key key{};
    std::copy_n(bytes, key.size(), key.begin());
    return key;
}

const char *stateName(Card::State state)
{
    switch (state) {
    case Card::State::Idle:
        return "idle";
    case Card::State::Ready:
        return "ready";
    case Card::State::Active:
        return "active";
    case Card::State::Halted:
        return "halted";
    }
    return "?";
}

} // namespace

// Presence is copied out of the options because removeCard and insertCard change it later.
Reader::Reader(ReaderOptions options)
    : m_options(options)
    , m_card(options.uid)
    , m_cardPresent(options.cardPresent)
    , m_silent(options.silent)
{
    m_card.setUidWritable(options.uidWritable);
}

// Like feedFrames but keeps only the replies; requests that got none leave no trace, so the
// results need not match the frames one to one.
std::vector<std::vector<std::uint8_t>> Reader::feed(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::vector<std::uint8_t>> replies;
    for (Exchange &exchange : feedFrames(data, size)) {
        if (!exchange.reply.empty())
            replies.push_back(std::move(exchange.reply));
    }
    return replies;
}

// Frames may be split or joined in any way across calls. A first byte of 02 means three bytes in
// all, so the frame is handled when the third arrives; a first byte of 00 is a complete frame by
// itself.
std::vector<Exchange> Reader::feedFrames(const std::uint8_t *data, std::size_t size)
{
    std::vector<Exchange> exchanges;
    for (std::size_t i = 0; i < size; ++i) {
        m_partial.push_back(data[i]);
        // The length byte alone says where the frame ends; a length below 2 still makes a
        // (bad) frame of length + 1 bytes so that the line keeps moving.
        const std::size_t frameSize = std::size_t(m_partial.front()) + 1;
        if (m_partial.size() < frameSize)
            continue;
        Exchange exchange;
        // Leaves m_partial empty, since the new request was, and the next byte is then taken as a
        // length byte.
        exchange.request.swap(m_partial);
        exchange.reply = handle(exchange.request.data(), exchange.request.size());
        exchanges.push_back(std::move(exchange));
    }
    return exchanges;
}

// Without this, the first byte of the next request would be counted as the rest of the abandoned
// one.
void Reader::dropPartial()
{
    m_partial.clear();
}

std::vector<std::uint8_t> Reader::handle(const std::uint8_t *frame, std::size_t size)
{
    // A silent reader is a dead one: it does not act on what it hears either.
    if (m_silent)
        return {};
    return execute(frame, size);
}

// The length byte counts itself, the code and the data, but not the checksum, which sits at
// frame[length]. A frame starting with 03 thus has four bytes, one of them data.
std::vector<std::uint8_t> Reader::execute(const std::uint8_t *frame, std::size_t size)
{
    // Tests size first, as frame[0] may be read only if there is a byte.
    if (size < 1 || frame[0] < frame::MinLength || size != std::size_t(frame[0]) + 1)
        return refusal(Status::BadFrame);
    const std::size_t length = frame[0];
    if (frame::checksum(frame, length) != frame[length])
        return refusal(Status::BadFrame);

    const std::uint8_t command = frame[1];
    const std::uint8_t *data = frame + 2;
    const std::size_t dataSize = length - 2;

    switch (command) {
    case frame::CmdLinkTest:
        if (dataSize != 1 || data[0] != 0)
            return refusal(Status::BadFrame);
        return makeFrame(command);
    case frame::CmdBeep:
        if (dataSize != 0)
            return refusal(Status::BadFrame);
        ++m_beepCount;
        return makeFrame(command);
    case frame::CmdDownloadKey: {
        // Key type, sector, then six bytes of key.
        if (dataSize != 8 || data[0] > 1 || data[1] >= cardlayout::SectorCount)
            return refusal(Status::BadFrame);
        // Comes before setKey, so a refused download leaves the stored key as it was.
        if (data[1] == m_options.refuseDownloadSector)
            return refusal(Status::DownloadRefused);
        m_keyStore.setKey(data[1], static_cast<KeyType>(data[0]), keyAt(data + 2));
        return makeFrame(command);
    }
    case frame::CmdRequest:
    case frame::CmdAntiCollision:
    case frame::CmdSelect:
    case frame::CmdAuthenticate:
    case frame::CmdReadBlock:
    case frame::CmdWriteBlock:
    case frame::CmdValue:
    case frame::CmdHalt:
    case frame::CmdRequestWithSerial:
        return executeCardCommand(command, data, dataSize);
    default:
        return refusal(Status::UnknownCommand);
    }
}

// Checks the parameters by command, then the card's presence, and only then lets the card act, so
// the second switch can index data without checking again.
std::vector<std::uint8_t> Reader::executeCardCommand(std::uint8_t command,
                                                     const std::uint8_t *data,
                                                     std::size_t size)
{
    // A malformed frame is refused as such even with the field empty, so that a broken client
    // does not mistake its own fault for a missing card.
    bool wellFormed = false;
    switch (command) {
    case frame::CmdRequest:
    case frame::CmdRequestWithSerial:
        wellFormed = size == 1 && data[0] <= 1;
        break;
    case frame::CmdAntiCollision:
    case frame::CmdSelect:
    case frame::CmdHalt:
        wellFormed = size == 0;
        break;
    case frame::CmdAuthenticate:
        // Byte 1 selects the mode, and the mode decides whether six key bytes must follow. An
        // unknown mode leaves wellFormed false.
        if (const std::optional<KeyMode> mode = keyModeOf(size >= 2 ? data[1] : -1))
            wellFormed = size == (carriesKey(*mode) ? 8u : 2u);
        // The order matters: data[0] is read only once the size is known to be right.
        wellFormed = wellFormed && data[0] < cardlayout::SectorCount;
        break;
    case frame::CmdReadBlock:
        wellFormed = size == 1 && data[0] < cardlayout::BlockCount;
        break;
    case frame::CmdWriteBlock:
        // The block number and 16 bytes of content.
        wellFormed = size == 17 && data[0] < cardlayout::BlockCount;
        break;
    case frame::CmdValue:
        // Direction, two block numbers and a four-byte operand.
        wellFormed = size == 7 && data[0] <= 1 && data[1] < cardlayout::BlockCount
                     && data[2] < cardlayout::BlockCount;
        break;
    }
    if (!wellFormed)
        return refusal(Status::BadFrame);
    if (!m_cardPresent)
        return refusal(Status::NoCard);

    // Some cases fill reply whatever the status is; the check after the switch discards it on
    // failure.
    Status status = Status::Ok;
    std::vector<std::uint8_t> reply;
    switch (command) {
    case frame::CmdRequest:
        status = m_card.request(data[0] == 1);
        reply = {m_options.cardType};
        break;
    case frame::CmdAntiCollision:
        status = m_card.anticollision();
        reply.assign(m_card.uid().begin(), m_card.uid().end());
        break;
    case frame::CmdSelect:
        status = m_card.select();
        break;
    case frame::CmdHalt:
        status = m_card.halt();
        break;
    case frame::CmdRequestWithSerial:
        status = m_card.request(data[0] == 1);
        // Selects only after a successful request, so the first failure is the one reported.
        if (status == Status::Ok)
            status = m_card.select();
        reply = {m_options.cardType};
        reply.insert(reply.end(), m_card.uid().begin(), m_card.uid().end());
        break;
    case frame::CmdAuthenticate: {
        const KeyMode mode = *keyModeOf(data[1]); // well formed, so a mode
        const KeyType type = keyTypeOf(mode);
        // The key comes either with the frame or from the store that CmdDownloadKey fills.
        const Key key = carriesKey(mode) ? keyAt(data + 2) : m_keyStore.key(data[0], type);
        status = m_card.authenticate(data[0], type, key);
        break;
    }
    case frame::CmdReadBlock: {
        Block block{};
        status = m_card.read(data[0], block);
        reply.assign(block.begin(), block.end());
        break;
    }
    case frame::CmdWriteBlock: {
        Block block{};
        std::copy_n(data + 1, block.size(), block.begin());
        status = m_card.write(data[0], block);
        break;
    }
    case frame::CmdValue: {
        // Most significant byte first: 00 00 01 02 is 258. The casts come before the shifts so
        // that a high first byte does not reach the sign bit of an int.
        const std::uint32_t operand = std::uint32_t(data[3]) << 24 | std::uint32_t(data[4]) << 16
                                      | std::uint32_t(data[5]) << 8 | std::uint32_t(data[6]);
        status = m_card.value(data[0] == 1, data[1], data[2], operand);
        break;
    }
    }
    if (status != Status::Ok)
        return refusal(status);
    return makeFrame(command, reply);
}

// The Card object stays; m_cardPresent alone makes card commands answer NoCard.
void Reader::removeCard()
{
    m_cardPresent = false;
    m_card.reset();
}

void Reader::insertCard()
{
    m_cardPresent = true;
    m_card.reset();
}

void Reader::insertNewCard(const Uid &uid)
{
    const bool uidWritable = m_card.uidWritable();
    m_card = Card(uid);
    m_card.setUidWritable(uidWritable);
    insertCard();
}

std::string Reader::dump() const
{
    std::string text;
    // A block line needs 37 characters: four for the index, 32 digits and the terminating zero.
    char line[64];
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        const Block &block = m_card.block(index);
        int used = std::snprintf(line, sizeof line, "%02d: ", index);
        for (const std::uint8_t byte : block)
            used += std::snprintf(line + used, sizeof line - used, "%02X", byte);
        text += line;
        text += '\n';
    }
    text += "state: ";
    if (!m_cardPresent) {
        text += "no card";
    } else {
        text += stateName(m_card.state());
        if (m_card.bricked())
            text += ", bricked";
        // A negative sector means that none is authenticated.
        if (m_card.authenticatedSector() >= 0) {
            std::snprintf(line,
                          sizeof line,
                          ", authenticated sector %d with key %c",
                          m_card.authenticatedSector(),
                          m_card.authenticatedKey() == KeyType::A ? 'A' : 'B');
            text += line;
        }
    }
    std::snprintf(line, sizeof line, ", beeps %d\n", m_beepCount);
    text += line;
    return text;
}

// Sized for length byte, code, data and checksum. The checksum goes in last because it is computed
// over what lay() has written; without data the result is 02, code, checksum.
Reader::Bytes Reader::makeFrame(std::uint8_t code, const Bytes &data)
{
    Bytes bytes(data.size() + frame::MinLength + 1);
    const std::size_t length = frame::lay(bytes.data(), code, data);
    bytes[length] = frame::checksum(bytes.data(), length);
    return bytes;
}

} // namespace mifare::sim
