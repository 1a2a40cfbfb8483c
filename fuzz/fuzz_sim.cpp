// The simulated reader and its card on any stream of frames: well-formed commands with
// arguments of every kind, and raw bytes between them. Checked against rules written down
// here from the card's data sheet, apart from the model's own tables: block 0 never
// changes, a blocked sector stays blocked and untouched, memory changes only by a write or
// value command that succeeded and only where the access conditions allow, and what the
// reader answers does not depend on how the bytes were split.

#include "sim/reader.h"

#include "protocol/cardlayout.h"
#include "protocol/frame.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace mifare;
using Bytes = std::vector<std::uint8_t>;
using Memory = std::array<sim::Block, cardlayout::BlockCount>;

namespace {

// abort() ends the process, which libFuzzer takes as a crash and keeps the input that led there,
// so a broken rule can be replayed from that input.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_sim: %s\n", what);
    std::abort();
}

void check(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

// Who may do what, as the data sheet's tables put it: "A", "B", "AB" or "-".
// Data blocks by condition C1C2C3: read, write, increment, decrement/transfer/restore.
const char *const dataRights[8][4] = {
        {"AB", "AB", "AB", "AB"}, // 000
        {"AB", "-", "-", "AB"},   // 001
        {"AB", "-", "-", "-"},    // 010
        {"B", "B", "-", "-"},     // 011
        {"AB", "B", "-", "-"},    // 100
        {"B", "-", "-", "-"},     // 101
        {"AB", "B", "B", "AB"},   // 110
        {"-", "-", "-", "-"},     // 111
};
// Trailer by its condition: writing key A, the access bytes, key B.
const char *const trailerWriteRights[8][3] = {
        {"A", "-", "A"}, // 000
        {"A", "A", "A"}, // 001
        {"-", "-", "-"}, // 010
        {"B", "B", "B"}, // 011
        {"B", "-", "B"}, // 100
        {"-", "B", "-"}, // 101
        {"-", "-", "-"}, // 110
        {"-", "-", "-"}, // 111
};

// The rights string is searched for the key's letter, so "AB" admits both keys and "-" admits
// neither. The tables have eight rows, so a condition of -1 must be ruled out before it is used as
// an index; the callers test c >= 0 first.
bool may(const char *rights, sim::KeyType key)
{
    return std::strchr(rights, key == sim::KeyType::A ? 'A' : 'B') != nullptr;
}

int bit(std::uint8_t byte, int n)
{
    return (byte >> n) & 1;
}

// Condition C1C2C3 of block n (0..3) of the sector whose trailer is given; -1 when the
// inverted copies disagree, and the sector is blocked.
int condition(const sim::Block &trailer, int n)
{
    // Byte 6 holds the inverted C1 in its low half and the inverted C2 in its high half, byte 7
    // the inverted C3 low and C1 high, byte 8 C2 low and C3 high. Bit n of each half belongs to
    // block n. With FF 07 80 the copies agree: blocks 0 to 2 get 000, and block 3, the trailer,
    // gets 001.
    const std::uint8_t b6 = trailer[6], b7 = trailer[7], b8 = trailer[8];
    // The loop covers the four blocks whichever n was asked for, since a single pair that
    // disagrees blocks the whole sector. Equal bits are the fault here, because one of the two is
    // stored inverted.
    for (int i = 0; i < 4; ++i) {
        if (bit(b7, 4 + i) == bit(b6, i) || bit(b8, i) == bit(b6, 4 + i)
            || bit(b8, 4 + i) == bit(b7, i))
            return -1;
    }
    return bit(b7, 4 + n) << 2 | bit(b8, n) << 1 | bit(b8, 4 + n);
}

bool blocked(const Memory &memory, int sector)
{
    // Any row would do: condition() tests the copies of the whole sector before it looks at the
    // row.
    return condition(memory[cardlayout::trailerOf(sector)], 0) < 0;
}

Memory memoryOf(const sim::Reader &reader)
{
    Memory memory;
    for (int b = 0; b < cardlayout::BlockCount; ++b)
        memory[b] = reader.card().block(b);
    return memory;
}

std::uint32_t le32(const sim::Block &block, int at)
{
    // Each byte is widened before its shift; left as an int, a byte of 0x80 or more shifted by 24
    // would run into the sign bit. The lowest byte comes first, so 05 00 00 00 reads as 5.
    return std::uint32_t(block[at]) | std::uint32_t(block[at + 1]) << 8
           | std::uint32_t(block[at + 2]) << 16 | std::uint32_t(block[at + 3]) << 24;
}

// The offset applies to both sides, so b must point at the start of a 16-byte block's content and
// not at the part being compared.
bool sameBytes(const sim::Block &a, const std::uint8_t *b, int from, int count)
{
    return std::memcmp(a.data() + from, b + from, std::size_t(count)) == 0;
}

bool sameRange(const sim::Block &a, const sim::Block &b, int from, int count)
{
    return sameBytes(a, b.data(), from, count);
}

// One request frame and how the card changed under it.
void checkExchange(const Bytes &request,
                   const std::vector<Bytes> &replies,
                   const Memory &before,
                   const Memory &after,
                   int authSector,
                   sim::KeyType authKey)
{
    // The checks below look at replies.front() alone, which is enough only because a second reply
    // fails here.
    check(replies.size() <= 1, "more than one reply to one frame");
    for (int s = 0; s < cardlayout::SectorCount; ++s) {
        // The state before the frame decides. A trailer write may itself leave its sector blocked,
        // and this rule then holds for that sector from the next frame on.
        if (!blocked(before, s))
            continue;
        check(blocked(after, s), "a blocked sector opened again");
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row)
            check(before[cardlayout::blockOf(s, row)] == after[cardlayout::blockOf(s, row)],
                  "a blocked sector changed");
    }
    check(before[0] == after[0], "block 0 changed");

    bool succeeded = false;
    if (!replies.empty()) {
        const Bytes &reply = replies.front();
        // The length byte counts every byte of the frame but itself. The smallest reply has three
        // bytes: length 2, a code and the checksum, which is taken over the first two.
        check(reply.size() >= 3 && reply[0] == reply.size() - 1, "reply is no frame");
        check(frame::checksum(reply.data(), reply[0]) == reply.back(), "reply checksum");
        check(request.size() < 2 || reply[1] == request[1] || reply[1] >= 0x80,
              "reply code is neither echo nor status");
        // Only the echo of the command counts as success. A request of one byte, whose length byte
        // is 0, has no command to echo and so cannot succeed.
        succeeded = request.size() > 1 && reply[1] == request[1];
    }

    // Stays -1 when the card is as it was. A second difference fails at once, so what follows has
    // exactly one block to explain.
    int changed = -1;
    for (int b = 0; b < cardlayout::BlockCount; ++b) {
        if (before[b] == after[b])
            continue;
        check(changed < 0, "more than one block changed");
        changed = b;
    }
    // A refused command ends here, and so does a write of the content the block already held:
    // without a difference there is nothing to hold against the access conditions.
    if (changed < 0)
        return;

    check(succeeded, "memory changed without a command that succeeded");
    // request[1] exists because succeeded is true only for a request longer than one byte. The
    // data starts after the length and command bytes, so data[0] is request[2].
    const std::uint8_t command = request[1];
    check((command == frame::CmdWriteBlock || command == frame::CmdValue),
          "memory changed without a write or value command that succeeded");
    const std::uint8_t *data = request.data() + 2;
    const int sector = cardlayout::sectorOf(changed);
    check(sector == authSector, "a block changed outside the authenticated sector");
    check(changed != 0, "block 0 changed");
    // The trailer is taken from before the frame, since a trailer write replaces the very access
    // bits that had to permit it.
    const sim::Block &trailer = before[cardlayout::trailerOf(sector)];

    if (command == frame::CmdWriteBlock) {
        check(data[0] == changed, "a write changed another block than its own");
        const std::uint8_t *written = data + 1;
        if (!cardlayout::isTrailer(changed)) {
            const int c = condition(trailer, cardlayout::rowOf(changed));
            check(c >= 0 && may(dataRights[c][1], authKey), "a data write the access bits forbid");
            check(sameBytes(after[changed], written, 0, 16), "a data block is not what was written");
            return;
        }
        const int c = condition(trailer, cardlayout::TrailerRow);
        check(c >= 0, "a blocked trailer was written");
        struct Part
        {
            int from, count, right;
        };
        // Bytes 0 to 5 are key A, 6 to 9 the access bytes, 10 to 15 key B; the third number picks
        // the column of trailerWriteRights. Each part is judged alone, and one that stayed the
        // same is passed over. Under condition 100, key B may therefore change both keys while the
        // access bytes have to stay as they were.
        for (const Part part : {Part{0, 6, 0}, Part{6, 4, 1}, Part{10, 6, 2}}) {
            if (sameRange(before[changed], after[changed], part.from, part.count))
                continue;
            check(may(trailerWriteRights[c][part.right], authKey),
                  "a trailer part changed that the access bits do not let this key write");
            check(sameBytes(after[changed], written, part.from, part.count),
                  "a trailer part is not what was written");
        }
        return;
    }

    // A value command: increment or decrement the source, the result into the destination.
    const bool increment = data[0] == 1;
    // The data is the operation, the source, the destination and four operand bytes. Both block
    // numbers come straight from the frame, so the destination is tied to the block that changed,
    // and the source to its sector, before either is used as an index.
    const int source = data[1];
    const int destination = data[2];
    check(changed == destination, "a value command changed another block than its destination");
    check(cardlayout::sectorOf(source) == sector, "value source in another sector");
    check(!cardlayout::isTrailer(source) && !cardlayout::isTrailer(destination),
          "a value command on a trailer");
    // The source needs the right of the operation, column 2 for an increment and 3 for a
    // decrement. The destination needs column 3 either way, as the result reaches it by a
    // transfer. Under condition 001 a block can be decremented with either key but not
    // incremented.
    const int cs = condition(trailer, cardlayout::rowOf(source));
    const int cd = condition(trailer, cardlayout::rowOf(destination));
    check(cs >= 0 && may(dataRights[cs][increment ? 2 : 3], authKey),
          "a value command the source's access bits forbid");
    check(cd >= 0 && may(dataRights[cd][3], authKey),
          "a transfer the destination's access bits forbid");
    const sim::Block &from = before[source];
    const std::uint32_t value = le32(from, 0);
    // A value block holds the number, its complement and the number again: 5 is 05 00 00 00, FA FF
    // FF FF, 05 00 00 00.
    check(le32(from, 4) == ~value && le32(from, 8) == value, "value command on a non-value block");
    // The operand travels highest byte first, the reverse of the order in the block: 00 00 00 0A
    // is 10.
    const std::uint32_t operand = std::uint32_t(data[3]) << 24 | std::uint32_t(data[4]) << 16
                                  | std::uint32_t(data[5]) << 8 | std::uint32_t(data[6]);
    // Unsigned arithmetic wraps, so 0 minus 1 gives FFFFFFFF, and a destination that changed under
    // such a command must hold just that.
    const std::uint32_t result = increment ? value + operand : value - operand;
    const sim::Block &to = after[destination];
    check(le32(to, 0) == result && le32(to, 4) == ~result && le32(to, 8) == result,
          "the destination does not hold the result");
    // The address comes from the source's byte 12, whatever the destination held: 05 there must
    // give 05 FA 05 FA. The cast matters because ~ works on an int, and ~5 is -6, which no byte
    // equals.
    check(to[12] == from[12] && to[14] == from[12] && to[13] == std::uint8_t(~from[12])
                  && to[15] == std::uint8_t(~from[12]),
          "the destination does not keep the source's address bytes");
}

