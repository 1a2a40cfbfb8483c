#include "card/dumpfile.h"

#include "card/filecheck.h"

namespace mifare {

DumpFile::DumpFile(QString path)
    : m_path(std::move(path))
{}

QString DumpFile::partialPath() const
{
    return filecheck::partialPath(m_path);
}

std::optional<QString> DumpFile::problem(bool partToo) const
{
    if (std::optional<QString> problem = filecheck::outputProblem(m_path))
        return problem;
    if (partToo)
        return filecheck::outputProblem(partialPath());
    return std::nullopt;
}

DumpFile::Saved DumpFile::save(const WholeCard::DumpResult &result,
                               const std::function<bool()> &keepPart) const
{
    Saved saved;
    // A part of the card would pass for the card once it is written back.
    if (result.complete()) {
        const bool written = m_format ? result.image.save(m_path, *m_format, saved.error)
                                      : result.image.save(m_path, saved.error);
        saved.kept = written ? Kept::Whole : Kept::Failed;
        return saved;
    }
    if (!result.anyRead() || !keepPart || !keepPart())
        return saved;
    if (result.image.save(partialPath(), saved.error))
        saved.kept = Kept::Part;
    return saved;
}

} // namespace mifare
