#include "card/cardjob.h"

namespace mifare {

void CardJobSettings::applyTo(SectorOpener &opener) const
{
    opener.setKeys(keys);
    opener.setSectorKeys(sectorKeys);
    opener.setWellKnownKeys(wellKnownKeys);
    opener.setKeyTypes(keyTypes);
    opener.setSearchProgress(searchProgress);
    opener.setStopRequested(stopRequested);
    opener.setMemory(memory);
}

void CardJobSettings::applyTo(WholeCard &whole) const
{
    whole.setKeys(keys);
    whole.setSectorKeys(sectorKeys);
    whole.setWellKnownKeys(wellKnownKeys);
    whole.setKeyTypes(keyTypes);
    whole.setSearchProgress(searchProgress);
    whole.setStopRequested(stopRequested);
    whole.setProgress(progress);
    whole.setConfirm(confirm);
    whole.setMemory(memory);
}

} // namespace mifare
