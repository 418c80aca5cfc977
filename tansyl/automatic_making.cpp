// Automatic making and downloading of missing files. Neither is built yet: a
// search that would make or download a file goes on without it.
#include "tansyl/tansyl_internal.h"

bool tns_make_file(const char *, const char *, int) {
    return false;
}

bool tns_download_package(const char *, int) {
    return false;
}
