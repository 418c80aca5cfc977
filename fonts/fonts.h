// Font technology: the public face of the fonts library.
#pragma once

#include "fonts/cff.h"
