// Must not build: the workbench uses the layers the window uses, never the window's pages.
#include "main/page_data.h"
