// mifare-reader-sim: the simulated card reader on a pseudo-terminal, so that the program can be
// run and tested with no hardware attached.

#include "line.h"
#include "pty.h"
#include "reader.h"
#include "symlink.h"

#include "cardfile/cardfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sim = mifare::sim;
namespace cardfile = mifare::cardfile;

namespace {

using Clock = sim::Line::Clock;

constexpr int ExitBadOptions = 2;

struct Options
{
    sim::ReaderOptions reader;
    bool trace = false;
    int replyDelayMs = 0;
    int baud = 0;
    sim::Fault fault;
    std::string link;
    std::string image;
    bool uidGiven = false;
};

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

void printUsage(std::FILE *out)
{
    std::fputs("Usage: mifare-reader-sim [options]\n"
               "Simulates the card reader on a pseudo-terminal and prints its path as the first "
               "line.\n"
               "\n"
               "Options:\n"
               "  --link PATH              place a symbolic link to the terminal at PATH\n"
               "  --uid HEX                card serial number, 8 hex digits (default D23A4B5C)\n"
               "  --image FILE             start with the card's memory from FILE (.mfd, .bin\n"
               "                           or .mct); the serial number from its block 0\n"
               "  --type CODE              card type byte reported by requests, decimal or 0x hex\n"
               "                           (default 1)\n"
               "  --no-card                start with the field empty\n"
               "  --silent                 never answer anything\n"
               "  --reply-delay MS         wait MS milliseconds before each reply (default 0)\n"
               "  --baud N                 pace the line like a serial line of N bit/s, 8N1\n"
               "                           (default 0: the line takes no time)\n"
               "  --fault KIND[@CODE]      spoil every reply (to command CODE, two hex\n"
               "                           digits): nodata, checksum, noise, split[=MS],\n"
               "                           late[=MS], drop, twice\n"
               "  --refuse-download SECTOR refuse key downloads for SECTOR (0-15)\n"
               "  --trace                  print every frame in and out on standard error\n"
               "  --help                   show this text\n"
               "  --version                show the version\n"
               "\n"
               "Commands on standard input, one per line:\n"
               "  remove   take the card out of the field\n"
               "  insert   put the card back\n"
               "  dump     print the card's memory and state\n"
               "  dump FILE\n"
               "           write the card's memory, 1024 bytes, to FILE\n"
               "  beeps    print how many times the reader beeped\n"
               "  fault KIND[@CODE] [always]\n"
               "           spoil the next reply (to CODE; every one with always);\n"
               "           fault none ends it\n",
               out);
}

[[noreturn]] void badOptions(const std::string &message)
{
    std::fprintf(stderr,
                 "mifare-reader-sim: %s\nTry 'mifare-reader-sim --help'.\n",
                 message.c_str());
    std::exit(ExitBadOptions);
}

std::optional<long> parseNumber(const std::string &text, long min, long max)
{
    if (text.empty())
        return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *begin = text.c_str() + (hex ? 2 : 0);
    if (*begin == '\0' || *begin == '-' || *begin == '+')
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<sim::Uid> parseUid(const std::string &text)
{
    if (text.size() != 8)
        return std::nullopt;
    sim::Uid uid{};
    for (std::size_t i = 0; i < uid.size(); ++i) {
        const std::string pair = text.substr(2 * i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        uid[i] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), nullptr, 16));
    }
    return uid;
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> inlineValue;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
            inlineValue = name.substr(equals + 1);
            name.erase(equals);
        }
        const auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                badOptions("option " + name + " needs a value");
            return argv[++i];
        };
        const auto flag = [&] {
            if (inlineValue)
                badOptions("option " + name + " takes no value");
        };

        if (name == "--help" || name == "-h") {
            printUsage(stdout);
            std::exit(0);
        } else if (name == "--version") {
            std::printf("mifare-reader-sim %s\n", MIFARE_RW_VERSION);
            std::exit(0);
        } else if (name == "--trace") {
            flag();
            options.trace = true;
        } else if (name == "--silent") {
            flag();
            options.reader.silent = true;
        } else if (name == "--no-card") {
            flag();
            options.reader.cardPresent = false;
        } else if (name == "--link") {
            options.link = value();
            if (options.link.empty())
                badOptions("--link needs a path");
        } else if (name == "--uid") {
            const std::string text = value();
            const std::optional<sim::Uid> uid = parseUid(text);
            if (!uid)
                badOptions("--uid wants 8 hex digits, not '" + text + "'");
            options.reader.uid = *uid;
            options.uidGiven = true;
        } else if (name == "--image") {
            options.image = value();
            if (options.image.empty())
                badOptions("--image needs a file");
        } else if (name == "--type") {
            const std::string text = value();
            const std::optional<long> type = parseNumber(text, 0, 255);
            if (!type)
                badOptions("--type wants a byte, decimal or 0x hex, not '" + text + "'");
            options.reader.cardType = static_cast<std::uint8_t>(*type);
        } else if (name == "--reply-delay") {
            const std::string text = value();
            const std::optional<long> delay = parseNumber(text, 0, 60000);
            if (!delay)
                badOptions("--reply-delay wants milliseconds (0-60000), not '" + text + "'");
            options.replyDelayMs = static_cast<int>(*delay);
        } else if (name == "--baud") {
            const std::string text = value();
            const std::optional<long> baud = parseNumber(text, 0, 4000000);
            if (!baud)
                badOptions("--baud wants bits per second (0-4000000), not '" + text + "'");
            options.baud = static_cast<int>(*baud);
        } else if (name == "--fault") {
            const std::string text = value();
            const std::optional<sim::Fault> fault = sim::parseFault(text);
            if (!fault)
                badOptions("--fault wants nodata, checksum, noise, split[=MS], late[=MS], drop or "
                           "twice, "
                           "optionally with @CODE, not '"
                           + text + "'");
            options.fault = *fault;
        } else if (name == "--refuse-download") {
            const std::string text = value();
            const std::optional<long> sector = parseNumber(text, 0, 15);
            if (!sector)
                badOptions("--refuse-download wants a sector 0-15, not '" + text + "'");
            options.reader.refuseDownloadSector = static_cast<int>(*sector);
        } else {
            badOptions("unknown option '" + std::string(argv[i]) + "'");
        }
    }
    return options;
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto sinceEpoch = now.time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch) % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text,
                  sizeof text,
                  "%02d:%02d:%02d.%03d",
                  local.tm_hour,
                  local.tm_min,
                  local.tm_sec,
                  static_cast<int>(millis.count()));
    return text;
}

