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
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sim = mifare::sim;
namespace cardfile = mifare::cardfile;

namespace {

using Clock = sim::Line::Clock;

// Also returned when the file of --image cannot be read; failures of the terminal or the link end
// with 1 instead.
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
    bool quiet = false;
};

// Read end, then write end. The main loop polls the first and onSignal writes to the second, so a
// signal that arrives outside ppoll still wakes the next call.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed; write is one of them. The pipe does not
// block, so a full one cannot hang the handler, and a lost byte does not matter when others are
// already waiting.
void onSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

void printUsage(std::FILE *out)
{
    std::fputs("用法：mifare-reader-sim [选项]\n"
               "在伪终端上模拟读写器，第一行输出终端的路径。\n"
               "\n"
               "选项：\n"
               "  --link PATH              在 PATH 放一个指向终端的符号链接\n"
               "  --uid HEX                卡的序列号，8 位十六进制数（默认 D23A4B5C）\n"
               "  --image FILE             卡从映像文件 FILE 开始，mifare-cli 读得出的卡映像\n"
               "                           都可以（见 mifare-cli(1)）；序列号取自其块 0\n"
               "  --type CODE              寻卡应答的卡类型字节，十进制或 0x 十六进制（默认 1）\n"
               "  --no-card                开始时场内没有卡\n"
               "  --uid-writable           卡的块 0 可以用普通的写命令改写（可改卡号的卡）：\n"
               "                           卡号随块 0 改变；校验字节不符或 SAK 不是 08 时，\n"
               "                           卡再也寻不到\n"
               "  --silent                 什么都不应答\n"
               "  --reply-delay MS         每次应答前等待 MS 毫秒（默认 0）\n"
               "  --baud N                 按每秒 N 位的串口线（8N1）收发\n"
               "                           （默认 0：线路不花时间）\n"
               "  --fault KIND[@CODE]      破坏每一个应答（或对命令 CODE 的应答，两位十六进制\n"
               "                           数）：nodata、checksum、noise、split[=MS]、\n"
               "                           late[=MS]、drop、twice[=MS]（有 MS 时重复的应答在\n"
               "                           应答的最后一个字节之后 MS 毫秒才发出）\n"
               "  --refuse-download SECTOR 拒绝扇区 SECTOR（0-15）的密码下载\n"
               "  -v, --trace, --verbose   在标准错误上打印进出的每一帧\n"
               "  -q, --quiet              标准错误上只打印错误\n"
               "  -h, --help               显示本帮助\n"
               "  -V, --version            显示版本\n"
               "\n"
               "标准输入上的命令，一行一个：\n"
               "  remove   把卡从场内取走\n"
               "  insert   把卡放回\n"
               "  insert --new\n"
               "           放入一张新的出厂卡（卡号随机），答 inserted 卡号\n"
               "  dump     打印卡的内存和状态\n"
               "  dump FILE\n"
               "           把卡的内存（1024 字节，密码在内）写入 FILE\n"
               "  beeps    打印读写器鸣响的次数\n"
               "  seen     打印至今应答过的请求数\n"
               "  baud N   此后按每秒 N 位收发（0：线路不花时间）\n"
               "  fault KIND[@CODE] [always | after N]\n"
               "           破坏下一个应答（对 CODE 的；有 always 则每一个；有 after N\n"
               "           则跳过 N 个，破坏其后的一个），答 ok；fault none 不再破坏\n"
               "\n"
               "退出状态：0 收到 SIGINT、SIGTERM 或 SIGHUP 后结束，1 不能打开终端或放置链接，\n"
               "2 选项错误或映像文件读不出。\n",
               out);
}

// Being noreturn, it lets parseOptions dereference an optional right after the check that calls
// this.
[[noreturn]] void badOptions(const std::string &message)
{
    std::fprintf(stderr,
                 "mifare-reader-sim：%s\n用法见 mifare-reader-sim --help。\n",
                 message.c_str());
    std::exit(ExitBadOptions);
}

// What failed, then the system's own words for why.
void systemError(const char *what)
{
    // Reads errno, so it has to be called straight after the call that failed, before anything
    // else can change it.
    std::fprintf(stderr, "mifare-reader-sim：%s：%s\n", what, std::strerror(errno));
}

