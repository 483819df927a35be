// The LUM wizard through whole checks on the simulated LUM bench, as the program makes it (see
// lum_wizard_world.h), from its bench tab on: the operator's entries, keys and jumpers made by
// the test, the device found by the wizard's own search, the mode, reset and EEPROM tabs'
// steps, the automatic check and its report. A good module passes; a good whole device passes
// with its calibration and flow; faulty devices fail (see the device test).

#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/lum_wizard_world.h"
#include "tests/e2e/procedures/lum_bench.h"

#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka_lum.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace brenmo;
using namespace brenmo::zeb;
using brenmo::test::LumWizardWorld;

// A whole device's check on a loaded machine: minutes even scaled.
constexpr int kSessionMs = 900000;

class LumWizardFromTheBenchTab : public ::testing::Test {
protected:
    // WHOLEDEVICE: [Proverka] Pribor on; the whole device's check slows the bench for its flow
    // step (lum_bench.h).
    void start(bool wholeDevice)
    {
        testing_support::ensureApp();
        const double scale = test::kTimeScale;
        world.emplace(wholeDevice, scale,
                      [rec = recording, scale] {
                          auto lum = std::make_unique<test::TScaledLUM>([rec] { return rec->open(); });
                          lum->ScaleClock(scale);
                          return std::unique_ptr<TProverkaLUM>(std::move(lum));
                      },
                      kSessionMs);
        wizard = world->wizard;
        if (wholeDevice)
            test::SlowDownForTheFlowCheck(lum(), simCommand());
    }

    test::TScaledLUM& lum() const { return dynamic_cast<test::TScaledLUM&>(wizard->Procedure()); }
    std::function<std::string(const std::string&)> simCommand()
    {
        return [this](const std::string& command) { return world->Sim(command); };
    }

    void next() { wizard->btnNext->click(); }
    QLineEdit* edit(const char* name) const { return wizard->Edit(QString::fromLatin1(name)); }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const auto& box : world->dialogs.boxes())
            texts << box.text;
        return texts;
    }

    // The bench tab: the modules found by its search are the ones the procedure works with.
    void benchStep()
    {
        ASSERT_TRUE(world->ShowBenchTab()) << boxTexts().join(" | ").toStdString();
        ASSERT_EQ(wizard->ActiveTabName(), "tsZEB");
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "tsZN");
    }

    // The module's own measurements: the reference resistor and the quartz, 327 followed by
    // what the operator types.
    void moduleMeasurements(const char* quartz)
    {
        ASSERT_EQ(wizard->ActiveTabName(), "tsOporRes");
        edit("editOporRes")->setText(QStringLiteral("500"));
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "tsQuartzFreq");
        edit("meditQuartzFreq")->setText(QString::fromLatin1(quartz));
        next();
    }

    // From the serial tab to the automatic tab, whose check has started.
    void manualSteps(const char* serial, bool wholeDevice)
    {
        edit("editZN")->setText(QString::fromLatin1(serial));
        next();
        if (!wholeDevice)
            moduleMeasurements("88,00");
        ASSERT_EQ(wizard->ActiveTabName(), "tsContrast");
        next(); // contrast set
        ASSERT_EQ(wizard->ActiveTabName(), "tsButtons");
        next(); // every key answered
        ASSERT_EQ(wizard->ActiveTabName(), "tsCurrent");
        edit("editCurr")->setText(QStringLiteral("12"));
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "TabSheet1");
        const int announced = world->devicesAnnounced;
        next(); // the device's link opens and the device line is searched
        ASSERT_EQ(wizard->ActiveTabName(), "tsGetDN");
        ASSERT_TRUE(world->PumpUntil([&] { return world->devicesAnnounced > announced; })) << devicesLine();
        ASSERT_EQ(wizard->Procedure().Device()->MBAddress(), 1);
        next();

        // Each jumper step stays on the tab until the last one.
        ASSERT_EQ(wizard->ActiveTabName(), "tsMode");
        for (int mode = 0; mode <= 2; ++mode) {
            ASSERT_EQ(world->Sim("jumper nor:1 " + std::to_string(mode)).rfind("ok", 0), 0u);
            next();
            ASSERT_EQ(wizard->ActiveTabName(), mode < 2 ? "tsMode" : "tsReset") << "mode " << mode;
        }
        const QString modeText = wizard->Memo(QStringLiteral("memMode"))->toPlainText();
        EXPECT_EQ(modeText.count(QStringLiteral("Успешно")), 3) << modeText.toStdString();

        // The reset runs on its own and moves on; the EEPROM step waits for the restart.
        ASSERT_TRUE(world->PumpUntil([&] { return wizard->SubStep() == 6; }));
        EXPECT_EQ(wizard->ActiveTabName(), "tsEEPROM");
        EXPECT_TRUE(wizard->Memo(QStringLiteral("memReset"))->toPlainText().contains(QStringLiteral("Успешно")));
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "tsAuto");
    }

    // The check's finish message, then the wizard back on the serial tab for the next device.
    void awaitTheEnd()
    {
        ASSERT_TRUE(world->PumpUntil([&] { return !boxTexts().isEmpty(); }, kSessionMs)) << "the check did not end";
        EXPECT_FALSE(world->fired) << "a step hung";
        EXPECT_EQ(boxTexts().join(" | ").toStdString(), "Проверка закончена");
        EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
        EXPECT_EQ(wizard->btnNext->text(), "Далее >");
        EXPECT_TRUE(wizard->gbMain->isEnabled());
        // The check closes the device's link behind it.
        EXPECT_TRUE(world->PumpUntil([&] { return !world->manager->MBMFrameNOR()->Connected(); }));
    }

    // What the device's link frame shows, for a search that found nothing.
    std::string devicesLine() const
    {
        const TMBMFrame* devices = world->manager->MBMFrameNOR();
        QStringList shown{boxTexts().join(" | "), devices->Connected() ? "connected" : "closed"};
        for (const QStringList& row : devices->DeviceRows())
            shown << row.join(", ");
        return shown.join(" / ").toStdString();
    }

    bool reportSaved() const
    {
        const auto calls = recording->described();
        return std::any_of(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("SaveAs", 0) == 0; });
    }
    // The report's verdict of MACRO for the channel that ENDING names: whether a call
    // "Run MACRO(bool true ENDING" was recorded, not one with "bool false".
    bool verdict(const std::string& macro, const std::string& ending) const
    {
        const auto calls = recording->macroCalls();
        const auto has = [&](const char* value) {
            return std::find(calls.begin(), calls.end(), "Run " + macro + value + ending) != calls.end();
        };
        EXPECT_NE(has("true"), has("false")) << macro << ending;
        return has("true");
    }

    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    std::optional<LumWizardWorld> world;
    TLUMProvFrame* wizard = nullptr;
};

