#pragma once

#include <QString>

namespace mifare {

// What the operations below the window may do to it: add a line to the log, show a
// notice box, refresh the card type and serial number of the basic page. The window
// implements it; tests implement it to see what an operation reported.
class Console
{
public:
    virtual ~Console() = default;

    virtual void appendLog(const QString &line) = 0;
    // A line that says where an operation has got to rather than what came of it (the card
    // found, a sector read): a window logs it as any other; a command line shows it only to
    // someone watching.
    virtual void appendProgress(const QString &line) { appendLog(line); }
    // A modal box with the caption "提示", the information icon and one OK button.
    virtual void notice(const QString &text) = 0;
    virtual void showCardType(const QString &text) = 0;
    virtual void showSerialNumber(const QString &text) = 0;
};

} // namespace mifare