// Takes the whole text as one number from min to max, both included, or gives nothing. "0x1F" is
// 31; "010" is ten, since without the 0x the base is fixed at 10 and a leading zero does not mean
// octal.
std::optional<long> parseNumber(const std::string &text, long min, long max)
{
    if (text.empty())
        return std::nullopt;
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and fails below,
    // where strtol stops at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *begin = text.c_str() + (hex ? 2 : 0);
    // strtol would accept a sign by itself, so "-0" and "+5" are turned away here.
    if (*begin == '\0' || *begin == '-' || *begin == '+')
        return std::nullopt;
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long value = std::strtol(begin, &end, hex ? 16 : 10);
    // The end check refuses trailing text: "12ms" stops at the m.
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return std::nullopt;
    return value;
}

// Two digits make one byte, in the order written: "D23A4B5C" becomes D2, 3A, 4B, 5C.
std::optional<sim::Uid> parseUid(const std::string &text)
{
    if (text.size() != 8)
        return std::nullopt;
    sim::Uid uid{};
    for (std::size_t i = 0; i < uid.size(); ++i) {
        const std::string pair = text.substr(2 * i, 2);
        // strtoul stops quietly at the first character it cannot use and would turn "G1" into 0,
        // so the digits are checked beforehand.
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
                badOptions("选项" + name + "缺少值！");
            return argv[++i];
        };
        const auto flag = [&] {
            if (inlineValue)
                badOptions("选项" + name + "不带值！");
        };

        if (name == "--help" || name == "-h") {
            printUsage(stdout);
            std::exit(0);
        } else if (name == "--version" || name == "-V") {
            std::printf("mifare-reader-sim %s\n", MIFARE_RW_VERSION);
            std::exit(0);
        } else if (name == "--trace" || name == "--verbose" || name == "-v") {
            flag();
            options.trace = true;
        } else if (name == "--quiet" || name == "-q") {
            flag();
            options.quiet = true;
        } else if (name == "--silent") {
            flag();
            options.reader.silent = true;
        } else if (name == "--no-card") {
            flag();
            options.reader.cardPresent = false;
        } else if (name == "--uid-writable") {
            flag();
            options.reader.uidWritable = true;
        } else if (name == "--link") {
            options.link = value();
            if (options.link.empty())
                badOptions("--link 缺少路径！");
        } else if (name == "--uid") {
            const std::string text = value();
            const std::optional<sim::Uid> uid = parseUid(text);
            if (!uid)
                badOptions("--uid 应为 8 位十六进制数，不是“" + text + "”！");
            options.reader.uid = *uid;
            options.uidGiven = true;
        } else if (name == "--image") {
            options.image = value();
            if (options.image.empty())
                badOptions("--image 缺少文件！");
        } else if (name == "--type") {
            const std::string text = value();
            const std::optional<long> type = parseNumber(text, 0, 255);
            if (!type)
                badOptions("--type 应为一个字节，十进制或 0x 十六进制，不是“" + text + "”！");
            options.reader.cardType = static_cast<std::uint8_t>(*type);
        } else if (name == "--reply-delay") {
            const std::string text = value();
            const std::optional<long> delay = parseNumber(text, 0, 60000);
            if (!delay)
                badOptions("--reply-delay 应为 0 到 60000 毫秒，不是“" + text + "”！");
            options.replyDelayMs = static_cast<int>(*delay);
        } else if (name == "--baud") {
            const std::string text = value();
            const std::optional<long> baud = parseNumber(text, 0, 4000000);
            if (!baud)
                badOptions("--baud 应为每秒 0 到 4000000 位，不是“" + text + "”！");
            options.baud = static_cast<int>(*baud);
        } else if (name == "--fault") {
            const std::string text = value();
            const std::optional<sim::Fault> fault = sim::parseFault(text);
            if (!fault)
                badOptions("--fault 应为 nodata、checksum、noise、split[=MS]、late[=MS]、drop "
                           "或 twice[=MS]，可带 @CODE，不是“"
                           + text + "”！");
            options.fault = *fault;
        } else if (name == "--refuse-download") {
            const std::string text = value();
            const std::optional<long> sector = parseNumber(text, 0, 15);
            if (!sector)
                badOptions("--refuse-download 应为扇区 0 到 15，不是“" + text + "”！");
            options.reader.refuseDownloadSector = static_cast<int>(*sector);
        } else {
            badOptions("未知选项：" + std::string(argv[i]) + "！");
        }
    }
    return options;
}

// Local wall-clock time at the moment of printing. It is not the time stored in a Line event,
// which comes from a steady clock and cannot be turned into a time of day.
std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto sinceEpoch = now.time_since_epoch();
    // time_t counts whole seconds, so the fraction comes from the clock itself: 1234567 ms since
    // the epoch leaves 567.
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

