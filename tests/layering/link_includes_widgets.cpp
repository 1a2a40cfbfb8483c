// Must not build: the reader link stands below the widgets.
#include "widgets/bytelimitedit.h"
