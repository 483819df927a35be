// The PX2 checks end to end on sim/benches/px2.bench: BrenmoSrv (started by a private bus), the
// simulated measuring board with the programmer unit and the modules, and the assembled device;
// the real calibration frame and a real headless office for the reports, read back with xlrd.
// A sound board passes every check; one with a miswired discrete output or a thermometer input
// that reads high fails just those checks, and the report shows it.

#include "bench/comm/mb_com_client.h"
#include "bench/core/bench_ini.h"
#include "bench/core/text_routines.h"
#include "bench/comm/modbus_manager.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/prog.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka_px2.h"
#include "bench/procedures/proverka_px2_primary.h"
#include "tests/bench/reports/read_xls.h"
#include "tests/bench/reports/test_offices.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/procedures/poverka_bench.h"
#include "tests/support/test_waits.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

namespace fs = std::filesystem;

constexpr int kReportWaitMs = brenmo::testing::kOfficeWaitMs;

std::string Px2Bench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/px2.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/px2.bench");
    return file.readAll().toStdString();
}

// The frame is a widget: the bench application must exist before the world makes a plain one.
// The reports use the project's templates as the build generates them.
struct WidgetAppAndTemplates {
    WidgetAppAndTemplates()
    {
        testing_support::ensureApp();
        ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1);
    }
    ~WidgetAppAndTemplates() { ::unsetenv("BRENMO_TEMPLATES_DIR"); }
};

// The simulated board's clock runs on the bench's time scale; so does the PC clock the check
// compares it with, from the moment the procedure is made.
template <class Work>
class Scaled : public Work {
public:
    explicit Scaled(TBaseWork::SpreadsheetFactory factory) : Work(std::move(factory))
    {
        const QDateTime start = NaiveNow();
        const auto realStart = std::chrono::steady_clock::now();
        this->FClock = [start, realStart] {
            const auto real = std::chrono::steady_clock::now() - realStart;
            const double ms = std::chrono::duration<double, std::milli>(real).count() * brenmo::test::kTimeScale;
            return start.addMSecs(qint64(ms));
        };
    }
};

std::string CellIn(const zeb::test::Cells& cells, int row, int column)
{
    const auto found = cells.find({row, column});
    return found == cells.end() ? std::string("empty") : found->second;
}

class Px2E2E : private WidgetAppAndTemplates, public ::testing::Test {
protected:
    Px2E2E()
        : zebLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); }),
          norLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); }),
          px2Line(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); })
    {
        SetProcedureTimeScale(brenmo::test::kTimeScale);
        open(zebLine, "zeb", 9600);
        open(norLine, "nor", 19200);
        open(px2Line, "px2", 19200);
    }
    ~Px2E2E() override { SetProcedureTimeScale(1); }

    void open(TModBusManager& line, const std::string& name, int speed)
    {
        line.SetComPort(world.port(name));
        line.SetComSpeed(speed);
        line.SetRetries(2);
        line.SetAnswerDelay(brenmo::testing::kSimAnswerMs);
        line.SetInterByte(brenmo::testing::kSimInterByteMs);
        line.SetConnected(true);
    }

    template <class Module>
    void bind(Module& module, TModBusManager& line, int address)
    {
        module.SetMBManager(&line);
        module.SetMBAddress(address);
        module.RequestQID();
    }

    template <class Work>
    void watch(Work& work)
    {
        work.FOnState = [this](const TProcedureState& s) {
            if (s.code == 9)
                report = s.report;
        };
    }

    // Runs STEP under the watchdog; its error text, "" when it ended well.
    std::string run(const std::function<void()>& step)
    {
        world.watchdog.start(brenmo::test::kRunWaitMs);
        std::string error;
        try {
            step();
        } catch (const std::exception& e) {
            error = e.what();
        }
        world.watchdog.stop();
        EXPECT_FALSE(world.fired) << "a check hung";
        return error;
    }

    // The cells of the report the run ended with.
    zeb::test::Cells reportCells()
    {
        world.watchdog.start(kReportWaitMs);
        WaitUntil([this] { return report.has_value() || world.fired; });
        world.watchdog.stop();
        if (!report)
            ADD_FAILURE() << "no report";
        else if (!report->written)
            ADD_FAILURE() << report->error.toStdString();
        else
            return zeb::test::ReadXls(report->path);
        return {};
    }

    std::string sim(const std::string& command) { return world.sim.command(command); }

    brenmo::test::ManagerWorld world{Px2Bench().c_str(), {"BRENMO_TIME_SCALE=" + std::to_string(int(brenmo::test::kTimeScale))}};
    brenmo::test::ProgramFolders folders;
    TModBusManager zebLine;
    TModBusManager norLine;
    TModBusManager px2Line;
    QTemporaryDir officeDir;
    zeb::test::TestOffices offices{fs::path(officeDir.path().toStdString()) / "office"};
    std::optional<TReportOutcome> report;
};

