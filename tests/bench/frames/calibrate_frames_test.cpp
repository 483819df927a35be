// The calibration frames offscreen, with a device model that records what it is told: the
// channel ranges of the target goals, the runs that must refuse before the device hears
// anything, the labels the procedures read back, the reference currents and the [Times] keys.

#include "bench/core/bench_ini.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "tests/bench/comm/manager_fixture.h"
#include "tests/bench/support/test_app.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace brenmo::zeb;
using testing_support::errorOf;

namespace {

// Records every setting and operation; sends nothing, so nothing is waited for.
class RecordingDevice : public TNORKBase {
public:
    // Entries read "name index value", with the value in the six decimals of std::to_string:
    // Calibrate(2, 4) becomes "Calibrate 2 4.000000". Tests that search the list have to match
    // this form.
    std::vector<std::string> calls;

    void note(const std::string& what, int index, double value = 0)
    {
        calls.push_back(what + " " + std::to_string(index) + " " + std::to_string(value));
    }
    // A period has no channel, so it takes the place of the index and the value stays 0.
    void SetPeriod(int period) override { note("SetPeriod", period); }
    void SetSensor(int index, std::uint8_t sensor) override { note("SetSensor", index, sensor); }
    void SetW100(int index, std::uint8_t w100) override { note("SetW100", index, w100); }
    void SetTAdd(int index, double value) override { note("SetTAdd", index, value); }
    void SetTMul(int index, double value) override { note("SetTMul", index, value); }
    void SetTQuad(int index, double value) override { note("SetTQuad", index, value); }
    void SetPAdd(int index, double value) override { note("SetPAdd", index, value); }
    void SetPMul(int index, double value) override { note("SetPMul", index, value); }
    void SetPQuad(int index, double value) override { note("SetPQuad", index, value); }
    void SetMaxPress(int index, std::uint8_t value) override { note("SetMaxPress", index, value); }
    void SetMinCur(int index, std::uint8_t value) override { note("SetMinCur", index, value); }
    void SetMaxCur(int index, std::uint8_t value) override { note("SetMaxCur", index, value); }
    // The comma operator records the call first and then yields false, the result of each
    // operation of this device.
    bool Calibrate(int index, std::uint8_t kind) override { return note("Calibrate", index, kind), false; }
    bool SensorsOff() override { return note("SensorsOff", 0), false; }
    bool StartTemperature(int index) override { return note("StartTemperature", index), false; }
    bool StartPressure(int index) override { return note("StartPressure", index), false; }
    // The kind comes first in the signature but the index comes first in the record: ReadParam(1,
    // 2) is noted as "ReadParam 2 1.000000".
    bool ReadParam(std::uint8_t kind, int index) override { return note("ReadParam", index, kind), false; }
    bool WriteParam(std::uint8_t kind, int index) override { return note("WriteParam", index, kind), false; }
    bool ReadFailures(int index) override { return note("ReadFailures", index), false; }
    bool ReadStatus(std::uint8_t kind, int index) override { return note("ReadStatus", index, kind), false; }
};

// Gives each test its own settings directory and its own recorder. The frames receive the recorder
// as a raw pointer and are locals of the test body, so they are gone before the fixture releases
// it.
class CalibrateFrames : public ::testing::Test {
protected:
    // Members are built before the constructor body runs, so the temporary directory exists when
    // its path is taken. The variable has to be set before a test creates a frame or a TBenchIni,
    // or they would work on other settings.
    CalibrateFrames() { ::setenv("BRENMO_CONFIG_DIR", settings.path().toLocal8Bit().constData(), 1); }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow. This body runs before the members are destroyed, while the directory still exists.
    ~CalibrateFrames() override { ::unsetenv("BRENMO_CONFIG_DIR"); }