// Writes one line to standard error, which keeps standard output for the terminal's path and the
// results of commands.
void trace(const char *direction, const std::vector<std::uint8_t> &bytes, const char *note = "")
{
    std::string line = timestamp() + ' ' + direction;
    // Room for a space, two digits and the terminating zero.
    char hex[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    line += note;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Directions are seen from the reader: "<-" came from the host, "->" goes to it. Only sent events
// show the note that Line attached to them.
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

// "fault KIND" spoils the next reply, "fault KIND after N" the one after N more, "fault KIND
// always" every one, "fault none" none. A fault taken is answered with "ok".
void faultCommand(const std::string &arguments, sim::Line &line)
{
    const auto space = arguments.find(' ');
    const std::string kind = arguments.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : arguments.substr(space + 1);
    const std::optional<sim::Fault> fault = sim::parseFault(kind);
    std::optional<long> skip = 0;
    if (rest.rfind("after ", 0) == 0)
        skip = parseNumber(rest.substr(6), 0, 1000000);
    if (!fault || !skip || (!rest.empty() && rest != "always" && rest.rfind("after ", 0) != 0)) {
        std::fprintf(stderr,
                     "mifare-reader-sim：fault 应为 nodata、checksum、noise、split[=MS]、"
                     "late[=MS]、drop、twice[=MS]（各可带 @CODE）或 none，其后可跟 always 或 "
                     "after N；不是“%s”\n",
                     arguments.c_str());
        return;
    }
    if (fault->kind == sim::FaultKind::None) {
        line.setFault({});
        line.setNextFault({});
    } else if (rest == "always") {
        line.setFault(*fault);
    } else {
        line.setNextFault(*fault, int(*skip));
    }
    std::printf("ok\n");
}

// A UID no card of this run had: random, so that readers started side by side do not hand out
// the same ones.
sim::Uid newUid()
{
    static std::mt19937 random(std::random_device{}());
    sim::Uid uid{};
    for (std::uint8_t &byte : uid)
        byte = static_cast<std::uint8_t>(random());
    return uid;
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
    } else if (command == "insert --new") {
        reader.insertNewCard(newUid());
        char uid[16];
        std::snprintf(uid,
                      sizeof uid,
                      "%02X%02X%02X%02X",
                      reader.card().uid()[0],
                      reader.card().uid()[1],
                      reader.card().uid()[2],
                      reader.card().uid()[3]);
        std::printf("inserted %s\n", uid);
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
            std::fprintf(stderr, "mifare-reader-sim：dump：%s\n", error.c_str());
    } else if (command == "beeps") {
        std::printf("%d\n", reader.beepCount());
    } else if (command == "seen") {
        std::printf("%ld\n", wire.answered());
    } else if (command.rfind("baud ", 0) == 0) {
        if (const std::optional<long> baud = parseNumber(command.substr(5), 0, 4000000)) {
            wire.setBaud(int(*baud));
            std::printf("ok\n");
        } else {
            std::fprintf(stderr, "mifare-reader-sim：baud 应为每秒 0 到 4000000 位\n");
        }
    } else if (command.rfind("fault ", 0) == 0) {
        faultCommand(command.substr(6), wire);
    } else {
        std::fprintf(stderr,
                     "mifare-reader-sim：未知命令“%"
                     "s”（remove、insert、dump、beeps、seen、baud、fault）\n",
                     command.c_str());
    }
    std::fflush(stdout);
}

// ppoll wants a span, not a point in time. A moment already past gives zero, so that ppoll returns
// at once; 1.25 s ahead gives 1 s and 250000000 ns.
timespec timeUntil(Clock::time_point when, Clock::time_point now)
{
    const auto wait = std::max(when - now, Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds);
    return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

// A write may take only part of the bytes, so it goes on from where the last one stopped and
// retries after a signal. On another error the remaining bytes are dropped and the caller is not
// told.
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
                         "mifare-reader-sim：--image %s：%s\n",
                         options.image.c_str(),
                         image.error.c_str());
            return ExitBadOptions;
        }
        // The card answers with the serial number its block 0 (or the file's header) holds,
        // unless told otherwise.
        if (const std::optional<sim::Uid> uid = image.image->uid(); uid && !options.uidGiven)
            options.reader.uid = *uid;
    }

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        systemError("不能建立管道");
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
        std::fprintf(stderr, "mifare-reader-sim：不能打开伪终端：%s\n", error.c_str());
        return 1;
    }
    sim::SymLink link;
    if (!options.link.empty() && !link.place(options.link, pty.slavePath()))
        return 1;

    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    // After the path, which whoever started the tool reads from the first line; notes, not
    // errors.
    for (const std::string &note : options.quiet ? std::vector<std::string>() : image.notes)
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
            systemError("等待输入失败");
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
                systemError("读终端失败");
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
