// The calibration frames through BrenmoSrv and the simulator: a 03x calculator and a 024
// calculator board with injected input errors are calibrated on the calibration rack; the
// coefficients that reach the devices are checked against numpy's least-squares fits of the
// values the frames took, the check run against the injected errors, and the board's Kr and
// the rack's currents against what the frames must leave behind.

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork24_secondary.h"
#include "bench/devices/nork30.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "tests/e2e/frames/calibration_bench.h"

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// The same register the tests preset as "holding 67", since 0x43 is 67.
constexpr int kKrRegister = 0x0043;

// The device keeps its coefficients as floats: a written value is the float nearest to the fit.
void expectStored(double stored, double fitted, const std::string& what)
{
    // 2^-23 is a float's relative step at 1.0. Rounding to the nearest float errs by at most half
    // of it, so the bound leaves a factor of two: a fit of 0.4 may differ by about 4.8e-8. The
    // extra 1e-9 keeps the tolerance above zero when the fit itself is near zero.
    const double floatStep = std::fabs(fitted) * std::ldexp(1.0, -23);
    EXPECT_LE(std::fabs(stored - fitted), floatStep + 1e-9) << what << ": " << stored << " vs " << fitted;
}

// Turns a throw into its text so a test can compare it; an empty string means FN returned
// normally. Anything not derived from std::exception passes through.
std::string errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The rack is a base class, so a new one with its own simulator is built for each test, before
// SetUp runs. Models and frames are locals of the tests and die before the lines and modules they
// point to.
class CalibrationE2E : public ::testing::Test, public test::CalibrationRack {
protected:
    // A fatal failure here keeps the test body from running on lines that did not open.
    void SetUp() override { ASSERT_TRUE(Opened()); }

    // Frames get only the raw pointer from get(), so the caller must hold the returned pointer for
    // as long as the frame is used.
    std::shared_ptr<TNORK30> calculator(int type)
    {
        auto model = std::make_shared<TNORK30>();
        model->SetMBManager(&norLine);
        model->SetMBAddress(1);
        model->SetVersionID(std::uint8_t(type));
        model->RequestQID();
        return model;
    }

    std::shared_ptr<TNORK24Secondary> board()
    {
        auto model = std::make_shared<TNORK24Secondary>();
        model->SetMBManager(&norLine);
        model->SetMBAddress(2);
        model->SetVersionID(11);
        model->RequestQID();
        return model;
    }

    void inject(const std::string& input, const std::string& error)
    {
        // rfind with position 0 is a prefix test. A failed ASSERT leaves only this helper: the
        // test is marked failed but goes on.
        ASSERT_EQ(world.sim.command("error " + input + " " + error).rfind("ok", 0), 0u) << input;
    }
};

TEST_F(CalibrationE2E, A03xOnAllChannelsGetsTheLeastSquaresLineAndPassesItsCheck)
{
    // A different offset for each channel, so coefficients stored under the wrong channel would
    // not match their fit.
    const double offsets[] = {0.4, -0.3, 0.25};
    for (int c = 1; c <= 3; ++c)
        inject("nor:1.rtd" + std::to_string(c), "add=" + std::to_string(offsets[c - 1]) + " mul=1.002");
    auto model = calculator(2);
    TNORCalibrateTFrame frame;
    frame.SetDeviceName(QStringLiteral("НОРК-03x 63.01.01"));
    frame.Setup({{&grx1, &grx2, nullptr}, model.get(), 2, 1, 1, 1, 0, 3});
    ASSERT_EQ(frame.FirstChannel(), 1);
    ASSERT_EQ(frame.LastChannel(), 3);

    ASSERT_EQ(errorOf([&] { frame.Calibrate(); }), "");
    ASSERT_FALSE(fired);
    const double nominal[] = {30, 70, 130};
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        std::vector<double> x, y;
        double worst = 0;
        for (int p = 0; p < 3; ++p) {
            EXPECT_NEAR(frame.GetZEBVal(c, p), nominal[p], 0.01);
            x.push_back(frame.GetNORVal(c, p));
            y.push_back(frame.GetZEBVal(c, p));
            worst = std::max(worst, std::fabs(frame.GetPogr(c, p)));
        }
        // Without the calibration the device would fail its check.
        EXPECT_GT(worst, 0.2);
        // The line maps the device's reading to the reference, so it undoes the injected error: a
        // gain of 1.002 gives a slope of about 0.998.
        const std::vector<double> line = test::NumpyPolyfit(x, y, 1);
        ASSERT_EQ(line.size(), 2u);
        // The multiplier is kept as the percentage by which the slope falls short of one: a slope
        // of 0.998 becomes 0.2. The intercept is kept as it is.
        const double add = line[1], mul = (1 - line[0]) * 100;
        expectStored(model->GetTAdd(c), add, "TAdd");
        expectStored(model->GetTMul(c), mul, "TMul");
        // Read from the simulator, because the model's own copy would match even if the write had
        // not arrived. Each float takes two registers: channels 1 to 3 have their offsets at
        // 0xC01C, 0xC01E and 0xC020, and the multipliers follow from 0xC022.
        expectStored(Float("nor:1", 0xC01C + 2 * (c - 1)), add, "device TAdd");
        expectStored(Float("nor:1", 0xC022 + 2 * (c - 1)), mul, "device TMul");
    }
    EXPECT_EQ(frame.lblAdd[0]->text(), QString::number(model->GetTAdd(1), 'f', 4));
    EXPECT_EQ(frame.lblMul[1]->text(), QString::number(model->GetTMul(2), 'f', 4));

    // Calibrated again with the check run, the device now passes it.
    frame.cbCheck->setChecked(true);
    ASSERT_EQ(errorOf([&] { frame.Calibrate(); }), "");
    EXPECT_EQ(frame.CheckError(), 0);
    for (int c = 1; c <= 3; ++c)
        EXPECT_TRUE(frame.CheckPogr(c)) << c;
}

