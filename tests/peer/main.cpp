// peer-reader: a card reader on a pseudo-terminal, written from the protocol's description and
// the card's data sheet alone, so that the program can be tried against a reader its own code
// did not shape. The line is paced as a real one, and a test spoils chosen replies through
// commands on standard input.

#include "classiccard.h"
#include "linefault.h"
#include "pacedline.h"
#include "readerfirmware.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace peer;

namespace {

const char usage[] = "usage: peer-reader [--link PATH] [--baud N] [--image FILE] [--uid HEX8] "
                     "[--no-card] [--trace]\n";

struct Options
{
    std::string link;
    long baud = 9600;
    std::string image;
    Uid uid{0x3c, 0x4d, 0x5e, 0x6f};
    bool noCard = false;
    bool trace = false;
};

// Where the link is, once it is placed: removed again on the way out.
std::string placedLink;
std::string slavePath;

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "peer-reader: %s\n", message.c_str());
    std::exit(2);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--link") {
            o.link = value();
        } else if (a == "--baud") {
            const std::string v = value();
            char *end = nullptr;
            o.baud = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || o.baud < 0 || o.baud > 4000000)
                fail("--baud takes 0 to 4000000, not " + v);
        } else if (a == "--image") {
            o.image = value();
        } else if (a == "--uid") {
            const std::string v = value();
            if (v.size() != 8)
                fail("--uid takes 8 hex digits, not " + v);
            for (int b = 0; b < 4; ++b) {
                const int hi = hexDigit(v[2 * b]);
                const int lo = hexDigit(v[2 * b + 1]);
                if (hi < 0 || lo < 0)
                    fail("--uid takes 8 hex digits, not " + v);
                o.uid[b] = static_cast<std::uint8_t>(hi << 4 | lo);
            }
        } else if (a == "--no-card") {
            o.noCard = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else {
            std::fputs(usage, stderr);
            fail("unknown argument " + a);
        }
    }
    return o;
}

// A card as it leaves the factory: every key FFFFFFFFFFFF, the transport access bits, data zero,
// and block 0 with the serial number, its check byte, SAK 08 and ATQA 04 00.
CardImage freshCard(const Uid &uid)
{
    CardImage m{};
    static const std::uint8_t maker[]
            = {0x08, 0x04, 0x00, 0x50, 0x45, 0x45, 0x52, 0x31, 0x30, 0x31, 0x31};
    std::memcpy(m.data(), uid.data(), 4);
    m[4] = uid[0] ^ uid[1] ^ uid[2] ^ uid[3];
    std::memcpy(m.data() + 5, maker, sizeof maker);
    static const std::uint8_t transport[] = {0xff, 0x07, 0x80, 0x69};
    for (int sector = 0; sector < 16; ++sector) {
        std::uint8_t *trailer = m.data() + (sector * 4 + 3) * 16;
        std::memset(trailer, 0xff, 16);
        std::memcpy(trailer + 6, transport, 4);
    }
    return m;
}

CardImage loadImage(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot open " + path + ": " + std::strerror(errno));
    CardImage m{};
    in.read(reinterpret_cast<char *>(m.data()), m.size());
    if (in.gcount() != std::streamsize(m.size()) || in.peek() != std::char_traits<char>::eof())
        fail(path + " is not a card image of 1024 bytes");
    return m;
}

// The pseudo-terminal, in raw mode at 9600 8N1, with a handle of our own on its slave so that a
// program may open and close it as often as it likes without the line going down.
int openTerminal(int &slave)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const char *name = ptsname(master);
    if (!name)
        fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    slavePath = name;
    slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0)
        fail("cannot open " + slavePath + ": " + std::strerror(errno));
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~(CSTOPB | PARENB | CSIZE | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

// The link replaces a symbolic link already there, never anything else.
void placeLink(const std::string &path)
{
    struct stat st
    {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        fail(path + " is there and is not a symbolic link");
    const std::string temporary = path + ".peer-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(slavePath.c_str(), temporary.c_str()) != 0
        || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        fail("cannot place the link " + path + ": " + std::strerror(errno));
    }
    placedLink = path;
}

void removeLink()
{
    if (placedLink.empty())
        return;
    char target[4096];
    const ssize_t n = readlink(placedLink.c_str(), target, sizeof target - 1);
    if (n > 0 && slavePath == std::string(target, std::size_t(n)))
        unlink(placedLink.c_str());
}

void watchSignals(sigset_t set)
{
    int signal = 0;
    sigwait(&set, &signal);
    removeLink();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

void answer(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool writeImage(const std::string &path, const CardImage &m, std::string &why)
{
    const std::string temporary = path + ".peer-" + std::to_string(getpid());
    std::FILE *f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(m.data(), 1, m.size(), f) == m.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void command(const std::string &line, PacedLine &wire, ClassicCard &card)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb.empty())
        return;
    if (verb == "remove" || verb == "insert") {
        wire.locked([&] { verb == "remove" ? card.remove() : card.insert(); });
        answer("ok");
    } else if (verb == "dump") {
        std::string path;
        std::getline(words >> std::ws, path);
        if (path.empty())
            return answer("error: dump needs a file");
        const CardImage m = wire.locked([&] { return card.memory(); });
        std::string why;
        answer(writeImage(path, m, why) ? "dumped " + path : "error: " + path + ": " + why);
    } else if (verb == "seen") {
        answer(std::to_string(wire.seen()));
    } else if (verb == "fault") {
        std::string kind, word, extra;
        long after = 0;
        words >> kind;
        if (words >> word) {
            if (word != "after" || !(words >> after) || after < 0 || (words >> extra))
                return answer("error: fault KIND [after N]");
        }
        if (kind == "none") {
            wire.setFault(std::nullopt, 0);
            return answer("ok");
        }
        const std::optional<LineFault> fault = LineFault::parse(kind);
        if (!fault)
            return answer("error: no fault " + kind);
        wire.setFault(fault, after);
        answer("ok");
    } else {
        answer("error: unknown command " + verb);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    ClassicCard card(options.image.empty() ? freshCard(options.uid) : loadImage(options.image));
    if (options.noCard)
        card.remove();
    ReaderFirmware firmware(card);

    // The signals are taken by one thread of their own, from before any other starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int slave = -1;
    const int master = openTerminal(slave);
    if (!options.link.empty())
        placeLink(options.link);
    std::thread(watchSignals, signals).detach();

    PacedLine wire(master, options.baud, options.trace, firmware);
    wire.start();
    answer(slavePath);

    std::string line;
    while (std::getline(std::cin, line))
        command(line, wire, card);
    // Standard input has ended; the reader goes on until a signal ends it.
    for (;;)
        pause();
}
