#pragma once

#include <QString>

namespace mifare {

// Where an endurance run shows what it counts: the nine labels of the page's information
// group. The page implements it; tests implement it to see every text shown.
class LoopDisplay
{
public:
    enum Field {
        QuerySum,
        TimeSum,
        CheckErrSum,
        ReadSum,
        ReadErrSum,
        ReadHex,
        WriteSum,
        WriteErrSum,
        WriteHex,
        FieldCount
    };

    virtual ~LoopDisplay() = default;

    virtual void showText(Field field, const QString &text) = 0;
};

} // namespace mifare
