#pragma once

#include <string>

namespace mifare::sim {

// A symbolic link to the terminal for clients that want a fixed path. It is taken away again
// only while it still points at our terminal: someone may have replaced it meanwhile.
class SymLink
{
public:
    SymLink() = default;
    ~SymLink();
    SymLink(const SymLink &) = delete;
    SymLink &operator=(const SymLink &) = delete;

    // Replaces an existing symbolic link at `path` but never anything else; false with a
    // message on standard error when the link could not be placed.
    bool place(const std::string &path, const std::string &target);

private:
    std::string m_path;
    std::string m_target;
};

} // namespace mifare::sim