Bytes framed(std::uint8_t command, const Bytes &data)
{
    return sim::Reader::makeFrame(command, data);
}

// A command as the program would send it, with arguments mostly in range, keys mostly the
// ones that open the card.
Bytes nextFrame(FuzzedDataProvider &in, const std::array<std::uint8_t, 6> &key)
{
    const auto block = [&in] {
        return in.ConsumeIntegralInRange<std::uint8_t>(0, 63);
    };
    // ConsumeBytes gives fewer bytes once the input runs short; the resize fills up with zeros, so
    // the arguments keep the length the command calls for.
    const auto bytes = [&in](std::size_t n) {
        Bytes b = in.ConsumeBytes<std::uint8_t>(n);
        b.resize(n);
        return b;
    };
    // Reads, writes and value commands own two numbers each and so come up twice as often as the
    // others.
    switch (in.ConsumeIntegralInRange<int>(0, 14)) {
    case 0:
        return framed(frame::CmdRequest, {in.ConsumeIntegralInRange<std::uint8_t>(0, 1)});
    case 1:
        return framed(frame::CmdRequestWithSerial, {in.ConsumeIntegralInRange<std::uint8_t>(0, 1)});
    case 2:
        return framed(frame::CmdAntiCollision, {});
    case 3:
        return framed(frame::CmdSelect, {});
    case 4:
        return framed(frame::CmdHalt, {});
    case 5: { // authentication with the stored keys or a key given
        const std::uint8_t sector = in.ConsumeIntegralInRange<std::uint8_t>(0, 15);
        // Modes 2 and 3 carry six key bytes after the mode, eight bytes of data in all; modes 0
        // and 1 send just the two.
        const std::uint8_t mode = in.ConsumeIntegralInRange<std::uint8_t>(0, 3);
        Bytes data{sector, mode};
        if (mode >= 2) {
            const Bytes given = in.ConsumeBool() ? Bytes(key.begin(), key.end()) : bytes(6);
            data.insert(data.end(), given.begin(), given.end());
        }
        return framed(frame::CmdAuthenticate, data);
    }
    case 6:
    case 7:
        return framed(frame::CmdReadBlock, {block()});
    case 8:
    case 9: { // a write, sometimes of a trailer with access bytes that hold together
        Bytes data{block()};
        Bytes content = bytes(16);
        // Bit n of c1, c2 and c3 is that condition bit for block n, and the complements are laid
        // where condition() looks for them. c1 = 0, c2 = 0 and c3 = 8 give FF 07 80. The block
        // number is drawn separately, so these bytes land in data blocks too.
        if (in.ConsumeBool()) {
            const std::uint8_t c1 = in.ConsumeIntegral<std::uint8_t>() & 0x0F;
            const std::uint8_t c2 = in.ConsumeIntegral<std::uint8_t>() & 0x0F;
            const std::uint8_t c3 = in.ConsumeIntegral<std::uint8_t>() & 0x0F;
            content[6] = std::uint8_t((~c2 & 0x0F) << 4 | (~c1 & 0x0F));
            content[7] = std::uint8_t(c1 << 4 | (~c3 & 0x0F));
            content[8] = std::uint8_t(c3 << 4 | c2);
        }
        // Drawn apart from the choice above. When both hold, the value form wins, because it fills
        // all 16 bytes, the access bytes at 6 to 8 among them.
        if (in.ConsumeBool()) { // a value block
            const std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
            const std::uint8_t address = in.ConsumeIntegral<std::uint8_t>();
            for (int i = 0; i < 4; ++i) {
                content[i] = content[8 + i] = std::uint8_t(value >> (8 * i));
                content[4 + i] = std::uint8_t(~value >> (8 * i));
            }
            content[12] = content[14] = address;
            content[13] = content[15] = std::uint8_t(~address);
        }
        data.insert(data.end(), content.begin(), content.end());
        return framed(frame::CmdWriteBlock, data);
    }
    case 10:
    case 11: {
        // checkExchange() reads an operation of 1 as the increment and 0 as the decrement.
        Bytes data{in.ConsumeIntegralInRange<std::uint8_t>(0, 1), block(), block()};
        const Bytes operand = bytes(4);
        data.insert(data.end(), operand.begin(), operand.end());
        return framed(frame::CmdValue, data);
    }
    case 12: {
        Bytes data{in.ConsumeIntegralInRange<std::uint8_t>(0, 1),
                   in.ConsumeIntegralInRange<std::uint8_t>(0, 15)};
        const Bytes k = bytes(6);
        data.insert(data.end(), k.begin(), k.end());
        return framed(frame::CmdDownloadKey, data);
    }
    case 13: // any command, any data, checksum right
        return framed(in.ConsumeIntegral<std::uint8_t>(),
                      bytes(in.ConsumeIntegralInRange<std::size_t>(0, 20)));
    // The first raw byte is read as a length, so it may swallow the start of the frames that
    // follow, and later frames are then cut in other places than they were built.
    default: // raw bytes: the stream may lose its step here, for every reader alike
        return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 20));
    }
}

} // namespace

