#pragma once

#include "endurance/loopdisplay.h"

#include <QString>

namespace mifare {

// The pieces of text an endurance run is made of, apart from the labels' captions.
namespace looptext {

// A label of the information group: its caption followed by the value ("寻卡：0000005");
// with no value, the caption as the form shows it.
QString label(LoopDisplay::Field field, const QString &value = {});

// Elapsed time as hours:minutes:seconds. Hours keep counting past a day, since a run is
// meant to last for days: 00:00:05, 25:00:03, 100:00:00.
QString elapsed(qint64 ms);

// What the write loop writes for the writes counter: 25 zeros and the counter in seven
// digits, 32 hex digits in all; the counter is below a million whenever a pattern is made.
QString testPattern(int writes);

} // namespace looptext

} // namespace mifare
