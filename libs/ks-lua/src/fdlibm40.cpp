// fdlibm's sin, cos, exp and log, for results that do not depend on the platform's math
// library (peers of a lockstep game must compute the same numbers).
//
// Strategy: the classic algorithms on the IEEE bit patterns: exp and log reduce by ln 2 and
// evaluate their minimax polynomials; sin and cos reduce by pi/2 with a three-part pi/2
// (Cody-Waite) and evaluate the sine or cosine kernel by quadrant. Arguments beyond
// 2^19 * pi/2 in magnitude, which no game script needs, are first reduced by the IEEE
// remainder of the double nearest 2 * pi: exact arithmetic, so still the same bits on every
// machine, though such results drift from the true sine.
#include "fdlibm40.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ks::lua::fdlibm {

namespace {

std::int32_t high(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, 8);
    return static_cast<std::int32_t>(b >> 32);
}
std::uint32_t low(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, 8);
    return static_cast<std::uint32_t>(b);
}
double with_high(double x, std::int32_t hi) {
    std::uint64_t b;
    std::memcpy(&b, &x, 8);
    b = (b & 0xffffffffULL) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hi)) << 32);
    std::memcpy(&x, &b, 8);
    return x;
}
double from_words(std::int32_t hi, std::uint32_t lo) {
    std::uint64_t b = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hi)) << 32) | lo;
    double x;
    std::memcpy(&x, &b, 8);
    return x;
}

double kernel_sin(double x, double y, int iy) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const std::int32_t ix = high(x) & 0x7fffffff;
    if (ix < 0x3e400000 && static_cast<int>(x) == 0) return x;
    const double z = x * x, v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    if (iy == 0) return x + v * (S1 + z * r);
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double kernel_cos(double x, double y) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const std::int32_t ix = high(x) & 0x7fffffff;
    if (ix < 0x3e400000 && static_cast<int>(x) == 0) return 1.0;
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    if (ix < 0x3FD33333) return 1.0 - (0.5 * z - (z * r - x * y));
    const double qx = ix > 0x3fe90000 ? 0.28125 : from_words(ix - 0x00200000, 0);
    const double hz = 0.5 * z - qx;
    const double a = 1.0 - qx;
    return a - (hz - (z * r - x * y));
}

// x reduced by multiples of pi/2: returns n (mod 4 matters) and y[0] + y[1] = x - n * pi/2.
int rem_pio2(double x, double* y) {
    constexpr double invpio2 = 6.36619772367581382433e-01, pio2_1 = 1.57079632673412561417e+00,
                     pio2_1t = 6.07710050650619224932e-11, pio2_2 = 6.07710050630396597660e-11,
                     pio2_2t = 2.02226624879595063154e-21, pio2_3 = 2.02226624871116645580e-21,
                     pio2_3t = 8.47842766036889956997e-32;
    const std::int32_t hx = high(x);
    const std::int32_t ix = hx & 0x7fffffff;
    if (ix <= 0x3fe921fb) {
        y[0] = x;
        y[1] = 0;
        return 0;
    }
    if (ix < 0x4002d97c) {
        if (hx > 0) {
            double z = x - pio2_1;
            if (ix != 0x3ff921fb) {
                y[0] = z - pio2_1t;
                y[1] = (z - y[0]) - pio2_1t;
            } else {
                z -= pio2_2;
                y[0] = z - pio2_2t;
                y[1] = (z - y[0]) - pio2_2t;
            }
            return 1;
        }
        double z = x + pio2_1;
        if (ix != 0x3ff921fb) {
            y[0] = z + pio2_1t;
            y[1] = (z - y[0]) + pio2_1t;
        } else {
            z += pio2_2;
            y[0] = z + pio2_2t;
            y[1] = (z - y[0]) + pio2_2t;
        }
        return -1;
    }
    // Medium size; larger arguments were brought into range by the caller.
    const double t0 = std::fabs(x);
    const int n = static_cast<int>(t0 * invpio2 + 0.5);
    const double fn = n;
    double r = t0 - fn * pio2_1;
    double w = fn * pio2_1t;
    const std::int32_t j = ix >> 20;
    y[0] = r - w;
    std::int32_t i = j - ((high(y[0]) >> 20) & 0x7ff);
    if (i > 16) {
        double t = r;
        w = fn * pio2_2;
        r = t - w;
        w = fn * pio2_2t - ((t - r) - w);
        y[0] = r - w;
        i = j - ((high(y[0]) >> 20) & 0x7ff);
        if (i > 49) {
            t = r;
            w = fn * pio2_3;
            r = t - w;
            w = fn * pio2_3t - ((t - r) - w);
            y[0] = r - w;
        }
    }
    y[1] = (r - y[0]) - w;
    if (hx < 0) {
        y[0] = -y[0];
        y[1] = -y[1];
        return -n;
    }
    return n;
}

// Brings a huge argument into the medium range (same sine and cosine).
double into_range(double x) {
    if ((high(x) & 0x7fffffff) > 0x413921fb) return std::remainder(x, 6.283185307179586476925286766559);
    return x;
}

}  // namespace

