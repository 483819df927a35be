// The 03x board's wizard offscreen, on recording fakes of the server's clients and a recording
// spreadsheet: the failures of the serial and interface tabs that end the check with one report,
// WM_LOG, and the poll interval kept across a restart.

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/frames/wizard/nor30_prov_frame.h"
#include "bench/procedures/proverka30.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/search_device_dlg.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/frames/wizard/wizard_fixture.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/support/test_app.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace {

using brenmo::DialogService;
using brenmo::Variant;
using namespace brenmo::zeb;

using wizard_testing::waitFor;

// The wizard in a main window, both links on fakes that open at once.
struct Nor30Fixture {
    testing_support::IniSandbox ini;
    testing_support::WaitGuard guard;
    std::shared_ptr<testing_support::Recording> rec = std::make_shared<testing_support::Recording>();
    std::shared_ptr<brenmo::sheet::SpreadsheetRecording> sheets = brenmo::sheet::SpreadsheetRecording::create();
    testing_support::FakeMBComClient* benchClient = nullptr;
    testing_support::FakeMBComClient* devicesClient = nullptr;
    std::unique_ptr<TMBMFrame> bench = makeLink("ModBusZEB", &benchClient);
    std::unique_ptr<TMBMFrame> devices = makeLink("ModBusNOR", &devicesClient);
    TSearchDeviceDlg searchDialog;
    std::unique_ptr<QMainWindow> main = std::make_unique<QMainWindow>();
    TNOR30ProvFrame* wizard = nullptr;

    Nor30Fixture()
    {
        testing_support::ensureApp();
        bench->SetPortText("COM7");
        devices->SetPortText("COM4");
        bench->SetSearchDialog(&searchDialog);
        devices->SetSearchDialog(&searchDialog);
        wizard = makeWizard();
        main->setCentralWidget(wizard);
    }
    ~Nor30Fixture()
    {
        main.reset();
        devices.reset();
        bench.reset();
    }
    TNOR30ProvFrame* makeWizard()
    {
        auto* made = new TNOR30ProvFrame(nullptr, [s = sheets] { return s->open(); });
        made->SetLinkFrames(bench.get(), devices.get());
        return made;
    }
    std::unique_ptr<TMBMFrame> makeLink(const char* section, testing_support::FakeMBComClient** client)
    {
        return wizard_testing::makeFakeLink(rec, section, client);
    }
    std::vector<std::string> boxTexts() const { return wizard_testing::boxTexts(guard); }
    bool finishShown(const char* text) const
    {
        const auto texts = boxTexts();
        return std::find(texts.begin(), texts.end(), std::string(text)) != texts.end();
    }
    // Walks the serial tab as the operator would, on a wizard whose bench step is skipped.
    void serialTab(const QString& oporRes, const QString& quartz)
    {
        wizard->MoveToTab(QStringLiteral("tsZN"));
        wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("1234"));
        wizard->Edit(QStringLiteral("editOporRes"))->setText(oporRes);
        wizard->Edit(QStringLiteral("meditQuartzFreq"))->setText(quartz);
    }
};

const char kFailed[] = "Проверка прервана из-за ошибок";

struct SerialCase {
    const char* name;
    const char* oporRes;
    const char* quartz;
    const char* rangeText;
};

// A value out of range on the serial tab shows its message once, then one report ends the check
// on the serial tab with the bottom group locked until the finish message.
TEST(NOR30ProvFrame, AnOutOfRangeSerialTabValueGivesOneMessageAndOneReport)
{
    const SerialCase cases[] = {
        {"reference 700 Ω", "700", "68,00", " Опорное сопротивление может принимать значения от 100 до 600 Ом."},
        {"quartz 90,00", "500", "90,00", "Частота кварца может принимать значения от 32748 до 32788 Гц."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Nor30Fixture f;
        f.serialTab(QString::fromUtf8(c.oporRes), QString::fromUtf8(c.quartz));
        f.wizard->btnNextClick();
        EXPECT_EQ(f.wizard->ActiveTabName(), QStringLiteral("tsZN"));
        EXPECT_FALSE(f.wizard->gbMain->isEnabled());
        ASSERT_TRUE(waitFor([&] { return f.finishShown(kFailed); }));
        EXPECT_EQ(f.boxTexts(), (std::vector<std::string>{c.rangeText, kFailed}));
        EXPECT_TRUE(f.wizard->gbMain->isEnabled());
    }
}

struct InterfaceCase {
    const char* name;
    std::vector<const char*> keys;
    const char* button; // or Next
    int mask;
    const char* keysText;
};

// The interface tab's failures by hand end the check with a report: faulty keys (their mask and
// text), no picture, a mode that does not change.
TEST(NOR30ProvFrame, TheInterfaceTabsFailuresEndTheCheckWithAReport)
{
    const InterfaceCase cases[] = {
        {"right and down keys", {"cbRIGHT", "cbDOWN"}, nullptr, 48, "D R "},
        {"no picture", {}, "bbtnContrastErr", 0, ""},
        {"mode error", {}, "bbtnModeError", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Nor30Fixture f;
        f.wizard->MoveToTab(QStringLiteral("tsInterface"));
        for (const char* key : c.keys)
            f.wizard->CheckBox(QString::fromLatin1(key))->setChecked(true);
        if (!c.button)
            f.wizard->btnNextClick();
        else if (QString::fromLatin1(c.button) == QStringLiteral("bbtnContrastErr"))
            f.wizard->bbtnContrastErr->click();
        else
            f.wizard->bbtnModeError->click();
        EXPECT_EQ(f.wizard->ActiveTabName(), QStringLiteral("tsZN"));
        ASSERT_TRUE(waitFor([&] { return f.finishShown(kFailed); }));
        EXPECT_EQ(f.boxTexts(), std::vector<std::string>{kFailed});
        EXPECT_EQ(f.wizard->Procedure().FaultyKeys(), c.mask);
        EXPECT_EQ(f.wizard->Procedure().FaultyKeysText().toStdString(), c.keysText);
    }
}

// WM_LOG carries its number and text in the event.
TEST(NOR30ProvFrame, TheLogMessageAddsItsNumberedLine)
{
    Nor30Fixture f;
    f.wizard->MoveToTab(QStringLiteral("tsCalibrate"));
    QCoreApplication::postEvent(f.wizard, new TWizardLogEvent(3, QStringLiteral("канал")));
    ASSERT_TRUE(waitFor([&] { return f.wizard->memAuto->toPlainText().endsWith(QStringLiteral(" 3 - канал")); }));
}

// The EEPROM poll interval written when the wizard goes is the one the next wizard reads.
TEST(NOR30ProvFrame, ThePollIntervalsOutliveTheWizard)
{
    Nor30Fixture f;
    f.wizard->SetEEPROMInterval(1250);
    f.main.reset();
    std::unique_ptr<TNOR30ProvFrame> next(f.makeWizard());
    EXPECT_EQ(next->EEPROMInterval(), 1250);
    EXPECT_EQ(next->RS232Interval(), 500);
}

} // namespace
