// Times a dump of the whole card with the reader's stored keys, on the real serial layer
// against the simulated reader on a pseudo-terminal paced like a serial line, and sets it
// against the wire time of the bytes it moved (ten bits a byte):
//
//   bench_dump [--runs N] [--baud N] [--keys FILE]
//
// A dump is one request, then for each sector one authentication and four block reads; with
// every exchange costing what its bytes cost, the ratio of the two times is what the program
// adds to the line. With --keys the keys of the file are tried as well, to tell what the stored
// key that opened a sector is: one more authentication a sector when the first key is it.

#include "card/cardops.h"
#include "card/console.h"
#include "card/keyfile.h"
#include "card/wholecard.h"
#include "countingport.h"
#include "link/deviceserialport.h"
#include "link/eventlooppump.h"
#include "link/readerlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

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

struct Run
{
    double ms = 0;
    double wireMs = 0;
    double cpuMs = 0;
    qint64 bytes = 0;
    int sectors = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    int runs = 5;
    int baud = 9600;
    QString keys;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--baud"))
            baud = qMax(300, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--keys"))
            keys = args.at(i + 1);
    }

    QProcess sim;
    sim.setProgram(QStringLiteral(SIM_PATH));
    sim.setArguments({QStringLiteral("--baud"), QString::number(baud)});
    sim.start();
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_dump: the simulated reader did not start\n");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine().trimmed());

    CountingPort port;
    EventLoopPump pump;
    ReaderLink link(port, pump);
    QuietConsole console;
    CardOps card(link, console);
    WholeCard whole(card, link, console);
    if (!keys.isEmpty()) {
        QString error;
        const auto loaded = keyfile::load(keys, error);
        if (!loaded) {
            std::fprintf(stderr, "bench_dump: %s\n", qPrintable(error));
            return 1;
        }
        whole.setKeys(*loaded);
    }
    port.setPortName(device);
    if (!port.open() || link.testOpenPort() != ReaderLink::ConnectOutcome::Linked) {
        std::fprintf(stderr, "bench_dump: no reader on %s\n", qPrintable(device));
        return 1;
    }

    std::printf("%d bit/s, a whole-card dump with the reader's stored keys%s, %d runs\n",
                baud,
                keys.isEmpty() ? "" : " and a key file",
                runs);
    std::printf("%4s %8s %10s %8s %10s %8s %12s\n",
                "run",
                "sectors",
                "ms",
                "bytes",
                "wire ms",
                "ratio",
                "CPU ms");
    QList<Run> results;
    for (int i = 0; i < runs; ++i) {
        const qint64 bytesBefore = port.sent + port.received;
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const WholeCard::DumpResult dumped = whole.dump();
        Run run;
        run.ms = double(clock.nsecsElapsed()) / 1e6;
        run.cpuMs = (cpuSeconds() - cpuBefore) * 1000.0;
        run.bytes = port.sent + port.received - bytesBefore;
        run.wireMs = double(run.bytes) * 10.0 * 1000.0 / double(baud);
        run.sectors = dumped.sectorsRead;
        results.append(run);
        std::printf("%4d %8d %10.1f %8lld %10.1f %8.3f %12.1f\n",
                    i + 1,
                    run.sectors,
                    run.ms,
                    static_cast<long long>(run.bytes),
                    run.wireMs,
                    run.ms / run.wireMs,
                    run.cpuMs);
    }

    std::sort(results.begin(), results.end(), [](const Run &a, const Run &b) {
        return a.ms / a.wireMs < b.ms / b.wireMs;
    });
    const Run &median = results.at(results.size() / 2);
    const double ratio = median.ms / median.wireMs;
    std::printf("median: %.1f ms for %lld bytes, wire time %.1f ms, ratio %.3f (%s 1.5)\n",
                median.ms,
                static_cast<long long>(median.bytes),
                median.wireMs,
                ratio,
                ratio <= 1.5 ? "within" : "beyond");

    port.close();
    sim.terminate();
    sim.waitForFinished(3000);
    return median.sectors == 16 ? 0 : 1;
}
