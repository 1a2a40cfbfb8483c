// Times cards issued in a row, on the real serial layer against the simulated reader on a
// pseudo-terminal paced like a serial line: each card from the moment it is found to the last
// block read back, set against the wire time of the bytes it moved (ten bits a byte); and the
// processor time the program takes while it waits for the next card.
//
//   bench_issue [--cards N] [--baud N] [--idle-seconds N]
//
// The template is the factory's card with data in every data block, sector 3 on keys of its
// own, and a number in block 4: a card costs a request, then for each sector an authentication,
// three or four writes and as many reads.

#include "card/cardops.h"
#include "card/console.h"
#include "card/issuer.h"
#include "countingport.h"
#include "link/eventlooppump.h"
#include "link/readerlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace mifare;

namespace {

class QuietConsole : public Console
{
public:
    void appendLog(const QString &) override {}
    void notice(const QString &) override {}
    void showCardType(const QString &) override {}
    void showSerialNumber(const QString &) override {}
};

IssueTemplate makeTemplate()
{
    IssueTemplate issued;
    for (int block = 1; block < cardlayout::BlockCount; ++block) {
        Block data{};
        if (cardlayout::isTrailer(block))
            data = Block{0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0x07,
                         0x80,
                         0x69,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF,
                         0xFF};
        else
            data.fill(quint8(block));
        issued.image.setBlock(block, data);
    }
    issued.image.setBlock(15,
                          Block{0x31,
                                0x32,
                                0x33,
                                0x34,
                                0x35,
                                0x36,
                                0xFF,
                                0x07,
                                0x80,
                                0x69,
                                0x41,
                                0x42,
                                0x43,
                                0x44,
                                0x45,
                                0x46});
    QString error;
    issued.number = IssueTemplate::Number::parse(QStringLiteral("4:0:4:be"), error);
    return issued;
}

struct CardTime
{
    double ms = 0;
    double wireMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int cards = 5;
    int baud = 9600;
    int idleSeconds = 5;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--cards"))
            cards = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--baud"))
            baud = qMax(300, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--idle-seconds"))
            idleSeconds = qMax(1, args.at(i + 1).toInt());
    }

    QProcess sim;
    sim.setProgram(QStringLiteral(SIM_PATH));
    sim.setArguments({QStringLiteral("--baud"), QString::number(baud)});
    sim.start();
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_issue: the simulated reader did not start\n");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine().trimmed());

    CountingPort port;
    EventLoopPump pump;
    ReaderLink link(port, pump);
    QuietConsole console;
    CardOps card(link, console);
    port.setPortName(device);
    if (!port.open() || link.testOpenPort() != ReaderLink::ConnectOutcome::Linked) {
        std::fprintf(stderr, "bench_issue: no reader on %s\n", qPrintable(device));
        return 1;
    }

    Issuer issuer(card, link, console);
    Issuer::Options options;
    options.count = cards + 1;
    QList<CardTime> times;
    qint64 bytesAtFound = 0;
    QElapsedTimer cardClock;
    double idleCpu = -1;
    double cpuAtIdle = 0;
    QElapsedTimer idleClock;
    issuer.setCardFound([&](const Uid &) {
        if (idleClock.isValid() && idleCpu < 0)
            idleCpu = (cpuSeconds() - cpuAtIdle) / (double(idleClock.nsecsElapsed()) / 1e9);
        bytesAtFound = port.sent + port.received;
        cardClock.start();
    });
    issuer.setCardDone([&](const Issuer::Card &done) {
        const double ms = double(cardClock.nsecsElapsed()) / 1e6;
        const qint64 bytes = port.sent + port.received - bytesAtFound;
        if (done.result == IssueLog::Result::Written)
            times.append({ms, double(bytes) * 10.0 * 1000.0 / double(baud)});
        sim.write("remove\n");
        // The last card is a while in coming: the program waits, looking for it.
        const bool last = times.size() == cards;
        QTimer::singleShot(last ? idleSeconds * 1000 : 300, &sim, [&, last] {
            if (last) {
                cpuAtIdle = cpuSeconds();
                idleClock.start();
                QTimer::singleShot(idleSeconds * 1000, &sim, [&] { sim.write("insert --new\n"); });
                return;
            }
            sim.write("insert --new\n");
        });
    });
    const Issuer::Result result = issuer.run(makeTemplate(), options, {});

    std::printf("%d bit/s, %d cards\n%4s %10s %10s %8s\n",
                baud,
                cards,
                "card",
                "ms",
                "wire ms",
                "ratio");
    for (int i = 0; i < times.size(); ++i)
        std::printf("%4d %10.1f %10.1f %8.3f\n",
                    i + 1,
                    times.at(i).ms,
                    times.at(i).wireMs,
                    times.at(i).ms / times.at(i).wireMs);
    if (times.isEmpty()) {
        std::fprintf(stderr, "bench_issue: no card was written\n");
        return 1;
    }
    QList<CardTime> sorted = times;
    std::sort(sorted.begin(), sorted.end(), [](const CardTime &a, const CardTime &b) {
        return a.ms / a.wireMs < b.ms / b.wireMs;
    });
    const CardTime &median = sorted.at(sorted.size() / 2);
    std::printf("median: %.2f s a card, wire time %.2f s, ratio %.3f (%s 1.15)\n",
                median.ms / 1000,
                median.wireMs / 1000,
                median.ms / median.wireMs,
                median.ms / median.wireMs <= 1.15 ? "within" : "beyond");
    std::printf("waiting %d s for a card: %.2f %% of a core (%s 1 %%)\n",
                idleSeconds,
                idleCpu * 100,
                idleCpu <= 0.01 ? "within" : "beyond");
    port.close();
    sim.terminate();
    sim.waitForFinished(3000);
    return result.written == cards + 1 ? 0 : 1;
}
