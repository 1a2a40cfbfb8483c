#include "cardfile/cardfile.h"

#include "cardfile/forms.h"
#include "cardfile/lines.h"
#include "cardfile/messages.h"
#include "protocol/hex.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace mifare::cardfile {

namespace {

struct Extension
{
    std::string_view suffix;
    Format format;
};

constexpr Extension Extensions[] = {
        {"mfd", Format::Binary},
        {"bin", Format::Binary},
        {"dump", Format::Binary},
        {"mct", Format::Mct},
        {"eml", Format::Eml},
        {"json", Format::Json},
        {"nfc", Format::Nfc},
};

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

std::optional<Format> formatOfName(std::string_view name)
{
    const std::size_t slash = name.find_last_of("/\\");
    const std::string_view file = slash == name.npos ? name : name.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    // ".mfd" alone is a hidden file's name, not an extension.
    if (dot == file.npos || dot == 0)
        return std::nullopt;
    std::string suffix(file.substr(dot + 1));
    for (char &c : suffix)
        c = lower(c);
    for (const Extension &extension : Extensions) {
        if (extension.suffix == suffix)
            return extension.format;
    }
    return std::nullopt;
}

std::optional<Format> formatOfContent(std::string_view bytes)
{
    LineReader lines(bytes);
    for (Line line; lines.next(line);) {
        const std::string_view content = trimmed(line.text);
        if (content.empty() || content[0] == '#')
            continue;
        if (content[0] == '{')
            return Format::Json;
        if (startsWith(content, "Filetype:") || startsWith(content, "Block "))
            return Format::Nfc;
        if (startsWith(content, "+Sector:"))
            return Format::Mct;
        const std::string_view block = trimmed(withoutComment(content));
        if (block.size() == 2 * cardlayout::BlockSize && hex::isHex(block))
            return Format::Eml;
        return std::nullopt;
    }
    return std::nullopt;
}

bool isCardSize(std::size_t bytes)
{
    return forms::cardSizeOf(bytes) != nullptr;
}

ReadResult readAs(Format format, std::string_view bytes, const ReadOptions &options)
{
    switch (format) {
    case Format::Binary:
        return forms::readBinary(bytes, options);
    case Format::Mct:
        return forms::readMct(bytes);
    case Format::Eml:
        return forms::readEml(bytes, options);
    case Format::Json:
        return forms::readJson(bytes, options);
    case Format::Nfc:
        return forms::readNfc(bytes);
    }
    return forms::failed(messages::fill(messages::notRecognised, bytes.size()));
}

ReadResult read(std::string_view bytes, std::string_view name, const ReadOptions &options)
{
    const std::optional<Format> named = formatOfName(name);
    if (named == Format::Binary)
        return forms::readBinary(bytes, options);
    if (looksLikeText(bytes)) {
        // Lines of hex alone say little: a .mct that lost its first header has them too.
        const std::optional<Format> content = formatOfContent(bytes);
        if (content && !(named && content == Format::Eml))
            return readAs(*content, bytes, options);
    }
    if (named && !(isCardSize(bytes.size()) && !looksLikeText(bytes)))
        return readAs(*named, bytes, options);
    if (isCardSize(bytes.size()))
        return forms::readBinary(bytes, options);
    return forms::failed(messages::fill(messages::notRecognised, bytes.size()));
}

std::string write(const Image &image, Format format)
{
    switch (format) {
    case Format::Binary:
        return forms::binaryBytes(image);
    case Format::Mct:
        return forms::writeMct(image);
    case Format::Eml:
        return forms::writeEml(image);
    case Format::Json:
        return forms::writeJson(image);
    case Format::Nfc:
        break;
    }
    return {};
}

ReadResult loadFile(const std::string &path, const ReadOptions &options)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return forms::failed(
                messages::fill(messages::cannotRead, path, messages::systemReason(errno)));
    // One byte past the most a card file can hold is enough to know it is too long.
    std::string bytes(MaxFileSize + 1, '\0');
    file.read(bytes.data(), std::streamsize(bytes.size()));
    if (file.bad())
        return forms::failed(
                messages::fill(messages::cannotRead, path, messages::systemReason(errno)));
    bytes.resize(std::size_t(file.gcount()));
    if (bytes.size() > MaxFileSize)
        return forms::failed(messages::fill(messages::tooLarge, path));
    return read(bytes, path, options);
}

bool saveFile(const std::string &path, const Image &image, Format format, std::string &error)
{
    if (format == Format::Nfc) {
        error = messages::fill(messages::readOnlyForm, path);
        return false;
    }
    const std::string bytes = write(image, format);
    const std::string partial = path + ".part";
    std::FILE *out = std::fopen(partial.c_str(), "wb");
    if (!out) {
        error = messages::fill(messages::cannotWrite, partial, messages::systemReason(errno));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        error = messages::fill(messages::cannotWrite, path, messages::systemReason(errno));
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace mifare::cardfile
