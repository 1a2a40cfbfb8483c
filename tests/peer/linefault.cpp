#include "linefault.h"

#include <array>
#include <charconv>

namespace peer {

namespace {

struct KindName
{
    const char *name;
    LineFault::Kind kind;
    bool takesMs;
};

constexpr std::array<KindName, 6> kinds{{
        {"twice", LineFault::Kind::Twice, true},
        {"drop", LineFault::Kind::Drop, false},
        {"late", LineFault::Kind::Late, true},
        {"checksum", LineFault::Kind::Checksum, false},
        {"split", LineFault::Kind::Split, true},
        {"noise", LineFault::Kind::Noise, false},
}};

constexpr int longestMs = 10000;

} // namespace

std::optional<LineFault> LineFault::parse(const std::string &text)
{
    const std::size_t equals = text.find('=');
    const std::string head = text.substr(0, equals);
    for (const KindName &k : kinds) {
        if (head != k.name)
            continue;
        LineFault fault;
        fault.kind = k.kind;
        fault.name = text;
        if (!k.takesMs)
            return equals == std::string::npos ? std::optional(fault) : std::nullopt;
        if (equals == std::string::npos)
            return std::nullopt;
        std::string rest = text.substr(equals + 1);
        if (k.kind == Kind::Twice) {
            const std::size_t colon = rest.find(':');
            if (colon != std::string::npos) {
                const std::string order = rest.substr(colon + 1);
                if (order == "first")
                    fault.order = Order::First;
                else if (order == "after")
                    fault.order = Order::After;
                else
                    return std::nullopt;
                rest.resize(colon);
            }
        }
        const char *end = rest.data() + rest.size();
        const auto [ptr, ec] = std::from_chars(rest.data(), end, fault.ms);
        if (rest.empty() || ec != std::errc() || ptr != end || fault.ms < 0 || fault.ms > longestMs)
            return std::nullopt;
        return fault;
    }
    return std::nullopt;
}

} // namespace peer
