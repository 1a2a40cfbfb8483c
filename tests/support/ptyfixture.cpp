#include "ptyfixture.h"

namespace mifare {

PtyFixture::PtyFixture(const QStringList &simArguments)
    : sim(simArguments)
{
    // With --link the window reaches the reader through the link, as a user would set it up
    // to survive the reader going away and coming back.
    const qsizetype link = simArguments.indexOf(QStringLiteral("--link"));
    const QString device = link >= 0 && link + 1 < simArguments.size() ? simArguments.at(link + 1)
                                                                       : sim.devicePath();
    qputenv("MIFARE_RW_COM1", device.toLocal8Bit());
    form = std::make_unique<TMainForm>(port, pump);
}

PtyFixture::~PtyFixture()
{
    form.reset();
    port.close();
    sim.stop();
}

void PtyFixture::forget()
{
    WindowDriver::forget();
    m_forgotten = sim.received().size();
}

QStringList PtyFixture::sent() const
{
    return sim.received().mid(m_forgotten);
}

} // namespace mifare