class Px2PrimaryE2E : public Px2E2E {
protected:
    Px2PrimaryE2E()
    {
        // At the bench's time scale the line's latency of some tens of milliseconds is seconds
        // of the board's clock.
        TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), 120);
        work = std::make_unique<Scaled<TProverkaPX2Primary>>(offices.Factory());
        watch(*work);
        work->SetVersion(QStringLiteral("76.21"));
        bind(work->GRX(), zebLine, 5);
        bind(work->GRX2(), zebLine, 6);
        bind(work->GRX3(), zebLine, 7);
        bind(work->GIX(), zebLine, 3);
        bind(work->Programmer(), zebLine, 2);
        bind(*work->Device(), norLine, 1);
        frame.SetDeviceName(QStringLiteral("76.21"));
        work->SetCalibrateTFrame(&frame);
        work->SetWorkPlace(QStringLiteral("3"));
        work->SetZavodNumber(QStringLiteral("21001"));
        for (auto set : {&TProverkaPX2Primary::SetOporRes9, &TProverkaPX2Primary::SetOporRes10,
                         &TProverkaPX2Primary::SetOporRes22, &TProverkaPX2Primary::SetOporRes23})
            ((*work).*set)(QStringLiteral("500"));
    }
    ~Px2PrimaryE2E() override { work.reset(); }

    TNORCalibrateTFrame frame;
    std::unique_ptr<TProverkaPX2Primary> work;
};

TEST_F(Px2PrimaryE2E, ASoundBoardPassesEveryCheckAndItsReportSaysSo)
{
    ASSERT_EQ(run([this] { work->RunCheck(); }), "");
    const auto& r = work->Results();
    EXPECT_TRUE(r.frequency) << r.F;
    EXPECT_TRUE(r.pulses[1]) << r.counted[1];
    EXPECT_TRUE(r.pulses[2]) << r.counted[2];
    EXPECT_TRUE(r.clock);
    EXPECT_TRUE(r.calibrated);
    for (int c = 1; c <= 6; ++c) {
        EXPECT_TRUE(r.discrete[std::size_t(c)]) << c;
        EXPECT_TRUE(r.ChannelPassed(c)) << c << ": " << r.dR[1][std::size_t(c)] << " " << r.dR[2][std::size_t(c)]
                                        << " " << r.dR[3][std::size_t(c)];
        EXPECT_TRUE(r.calibrationCheck[std::size_t(c)]) << c;
    }
    EXPECT_FALSE(r.failed);
    // The generator stands still after the check.
    const std::string generator = sim("state zeb:3");
    for (int output : {1, 2, 3})
        EXPECT_EQ(generator.find(" f" + std::to_string(output) + "=on"), std::string::npos) << generator;

    const zeb::test::Cells cells = reportCells();
    EXPECT_EQ(report->path, work->ReportDir() / "21001.xls");
    EXPECT_EQ(CellIn(cells, 3, 2), "text 21001");
    EXPECT_EQ(CellIn(cells, 7, 2), "number 0");
    EXPECT_EQ(CellIn(cells, 9, 2), "text годен");
    EXPECT_EQ(CellIn(cells, 10, 2), "text годен");
    for (int row = 13; row <= 18; ++row)
        for (int column = 3; column <= 5; ++column)
            EXPECT_EQ(CellIn(cells, row, column), "text годен") << row << "/" << column;
    for (int column = 2; column <= 5; ++column) {
        EXPECT_EQ(CellIn(cells, 21, column), "text 500");
        EXPECT_EQ(CellIn(cells, 22, column), "text годен");
    }
}

TEST_F(Px2PrimaryE2E, AMiswiredDiscreteOutputAndAHighThermometerInputFailTheirChecks)
{
    // Output 3 follows input 4; thermometer input 5 reads 5 % high.
    ASSERT_EQ(sim("discrete nor:1 3 4").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("error nor:1.rtd5 mul=1.05").rfind("ok", 0), 0u);
    ASSERT_EQ(run([this] { work->RunCheck(); }), "");
    const auto& r = work->Results();
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.discrete[3]);
    EXPECT_FALSE(r.ChannelPassed(5));
    for (int c : {1, 2, 4, 5, 6})
        EXPECT_TRUE(r.discrete[std::size_t(c)]) << c;
    for (int c : {1, 2, 3, 4, 6})
        EXPECT_TRUE(r.ChannelPassed(c)) << c;

    const zeb::test::Cells cells = reportCells();
    EXPECT_EQ(CellIn(cells, 15, 4), "text не годен");
    EXPECT_EQ(CellIn(cells, 17, 3), "text не годен");
    EXPECT_EQ(CellIn(cells, 16, 4), "text годен");
    EXPECT_EQ(CellIn(cells, 17, 4), "text годен");
    // Two items failed; the calibration mended the thermometer input.
    EXPECT_EQ(CellIn(cells, 17, 5), "text годен");
    EXPECT_EQ(CellIn(cells, 7, 2), "number 2");
}

