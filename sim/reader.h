#pragma once

#include "card.h"
#include "keystore.h"
#include "status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mifare::sim {

struct ReaderOptions
{
    std::array<std::uint8_t, 4> uid{0xD2, 0x3A, 0x4B, 0x5C};
    std::uint8_t cardType = 1;     // the type byte the request replies report
    bool cardPresent = true;       // false: the field starts empty
    bool silent = false;           // never answers anything
    int refuseDownloadSector = -1; // 0..15: refuse key download for that sector
    bool uidWritable = false;      // the card's block 0 takes an ordinary write
};

// One complete request frame taken off the line and what the reader answered (empty when
// it stayed silent).
struct Exchange
{
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> reply;
};

// The serial reader with one card that can be put into and taken out of its field.
class Reader
{
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit Reader(ReaderOptions options = {});

    // Stream input: bytes as they come off the line; returns one reply per complete request
    // frame (empty replies are not returned: when silent nothing comes back).
    std::vector<std::vector<std::uint8_t>> feed(const std::uint8_t *data, std::size_t size);
    // As feed(), but keeps each request next to its reply, for tracing.
    std::vector<Exchange> feedFrames(const std::uint8_t *data, std::size_t size);
    // Forget a half-received frame (the tool calls it after a line gap).
    void dropPartial();
    const std::vector<std::uint8_t> &partial() const { return m_partial; }

    // One whole request frame in, its reply out (empty when silent).
    std::vector<std::uint8_t> handle(const std::uint8_t *frame, std::size_t size);

    void setSilent(bool silent) { m_silent = silent; }
    bool silent() const { return m_silent; }
    int beepCount() const { return m_beepCount; }

    void removeCard();
    void insertCard();
    // A new card of the factory's, never seen before, in place of the one there was: the next
    // card of a batch.
    void insertNewCard(const Uid &uid);
    bool cardPresent() const { return m_cardPresent; }

    Card &card() { return m_card; }
    const Card &card() const { return m_card; }
    KeyStore &keyStore() { return m_keyStore; }
    const KeyStore &keyStore() const { return m_keyStore; }

    // The card as 64 lines "NN: 32 hex digits" followed by a state line.
    std::string dump() const;

    // [L][code][data][checksum], for requests and replies alike.
    static std::vector<std::uint8_t> makeFrame(std::uint8_t code,
                                               const std::vector<std::uint8_t> &data = {});

private:
    std::vector<std::uint8_t> execute(const std::uint8_t *frame, std::size_t size);
    std::vector<std::uint8_t> executeCardCommand(std::uint8_t command,
                                                 const std::uint8_t *data,
                                                 std::size_t size);

    ReaderOptions m_options;
    Card m_card;
    KeyStore m_keyStore;
    std::vector<std::uint8_t> m_partial;
    bool m_cardPresent = true;
    bool m_silent = false;
    int m_beepCount = 0;
};

} // namespace mifare::sim