TEST_F(LumWizardFromTheBenchTab, AGoodModulePassesWithTheQuartzItWasGiven)
{
    start(false);
    ASSERT_NO_FATAL_FAILURE(benchStep());
    ASSERT_NO_FATAL_FAILURE(manualSteps("82001", false));
    // The modules the bench tab found, bound with the device.
    EXPECT_EQ(wizard->Procedure().GIX().MBAddress(), 1);
    EXPECT_EQ(wizard->Procedure().GKX().MBAddress(), 3);
    EXPECT_EQ(wizard->Procedure().GRX().MBAddress(), 5);
    awaitTheEnd();
    const TLumResults& r = wizard->Procedure().Results();
    test::ExpectAllLumVerdictsPassed(r);
    EXPECT_EQ(r.quartzText, "32788,00");
    EXPECT_FALSE(r.calibrated);
    EXPECT_TRUE(reportSaved());
}

// Whole devices from their serial on, with the faults the simulator gives them. A pulse input
// that counts 10 % too many fails in its report. A pressure input 4.5 mA off is out of the range
// the calibration accepts: the check ends with its error, and the wizard stays on the automatic
// tab until the operator stops it. Each case is a bench session of its own. After the good device,
// whose check closed the device's link, the next device goes through the manual tabs as the
// first did (its link opened again, the device found, the mode tab's log its own) and the
// operator stops its check.
struct DeviceCase {
    const char* name;
    const char* serial;
    const char* injected; // simulator command, or none
    bool reported;
    bool pulsesPassed;
    bool pressurePassed;
    bool thenTheNext; // the next device up to its check, stopped there
};

// Prints a case by its name in the test's messages.
void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

