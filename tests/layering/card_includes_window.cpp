// Must not build: the card operations stand below the window.
#include "main/mainform.h"
