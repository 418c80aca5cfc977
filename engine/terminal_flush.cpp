// libostrex-flush.so, preloaded into pdftex: whenever TeX flushes its terminal (after "[N" and
// "]" of each page it ships out, at each file it opens, at errors), every other stream it writes
// is flushed too. The DVI and SyncTeX files then hold all TeX handed them by the end of a
// shipout, instead of what filled their last 4 KB buffer: a page reaches the engine once the
// next one is shipped out, not pages later.
#include <dlfcn.h>
#include <stdio.h>

extern "C" int fflush(FILE *stream) {
    using Flush = int (*)(FILE *);
    static const Flush next = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "fflush"));
    if (!next) return EOF;
    return next(stream == stdout ? nullptr : stream);
}
