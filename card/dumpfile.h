#pragma once

#include "card/wholecard.h"

#include <QString>

#include <functional>
#include <optional>

namespace mifare {

// Where a dump goes, and what its result may do there: only the whole card replaces the file
// (written beside it and renamed into place); anything less leaves it as it was, and what was
// read may be kept beside it in a form that says which blocks are unknown, "card.partial.mct"
// for "card.mfd". The window and the command line decide it here alike.
class DumpFile
{
public:
    explicit DumpFile(QString path);
    // The form the file is written in, where the name does not say it.
    void setFormat(CardImage::Format format) { m_format = format; }

    const QString &path() const { return m_path; }
    QString partialPath() const;

    // What is wrong with writing there, found out before the card is read: nothing when the
    // file (and, when a part may be kept, the file beside it) can be written.
    std::optional<QString> problem(bool partToo = false) const;

    enum class Kept {
        Whole,   // the file holds the card now
        Part,    // the file is as it was; what was read is beside it
        Nothing, // the file is as it was, and nothing was kept
        Failed,  // the whole card was read, but the file could not be written
    };
    struct Saved
    {
        Kept kept = Kept::Nothing;
        // Why a save failed, the whole card's or the part's.
        QString error;
    };
    // Saves the result as it deserves. keepPart is asked, only when the dump is not whole and
    // read something, whether the part goes beside the file.
    Saved save(const WholeCard::DumpResult &result, const std::function<bool()> &keepPart) const;

private:
    QString m_path;
    std::optional<CardImage::Format> m_format;
};

} // namespace mifare
