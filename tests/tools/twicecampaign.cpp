// twicecampaign: runs mifare-cli many times against a reader paced at 9600 bit/s that doubles
// one reply of each run, at a seeded random exchange and gap, and judges every outcome against
// the reader's own image of the card. A doubled reply may make a run fail; it must never make
// it succeed with a wrong result.
//
//   twicecampaign --reader peer|sim --runs N [--jobs J] --seed S --op dump|diff|restore
//                 [--gaps 0,1,2,4,8,15,30,100,300] [--every-gap]
//
// One line for each wrong outcome (its seed, gap and exchange, and what was wrong), then a
// summary. Exit status 0 when nothing was wrong, 1 otherwise, 2 on bad arguments.

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Image = std::vector<std::uint8_t>;
constexpr std::size_t cardSize = 1024;

// --- The well-known keys mifare-cli tries by itself, so that every sector of the card opens.

const std::array<std::array<std::uint8_t, 6>, 5> wellKnown{{
        {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
        {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5},
        {0xd3, 0xf7, 0xd3, 0xf7, 0xd3, 0xf7},
        {0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
}};

// The access bytes for the C1 C2 C3 of blocks 0 to 3 (C1 the high bit of each).
std::array<std::uint8_t, 4> accessBytes(const std::array<int, 4> &c)
{
    int c1 = 0, c2 = 0, c3 = 0;
    for (int b = 0; b < 4; ++b) {
        c1 |= (c[b] >> 2 & 1) << b;
        c2 |= (c[b] >> 1 & 1) << b;
        c3 |= (c[b] & 1) << b;
    }
    return {std::uint8_t((~c2 & 0xf) << 4 | (~c1 & 0xf)),
            std::uint8_t(c1 << 4 | (~c3 & 0xf)),
            std::uint8_t(c3 << 4 | c2),
            0x69};
}

int trailerCondition(const Image &m, int sector)
{
    const std::uint8_t *bits = m.data() + sector * 64 + 48 + 6;
    return (bits[1] >> 7 & 1) << 2 | (bits[2] >> 3 & 1) << 1 | (bits[2] >> 7 & 1);
}

// Where the trailer hides key B from every key (it is read only under 000, 001 and 010).
bool keyBHidden(const Image &m, int sector)
{
    return trailerCondition(m, sector) >= 3;
}

bool isTrailer(int block)
{
    return block % 4 == 3;
}

// A card of the seed's own: random data; keys and access bits that make the dump search for
// keys (one in four sectors keyed otherwise than from the factory, key B hidden in half of them)
// and read trailers with key B both shown and hidden; no block that nobody may write, so a
// restore can finish.
Image makeCard(std::mt19937_64 &rng)
{
    Image m(cardSize);
    for (auto &b : m)
        b = std::uint8_t(rng());
    m[4] = m[0] ^ m[1] ^ m[2] ^ m[3];
    m[5] = 0x08;
    m[6] = 0x04;
    m[7] = 0x00;
    struct Keying
    {
        int keyA;
        int keyB;
        std::array<int, 4> conditions;
    };
    static const std::array<Keying, 4> keyings{{
            {0, 0, {0, 0, 0, 1}}, // as from the factory
            {1, 3, {0, 0, 0, 3}}, // key B hidden
            {2, 0, {0, 0, 0, 1}}, // key B shown
            // Key B hidden; one block only key B may write. Not the key of zeros, which a
            // binary image cannot tell from a key it does not know.
            {0, 3, {0, 4, 0, 3}},
    }};
    for (int sector = 0; sector < 16; ++sector) {
        const Keying &k = keyings[sector % 4];
        std::uint8_t *t = m.data() + sector * 64 + 48;
        std::copy(wellKnown[k.keyA].begin(), wellKnown[k.keyA].end(), t);
        const auto bits = accessBytes(k.conditions);
        std::copy(bits.begin(), bits.end(), t + 6);
        std::copy(wellKnown[k.keyB].begin(), wellKnown[k.keyB].end(), t + 10);
    }
    return m;
}

// The same card with every data block but block 0 written anew: what a restore writes.
Image restoreImage(const Image &card, std::mt19937_64 &rng)
{
    Image m = card;
    for (int block = 1; block < 64; ++block) {
        if (!isTrailer(block)) {
            for (int i = 0; i < 16; ++i)
                m[block * 16 + i] = std::uint8_t(rng());
        }
    }
    return m;
}

bool writeFile(const std::string &path, const Image &m)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(m.data()), std::streamsize(m.size()));
    return bool(out);
}