// Turns the input into one stream of bytes and feeds it to three fresh readers: frame by frame
// with each exchange checked, all at once, and in arbitrary pieces. The three must end with equal
// replies and equal cards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::array<std::uint8_t, 6> defaultKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    // The seeds: a 0 and the bytes as a program sent them to a reader, frames one after the
    // other.
    const bool seedForm = size >= 1 && data[0] == 0;
    Bytes stream;
    if (seedForm)
        stream.assign(data + 1, data + size);
    // The size is tested before a frame is added, so the stream may pass 4096 by part of the last
    // one.
    while (!seedForm && in.remaining_bytes() > 0 && stream.size() < 4096) {
        const Bytes next = nextFrame(in, defaultKey);
        stream.insert(stream.end(), next.begin(), next.end());
    }

    // Frame by frame, as the length bytes cut the stream, each exchange checked.
    sim::Reader stepped;
    const Memory initial = memoryOf(stepped);
    std::vector<Bytes> steppedReplies;
    for (std::size_t at = 0; at < stream.size();) {
        // A frame is its length byte plus as many bytes as that says, cut off at the end of the
        // stream: a 3 asks for four bytes, but with two left n is 2. It is at least 1 even for a
        // length of 0, so the loop moves on.
        const std::size_t n = std::min<std::size_t>(std::size_t(stream[at]) + 1, stream.size() - at);
        const Bytes request(stream.begin() + std::ptrdiff_t(at),
                            stream.begin() + std::ptrdiff_t(at + n));
        at += n;
        const Memory before = memoryOf(stepped);
        // Read before the feed, because the frame may change the authentication, and a memory
        // change has to be judged by the one it met.
        const int authSector = stepped.card().authenticatedSector();
        const sim::KeyType authKey = stepped.card().authenticatedKey();
        const std::vector<Bytes> replies = stepped.feed(request.data(), request.size());
        // Only the last request can be incomplete. The reader must keep silent on it, and the
        // bytes it holds are compared through partial() at the end.
        if (request.size() == std::size_t(request[0]) + 1)
            checkExchange(request, replies, before, memoryOf(stepped), authSector, authKey);
        else
            check(replies.empty(), "a reply to half a frame");
        steppedReplies.insert(steppedReplies.end(), replies.begin(), replies.end());
    }
    check(memoryOf(stepped)[0] == initial[0], "block 0 changed");

    // The whole stream at once, and in pieces cut anywhere: the same replies, the same card.
    sim::Reader whole;
    const std::vector<Bytes> wholeReplies = whole.feed(stream.data(), stream.size());
    sim::Reader pieces;
    std::vector<Bytes> pieceReplies;
    // A second provider over the same input supplies the cut points, so they repeat from run to
    // run and take nothing from the one that built the stream.
    FuzzedDataProvider cuts(data, size);
    for (std::size_t at = 0; at < stream.size();) {
        // The draw may be 0, and is once the provider runs dry; raising it to 1 keeps the loop
        // moving, so the rest goes in byte by byte. A draw of 40 with 7 bytes left gives 7.
        const std::size_t n = std::max<std::size_t>(
                1,
                std::min<std::size_t>(cuts.ConsumeIntegralInRange<std::size_t>(0, 40),
                                      stream.size() - at));
        const std::vector<Bytes> replies = pieces.feed(stream.data() + at, n);
        pieceReplies.insert(pieceReplies.end(), replies.begin(), replies.end());
        at += n;
    }
    check(wholeReplies == steppedReplies, "replies depend on how the frames were fed");
    check(wholeReplies == pieceReplies, "replies depend on how the bytes were split");
    // Equal replies do not prove equal readers. This also compares what a reply need not show:
    // memory, card state, authentication, the count of beeps and the bytes of an unfinished frame.
    const auto sameCard = [](const sim::Reader &a, const sim::Reader &b) {
        return memoryOf(a) == memoryOf(b) && a.card().state() == b.card().state()
               && a.card().authenticatedSector() == b.card().authenticatedSector()
               && a.card().authenticatedKey() == b.card().authenticatedKey()
               && a.beepCount() == b.beepCount() && a.partial() == b.partial();
    };
    check(sameCard(whole, stepped) && sameCard(whole, pieces),
          "the card depends on how the bytes were split");
    return 0;
}