TEST_F(Px2PrimaryE2E, TheProgrammerUnitFlashesTheBoardAfterBeingBusy)
{
    ASSERT_EQ(sim("program-time zeb:2 30").rfind("ok", 0), 0u);
    ASSERT_EQ(run([this] { work->ProgramController(); }), "");
    ASSERT_EQ(sim("program-status zeb:2 4").rfind("ok", 0), 0u);
    EXPECT_EQ(run([this] { work->ProgramController(); }), "Ошибка конфигурации прошивки");
}

class Px2DeviceE2E : public Px2E2E {
protected:
    Px2DeviceE2E()
    {
        work = std::make_unique<TProverkaPX2>(offices.Factory());
        watch(*work);
        work->SetVersion(QStringLiteral("76.11"));
        bind(work->GRX(), zebLine, 7);
        bind(work->GRX2(), zebLine, 8);
        bind(work->GRX3(), zebLine, 9);
        bind(work->GIX(), zebLine, 3);
        bind(*work->Device(), px2Line, 1);
        // The device's sensors are platinum of W100 1.385, as the modules imitate them.
        for (TGRX* module : {&work->GRX(), &work->GRX2(), &work->GRX3()})
            module->SetW100(0, 1);
        work->SetWorkPlace(QStringLiteral("4"));
        work->SetZavodNumber(QStringLiteral("11002"));
    }
    ~Px2DeviceE2E() override { work.reset(); }

    std::unique_ptr<TProverkaPX2> work;
};

TEST_F(Px2DeviceE2E, TheDeviceReadsTheModulesTemperaturesAndEndsWithItsReport)
{
    ASSERT_EQ(run([this] { work->RunCheck(); }), "");
    // Device and modules agree at both points (the third module stays at 30 °C).
    for (int c = 1; c <= 6; ++c)
        for (int p = 1; p <= 2; ++p) {
            EXPECT_LT(work->dT()[std::size_t(c)][std::size_t(p)], 1.0) << c << "/" << p;
            EXPECT_NEAR(work->FTo()[std::size_t(c)][std::size_t(p)], c >= 5 || p == 1 ? 30 : 70, 1) << c << "/" << p;
        }
    const std::string generator = sim("state zeb:3");
    for (int output : {1, 2})
        EXPECT_EQ(generator.find(" f" + std::to_string(output) + "=on"), std::string::npos) << generator;

    const zeb::test::Cells cells = reportCells();
    EXPECT_EQ(report->path, work->ReportDir() / "11002.xls");
    EXPECT_EQ(CellIn(cells, 2, 2), "text 4");
    EXPECT_EQ(CellIn(cells, 3, 2), "text 11002");
    EXPECT_EQ(CellIn(cells, 7, 2), "text проведена");
}

TEST_F(Px2DeviceE2E, AThermometerInputThatReadsHighShowsInItsDeviation)
{
    ASSERT_EQ(sim("error px2:1.rtd3 mul=1.05").rfind("ok", 0), 0u);
    QStringList log;
    work->FOnLog = [&log](const QString& line) { log << line; };
    ASSERT_EQ(run([this] { work->RunCheck(); }), "");
    for (int p = 1; p <= 2; ++p) {
        EXPECT_GT(work->dT()[3][std::size_t(p)], 3.0) << p;
        for (int c : {1, 2, 4, 5, 6})
            EXPECT_LT(work->dT()[std::size_t(c)][std::size_t(p)], 1.0) << c << "/" << p;
        // With no limit to judge it, the operator reads the deviation in the log.
        const QString deviation = QStringLiteral(", dT = %1 %").arg(FloatToStrFixed(work->dT()[3][std::size_t(p)], 2));
        EXPECT_TRUE(log.contains(QStringLiteral("Канал 3, точка %1: To = ").arg(p) +
                                 FloatToStrFixed(work->FTo()[3][std::size_t(p)], 2) + QStringLiteral(" °C, T = ") +
                                 FloatToStrFixed(work->FT()[3][std::size_t(p)], 2) + QStringLiteral(" °C") + deviation))
            << log.join(QLatin1Char('\n')).toStdString();
    }
    // The device's report carries no verdict of its own.
    EXPECT_EQ(CellIn(reportCells(), 7, 2), "text проведена");
}

} // namespace
