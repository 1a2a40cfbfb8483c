// Must not build: the card file reader is plain C++, so that the simulated reader, which has no
// Qt, shares it with the program.
#include <QByteArray>

QByteArray bytes;