TEST_F(CalibrationE2E, The024BoardGetsTheDeviationParabolaAndItsKrBack)
{
    // 9 differs from the raised 255, so the final check can tell a restored Kr from one left
    // raised.
    ASSERT_EQ(world.sim.command("set nor:2 holding 67 = 9"), "ok");
    inject("nor:2.rtd1", "add=0.15 mul=1.0008");
    inject("nor:2.rtd2", "add=-0.2 mul=0.9993 quad=0.00001");
    auto model = board();
    TNORCalibrateTFrame frame;
    frame.SetDeviceName(QStringLiteral("НОРК-024 76.30.02"));
    frame.Setup({{&grx1, &grx2, nullptr}, model.get(), 2, 1, 1, 2, 1, 2});
    EXPECT_EQ(frame.ReadingsPerPoint(), 4);
    bool raisedKrSeen = false;
    // Kr is raised only while the calibration runs, so it has to be sampled from inside it. Only
    // steps whose text is a number are looked at, and the flag latches, so later steps cannot
    // clear it.
    frame.OnStep = [&](const QString& text) {
        bool number = false;
        text.toInt(&number);
        if (number && !raisedKrSeen)
            raisedKrSeen = Register("nor:2", kKrRegister) == 255;
    };

    ASSERT_EQ(errorOf([&] { frame.Calibrate(); }), "");
    EXPECT_TRUE(raisedKrSeen);
    EXPECT_EQ(Register("nor:2", kKrRegister), 9);
    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(c);
        std::vector<double> u, d;
        for (int p = 0; p < 3; ++p) {
            // The board's fit is of the deviation over a thousandth of the reading: 150 enters as
            // 0.15. The comparison needs the same scaling, as the coefficients depend on it.
            u.push_back(0.001 * frame.GetNORVal(c, p));
            d.push_back(frame.GetZEBVal(c, p) - frame.GetNORVal(c, p));
        }
        const std::vector<double> parabola = test::NumpyPolyfit(u, d, 2);
        ASSERT_EQ(parabola.size(), 3u);
        // polyfit puts the highest power first, so the square term is element 0 and the offset
        // element 2.
        expectStored(model->GetTQuad(c), parabola[0], "TQuad");
        expectStored(model->GetTMul(c), parabola[1], "TMul");
        expectStored(model->GetTAdd(c), parabola[2], "TAdd");
    }
    // Pt100 at 30 and 130 °C, Pt500 at 70 °C (Callendar-Van Dusen, 1.385).
    EXPECT_NEAR(frame.GetZEBVal(1, 0), 111.67, 0.01);
    EXPECT_NEAR(frame.GetZEBVal(1, 1), 149.83, 0.01);
    // A Pt500 has five times the resistance of a Pt100, here 635.4 Ohm, and the tolerance is
    // widened by the same factor.
    EXPECT_NEAR(frame.GetZEBVal(1, 2), 5 * 127.08, 0.05);
    // The frame is never shown, so isVisible() would be false; isVisibleTo asks whether the label
    // would appear along with the frame.
    EXPECT_TRUE(frame.lblQuad[0]->isVisibleTo(&frame));
    EXPECT_EQ(frame.lblQuad[1]->text(), QString::number(model->GetTQuad(2), 'f', 4));
}

