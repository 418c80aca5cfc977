// Font technology: the public face of the fonts library.
#pragma once

#include "fonts/cff.h"
#include "fonts/pk_decode.h"
#include "fonts/tex_font_pool.h"
#include "fonts/truetype.h"
#include "fonts/type1.h"
