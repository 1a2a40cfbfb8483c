#pragma once

#include "cardfile/image.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Card images in the forms the card tools of other systems write, read by content as well as
// by name, and written in the forms they read. Plain C++: the program and the simulated reader
// share this one reader, so that the two can never take a file differently.
namespace mifare::cardfile {

enum class Format {
    Binary, // the card's bytes, block 0 first: 320 (Mini), 1024 (1K), 2048 (2K) or 4096 (4K)
    Mct,    // "+Sector: N", then the sector's blocks as 32 hex digits, "--" an unknown byte
    Eml,    // one block a line, 32 hex digits
    Json,   // "FileType": "mfc v2" or "mfcard", "blocks" and "SectorKeys"
    Nfc,    // "Block N: xx xx …", "??" an unknown byte (read only)
};

struct ReadOptions
{
    // A binary form cannot say "unknown" and writes an unknown key as zeros; only a caller
    // who knows the card has keys of zeros should take them as keys.
    bool zeroKeysAreKeys = false;
};

// The sectors of a 2K or 4K card after the first 16, as the file gives them: the program works
// with a 1K card's sectors, and only shows these. Sectors 16 to 31 have four blocks, 32 to 39
// sixteen, the last of each its trailer.
struct Beyond
{
    // The card's sectors, 32 or 40; 0 when the file is of no card larger than 1K.
    int sectors = 0;
    // Block 64 on, as many as the card has after its first 64; unknown bytes are zeros.
    std::vector<Block> blocks;
    std::vector<Mask> masks;

    bool operator==(const Beyond &other) const = default;
};

// How many blocks a card of that many sectors has, and where each sector starts.
int blocksOfCard(int sectors);
int firstBlockOf(int sector);
int blocksInSector(int sector);

struct ReadResult
{
    std::optional<Image> image;
    // What a larger card's file holds after its first 16 sectors.
    Beyond beyond;
    // Why there is none: the line or the size, and what was expected.
    std::string error;
    // What the caller should log beside the image: the parts of a larger card left out, the
    // sectors a Mini card does not have.
    std::vector<std::string> notes;
};

// Text files above this are not card images (a 4K card as JSON is some 40 KB).
inline constexpr std::size_t MaxFileSize = 1 << 20;

// The form a file name asks for by its extension, in either case: .mfd, .bin and .dump are
// binary; nothing for another extension.
std::optional<Format> formatOfName(std::string_view name);
// The text form the bytes are in, by their first line that is not blank or a comment.
std::optional<Format> formatOfContent(std::string_view bytes);
bool isCardSize(std::size_t bytes);

// By content as well as by name: a binary extension is binary; otherwise text that shows its
// form is read in that form, and an unknown extension with a card's size is binary.
ReadResult read(std::string_view bytes, std::string_view name, const ReadOptions &options = {});
ReadResult readAs(Format format, std::string_view bytes, const ReadOptions &options = {});

// The binary forms (binary, .eml, the blocks of .json) write a sector the image does not know
// whole as 64 zero bytes, and an unknown key as zeros; the text forms say "unknown".
std::string write(const Image &image, Format format);

// For the simulated reader, which has no Qt: the same, from and to a file.
ReadResult loadFile(const std::string &path, const ReadOptions &options = {});
// Written aside and renamed, so that whoever waits for the file never reads half of it.
bool saveFile(const std::string &path, const Image &image, Format format, std::string &error);

} // namespace mifare::cardfile
