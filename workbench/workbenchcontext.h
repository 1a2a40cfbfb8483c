#pragma once

namespace mifare {

class Console;
class KeyMemory;
class OperationGuard;
class ReaderLink;

// What the workbench shares with the rest of the program: the one reader link, the guard that
// keeps one operation at a time across both windows, and the keys found for each card. Opened
// from the described window it uses that window's; started alone it has its own and owns the
// port, which it opens, watches and closes as the described window does.
struct WorkbenchContext
{
    ReaderLink &link;
    OperationGuard &guard;
    KeyMemory &memory;
    // Also told the type and serial number of each card found, as the described window shows
    // the last card found anywhere in the program; none when started alone.
    Console *cardShown = nullptr;
    bool ownsPort = false;
};

} // namespace mifare
