// The maths functions the programs take from host/app/lazy_libm.cpp, which
// loads the library at the first call: each gives libm's own result.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace {

// Inputs the compiler cannot fold, so that each call reaches the function.
template <typename T>
T opaque(T value) {
    volatile T v = value;
    return v;
}

bool maths_library_mapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libm.so") != std::string::npos) return true;
    return false;
}

TEST(LazyMaths, EachFunctionGivesTheLibrarysResult) {
    struct Case {
        const char* name;
        long double got, want;
    } cases[] = {
        {"floor", floor(opaque(-1.5)), -2},
        {"fmod", fmod(opaque(7.5), opaque(2.0)), 1.5},
        {"pow", pow(opaque(2.0), opaque(10.0)), 1024},  // not pow(10, 2)
        {"modf",
         [] {
             double whole = 0;
             return static_cast<long double>(modf(opaque(-3.25), &whole) + whole * 10);
         }(),
         -30.25L},
        {"frexp",
         [] {
             int e = 0;
             return static_cast<long double>(frexp(opaque(48.0), &e) + e);
         }(),
         6.75L},
        {"atan2l", atan2l(opaque(1.0L), opaque(0.0L)) * 2, std::acos(-1.0L)},  // y first
        {"exp2l", exp2l(opaque(-3.0L)), 0.125L},
        {"fmodl", fmodl(opaque(-7.0L), opaque(3.0L)), -1},
        {"frexpl",
         [] {
             int e = 0;
             return frexpl(opaque(0.375L), &e) + e;
         }(),
         -0.25L},
        {"ldexpl", ldexpl(opaque(3.0L), opaque(4)), 48},
        {"log2l", log2l(opaque(1024.0L)), 10},
        {"nearbyintl", nearbyintl(opaque(2.5L)) + nearbyintl(opaque(-3.5L)), -2},  // to even
        {"sqrtl", sqrtl(opaque(2.25L)), 1.5L},
        {"tanl", tanl(opaque(0.0L)) + tanl(std::acos(-1.0L) / 4), 1},
        {"truncl", truncl(opaque(-2.75L)) + truncl(opaque(2.75L)) * 10, 18},
    };
    for (const Case& c : cases) EXPECT_LE(std::fabs(c.got - c.want), 1e-15L) << c.name;
    EXPECT_TRUE(maths_library_mapped());
}

}  // namespace