double sin(double x) {
    const std::int32_t ix = high(x) & 0x7fffffff;
    if (ix <= 0x3fe921fb) return kernel_sin(x, 0.0, 0);
    if (ix >= 0x7ff00000) return x - x;
    double y[2];
    const int n = rem_pio2(into_range(x), y);
    switch (n & 3) {
        case 0:
            return kernel_sin(y[0], y[1], 1);
        case 1:
            return kernel_cos(y[0], y[1]);
        case 2:
            return -kernel_sin(y[0], y[1], 1);
        default:
            return -kernel_cos(y[0], y[1]);
    }
}

double cos(double x) {
    const std::int32_t ix = high(x) & 0x7fffffff;
    if (ix <= 0x3fe921fb) return kernel_cos(x, 0.0);
    if (ix >= 0x7ff00000) return x - x;
    double y[2];
    const int n = rem_pio2(into_range(x), y);
    switch (n & 3) {
        case 0:
            return kernel_cos(y[0], y[1]);
        case 1:
            return -kernel_sin(y[0], y[1], 1);
        case 2:
            return -kernel_cos(y[0], y[1]);
        default:
            return kernel_sin(y[0], y[1], 1);
    }
}

double exp(double x) {
    constexpr double o_threshold = 7.09782712893383973096e+02, u_threshold = -7.45133219101941108420e+02;
    constexpr double ln2HI[2] = {6.93147180369123816490e-01, -6.93147180369123816490e-01};
    constexpr double ln2LO[2] = {1.90821492927058770002e-10, -1.90821492927058770002e-10};
    constexpr double invln2 = 1.44269504088896338700e+00, halF[2] = {0.5, -0.5};
    constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
                     P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
                     P5 = 4.13813679705723846039e-08;
    constexpr double huge = 1.0e+300, twom1000 = 9.33263618503218878990e-302;
    double hi = 0, lo = 0;
    int k = 0;
    std::int32_t hx = high(x);
    const int xsb = (hx >> 31) & 1;
    hx &= 0x7fffffff;
    if (hx >= 0x40862E42) {
        if (hx >= 0x7ff00000) {
            if (((hx & 0xfffff) | static_cast<std::int32_t>(low(x))) != 0) return x + x;
            return xsb == 0 ? x : 0.0;
        }
        if (x > o_threshold) return huge * huge;
        if (x < u_threshold) return twom1000 * twom1000;
    }
    if (hx > 0x3fd62e42) {
        if (hx < 0x3FF0A2B2) {
            hi = x - ln2HI[xsb];
            lo = ln2LO[xsb];
            k = 1 - xsb - xsb;
        } else {
            k = static_cast<int>(invln2 * x + halF[xsb]);
            const double t = k;
            hi = x - t * ln2HI[0];
            lo = t * ln2LO[0];
        }
        x = hi - lo;
    } else if (hx < 0x3e300000) {
        if (huge + x > 1.0) return 1.0 + x;
    } else {
        k = 0;
    }
    const double t = x * x;
    const double c = x - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    if (k == 0) return 1.0 - ((x * c) / (c - 2.0) - x);
    const double y = 1.0 - ((lo - (x * c) / (2.0 - c)) - hi);
    if (k >= -1021) return with_high(y, high(y) + (k << 20));
    return with_high(y, high(y) + ((k + 1000) << 20)) * twom1000;
}

double log(double x) {
    constexpr double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10,
                     two54 = 1.80143985094819840000e+16;
    constexpr double Lg1 = 6.666666666666735130e-01, Lg2 = 3.999999999940941908e-01,
                     Lg3 = 2.857142874366239149e-01, Lg4 = 2.222219843214978396e-01,
                     Lg5 = 1.818357216161805012e-01, Lg6 = 1.531383769920937332e-01,
                     Lg7 = 1.479819860511658591e-01;
    std::int32_t hx = high(x);
    const std::uint32_t lx = low(x);
    int k = 0;
    if (hx < 0x00100000) {
        if (((hx & 0x7fffffff) | static_cast<std::int32_t>(lx)) == 0) return -HUGE_VAL;
        if (hx < 0) return std::nan("");
        k -= 54;
        x *= two54;
        hx = high(x);
    }
    if (hx >= 0x7ff00000) return x + x;
    k += (hx >> 20) - 1023;
    hx &= 0x000fffff;
    std::int32_t i = (hx + 0x95f64) & 0x100000;
    x = with_high(x, hx | (i ^ 0x3ff00000));
    k += (i >> 20);
    const double f = x - 1.0;
    const double dk = k;
    if ((0x000fffff & (2 + hx)) < 3) {
        if (f == 0.0) return k == 0 ? 0.0 : dk * ln2_hi + dk * ln2_lo;
        const double R = f * f * (0.5 - 0.33333333333333333 * f);
        if (k == 0) return f - R;
        return dk * ln2_hi - ((R - dk * ln2_lo) - f);
    }
    const double s = f / (2.0 + f);
    const double z = s * s;
    i = hx - 0x6147a;
    const double w = z * z;
    const std::int32_t j = 0x6b851 - hx;
    const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    i |= j;
    const double R = t2 + t1;
    if (i > 0) {
        const double hfsq = 0.5 * f * f;
        if (k == 0) return f - (hfsq - s * (hfsq + R));
        return dk * ln2_hi - ((hfsq - (s * (hfsq + R) + dk * ln2_lo)) - f);
    }
    if (k == 0) return f - s * (f - R);
    return dk * ln2_hi - ((s * (f - R) - dk * ln2_lo) - f);
}

}  // namespace ks::lua::fdlibm
