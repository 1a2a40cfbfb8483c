#pragma once

#include "protocol/card.h"

namespace mifare::sim {

// The card's vocabulary is the program's.
using mifare::Block;
using mifare::Key;
using mifare::KeyType;
using mifare::Uid;

} // namespace mifare::sim
