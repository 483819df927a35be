#pragma once
// Power sums for the least-squares fits, in extended precision.

#include <span>

namespace brenmo::zeb {

// Σ X[i]^K.
long double SumPow(std::span<const double> X, int K);
// Σ X[i]^KX × Y[i]^KY over the elements of X. Y shorter than X raises through LastErr.
long double SumPowProd(std::span<const double> X, std::span<const double> Y, int KX, int KY);

} // namespace brenmo::zeb
