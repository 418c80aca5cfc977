// Stand-in for the update pass, which carries the edits of an event to the engine and the
// page view: without an engine there is nothing to carry. Goes when the update pass lands.
#include "dvi/page_view.h"

int update(EditView *) {
    return 0;
}
