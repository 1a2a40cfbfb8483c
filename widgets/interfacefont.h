#pragma once

#include <QFont>

namespace mifare {

// The one face of every control: the 12-pixel Song face the window was drawn for, or an
// installed Chinese face that sizes Latin letters as Song does, antialiased and unhinted.
QFont interfaceFont();

} // namespace mifare
