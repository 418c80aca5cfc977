// The toolkit's English locale object that a windowed program holds while it starts.
#pragma once

#include <wx/intl.h>

#include <memory>

namespace platform {

// The toolkit's locale object for English with its default catalogue. A system that has no
// English locale keeps the one it has; where the C library has no locale of the language at
// all there is no object, as one would only look for every English region in vain.
std::unique_ptr<wxLocale> english_locale();

} // namespace platform
