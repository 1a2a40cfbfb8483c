#pragma once

#include <cstdint>

namespace mifare::sim {

// What the simulated reader puts in byte 1 of a reply when it did not carry a command out.
// The program treats 0 there as success and uses 12, 20 and 22 for its own link errors, and a
// refusal must never be mistaken for an echoed command code, so all of these sit at 0x80 and up.
enum class Status : std::uint8_t {
    Ok = 0x00,               // Never sent: a successful reply echoes the command code
    UnknownCommand = 0x80,   // The command byte is none the reader knows
    BadFrame = 0x81,         // Length wrong for the command, checksum wrong, argument out of range
    NoCard = 0x82,           // The field is empty
    NoAnswer = 0x83,         // A card is there but its state lets it ignore the command
                             // (halted card and request mode 0, anticollision/select when idle)
    NotSelected = 0x84,      // Authentication, block access or halt need an active (selected) card
    AuthFailed = 0x85,       // Wrong key; the card dropped back to idle
    KeyBReadable = 0x86,     // Key B is readable under this sector's trailer condition, so it
                             // cannot authenticate
    NotAuthenticated = 0x87, // No authentication, or it was for another sector
    AccessDenied = 0x88,     // The access conditions forbid this operation with the key used
    NotValueBlock = 0x89,    // Value command on a block that is not a well-formed value block
    Block0ReadOnly = 0x8A,   // Block 0 holds the manufacturer data and is never written
    DownloadRefused = 0x8B,  // The reader refused to store a key for this sector
    SectorBlocked = 0x8C,    // The sector's access bits disagree with their inverted copies
};

} // namespace mifare::sim