TEST_F(CalibrationE2E, AStopInTheKrPauseGivesTheBoardItsKeptKrBack)
{
    ASSERT_EQ(world.sim.command("set nor:2 holding 67 = 9"), "ok");
    // Lengthens the pause so that the stop lands inside it; it must be set before Calibrate runs.
    TBenchIni().WriteInteger(QStringLiteral("Times"), QStringLiteral("НОРК-024 (калибровка) время установки (Kr)"),
                             6000);
    auto model = board();
    TNORCalibrateTFrame frame;
    frame.SetDeviceName(QStringLiteral("НОРК-024 76.30.02"));
    frame.Setup({{&grx1, &grx2, nullptr}, model.get(), 2, 1, 1, 1, 1, 1});
    bool raisedKrSeen = false;
    frame.OnStep = [&](const QString& text) {
        if (text == QStringLiteral("5999")) {
            // Kr is sampled before the stop is requested, while it is still raised. The rack's
            // destructor clears UserAbort again.
            raisedKrSeen = Register("nor:2", kKrRegister) == 255;
            UserAbort = true;
            frame.Stop();
        }
    };

    EXPECT_EQ(errorOf([&] { frame.Calibrate(); }), kUserAbortText);
    EXPECT_TRUE(raisedKrSeen);
    // Calibrate may have thrown before Kr is written back, so events are pumped until the
    // simulator shows 9 or the wait runs out.
    EXPECT_TRUE(PumpUntil([&] { return Register("nor:2", kKrRegister) == 9; })) << Register("nor:2", kKrRegister);
}

TEST_F(CalibrationE2E, ABoardOutOfItsCalibrationModeIsRefusedUntouched)
{
    ASSERT_EQ(world.sim.command("set nor:2 holding 67 = 9"), "ok");
    ASSERT_EQ(world.sim.command("mode nor:2 0").rfind("ok", 0), 0u);
    auto model = board();
    TNORCalibrateTFrame frame;
    frame.SetDeviceName(QStringLiteral("НОРК-024 76.30.02"));
    frame.Setup({{&grx1, &grx2, nullptr}, model.get(), 2, 1, 1, 2, 1, 2});
    EXPECT_EQ(errorOf([&] { frame.Calibrate(); }), "Прибор не находится в режиме \"КАЛИБРОВКА\"!");
    // Kr still at 9 shows that the refusal left no raised value behind.
    EXPECT_EQ(Register("nor:2", kKrRegister), 9);
    EXPECT_EQ(Float("nor:2", 0xC06E), 0.0); // A of channel 1 untouched
}

TEST_F(CalibrationE2E, APressureCalibrationOfThe024BoardEndsWithTheCurrentsOff)
{
    // The board's calibration does not set up its channels: its loops take 0-20 mA, as they
    // must for the 1 mA point.
    for (int c = 0; c < 3; ++c)
        ASSERT_EQ(world.sim.command("set nor:2 holding " + std::to_string(0x00C6 + 3 * c) + " = 3"), "ok");
    // The stored offset is a correction, so this +0.05 must come back as about -0.05 in PAdd.
    inject("nor:2.p1", "add=0.05");
    auto model = board();
    TNORCalibratePFrame frame;
    frame.SetDeviceName(QStringLiteral("НОРК-024 76.30.02"));
    frame.Setup({{&gkx, nullptr}, model.get(), 7, 1, 1, 1, 2, 1, 2});
    frame.cbCheck->setChecked(true);

    ASSERT_EQ(errorOf([&] { frame.Calibrate(); }), "");
    EXPECT_EQ(frame.CheckError(), 0);
    EXPECT_NEAR(model->GetPAdd(1), -0.05, 1e-4);
    for (int ch = 1; ch <= 3; ++ch) {
        // Both the module object and the simulated device are asked, since either could hold a
        // current the other does not show. Zero has an exact float form, so no tolerance is
        // needed.
        EXPECT_EQ(gkx.GetCurrent(ch), 0.0) << ch;
        EXPECT_EQ(Float("zeb:2", 0xC000 + 2 * (ch - 1)), 0.0) << ch;
    }
}

} // namespace
