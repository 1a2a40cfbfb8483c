// Runs the read loop and the write/verify loop of the window on the real serial layer,
// against the simulated reader on a pseudo-terminal paced like a serial line, and tells how
// much of each iteration the line itself takes:
//
//   bench_line [--seconds N] [--baud N] [--loop read|write|both]
//
// For each loop it prints the iterations per second, the wire time of one iteration's
// bytes (ten bits a byte), their ratio to the time an iteration takes (the line
// efficiency: 1 means the program costs nothing beside the line) and the processor time
// the program spends per iteration.

#include "countingport.h"
#include "link/deviceserialport.h"
#include "link/eventlooppump.h"
#include "main/mainform.h"
#include "main/page_tests.h"
#include "widgets/interfacefont.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

using namespace mifare;

namespace {

// The count a label of the information group shows: "已读：0001234".
qint64 countIn(const QLabel *label)
{
    const QString text = label->text();
    return text.mid(text.indexOf(QStringLiteral("：")) + 1).toLongLong();
}

struct Figures
{
    qint64 iterations = 0;
    double seconds = 0;
    double wireSeconds = 0;
    double cpuSeconds = 0;
    qint64 failures = 0;
};

Figures runLoop(TMainForm &form, CountingPort &port, bool writeLoop, int seconds)
{
    PageTests *page = form.TabSheet8;
    QPushButton *start = writeLoop ? page->BtnStartWrite : page->BtnStartRead;
    QLabel *done = writeLoop ? page->LbWriteSum : page->LbReadSum;

    const qint64 bytesBefore = port.sent + port.received;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    QTimer::singleShot(seconds * 1000, page, [page] { page->BtnStopReadClick(); });
    clock.start();
    start->click(); // returns when the loop has ended
    Figures figures;
    figures.seconds = double(clock.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = cpuSeconds() - cpuBefore;
    figures.iterations = countIn(done);
    figures.failures = countIn(page->LbQuerySum) + countIn(page->LbReadErrSum)
                       + countIn(page->LbWriteErrSum) + countIn(page->LbCheckErrSum);
    figures.wireSeconds = double(port.sent + port.received - bytesBefore) * 10.0;
    return figures;
}

void print(const char *name, const Figures &f, int baud)
{
    if (f.iterations == 0) {
        std::printf("%-6s no iteration completed\n", name);
        return;
    }
    const double perIteration = f.seconds / double(f.iterations);
    const double wire = f.wireSeconds / double(baud) / double(f.iterations);
    std::printf("%-6s %8lld %10.2f %11.1f %12.1f %10.2f %12.3f %8lld\n",
                name,
                static_cast<long long>(f.iterations),
                double(f.iterations) / f.seconds,
                perIteration * 1000.0,
                wire * 1000.0,
                wire / perIteration,
                f.cpuSeconds / double(f.iterations) * 1000.0,
                static_cast<long long>(f.failures));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int seconds = 10;
    int baud = 9600;
    QString loops = QStringLiteral("both");
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--seconds"))
            seconds = qMax(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--baud"))
            baud = qMax(300, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--loop"))
            loops = args.at(i + 1);
    }

    QProcess sim;
    sim.setProgram(QStringLiteral(SIM_PATH));
    sim.setArguments({QStringLiteral("--baud"), QString::number(baud)});
    sim.start();
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_line: the simulated reader did not start\n");
        return 1;
    }
    const QByteArray device = sim.readLine().trimmed();
    qputenv("MIFARE_RW_COM1", device);

    CountingPort port;
    EventLoopPump pump;
    QApplication::setFont(interfaceFont());
    TMainForm form(port, pump);
    form.show();
    while (!form.started())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (form.statusPanelText(1) != QStringLiteral("已连接")) {
        std::fprintf(stderr, "bench_line: no reader on %s\n", device.constData());
        return 1;
    }

    if (qEnvironmentVariableIsSet("BENCH_HIDE"))
        form.hide();
    // The loops' own page in front, its counters changing as the operator watches them.
    form.PageControl1->setCurrentWidget(form.TabSheet8);

    std::printf("%d bit/s, %d s a loop, beep on\n", baud, seconds);
    std::printf("%-6s %8s %10s %11s %12s %10s %12s %8s\n",
                "loop",
                "iter",
                "iter/s",
                "ms/iter",
                "wire ms/iter",
                "line eff.",
                "CPU ms/iter",
                "failed");
    if (loops != QLatin1String("write"))
        print("read", runLoop(form, port, false, seconds), baud);
    if (loops != QLatin1String("read"))
        print("write", runLoop(form, port, true, seconds), baud);

    form.close();
    sim.terminate();
    sim.waitForFinished(3000);
    return 0;
}
