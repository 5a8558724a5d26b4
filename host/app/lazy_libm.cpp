// The maths library, loaded at the first call of one of its functions: the
// readers call them only for a demo's 8087 and for PNG pictures,
// so that a run that uses none of these never maps the library. Linked into
// the programs only (with --as-needed, which then leaves libm out of what
// they need at start); the functions forward to libm's own.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* maths_library() {
    static void* const handle = [] {
        void* h = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "cannot load the maths library: %s\n", dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

template <typename Function>
Function* maths_function(const char* name) {
    void* f = dlsym(maths_library(), name);
    if (!f) {
        std::fprintf(stderr, "the maths library has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function*>(f);
}

}  // namespace

#define READERS_LAZY_MATHS(result, name, parameters, arguments)                      \
    extern "C" result name parameters noexcept {                                     \
        static auto* const real = maths_function<result parameters noexcept>(#name); \
        return real arguments;                                                       \
    }

READERS_LAZY_MATHS(double, floor, (double x), (x))
READERS_LAZY_MATHS(double, fmod, (double x, double y), (x, y))
READERS_LAZY_MATHS(double, pow, (double x, double y), (x, y))
READERS_LAZY_MATHS(double, frexp, (double x, int* e), (x, e))
READERS_LAZY_MATHS(double, modf, (double x, double* i), (x, i))
READERS_LAZY_MATHS(long double, atan2l, (long double y, long double x), (y, x))
READERS_LAZY_MATHS(long double, exp2l, (long double x), (x))
READERS_LAZY_MATHS(long double, fmodl, (long double x, long double y), (x, y))
READERS_LAZY_MATHS(long double, frexpl, (long double x, int* e), (x, e))
READERS_LAZY_MATHS(long double, ldexpl, (long double x, int e), (x, e))
READERS_LAZY_MATHS(long double, log2l, (long double x), (x))
READERS_LAZY_MATHS(long double, nearbyintl, (long double x), (x))
READERS_LAZY_MATHS(long double, sqrtl, (long double x), (x))
READERS_LAZY_MATHS(long double, tanl, (long double x), (x))
READERS_LAZY_MATHS(long double, truncl, (long double x), (x))
