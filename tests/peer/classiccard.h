#pragma once

#include <array>
#include <cstdint>

namespace peer {

using Block = std::array<std::uint8_t, 16>;
using Key = std::array<std::uint8_t, 6>;
using Uid = std::array<std::uint8_t, 4>;
using CardImage = std::array<std::uint8_t, 1024>;

enum class KeyType { A, B };

// How the card took a command: done, or why not. The reader turns each refusal into a status
// byte of its own.
enum class CardAnswer {
    Done,
    NoCard,        // nothing in the field, or no card in the state the command needs
    WrongKey,      // the authentication failed
    NotOpen,       // the block's sector is not the one authenticated
    Denied,        // the access conditions forbid it to the key in use
    ReadOnly,      // block 0
    NotValueBlock, // the value command's block is not in the value block format
    Overflow,      // the value would leave the signed 32-bit range
    Blocked,       // the sector's access bits disagree with their inverted copies
};

// A MIFARE Classic 1K card as its data sheet describes it: its memory, its states in the field
// and its checks of keys and access conditions. It knows nothing of frames or of the reader.
class ClassicCard
{
public:
    explicit ClassicCard(const CardImage &memory);

    void remove();
    void insert();
    bool inField() const { return m_state != State::Off; }

    // A request finds a card that is powered and not halted; with wakeHalted (the reader's
    // "all cards") a halted one too. The card is then ready, no sector open.
    bool request(bool wakeHalted);
    bool anticollision(Uid &uid);
    bool select();
    bool halt();

    CardAnswer authenticate(int sector, KeyType type, const Key &key);
    CardAnswer read(int block, Block &out);
    CardAnswer write(int block, const Block &data);
    // Increment or decrement the value block source by operand and transfer the result to
    // target, both in the open sector.
    CardAnswer value(bool increment, int source, int target, std::int32_t operand);

    Uid uid() const;
    const CardImage &memory() const { return m_memory; }

private:
    enum class State { Off, Idle, Ready, Active, Authenticated, Halted };

    Block blockAt(int block) const;
    void store(int block, const Block &data);
    bool conditions(int sector, std::array<int, 4> &c) const;
    CardAnswer access(int block, std::array<int, 4> &c);
    CardAnswer refuse(CardAnswer why);

    CardImage m_memory{};
    State m_state = State::Idle;
    bool m_anticollided = false;
    int m_sector = -1;
    KeyType m_keyType = KeyType::A;
};

} // namespace peer
