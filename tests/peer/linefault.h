#pragma once

#include <optional>
#include <string>

namespace peer {

// One reply spoilt on its way: what happens to it, as the stdin command "fault KIND" names it.
struct LineFault
{
    enum class Kind { Twice, Drop, Late, Checksum, Split, Noise };
    // Where a doubled reply's copy goes among the replies that become due while it waits.
    enum class Order {
        Due,   // whichever frame became due first goes first
        First, // the copy goes before every reply to a later request
        After, // every reply due goes before the copy
    };

    Kind kind = Kind::Drop;
    int ms = 0;
    Order order = Order::Due;
    std::string name; // as it was given, for the trace

    // nullopt for a kind it does not know or a time outside 0 to 10000 ms.
    static std::optional<LineFault> parse(const std::string &text);
};

} // namespace peer
