// The LUM wizard through a whole module check on the simulated bench (BrenmoSrv and brenmo-sim
// on sim/benches/lum.bench): the operator's entries and jumpers typed by the test, the mode,
// reset and EEPROM tabs' steps, the automatic check and its report. A good module passes; a
// pressure input with an injected offset fails in the report.

#include "bench/frames/wizard/lum_prov_frame.h"
#include "tests/e2e/procedures/lum_bench.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>

using namespace brenmo;
using namespace brenmo::zeb;
using brenmo::test::kRunWaitMs;
using brenmo::test::ProverkaLUME2E;

namespace {

class LumWizardE2E : public ProverkaLUME2E {
protected:
    LumWizardE2E()
    {
        TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Pribor"), 0);
        wizard = new TLUMProvFrame(nullptr, [this] {
            auto lum = std::make_unique<brenmo::test::TScaledLUM>([rec = recording] { return rec->open(); });
            lum->ScaleClock(scale_);
            return lum;
        });
        wizard->SetZEBManager(&zebLine);
        wizard->SetDeviceManager(&norLine);
        wizard->SetDeviceName(QStringLiteral("ЛУМ 82.01.05"));
        wizard->SetGRXAddress(5);
        wizard->SetGKXAddress(3);
        wizard->SetGIXAddress(1);
        wizard->SetDeviceAddress(1);
        wizard->BindDevices();
        // The bench and the device were found by the data module: the run starts at the serial.
        wizard->MoveToTab(QStringLiteral("tsZN"));
        main.setCentralWidget(wizard);
        main.show();
    }

    QLineEdit* edit(const char* name) const { return wizard->Edit(QString::fromLatin1(name)); }
    void next() { wizard->btnNextClick(); }
    void jumper(int mode) { ASSERT_EQ(sim("jumper nor:1 " + std::to_string(mode)).rfind("ok", 0), 0u); }
    bool finishMessage(const QString& text) const
    {
        for (const auto& box : dialogs.boxes()) {
            if (box.text == text)
                return true;
        }
        return false;
    }

    // The module's manual steps, then the automatic check up to its finish message.
    void runModule()
    {
        world.watchdog.start(kRunWaitMs);
        manualSteps();
        EXPECT_TRUE(WaitUntilFor([&] {
            return finishMessage(QStringLiteral("Проверка закончена")) ||
                   finishMessage(QStringLiteral("Проверка прервана из-за ошибок"));
        }));
        world.watchdog.stop();
        EXPECT_FALSE(world.fired) << "a step hung";
    }

    // Up to the automatic tab, whose check has started.
    void manualSteps()
    {
        edit("editZN")->setText(QStringLiteral("82001"));
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "tsOporRes");
        edit("editOporRes")->setText(QStringLiteral("500"));
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "tsQuartzFreq");
        next(); // 68,00 as the form offers it
        next(); // contrast set
        next(); // every key answered
        ASSERT_EQ(wizard->ActiveTabName(), "tsCurrent");
        edit("editCurr")->setText(QStringLiteral("12"));
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "TabSheet1");
        // The data module has the device's link open already.
        wizard->MoveToTab(QStringLiteral("tsMode"));

        // Each jumper step stays on the tab until the last one.
        for (int mode = 0; mode <= 2; ++mode) {
            jumper(mode);
            next();
            ASSERT_EQ(wizard->ActiveTabName(), mode < 2 ? "tsMode" : "tsReset") << "mode " << mode;
        }
        const QString modeText = wizard->Memo(QStringLiteral("memMode"))->toPlainText();
        EXPECT_EQ(modeText.count(QStringLiteral("Успешно")), 3) << modeText.toStdString();
        EXPECT_TRUE(modeText.contains(QStringLiteral("3. Снимите перемычку J2, установите перемычку J3.")));

        // The reset runs on its own and moves on; the EEPROM step waits for the restart.
        ASSERT_TRUE(WaitUntilFor([&] { return wizard->SubStep() == 6; }));
        EXPECT_EQ(wizard->ActiveTabName(), "tsEEPROM");
        EXPECT_TRUE(wizard->Memo(QStringLiteral("memReset"))->toPlainText().contains(QStringLiteral("Успешно")));
        next();
        ASSERT_EQ(wizard->ActiveTabName(), "tsAuto");
    }

    // Pumps until PRED holds or the watchdog fires.
    bool WaitUntilFor(const std::function<bool()>& pred)
    {
        while (!pred() && !world.fired)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return pred();
    }

    QMainWindow main;
    TLUMProvFrame* wizard = nullptr;
};

TEST_F(LumWizardE2E, AGoodModulePassesAndAnInjectedPressureErrorFailsInTheReport)
{
    struct Case {
        const char* injected; // simulator command, or none
        bool failure;
    } const cases[] = {{nullptr, false}, {"error nor:1.p1 add=4.5", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.injected ? c.injected : "good module");
        if (c.injected)
            ASSERT_EQ(sim(c.injected).rfind("ok", 0), 0u);
        dialogs.clear();
        recording->clear();
        runModule();
        const TLumResults& r = wizard->Procedure().Results();
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(r.modeError, 0);
        EXPECT_FALSE(r.eepromCounterError);
        EXPECT_EQ(r.quartzText, "32768,00");
        EXPECT_TRUE(finishMessage(QStringLiteral("Проверка закончена")));
        EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
        EXPECT_EQ(wizard->btnNext->text(), "Далее >");
        EXPECT_TRUE(wizard->gbMain->isEnabled());
        const auto calls = recording->described();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("SaveAs", 0) == 0; }));
    }
}

// "Стоп" during the automatic check ends the check: no later step runs behind the serial tab.
TEST_F(LumWizardE2E, StopEndsTheAutomaticCheck)
{
    world.watchdog.start(kRunWaitMs);
    bool reportStarted = false;
    wizard->Procedure().FOnReportStarted = [&] { reportStarted = true; };
    manualSteps();
    // The check runs inside the message's handler: the operator's press comes from the event
    // loop the check's waits keep turning.
    QString caption;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!wizard->Procedure().Running() || wizard->memAuto->toPlainText().isEmpty())
            return;
        press.stop();
        caption = wizard->btnNext->text();
        next();
    });
    press.start(20);
    ASSERT_TRUE(WaitUntilFor([&] { return !caption.isEmpty(); }));
    EXPECT_EQ(caption, "Стоп");
    EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
    ASSERT_TRUE(WaitUntilFor([&] { return !wizard->Procedure().Running(); }));
    world.watchdog.stop();
    EXPECT_FALSE(world.fired) << "the check ran on after the stop";
    // A check that ran to its end has started its report by now; the news of it is posted.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(reportStarted);
    EXPECT_EQ(wizard->ActiveTabName(), "tsZN");
    EXPECT_FALSE(finishMessage(QStringLiteral("Проверка закончена")));
}

} // namespace