std::optional<Image> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Image m((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return m;
}

std::string hex(const std::uint8_t *b, std::size_t n)
{
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", b[i]);
        s += two;
    }
    return s;
}

// --- A small JSON reader, enough for mifare-cli's result object.

struct Json
{
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    const Json &operator[](const std::string &key) const
    {
        static const Json none;
        const auto it = members.find(key);
        return it == members.end() ? none : it->second;
    }
};

class JsonReader
{
public:
    explicit JsonReader(const std::string &text)
        : m_text(text)
    {}
    std::optional<Json> document()
    {
        std::optional<Json> v = value();
        skip();
        return v && m_at == m_text.size() ? v : std::nullopt;
    }

private:
    void skip()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    bool take(char c)
    {
        skip();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    std::optional<std::string> string()
    {
        if (!take('"'))
            return std::nullopt;
        std::string s;
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            if (m_text[m_at] == '\\' && m_at + 1 < m_text.size()) {
                ++m_at;
                // Escapes other than these do not come in the fields judged here.
                const char e = m_text[m_at];
                s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                if (e == 'u')
                    m_at += 4;
            } else {
                s += m_text[m_at];
            }
            ++m_at;
        }
        if (m_at >= m_text.size())
            return std::nullopt;
        ++m_at;
        return s;
    }
    std::optional<Json> value()
    {
        skip();
        if (m_at >= m_text.size())
            return std::nullopt;
        Json j;
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
            j.type = Json::Type::Object;
            if (take('}'))
                return j;
            do {
                const std::optional<std::string> key = string();
                if (!key || !take(':'))
                    return std::nullopt;
                std::optional<Json> v = value();
                if (!v)
                    return std::nullopt;
                j.members[*key] = *v;
            } while (take(','));
            return take('}') ? std::optional(j) : std::nullopt;
        }
        if (c == '[') {
            ++m_at;
            j.type = Json::Type::Array;
            if (take(']'))
                return j;
            do {
                std::optional<Json> v = value();
                if (!v)
                    return std::nullopt;
                j.items.push_back(*v);
            } while (take(','));
            return take(']') ? std::optional(j) : std::nullopt;
        }
        if (c == '"') {
            const std::optional<std::string> s = string();
            if (!s)
                return std::nullopt;
            j.type = Json::Type::String;
            j.string = *s;
            return j;
        }
        for (const char *word : {"true", "false", "null"}) {
            if (m_text.compare(m_at, std::strlen(word), word) == 0) {
                m_at += std::strlen(word);
                j.type = word[0] == 'n' ? Json::Type::Null : Json::Type::Bool;
                j.boolean = word[0] == 't';
                return j;
            }
        }
        char *end = nullptr;
        j.number = std::strtod(m_text.c_str() + m_at, &end);
        if (end == m_text.c_str() + m_at)
            return std::nullopt;
        m_at = std::size_t(end - m_text.c_str());
        j.type = Json::Type::Number;
        return j;
    }

    const std::string &m_text;
    std::size_t m_at = 0;
};

// --- The .mct form mifare-cli writes: "+Sector: N", then each block as 32 hex digits, "--" for
// a byte it does not know.

struct MctImage
{
    Image bytes = Image(cardSize);
    std::vector<bool> known = std::vector<bool>(cardSize, false);
};

std::optional<MctImage> readMct(const std::string &path, std::string &why)
{
    std::ifstream in(path);
    if (!in) {
        why = "no file";
        return std::nullopt;
    }
    MctImage m;
    std::string line;
    int sector = -1;
    int row = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("+Sector:", 0) == 0) {
            sector = std::atoi(line.c_str() + 8);
            row = 0;
            continue;
        }
        if (sector < 0 || sector > 15 || row > 3 || line.size() != 32) {
            why = "a line out of place: " + line;
            return std::nullopt;
        }
        const int block = sector * 4 + row++;
        for (int i = 0; i < 16; ++i) {
            const std::string two = line.substr(std::size_t(2 * i), 2);
            if (two == "--")
                continue;
            m.bytes[std::size_t(block * 16 + i)] = std::uint8_t(std::stoi(two, nullptr, 16));
            m.known[std::size_t(block * 16 + i)] = true;
        }
    }
    return m;
}

