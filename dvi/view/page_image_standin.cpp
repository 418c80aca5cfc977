// Stand-in for the page image job (File > Save Page as Image): until it is built, a request
// is logged as an error and nothing is written.
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"

int App_SavePage(int32_t page, float, bool, const char *file) {
    PageImageLinks.clear();
    LogFormat("ERROR: ", "Page images can't be saved yet: page %d, %s", int(page), file);
    return 0;
}
