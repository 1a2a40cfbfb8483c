#include "formfixture.h"

namespace mifare {

FormFixture::FormFixture(sim::ReaderOptions options)
    : reader(options)
    , port(pump, &reader)
{
    form = std::make_unique<TMainForm>(port, pump);
}

FormFixture::~FormFixture()
{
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
        frames.append(hex(frame));
    return frames;
}

} // namespace mifare
