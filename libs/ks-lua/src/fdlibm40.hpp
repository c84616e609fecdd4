// Sine, cosine, exponential and natural logarithm computed inside the program (the fdlibm
// algorithms), so that the game dialect's math gives the same bits on every machine.
#pragma once

namespace ks::lua::fdlibm {
double sin(double x);
double cos(double x);
double exp(double x);
double log(double x);
}  // namespace ks::lua::fdlibm