    QTemporaryDir settings;
    testing_support::WaitGuard guard;
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
};

// The goal decides which channels a run covers: 1 takes channel A alone, 2 takes A to B, and 3
// takes all the channels of the device, whose number depends on the device ID.
TEST_F(CalibrateFrames, TargetGoalsSetTheChannelRange)
{
    struct Case {
        std::uint8_t goal, deviceID;
        int a, b;
        int first, last, wantA, wantB;
        bool secondGroup;
    };
    // With A = 4 and B = 5, goal 1 gives the range 4 to 4 and hides the second group. Goal 3 on ID
    // 1 gives 1 to 6 and moves A and B back to 1 and 2, while IDs 0 and 3 stop at channel 3. Goal
    // 0 also spans 1 to 6 but leaves A and B at 3 and 4.
    const std::vector<Case> cases{
        {1, 1, 4, 5, 4, 4, 4, 5, false}, {2, 1, 3, 4, 3, 4, 3, 4, true}, {3, 1, 4, 5, 1, 6, 1, 2, true},
        {3, 0, 4, 5, 1, 3, 1, 2, true},  {3, 3, 2, 3, 1, 3, 1, 2, true}, {4, 2, 2, 2, 1, 2, 1, 2, true},
        {0, 1, 3, 4, 1, 6, 3, 4, true},
    };
    for (const Case& c : cases) {
        TNORCalibrateTFrame frame;
        // The channels and the device ID go in before the goal, because SetTargetGoal works the
        // range out from them.
        frame.SetChannelA(c.a);
        frame.SetChannelB(c.b);
        frame.SetDeviceID(c.deviceID);
        frame.SetTargetGoal(c.goal);
        const std::string what = "goal " + std::to_string(c.goal) + " id " + std::to_string(c.deviceID);
        EXPECT_EQ(frame.FirstChannel(), c.first) << what;
        EXPECT_EQ(frame.LastChannel(), c.last) << what;
        EXPECT_EQ(frame.ChannelA(), c.wantA) << what;
        EXPECT_EQ(frame.ChannelB(), c.wantB) << what;
        // The frame is never shown, so isVisible() would be false for any child. isVisibleTo()
        // asks whether the group would appear if the frame did.
        EXPECT_EQ(frame.gb[1]->isVisibleTo(&frame), c.secondGroup) << what;
    }
    TNORCalibrateTFrame t;
    // Goal 3 needs a known device to tell the last channel, so ID 7 is refused there. Goal 5 is
    // refused as a goal, with a different message.
    t.SetDeviceID(7);
    EXPECT_EQ(errorOf([&] { t.SetTargetGoal(3); }), "TNORCalibrateTFrame.SetTargetGoal FDeviceID -?");
    EXPECT_EQ(errorOf([&] { t.SetTargetGoal(5); }), "TNORCalibrateTFrame.SetTargetGoal FTargetGoal -?");
    TNORCalibratePFrame p;
    // The pressure frame has no channel count for ID 2 under goal 3, while ID 1 gives six
    // channels. The same frame works again after the refusal.
    p.SetDeviceID(2);
    EXPECT_EQ(errorOf([&] { p.SetTargetGoal(3); }), "TNORCalibratePFrame.SetTargetGoal FDeviceID -?");
    p.SetDeviceID(1);
    p.SetTargetGoal(3);
    EXPECT_EQ(p.LastChannel(), 6);
}

// A refusal that came after the first write would leave a device half set up, so the tests look at
// what was recorded as well as at the message.
TEST_F(CalibrateFrames, RunsThatCannotSucceedRefuseBeforeWritingAnything)
{
    // Goals 0 and 4 take no reference: nothing may be fitted onto them.
    for (std::uint8_t goal : {0, 4}) {
        TNORCalibrateTFrame t;
        t.SetDeviceName(QStringLiteral("63.01.01"));
        t.Setup({{}, device.get(), 2, 4, 1, 2, 0, goal});
        // The goal is a std::uint8_t, which a stream would print as a character, hence the int()
        // in the message.
        EXPECT_EQ(errorOf([&] { t.Calibrate(); }), "TNORCalibrateTFrame.Calibrate FTargetGoal -?") << int(goal);
        TNORCalibratePFrame p;
        p.SetDeviceName(QStringLiteral("76.40.01"));
        p.Setup({{}, device.get(), 7, 1, 1, 1, 2, 1, goal});
        EXPECT_EQ(errorOf([&] { p.Calibrate(); }), "TNORCalibratePFrame.Calibrate FTargetGoal -?") << int(goal);
    }
    // Setup ran in the loop too, so this also shows that handing a device to a frame sends nothing
    // by itself.
    EXPECT_TRUE(device->calls.empty());

    // A 020 calculator has no calibration of its own: no coefficient is touched.
    TNORCalibrateTFrame t020;
    t020.SetDeviceName(QStringLiteral("62.10.01"));
    t020.Setup({{}, device.get(), 2, 4, 1, 1, 1, 1});
    // Goal 1 passes the goal check, so this run stops later, in FCalibrate. Other calls may have
    // been recorded by then, which is why the list is searched instead of being expected empty.
    EXPECT_EQ(errorOf([&] { t020.Calibrate(); }), "TNORCalibrateTFrame.FCalibrate - FVersionID");
    // rfind with position 0 matches only at the start of the text, so it is a prefix test. In this
    // recorder "SetT" covers SetTAdd, SetTMul and SetTQuad and no other call.
    for (const std::string& call : device->calls)
        EXPECT_NE(call.rfind("SetT", 0), 0u) << call;
}

// Goal 2 gets past the goal check, and the run then fails on the module it needs to start: GRX for
// temperature, GKX for pressure. The message has to say which one is absent.
TEST_F(CalibrateFrames, AMissingModuleIsNamed)
{
    TNORCalibrateTFrame t;
    t.SetDeviceName(QStringLiteral("76.40.01"));
    t.Setup({{}, device.get(), 2, 4, 3, 4, 1, 2});
    EXPECT_EQ(errorOf([&] { t.Calibrate(); }), "TNORCalibrateTFrame.StartTemperature GRX = nil");
    TNORCalibratePFrame p;
    p.SetDeviceName(QStringLiteral("76.40.01"));
    p.Setup({{}, device.get(), 7, 1, 1, 1, 2, 1, 2});
    EXPECT_EQ(errorOf([&] { p.Calibrate(); }), "TNORCalibratePFrame.StartPressure - GKX = nil");
}

TEST_F(CalibrateFrames, LabelsKeepTheirNamesAndShowByDeviceType)
{
    // findChild goes by object name and type and returns null if either differs. The loops build 2
    // * 3 * 3 = 18 names, from lblNORA1 to lblPogrB3, so renaming a label breaks the lookup
    // without a compile error.
    TNORCalibrateTFrame t;
    for (const char* side : {"A", "B"})
        for (int p = 1; p <= 3; ++p)
            for (const char* kind : {"lblNOR", "lblZEB", "lblPogr"})
                EXPECT_NE(t.findChild<QLabel*>(QString::fromLatin1(kind) + QString::fromLatin1(side) + QString::number(p)),
                          nullptr)
                    << kind << side << p;
    // This list mixes labels, groups and a check box, so the lookup asks for their common base,
    // QWidget.
    for (const char* name : {"lblMulA", "lblAddB", "lblQuadA", "gbT1", "gbT2", "cbCheck"})
        EXPECT_NE(t.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(t.lblMul[0]->text(), QStringLiteral("00.00"));
    EXPECT_FALSE(t.cbCheck->isVisibleTo(&t));
    EXPECT_EQ(t.cbCheck->text(), QStringLiteral("Проверка калибровки"));

    struct Case {
        const char* version;
        bool quad, mul;
    };
    // The device name decides which coefficients are on view: 76.31.01 has both, 63.01.01 has the
    // multiplier but no quadratic term, and 62.10.01 has neither. A fresh frame for each name
    // keeps one case from affecting the next.
    for (const Case& c : std::vector<Case>{{"76.31.01", true, true}, {"63.01.01", false, true}, {"62.10.01", false, false}}) {
        TNORCalibrateTFrame frame;
        frame.SetDeviceName(QString::fromLatin1(c.version));
        EXPECT_EQ(frame.lblQuad[0]->isVisibleTo(&frame), c.quad) << c.version;
        EXPECT_EQ(frame.lblMul[1]->isVisibleTo(&frame), c.mul) << c.version;
    }
    TNORCalibratePFrame p;
    EXPECT_NE(p.findChild<QWidget*>(QStringLiteral("gbP2")), nullptr);
    EXPECT_NE(p.findChild<QWidget*>(QStringLiteral("lblAddACap")), nullptr);
    p.SetDeviceName(QStringLiteral("62.10.01"));
    EXPECT_FALSE(p.lblAdd[0]->isVisibleTo(&p));
    EXPECT_FALSE(p.lblQuad[0]->isVisibleTo(&p));
}

// Currents and temperature points depend on the board named by SetDeviceName, and only partly on
// the sensor and range codes chosen by the user.
TEST_F(CalibrateFrames, TheBoardsTakeTheirOwnPointsAndCurrents)
{
    struct Case {
        const char* version;
        std::uint8_t minCode, maxCode;
        std::array<double, 3> mA;
    };
    // The first two cases have the same codes but different currents, so the board's name must win
    // over the range. The third changes the codes and still gets 1, 7 and 20 mA.
    const std::vector<Case> cases{
        {"76.40.01", 1, 1, {8, 12, 18.4}},
        {"76.30.02", 1, 1, {1, 7, 20}}, // a 024 board with a 4-20 mA transmitter's codes
        {"76.31.01", 0, 2, {1, 7, 20}},
    };
    for (const Case& c : cases) {
        TNORCalibratePFrame p;
        p.SetDeviceName(QString::fromLatin1(c.version));
        p.SetMinCur(c.minCode);
        p.SetMaxCur(c.maxCode);
        for (int point = 0; point < 3; ++point)
            EXPECT_NEAR(p.ReferenceCurrentOf(point), c.mA[std::size_t(point)], 1e-9) << c.version << " " << point;
    }

    TNORCalibrateTFrame board;
    // Sensor 2 is chosen on both frames, so the difference comes from the name. The board uses
    // sensors 1, 1 and 2 for its points whatever was chosen, while the calculator keeps 2.
    board.SetSensor(2);
    board.SetDeviceName(QStringLiteral("76.30.02"));
    EXPECT_EQ((std::vector<int>{board.PointSensor(0), board.PointSensor(1), board.PointSensor(2)}),
              (std::vector<int>{1, 1, 2}));
    EXPECT_EQ((std::vector<int>{board.PointCode(0), board.PointCode(1), board.PointCode(2)}),
              (std::vector<int>{0, 2, 1})); // 30, 130, 70 °C
    TNORCalibrateTFrame calculator;
    calculator.SetSensor(2);
    calculator.SetDeviceName(QStringLiteral("63.01.01"));
    EXPECT_EQ(calculator.PointSensor(1), 2);
    // The calculator's third point has code 2, where the board's third point has code 1.
    EXPECT_EQ(calculator.PointCode(2), 2);
}

// Three steps in separate scopes: write two settings, let the frames come and go, then read the
// file again. Each scope closes its objects first, so the next step sees what they wrote.
TEST_F(CalibrateFrames, TimesAreKeptUnderTheDeviceNames)
{
    {
        TBenchIni ini;
        // The two values test opposite rules. The 50 readings must give way to the fixed 20, while
        // the settling time of 7 must survive, as the list below expects.
        ini.WriteInteger(QStringLiteral("Times"), QStringLiteral("НОРК-03x кол-во измерений в точке"), 50);
        ini.WriteInteger(QStringLiteral("Times"), QStringLiteral("НОРК-03x время установки (Kr)"), 7);
    }
    {
        TNORCalibrateTFrame unnamed; // writes nothing: it has no name to write under
        TNORCalibrateTFrame t;
        t.SetDeviceName(QStringLiteral("63.01.01"));
        EXPECT_EQ(t.ReadingsPerPoint(), 20);
        TNORCalibrateTFrame board;
        board.SetDeviceName(QStringLiteral("76.30.02"));
        // The 024 board takes 4 readings per point and the calculator above takes 20. Both counts
        // are in the table of the outlier test.
        EXPECT_EQ(board.ReadingsPerPoint(), 4);
        TNORCalibratePFrame p;
        p.SetDeviceName(QStringLiteral("76.40.01"));
        TNORCalibrateTFrame t023;
        t023.SetDeviceName(QStringLiteral("76.40.01"));
    }
    const TBenchIni ini;
    const QString times = QStringLiteral("Times");
    struct Key {
        const char* key;
        int value;
    };
    // The settling time of 7 comes from the file; the remaining values are what the frames store
    // when the key was absent or not honoured. The device name selects the key prefix, so the
    // three kinds of device do not share times.
    const std::vector<Key> keys{
        {"НОРК-03x кол-во измерений в точке", 20},
        {"НОРК-03x время установки (Kr)", 7},
        {"НОРК-03x период измерения (температура)", 10},
        {"НОРК-03x время установки (температура)", 30},
        {"НОРК-03x Kr", 255},
        {"НОРК-024 (калибровка) кол-во измерений в точке", 4},
        {"НОРК-023/027 период измерения(давление)", 10},
        {"НОРК-023/027 время установки (давление)", 30},
        {"НОРК-023/027 время установки (Ki)", 3},
        {"НОРК-023/027 Ki", 255},
        {"НОРК-023/027 (калибровка) время установки (Kr)", 3},
    };
    // The default -1 is not among the expected values, so a key that was never written fails the
    // comparison. The keys hold Cyrillic text, hence fromUtf8.
    for (const Key& k : keys)
        EXPECT_EQ(ini.ReadInteger(times, QString::fromUtf8(k.key), -1), k.value) << k.key;
}

} // namespace