void trace(const char *direction, const std::vector<std::uint8_t> &bytes, const char *note = "")
{
    std::string line = timestamp() + ' ' + direction;
    char hex[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    line += note;
    std::fprintf(stderr, "%s\n", line.c_str());
}

void traceEvents(const std::vector<sim::Line::Event> &events)
{
    using Kind = sim::Line::Event::Kind;
    for (const sim::Line::Event &event : events) {
        switch (event.kind) {
        case Kind::Received:
            trace("<-", event.bytes);
            break;
        case Kind::Unanswered:
            trace("<-", event.bytes, "  (unanswered)");
            break;
        case Kind::DroppedPartial:
            trace("<-", event.bytes, "  (partial, dropped)");
            break;
        case Kind::Sent:
            trace("->", event.bytes, event.note.c_str());
            break;
        }
    }
}

// "fault KIND" spoils the next reply, "fault KIND always" every one, "fault none" none.
void faultCommand(const std::string &arguments, sim::Line &line)
{
    const auto space = arguments.find(' ');
    const std::string kind = arguments.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : arguments.substr(space + 1);
    const std::optional<sim::Fault> fault = sim::parseFault(kind);
    if (!fault || (!rest.empty() && rest != "always")) {
        std::fprintf(stderr,
                     "mifare-reader-sim: fault wants nodata, checksum, noise, split[=MS], "
                     "late[=MS], drop, twice (each optionally @CODE) or none, then "
                     "optionally "
                     "always; not '%s'\n",
                     arguments.c_str());
        return;
    }
    if (fault->kind == sim::FaultKind::None) {
        line.setFault({});
        line.setNextFault({});
    } else if (rest == "always") {
        line.setFault(*fault);
    } else {
        line.setNextFault(*fault);
    }
}

void runCommand(const std::string &line, sim::Reader &reader, sim::Line &wire)
{
    const auto begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return;
    const std::string command = line.substr(begin, line.find_last_not_of(" \t\r") - begin + 1);
    if (command == "remove") {
        reader.removeCard();
    } else if (command == "insert") {
        reader.insertCard();
    } else if (command == "dump") {
        std::fputs(reader.dump().c_str(), stdout);
    } else if (command.rfind("dump ", 0) == 0) {
        const std::string path = command.substr(command.find_first_not_of(' ', 4));
        cardfile::Image image;
        for (int index = 0; index < mifare::cardlayout::BlockCount; ++index)
            image.setBlock(index, reader.card().block(index));
        std::string error;
        if (cardfile::saveFile(path, image, cardfile::Format::Binary, error))
            std::printf("dumped to %s\n", path.c_str());
        else
            std::fprintf(stderr, "mifare-reader-sim: dump: %s\n", error.c_str());
    } else if (command == "beeps") {
        std::printf("%d\n", reader.beepCount());
    } else if (command.rfind("fault ", 0) == 0) {
        faultCommand(command.substr(6), wire);
    } else {
        std::fprintf(stderr,
                     "mifare-reader-sim: unknown command '%s' (remove, insert, dump, "
                     "beeps, fault)\n",
                     command.c_str());
    }
    std::fflush(stdout);
}

timespec timeUntil(Clock::time_point when, Clock::time_point now)
{
    const auto wait = std::max(when - now, Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds);
    return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

void writeAll(int fd, const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0)
            done += std::size_t(written);
        else if (written < 0 && errno != EINTR)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options = parseOptions(argc, argv);
    // Read by the program's own reader of card files, so that the two never take a file
    // differently.
    cardfile::ReadResult image;
    if (!options.image.empty()) {
        image = cardfile::loadFile(options.image);
        if (!image.image) {
            std::fprintf(stderr,
                         "mifare-reader-sim: --image %s: %s\n",
                         options.image.c_str(),
                         image.error.c_str());
            return ExitBadOptions;
        }
        // The card answers with the serial number its block 0 (or the file's header) holds,
        // unless told otherwise.
        if (const std::optional<cardfile::Uid> uid = image.image->uid(); uid && !options.uidGiven)
            options.reader.uid = *uid;
    }

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("mifare-reader-sim: pipe");
        return 1;
    }
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sim::Pty pty;
    std::string error;
    if (!pty.open(error)) {
        std::fprintf(stderr, "mifare-reader-sim: %s\n", error.c_str());
        return 1;
    }
    sim::SymLink link;
    if (!options.link.empty() && !link.place(options.link, pty.slavePath()))
        return 1;

    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    // After the path, which whoever started the tool reads from the first line.
    for (const std::string &note : image.notes)
        std::fprintf(stderr,
                     "mifare-reader-sim: --image %s: %s\n",
                     options.image.c_str(),
                     note.c_str());

    sim::Reader reader(options.reader);
    // What the image leaves out, to the byte, keeps what a new card holds.
    if (image.image) {
        for (int index = 0; index < mifare::cardlayout::BlockCount; ++index) {
            sim::Block block = reader.card().block(index);
            const cardfile::Mask known = image.image->knownMask(index);
            for (std::size_t i = 0; i < block.size(); ++i) {
                if (known >> i & 1)
                    block[i] = image.image->block(index)[i];
            }
            reader.card().setBlock(index, block);
        }
    }
    sim::Line line(reader, options.baud, options.replyDelayMs);
    line.setFault(options.fault);
    std::string stdinLine;
    bool stdinOpen = true;

    for (;;) {
        const std::optional<Clock::time_point> due = line.nextDue();
        timespec timeout{};
        if (due)
            timeout = timeUntil(*due, Clock::now());

        pollfd fds[3] = {{signalPipe[0], POLLIN, 0}, {pty.masterFd(), POLLIN, 0}, {0, POLLIN, 0}};
        const int count = ::ppoll(fds, stdinOpen ? 3 : 2, due ? &timeout : nullptr, nullptr);
        if (count < 0 && errno != EINTR) {
            std::perror("mifare-reader-sim: poll");
            return 1;
        }
        if (count > 0 && (fds[0].revents & POLLIN))
            break;

        if (count > 0 && (fds[1].revents & POLLIN)) {
            std::uint8_t buffer[256];
            const ssize_t size = ::read(pty.masterFd(), buffer, sizeof buffer);
            if (size > 0) {
                line.hostWrote(buffer, std::size_t(size), Clock::now());
            } else if (size < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
                std::perror("mifare-reader-sim: read");
                return 1;
            }
        }
        if (count > 0 && stdinOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[256];
            const ssize_t size = ::read(0, buffer, sizeof buffer);
            if (size <= 0) {
                // Started with </dev/null or the controlling side went away: keep serving.
                stdinOpen = false;
                if (!stdinLine.empty())
                    runCommand(stdinLine, reader, line);
            } else {
                stdinLine.append(buffer, std::size_t(size));
                for (auto end = stdinLine.find('\n'); end != std::string::npos;
                     end = stdinLine.find('\n')) {
                    runCommand(stdinLine.substr(0, end), reader, line);
                    stdinLine.erase(0, end + 1);
                }
            }
        }

        std::vector<sim::Line::Event> events;
        const std::vector<std::uint8_t> out = line.advance(Clock::now(), events);
        if (options.trace)
            traceEvents(events);
        if (!out.empty())
            writeAll(pty.masterFd(), out);
    }
    return 0;
}