class LumWholeDeviceFromTheBenchTab : public LumWizardFromTheBenchTab,
                                      public ::testing::WithParamInterface<DeviceCase> {
protected:
    // The case's device from its serial tab to the end of its check.
    void checkDevice()
    {
        const DeviceCase& c = GetParam();
        if (c.injected) {
            ASSERT_EQ(world->Sim(c.injected).rfind("ok", 0), 0u);
        }
        ASSERT_NO_FATAL_FAILURE(manualSteps(c.serial, true));
        const TLumResults& r = wizard->Procedure().Results();
        if (c.reported) {
            awaitTheEnd();
            EXPECT_TRUE(r.calibrated);
            EXPECT_EQ(r.flowPassed[1], c.pulsesPassed);
            EXPECT_TRUE(reportSaved());
            EXPECT_EQ(verdict("EImp(bool ", ", int 1)"), c.pulsesPassed);
            EXPECT_EQ(verdict("ECurrent(bool ", ", int 1, int 1)"), c.pressurePassed);
        } else {
            ASSERT_TRUE(world->PumpUntil([&] { return !boxTexts().isEmpty(); }, kSessionMs));
            ASSERT_EQ(boxTexts().size(), 1);
            EXPECT_TRUE(boxTexts().front().endsWith(QStringLiteral(" - отказ дачика давления в 1 канале")))
                << boxTexts().front().toStdString();
            EXPECT_EQ(wizard->ActiveTabName(), "tsAuto");
            EXPECT_FALSE(reportSaved());
            EXPECT_EQ(wizard->btnNext->text(), "Стоп");
            next();
            EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
        }
        EXPECT_EQ(r.pulseInputPassed[1], c.pulsesPassed);
        EXPECT_EQ(r.pressurePassed[1][1], c.pressurePassed);
        EXPECT_TRUE(r.clockOK);
        EXPECT_EQ(r.modeError, 0);
        EXPECT_EQ(wizard->Procedure().ZavodNumber(), c.serial);
        if (!c.injected)
            test::ExpectAllLumVerdictsPassed(r);
    }

    // The next device from its serial tab to its check, which the operator stops once it has
    // begun: the wizard is back on the serial tab, with no report.
    void nextDeviceStoppedInItsCheck()
    {
        SCOPED_TRACE("the next device");
        world->dialogs.clear();
        recording->clear();
        test::SetBenchScale(lum(), simCommand(), test::kTimeScale); // the check before slowed it
        // The stop as an event of its own inside the check, as the operator's click.
        auto stopped = std::make_shared<bool>(false);
        QObject::connect(wizard->memAuto, &QPlainTextEdit::textChanged, wizard, [this, stopped] {
            if (*stopped || wizard->memAuto->toPlainText().isEmpty())
                return;
            *stopped = true;
            QTimer::singleShot(0, wizard, [this] {
                EXPECT_EQ(wizard->btnNext->text(), "Стоп");
                next();
            });
        });
        ASSERT_NO_FATAL_FAILURE(manualSteps("82004", true));
        EXPECT_EQ(wizard->Procedure().ZavodNumber(), "82004");
        // Qt's own pump, as the application's: the operator's stop ends the check's waits only.
        ASSERT_TRUE(test::PumpEventsUntil([&] { return wizard->ActiveTabName() == "tsZN"; }, world->fired, kSessionMs))
            << boxTexts().join(" | ").toStdString();
        EXPECT_TRUE(*stopped);
        EXPECT_FALSE(world->fired) << "a step hung";
        EXPECT_EQ(wizard->btnNext->text(), "Далее >");
        EXPECT_FALSE(reportSaved());
    }
};

TEST_P(LumWholeDeviceFromTheBenchTab, PassesOrFailsAsItsInputs)
{
    start(true);
    ASSERT_NO_FATAL_FAILURE(benchStep());
    ASSERT_NO_FATAL_FAILURE(checkDevice());
    if (GetParam().thenTheNext)
        nextDeviceStoppedInItsCheck();
}

INSTANTIATE_TEST_SUITE_P(
    LumDevices, LumWholeDeviceFromTheBenchTab,
    ::testing::Values(DeviceCase{"GoodDeviceThenTheNextStopped", "82001", nullptr, true, true, true, true},
                      DeviceCase{"PulsesCountedTenPercentOver", "82002", "error nor:1.v1 mul=1.1", true, false, true, false},
                      DeviceCase{"PressureInputOutOfRange", "82003", "error nor:1.p1 add=4.5", false, true, false, false}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

} // namespace