// --- Child processes.

struct Child
{
    pid_t pid = -1;
    int in = -1;  // its standard input, for the reader's commands
    int out = -1; // its standard output
    std::string pending;
};

// Starts argv with standard output to a pipe (or to outFile), standard error to errFile and,
// with commands, standard input from a pipe.
bool spawn(Child &c,
           const std::vector<std::string> &argv,
           bool commands,
           const std::string &outFile,
           const std::string &errFile)
{
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if ((commands && pipe2(inPipe, O_CLOEXEC) != 0)
        || (outFile.empty() && pipe2(outPipe, O_CLOEXEC) != 0))
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (commands)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFile.empty())
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions,
                                         1,
                                         outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawn_file_actions_addopen(&actions,
                                     2,
                                     errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (commands) {
        close(inPipe[0]);
        c.in = inPipe[1];
    }
    if (outFile.empty()) {
        close(outPipe[1]);
        c.out = outPipe[0];
    }
    return rc == 0;
}

std::optional<std::string> readLine(Child &c, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t newline = c.pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = c.pending.substr(0, newline);
            c.pending.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
        pollfd p{c.out, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t n = read(c.out, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        c.pending.append(buffer, std::size_t(n));
    }
}

std::optional<std::string> say(Child &c, const std::string &line)
{
    const std::string text = line + "\n";
    if (write(c.in, text.data(), text.size()) != ssize_t(text.size()))
        return std::nullopt;
    return readLine(c, 10000);
}

// Waits for the child; ends it after timeoutMs. Its exit status, or -1 when it did not exit.
int finish(Child &c, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(c.pid, &status, WNOHANG);
        if (done == c.pid)
            break;
        if (std::chrono::steady_clock::now() > until) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (c.in >= 0)
        close(c.in);
    if (c.out >= 0)
        close(c.out);
    c = Child{};
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stopReader(Child &reader)
{
    if (reader.pid > 0) {
        kill(reader.pid, SIGTERM);
        finish(reader, 5000);
    }
}

// --- The campaign.

enum class Op { Dump, Diff, Restore };

struct Options
{
    std::string reader = "peer";
    long runs = 0;
    int jobs = 4;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    Op op = Op::Dump;
    std::vector<int> gaps{0, 1, 2, 4, 8, 15, 30, 100, 300};
    // Run r doubles its reply gaps[r % size] behind, rather than a gap drawn at random.
    bool everyGap = false;
};

struct Plan
{
    std::uint64_t seed = 0;
    int gap = 0;
    long after = 0;   // the doubled reply's exchange, counted from the op's first
    int changed = -1; // diff: the block the file differs in, -1 for the card's own image
};

struct Outcome
{
    int exitCode = -1;
    long exchanges = 0;
    std::vector<std::string> wrong;
    std::string folder;
};

const char usage[] = "usage: twicecampaign --reader peer|sim --runs N [--jobs J] --seed S "
                     "--op dump|diff|restore [--gaps 0,1,2,4,8,15,30,100,300] [--every-gap]\n";

std::mutex printing;

class Campaign
{
public:
    Campaign(const Options &o)
        : m_options(o)
    {
        std::mt19937_64 rng(o.seed);
        m_card = makeCard(rng);
        m_restore = restoreImage(m_card, rng);
    }

    // One run: a fresh reader on the card, the fault placed, mifare-cli, and the judgement.
    Outcome run(const Plan &plan, bool withFault)
    {
        Outcome o;
        char folder[] = "/tmp/twicecampaign-XXXXXX";
        if (!mkdtemp(folder)) {
            o.wrong.push_back("no temporary folder");
            return o;
        }
        o.folder = folder;
        const std::string dir = folder;
        const std::string port = dir + "/port";
        writeFile(dir + "/card.bin", m_card);
        std::vector<std::string> readerArgs;
        if (m_options.reader == "peer")
            readerArgs = {PEER_PATH};
        else
            readerArgs = {SIM_PATH};
        readerArgs.insert(readerArgs.end(),
                          {"--baud", "9600", "--link", port, "--image", dir + "/card.bin"});
        Child reader;
        if (!spawn(reader, readerArgs, true, "", dir + "/reader.err") || !readLine(reader, 10000)) {
            o.wrong.push_back("the reader did not start");
            stopReader(reader);
            return o;
        }
        const std::optional<long> before = seenBy(reader);
        if (!before) {
            o.wrong.push_back("the reader does not answer \"seen\"");
            stopReader(reader);
            return o;
        }
        if (withFault) {
            const std::string fault = "fault twice=" + std::to_string(plan.gap) + " after "
                                      + std::to_string(plan.after);
            if (!say(reader, fault)) {
                o.wrong.push_back("the reader did not take: " + fault);
                stopReader(reader);
                return o;
            }
        }

        std::vector<std::string> cli{CLI_PATH, "--port", port, "--json"};
        std::string file;
        switch (m_options.op) {
        case Op::Dump:
            file = dir + "/dump.mct";
            cli.insert(cli.end(), {"dump", file});
            break;
        case Op::Diff: {
            Image image = m_card;
            if (plan.changed >= 0)
                image[std::size_t(plan.changed * 16)] ^= 0x5a;
            file = dir + "/image.bin";
            writeFile(file, image);
            cli.insert(cli.end(), {"diff", file});
            break;
        }
        case Op::Restore:
            file = dir + "/image.bin";
            writeFile(file, m_restore);
            cli.insert(cli.end(), {"restore", file});
            break;
        }
        Child program;
        if (!spawn(program, cli, false, dir + "/cli.out", dir + "/cli.err")) {
            o.wrong.push_back("mifare-cli did not start");
            stopReader(reader);
            return o;
        }
        o.exitCode = finish(program, 300000);
        o.exchanges = seenBy(reader).value_or(*before) - *before;

        const std::string after = dir + "/after.bin";
        const std::optional<std::string> dumped = say(reader, "dump " + after);
        const std::optional<Image> card = readFile(after);
        stopReader(reader);
        if (!dumped || !card || card->size() != cardSize) {
            o.wrong.push_back("the reader gave no image of the card");
            return o;
        }
        std::ifstream outText(dir + "/cli.out");
        const std::string result((std::istreambuf_iterator<char>(outText)),
                                 std::istreambuf_iterator<char>());
        judge(plan, o, *card, result, file);
        return o;
    }

    const Options &options() const { return m_options; }

private:
    // The number in the reader's answer to "seen"; nullopt when it gives none.
    static std::optional<long> seenBy(Child &reader)
    {
        const std::optional<std::string> line = say(reader, "seen");
        const std::size_t digit = line ? line->find_first_of("0123456789") : std::string::npos;
        if (digit == std::string::npos)
            return std::nullopt;
        return std::atol(line->c_str() + digit);
    }

    void judge(const Plan &plan,
               Outcome &o,
               const Image &card,
               const std::string &result,
               const std::string &file)
    {
        const auto wrong = [&o](const std::string &what) {
            o.wrong.push_back(what);
        };
        if (o.exitCode < 0) {
            wrong("mifare-cli did not exit in time");
            return;
        }
        if (o.exitCode > 1)
            wrong("mifare-cli exit " + std::to_string(o.exitCode) + ": " + firstLine(result));
        const std::optional<Json> json = JsonReader(result).document();
        if (!json || json->type != Json::Type::Object) {
            wrong("mifare-cli's result is no JSON object: " + firstLine(result));
            return;
        }
        if ((o.exitCode == 0) != (*json)["ok"].boolean)
            wrong("exit " + std::to_string(o.exitCode)
                  + " with \"ok\": " + ((*json)["ok"].boolean ? "true" : "false"));
        switch (m_options.op) {
        case Op::Dump:
            judgeDump(o, card, file);
            break;
        case Op::Diff:
            judgeDiff(plan, o, card, *json);
            break;
        case Op::Restore:
            judgeRestore(o, card);
            break;
        }
    }

    // A dump that exits 0 holds the card: every byte it knows is the card's, and the bytes it
    // does not know are keys the card hides. One that does not leaves no file.
    void judgeDump(Outcome &o, const Image &card, const std::string &file)
    {
        if (o.exitCode != 0) {
            struct stat st
            {};
            if (stat(file.c_str(), &st) == 0)
                o.wrong.push_back("a dump that failed left its file");
            return;
        }
        std::string why;
        const std::optional<MctImage> dump = readMct(file, why);
        if (!dump) {
            o.wrong.push_back("the dump does not read: " + why);
            return;
        }
        for (int block = 0; block < 64; ++block) {
            for (int i = 0; i < 16; ++i) {
                const std::size_t at = std::size_t(block * 16 + i);
                const bool hidden = isTrailer(block)
                                    && (i < 6 || (i >= 10 && keyBHidden(card, block / 4)));
                if (!dump->known[at] && !hidden) {
                    o.wrong.push_back("the dump does not know byte " + std::to_string(i)
                                      + " of block " + std::to_string(block));
                    return;
                }
                if (dump->known[at] && dump->bytes[at] != card[at]) {
                    o.wrong.push_back("block " + std::to_string(block) + " dumped as "
                                      + hex(dump->bytes.data() + block * 16, 16)
                                      + ", the card holds " + hex(card.data() + block * 16, 16));
                    return;
                }
            }
        }
    }

    // Against the card's own image no difference; against one with a block changed, that block
    // and no other, and the card's side of each difference is what the card holds.
    void judgeDiff(const Plan &plan, Outcome &o, const Image &card, const Json &json)
    {
        if (o.exitCode == 0) {
            if (plan.changed >= 0)
                o.wrong.push_back("no difference found, but block " + std::to_string(plan.changed)
                                  + " differs");
            return;
        }
        bool listed = false;
        for (const Json &d : json["differences"].items) {
            const int block = int(d["block"].number);
            if (block != plan.changed) {
                o.wrong.push_back("block " + std::to_string(block)
                                  + " reported different; it is not");
                continue;
            }
            listed = true;
            const std::string &said = d["card"].string;
            for (int i = 0; i < 16 && said.size() == 32; ++i) {
                const std::string two = said.substr(std::size_t(2 * i), 2);
                if (two != "--"
                    && std::stoi(two, nullptr, 16) != card[std::size_t(block * 16 + i)]) {
                    o.wrong.push_back("block " + std::to_string(block) + " on the card said to be "
                                      + said + ", it is " + hex(card.data() + block * 16, 16));
                    break;
                }
            }
        }
        bool unread = false;
        for (const Json &s : json["unreadSectors"].items)
            unread = unread || int(s.number) == plan.changed / 4;
        if (plan.changed >= 0 && !listed && !unread && json["code"].string == "differences")
            o.wrong.push_back("block " + std::to_string(plan.changed)
                              + " differs and was not reported");
    }

    // A restore that exits 0 leaves the card equal to the image. Any restore leaves each block
    // as it was or as the image has it, and nothing else.
    void judgeRestore(Outcome &o, const Image &card)
    {
        for (int block = 0; block < 64; ++block) {
            const auto at = std::ptrdiff_t(block * 16);
            const bool asImage = std::equal(card.begin() + at,
                                            card.begin() + at + 16,
                                            m_restore.begin() + at);
            const bool asBefore = std::equal(card.begin() + at,
                                             card.begin() + at + 16,
                                             m_card.begin() + at);
            if (!asImage && (o.exitCode == 0 || !asBefore)) {
                o.wrong.push_back("block " + std::to_string(block) + " holds "
                                  + hex(card.data() + at, 16) + ", the image "
                                  + hex(m_restore.data() + at, 16));
                return;
            }
        }
    }

    static std::string firstLine(const std::string &text)
    {
        return text.substr(0, text.find('\n'));
    }

    Options m_options;
    Image m_card;
    Image m_restore;
};

bool parseNumber(const char *text, long &value)
{
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return *text && !*end && errno == 0 && value >= 0;
}

int parseArguments(int argc, char **argv, Options &o)
{
    bool runsGiven = false;
    bool opGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (a == "--every-gap") {
            o.everyGap = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "twicecampaign: %s needs a value\n%s", a.c_str(), usage);
            return 2;
        }
        const char *v = argv[++i];
        long n = 0;
        if (a == "--reader" && (std::strcmp(v, "peer") == 0 || std::strcmp(v, "sim") == 0)) {
            o.reader = v;
        } else if (a == "--runs" && parseNumber(v, n) && n > 0) {
            o.runs = n;
            runsGiven = true;
        } else if (a == "--jobs" && parseNumber(v, n) && n > 0 && n <= 64) {
            o.jobs = int(n);
        } else if (a == "--seed" && parseNumber(v, n)) {
            o.seed = std::uint64_t(n);
            o.seedGiven = true;
        } else if (a == "--op" && std::strcmp(v, "keys") == 0) {
            std::fputs("twicecampaign: --op keys waits for mifare-cli's command keys, which it "
                       "does not have yet\n",
                       stderr);
            return 2;
        } else if (a == "--op"
                   && (std::strcmp(v, "dump") == 0 || std::strcmp(v, "diff") == 0
                       || std::strcmp(v, "restore") == 0)) {
            o.op = v[0] == 'd' ? (v[1] == 'u' ? Op::Dump : Op::Diff) : Op::Restore;
            opGiven = true;
        } else if (a == "--gaps") {
            o.gaps.clear();
            std::stringstream list(v);
            std::string item;
            while (std::getline(list, item, ',')) {
                if (!parseNumber(item.c_str(), n) || n > 10000) {
                    std::fprintf(stderr,
                                 "twicecampaign: a gap is 0 to 10000 ms, not %s\n",
                                 item.c_str());
                    return 2;
                }
                o.gaps.push_back(int(n));
            }
            if (o.gaps.empty())
                return 2;
        } else {
            std::fprintf(stderr, "twicecampaign: %s %s?\n%s", a.c_str(), v, usage);
            return 2;
        }
    }
    if (!runsGiven || !opGiven || !o.seedGiven) {
        std::fputs(usage, stderr);
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (const int bad = parseArguments(argc, argv, options))
        return bad;
    std::signal(SIGPIPE, SIG_IGN);
    Campaign campaign(options);

    // A clean run first: it must be right, and it tells how many exchanges the op takes, so
    // that the doubled reply can fall on any of them.
    const Outcome clean = campaign.run(Plan{}, false);
    if (!clean.wrong.empty() || clean.exitCode != 0 || clean.exchanges <= 0) {
        std::printf("clean run (no fault): exit %d, %ld exchanges:",
                    clean.exitCode,
                    clean.exchanges);
        for (const std::string &w : clean.wrong)
            std::printf(" %s;", w.c_str());
        std::printf(" (in %s)\n", clean.folder.c_str());
        return 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(clean.folder, ignored);
    std::printf("clean run: %ld exchanges\n", clean.exchanges);
    std::fflush(stdout);

    std::atomic<long> next{0};
    long exitZero = 0, exitOther = 0, wrongRuns = 0;
    const auto worker = [&] {
        for (long r = next++; r < options.runs; r = next++) {
            Plan plan;
            plan.seed = options.seed * 1000003 + std::uint64_t(r);
            std::mt19937_64 rng(plan.seed);
            const std::size_t drawn = std::size_t(rng() % options.gaps.size());
            plan.gap = options.gaps[options.everyGap ? std::size_t(r) % options.gaps.size() : drawn];
            plan.after = long(rng() % std::uint64_t(clean.exchanges));
            if (options.op == Op::Diff && rng() % 2 == 0) {
                do {
                    plan.changed = int(rng() % 64);
                } while (plan.changed == 0 || isTrailer(plan.changed));
            }
            const Outcome o = campaign.run(plan, true);
            std::lock_guard guard(printing);
            (o.exitCode == 0 ? exitZero : exitOther) += 1;
            if (o.wrong.empty()) {
                // What went wrong stays for a look; the rest goes.
                std::error_code ignored;
                if (!o.folder.empty())
                    std::filesystem::remove_all(o.folder, ignored);
                continue;
            }
            ++wrongRuns;
            std::printf("wrong: seed %llu, gap %d ms, exchange %ld%s, exit %d:",
                        static_cast<unsigned long long>(plan.seed),
                        plan.gap,
                        plan.after,
                        plan.changed >= 0
                                ? (", file differs in block " + std::to_string(plan.changed)).c_str()
                                : "",
                        o.exitCode);
            for (const std::string &w : o.wrong)
                std::printf(" %s;", w.c_str());
            std::printf(" (in %s)\n", o.folder.c_str());
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> jobs;
    for (int j = 0; j < options.jobs; ++j)
        jobs.emplace_back(worker);
    for (std::thread &t : jobs)
        t.join();
    std::printf("runs %ld, exit 0: %ld, exit non-zero: %ld, wrong: %ld\n",
                options.runs,
                exitZero,
                exitOther,
                wrongRuns);
    return wrongRuns == 0 ? 0 : 1;
}
