/*
 * Sums integer powers in long double, widening the elements before std::pow so less precision is
 * lost; an empty X gives 0.
 */
#include "bench/core/power_sums.h"

#include "bench/core/last_err.h"

#include <cmath>

namespace brenmo::zeb {

// K = 0 gives the element count, because std::pow returns 1 for a zero exponent.
long double SumPow(std::span<const double> X, int K)
{
    long double sum = 0;
    for (double x : X)
        sum += std::pow(static_cast<long double>(x), K);
    return sum;
}

long double SumPowProd(std::span<const double> X, std::span<const double> Y, int KX, int KY)
{
    if (Y.size() < X.size())
        LastErr.RaiseFmt("SumPowProd - Y has {} elements, X {}", Y.size(), X.size());
    long double sum = 0;
    for (std::size_t i = 0; i < X.size(); ++i)
        sum += std::pow(static_cast<long double>(X[i]), KX) * std::pow(static_cast<long double>(Y[i]), KY);
    return sum;
}

} // namespace brenmo::zeb
