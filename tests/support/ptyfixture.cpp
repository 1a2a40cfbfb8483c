#include "ptyfixture.h"

PtyFixture::PtyFixture(const QStringList &simArguments)
    : sim(simArguments)
{
    qputenv("MIFARE_RW_COM1", sim.devicePath().toLocal8Bit());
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
