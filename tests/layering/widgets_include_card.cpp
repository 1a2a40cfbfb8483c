// Must not build: the widgets know nothing of the card.
#include "card/cardops.h"
