/*
 * Puts the window on the fake port; sent() shows the frames written since the last forget().
 */
#include "formfixture.h"

#include "frames.h"

namespace mifare {

FormFixture::FormFixture(sim::ReaderOptions options)
    : reader(options)
    , port(pump, &reader)
{
    form = std::make_unique<TMainForm>(port, pump);
}

FormFixture::~FormFixture()
{
    // The form belongs to the base class and would otherwise outlive the port and pump it uses.
    form.reset();
}

void FormFixture::forget()
{
    WindowDriver::forget();
    port.clearWritten();
}

QStringList FormFixture::sent() const
{
    QStringList frames;
    for (const QByteArray &frame : port.written)
        frames.append(testframes::hex(frame));
    return frames;
}

} // namespace mifare
