#pragma once

#include "card/cardimage.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace mifare {

// Card files as the workbench opens and saves them: in every form the program reads, with how
// many sectors the file's card has.
namespace mapfile {

struct Opened
{
    CardImage image;
    // The sectors the map shows: 5 for a Mini card's file, 32 or 40 for a 2K or 4K card's
    // (sectors 16 on only to look at), 16 otherwise.
    int sectors = cardlayout::SectorCount;
    // What to log beside it: the sectors left out, or those a Mini card lacks.
    QStringList notes;
};

std::optional<Opened> open(const QString &path, QString &error);

// The file dialogs' filters.
QString openFilter();
QString saveFilter();

// Whether the form of the path can say which bytes nobody knows (.mct); the others write
// them as zeros.
bool saysUnknown(const QString &path);

} // namespace mapfile

} // namespace mifare
