#pragma once

#include "card.h"
#include "cardtypes.h"

#include "protocol/cardlayout.h"

#include <array>
#include <optional>
#include <string>

namespace mifare::sim {

// Card images for the tool: the card starts from one (--image) and writes its memory to one
// (dump FILE), so that a round trip through the program can be checked byte for byte. The
// forms are the program's own: binary .mfd/.bin of 1024 bytes, or text .mct with a
// "+Sector: N" line and four lines of 32 hex digits (32 '-' for an unknown block) a sector.
namespace imagefile {

// An unknown block is one a text image leaves out; a binary image knows every block.
using Blocks = std::array<std::optional<Block>, cardlayout::BlockCount>;

// On failure the error names the offset or the line.
std::optional<Blocks> load(const std::string &path, std::string &error);
// The card's memory, keys included, as a binary image.
bool saveBinary(const std::string &path, const Card &card, std::string &error);

} // namespace imagefile

} // namespace mifare::sim
