/*
 * Puts a symbolic link in place and takes it away on destruction. Path and target are stored only
 * once the link exists, so after a failed first place() the destructor does nothing.
 */
#include "symlink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace mifare::sim {

SymLink::~SymLink()
{
    if (m_path.empty())
        return;
    char buffer[4096];
    const ssize_t size = ::readlink(m_path.c_str(), buffer, sizeof buffer);
    // readlink() writes no terminating zero, so the string takes its length from the result.
    if (size >= 0 && std::string(buffer, std::size_t(size)) == m_target)
        ::unlink(m_path.c_str());
}

bool SymLink::place(const std::string &path, const std::string &target)
{
    struct stat info
    {};
    // lstat() looks at the link itself, so a dangling link is replaced too.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "mifare-reader-sim：不替换 %s：它不是符号链接\n", path.c_str());
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr,
                     "mifare-reader-sim：不能放置链接 %s：%s\n",
                     path.c_str(),
                     std::strerror(errno));
        return false;
    }
    m_path = path;
    m_target = target;
    return true;
}

} // namespace mifare::sim
