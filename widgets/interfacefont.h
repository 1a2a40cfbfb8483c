#pragma once

#include <QFont>

namespace mifare {

// The 12-pixel Song face the window was drawn for, with installed Chinese faces behind it.
QFont interfaceFont();

// The same with Chinese faces whose Latin letters are half as wide as a Chinese character,
// as Song's are, ahead of the proportional ones: for texts that were sized for Song and are
// cut short in a face with wider digits.
QFont halfWidthLatinFont();

} // namespace mifare
