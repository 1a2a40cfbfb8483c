// Runs an endurance loop for 100000 iterations with the whole window on the virtual clock
// and the in-process reader, and watches the log and the memory: a loop is meant to run for
// days, so neither may grow with the iterations. Exits non-zero when one does.
//
//   bench_endurance [--write] [--iterations N]

#include "formfixture.h"

#include "main/page_tests.h"
#include "protocol/frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <unistd.h>

#include <cstdio>

using namespace mifare;

namespace {

constexpr int MaxLogLines = 10000;
constexpr double MaxGrowthMb = 20.0;

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Checkpoint
{
    qint64 iterations;
    double seconds = 0;
    double rssMb = 0;
    int logLines = 0;
    bool reached = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bool writeLoop = false;
    qint64 total = 100000;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--write"))
            writeLoop = true;
        else if (args.at(i) == QLatin1String("--iterations") && i + 1 < args.size())
            total = qMax(args.at(++i).toLongLong(), qint64(20000));
    }

    FormFixture f;
    f.form->show();
    while (!f.form->started())
        QCoreApplication::processEvents();
    f.forget();

    QList<Checkpoint> checkpoints = {{10000}, {20000}, {total / 2}, {total}};
    qint64 iterations = 0;
    qint64 lastIterations = 0;
    double lastSeconds = 0;
    QElapsedTimer clock;
    clock.start();
    PageTests *page = f.form->TabSheet8;
    f.pump.beforeProcessing = [&] {
        // Every iteration sends one request; the frames are counted and let go with the time
        // of each, so that the fake port's record does not weigh on the memory measured.
        for (const QByteArray &frame : std::as_const(f.port.written)) {
            if (frame.size() > 1 && quint8(frame.at(1)) == frame::CmdRequestWithSerial)
                ++iterations;
        }
        f.port.clearWritten();
        for (Checkpoint &point : checkpoints) {
            if (point.reached || iterations < point.iterations)
                continue;
            point.reached = true;
            point.seconds = double(clock.nsecsElapsed()) / 1e9;
            point.rssMb = residentMb();
            point.logLines = f.form->MmoMsg->document()->blockCount();
            std::printf("%7lld iterations  %8.0f iterations/s  RSS %7.1f MB  log %d lines\n",
                        static_cast<long long>(iterations),
                        double(iterations - lastIterations) / (point.seconds - lastSeconds),
                        point.rssMb,
                        point.logLines);
            std::fflush(stdout);
            lastIterations = iterations;
            lastSeconds = point.seconds;
        }
        if (iterations >= total)
            page->BtnStopReadClick();
    };

    std::printf("%s loop, %lld iterations, virtual clock, offscreen window\n",
                writeLoop ? "write" : "read",
                static_cast<long long>(total));
    f.click(writeLoop ? "BtnStartWrite" : "BtnStartRead");

    bool ok = true;
    for (const Checkpoint &point : std::as_const(checkpoints)) {
        if (!point.reached) {
            std::printf("FAIL: the loop ended before %lld iterations\n",
                        static_cast<long long>(point.iterations));
            return 1;
        }
        if (point.logLines > MaxLogLines) {
            std::printf("FAIL: the log holds %d lines at %lld iterations (at most %d)\n",
                        point.logLines,
                        static_cast<long long>(point.iterations),
                        MaxLogLines);
            ok = false;
        }
    }
    const double growth = checkpoints.last().rssMb - checkpoints.at(1).rssMb;
    std::printf("RSS growth from 20000 to %lld iterations: %.1f MB\n",
                static_cast<long long>(total),
                growth);
    if (growth > MaxGrowthMb) {
        std::printf("FAIL: memory grew by more than %.0f MB\n", MaxGrowthMb);
        ok = false;
    }
    const QString errors = writeLoop ? page->LbCheckErrSum->text() : page->LbReadErrSum->text();
    std::printf("%s  %s\n",
                qPrintable(writeLoop ? page->LbWriteSum->text() : page->LbReadSum->text()),
                qPrintable(errors));
    return ok ? 0 : 1;
}
