#pragma once
// Least-squares fits of the calibration points of one device channel: the calibration frames
// write the device readings (X) and the reference values (Y), run a fit and write the
// coefficients A (offset), B (linear) and C (quadratic) into the device model.
//
// A fit whose points cannot determine it (all abscissae equal for a straight line, fewer than
// three distinct ones for the quadratic) raises through LastErr and leaves A, B and C as they
// were: no infinity or NaN ever reaches a coefficient.

#include <cstdint>
#include <vector>

namespace brenmo::zeb {

class TRegressionCalibrate {
public:
    explicit TRegressionCalibrate(int n);

    // Deviation fit of order MODE (0 offset, 1 straight line, 2 quadratic) of D = Y - X against
    // the abscissae scaled in place by K; another mode computes D and scales X only.
    void FitDeviation(std::uint8_t mode);
    // Straight line Y = A + B * X on the unscaled points; C := 0.
    void LeastSquares();

    int N;
    double A = 0, B = 0, C = 0;
    // Power sums of the abscissae (N, Σx, Σx², Σx³, Σx⁴); each fit fills those it needs.
    double S0 = 0, S1 = 0, S2 = 0, S3 = 0, S4 = 0;
    std::vector<double> X;
    std::vector<double> Y;
    std::vector<double> D;
    double K = 0;

private:
    void fitOffset();
    void fitLinear();
    void fitQuadratic();
    void fillSums(int highest);
    void traceResult() const;
};

} // namespace brenmo::zeb
