#include "readerfirmware.h"

#include <algorithm>

namespace peer {

namespace {

enum Command : std::uint8_t {
    Request = 0x02,
    Anticollision = 0x03,
    Select = 0x04,
    Authenticate = 0x05,
    Read = 0x06,
    Write = 0x07,
    Value = 0x08,
    Halt = 0x09,
    RequestWithSerial = 0x0a,
    KeyDownload = 0x0b,
    LinkTest = 0x12,
    Beep = 0x13,
};

// The data bytes each command's request carries; authentication has two forms.
struct Layout
{
    std::uint8_t code;
    int dataBytes;
    int otherDataBytes;
};

constexpr std::array<Layout, 12> layouts{{
        {Request, 1, -1},
        {Anticollision, 0, -1},
        {Select, 0, -1},
        {Authenticate, 2, 8},
        {Read, 1, -1},
        {Write, 17, -1},
        {Value, 7, -1},
        {Halt, 0, -1},
        {RequestWithSerial, 1, -1},
        {KeyDownload, 8, -1},
        {LinkTest, 1, -1},
        {Beep, 0, -1},
}};

// The reader's card type byte for a MIFARE Classic 1K.
constexpr std::uint8_t mifareOne = 1;

} // namespace

ReaderFirmware::ReaderFirmware(ClassicCard &card)
    : m_card(card)
{
    for (auto &sector : m_keys)
        for (Key &key : sector)
            key.fill(0xff);
}

std::uint8_t ReaderFirmware::checksum(const std::uint8_t *bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

Frame ReaderFirmware::frame(std::uint8_t code, const std::vector<std::uint8_t> &data)
{
    Frame f(data.size() + 3);
    f[0] = static_cast<std::uint8_t>(data.size() + 2);
    f[1] = code;
    std::copy(data.begin(), data.end(), f.begin() + 2);
    f.back() = checksum(f.data(), f.size() - 1);
    return f;
}

Frame ReaderFirmware::answer(const Frame &request)
{
    // A frame is its length byte L and L more bytes, the last the checksum of all before it.
    const int length = request.at(0);
    if (checksum(request.data(), length) != request[length])
        return frame(BadChecksum);
    if (length < 2)
        return frame(BadLength);
    const std::uint8_t code = request[1];
    const int count = length - 2;
    const auto layout = std::find_if(layouts.begin(), layouts.end(), [code](const Layout &l) {
        return l.code == code;
    });
    if (layout == layouts.end())
        return frame(UnknownCommand);
    if (count != layout->dataBytes && count != layout->otherDataBytes)
        return frame(BadLength);
    return carryOut(code, request.data() + 2, count);
}

Frame ReaderFirmware::carryOut(std::uint8_t code, const std::uint8_t *data, int count)
{
    switch (code) {
    case Request:
    case RequestWithSerial: {
        if (data[0] > 1)
            return frame(BadParameter);
        if (!m_card.request(data[0] == 1))
            return frame(NoCard);
        if (code == Request)
            return frame(code, {mifareOne});
        Uid uid{};
        if (!m_card.anticollision(uid) || !m_card.select())
            return frame(NoCard);
        return frame(code, {mifareOne, uid[0], uid[1], uid[2], uid[3]});
    }
    case Anticollision: {
        Uid uid{};
        if (!m_card.anticollision(uid))
            return frame(NoCard);
        return frame(code, std::vector<std::uint8_t>(uid.begin(), uid.end()));
    }
    case Select:
        return m_card.select() ? frame(code) : frame(NoCard);
    case Halt:
        return m_card.halt() ? frame(code) : frame(NoCard);
    case Authenticate:
        return authenticate(data, count);
    case Read: {
        if (data[0] > 63)
            return frame(BadParameter);
        Block block{};
        if (const CardAnswer a = m_card.read(data[0], block); a != CardAnswer::Done)
            return refusal(a);
        return frame(code, std::vector<std::uint8_t>(block.begin(), block.end()));
    }
    case Write: {
        if (data[0] > 63)
            return frame(BadParameter);
        Block block{};
        std::copy(data + 1, data + 17, block.begin());
        const CardAnswer a = m_card.write(data[0], block);
        return a == CardAnswer::Done ? frame(code) : refusal(a);
    }
    case Value: {
        if (data[0] > 1 || data[1] > 63 || data[2] > 63)
            return frame(BadParameter);
        const auto operand = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[3]) << 24
                                                       | data[4] << 16 | data[5] << 8 | data[6]);
        const CardAnswer a = m_card.value(data[0] == 1, data[1], data[2], operand);
        return a == CardAnswer::Done ? frame(code) : refusal(a);
    }
    case KeyDownload:
        if (data[0] > 1 || data[1] > 15)
            return frame(BadParameter);
        std::copy(data + 2, data + 8, m_keys[data[1]][data[0]].begin());
        return frame(code);
    case LinkTest:
    case Beep:
        return frame(code);
    default:
        return frame(UnknownCommand);
    }
}

// Key modes 0 and 1 take the reader's stored key A or B and send no key; 2 and 3 carry it.
Frame ReaderFirmware::authenticate(const std::uint8_t *data, int count)
{
    const int sector = data[0];
    const int mode = data[1];
    if (sector > 15 || mode > 3 || (count == 8) != (mode >= 2))
        return frame(BadParameter);
    const KeyType type = mode % 2 == 0 ? KeyType::A : KeyType::B;
    Key key = m_keys[sector][mode % 2];
    if (mode >= 2)
        std::copy(data + 2, data + 8, key.begin());
    const CardAnswer a = m_card.authenticate(sector, type, key);
    return a == CardAnswer::Done ? frame(Authenticate) : refusal(a);
}

Frame ReaderFirmware::refusal(CardAnswer why)
{
    switch (why) {
    case CardAnswer::WrongKey:
        return frame(AuthenticationFailed);
    case CardAnswer::NotOpen:
        return frame(SectorNotOpen);
    case CardAnswer::Denied:
        return frame(AccessDenied);
    case CardAnswer::ReadOnly:
        return frame(ReadOnlyBlock);
    case CardAnswer::NotValueBlock:
        return frame(NotValueBlock);
    case CardAnswer::Overflow:
        return frame(ValueOverflow);
    case CardAnswer::Blocked:
        return frame(SectorBlocked);
    case CardAnswer::NoCard:
    case CardAnswer::Done:
        break;
    }
    return frame(NoCard);
}

} // namespace peer
