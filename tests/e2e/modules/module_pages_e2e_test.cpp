// The module pages as the operator works them on the bench: Zeb417's main window over its data
// module with the real frame factory, the bench line opened through the real server on the
// simulator's default bench, whose modules are wired to the 020m calculator. What the pages
// send must come out of the modules' outputs; a module that fails must end in an error shown,
// never in a page that waits for ever.

#include "bench/core/text_routines.h"
#include "bench/modules/pages/gix_channel_frame.h"
#include "bench/modules/pages/gix_frame.h"
#include "bench/modules/pages/gix_rabota_frame.h"
#include "bench/modules/pages/gkx_channel_frame.h"
#include "bench/modules/pages/gkx_frame.h"
#include "bench/modules/pages/gkx_rabota_frame.h"
#include "bench/modules/pages/grx_channel_frame.h"
#include "bench/modules/pages/grx_frame.h"
#include "bench/modules/pages/grx_rabota_frame.h"
#include "bench/modules/pages/module_page_support.h"
#include "module_bench.h"
#include "tests/bench/support/test_app.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

bool startsWith(const std::string& text, const std::string& head)
{
    return text.rfind(head, 0) == 0;
}

// The number after "pulses=" in a control reply, or -1.
long long pulsesIn(const std::string& reply)
{
    const auto at = reply.find("pulses=");
    return at == std::string::npos ? -1 : std::stoll(reply.substr(at + 7));
}

void activate(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

struct App {
    App() { testing_support::ensureApp(); }
};

class ModulePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bench.Start());
        ASSERT_TRUE(boxTexts().empty()) << boxTexts().front();
    }

    template <class Page>
    Page* show(const QString& text) { return bench.Show<Page>(text); }
    std::string simUntil(const std::string& command, const std::function<bool(const std::string&)>& ok)
    {
        return bench.SimUntil(command, ok);
    }
    std::string sim(const std::string& command) { return bench.world.sim.command(command); }

    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> out;
        for (const auto& box : dialogs.boxes())
            out.push_back(box.text.toStdString());
        return out;
    }

    App app;
    ScriptedDialogService dialogs; // no box can block; each is recorded
    ScopedDialogService dialogScope{dialogs};
    test::ModuleBench bench;
};

TEST_F(ModulePages, FrequencyPageRunsAllOutputsJointlyAndAPulseTrainThatEndsByItself)
{
    auto* page = show<TGIXFrame>("ГИХ (1)");
    ASSERT_TRUE(page);
    TGIXRabotaFrame* rabota = page->GIXRabotaFrame();

    // Joint work at 50 Hz: channel 1 drives all four outputs, each cabled to a flow input.
    page->rgChannelWork()->Joint()->click();
    rabota->ChannelFrame(1)->editFrequency->setText("50");
    rabota->ChannelFrame(1)->sbtnStart->click();
    ASSERT_TRUE(test::PumpUntil([&] {
        for (int c = 1; c <= 4; ++c)
            if (!rabota->ChannelFrame(c)->sbtnStart->isChecked())
                return false;
        return true;
    })) << (boxTexts().empty() ? "" : boxTexts().front());
    for (int v = 1; v <= 4; ++v) {
        const std::string input = "nor:3.v" + std::to_string(v);
        const std::string reply = simUntil("get " + input, [](const std::string& r) { return pulsesIn(r) > 0; });
        EXPECT_TRUE(startsWith(reply, "ok frequency 50 pulses=")) << input << ": " << reply;
        EXPECT_NE(reply.find(" from=zeb:1.f" + std::to_string(v)), std::string::npos) << reply;
    }
    rabota->ChannelFrame(1)->sbtnStart->click();
    ASSERT_TRUE(test::PumpUntil([&] {
        for (int c = 1; c <= 4; ++c)
            if (rabota->ChannelFrame(c)->sbtnStart->isChecked())
                return false;
        return true;
    }));
    // A stopped output sends no more pulses: its input keeps the count and sees no frequency.
    for (int v = 1; v <= 4; ++v) {
        const std::string input = "nor:3.v" + std::to_string(v);
        const std::string reply = sim("get " + input);
        EXPECT_TRUE(startsWith(reply, "ok frequency 0 pulses=")) << input << ": " << reply;
        EXPECT_GT(pulsesIn(reply), 0) << input;
    }

    // A pulse train on output 2 alone: 1000 pulses at 50 Hz, 20 s of the simulator's time.
    page->rgChannelWork()->SeparateButton()->click();
    activate(rabota->cbMode, 1);
    ASSERT_TRUE(test::PumpUntil([&] { return rabota->ChannelFrame(2)->Mode() == 1 && rabota->cbMode->isEnabled(); }))
        << sim("state zeb:1") << " boxes " << boxTexts().size() << " mode " << rabota->ChannelFrame(2)->Mode();
    TGIXChannelFrame* channel2 = rabota->ChannelFrame(2);
    channel2->editFrequency->setText("50");
    channel2->editImpNum->setText("1000");
    channel2->sbtnStart->click();
    ASSERT_TRUE(test::PumpUntil([&] { return channel2->sbtnStart->isChecked(); }));
    EXPECT_NE(sim("get zeb:1.f2").find(" count=1000"), std::string::npos);
    // The main window's one-second poll sees the module stop the channel.
    ASSERT_TRUE(test::PumpUntil([&] { return !channel2->sbtnStart->isChecked(); }))
        << sim("get zeb:1.f2");
    EXPECT_EQ(sim("get nor:3.v2"), "ok frequency 0 pulses=1000 from=zeb:1.f2 add=0 mul=1");
    EXPECT_EQ(pulsesIn(sim("get nor:3.v3")), pulsesIn(sim("get nor:3.v4")))
        << "the other outputs kept what the joint run sent";
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
}

TEST_F(ModulePages, ResistancePageImitatesMinusFiftyOnChannelTwo)
{
    auto* page = show<TGRXFrame>("ГРХ-2 (3)");
    ASSERT_TRUE(page);
    TGRXChannelFrame* channel2 = page->GRXRabotaFrame()->GRXChannelFrameB();
    const auto idle = [&] {
        return channel2->cbW100->isEnabled() && channel2->cbSensor->isEnabled() &&
               channel2->cbTemperaturePoint->isEnabled();
    };
    ASSERT_TRUE(test::PumpUntil(idle));
    activate(channel2->cbW100, 1); // 1.385, the IEC 60751 characteristic
    ASSERT_TRUE(test::PumpUntil(idle));
    ASSERT_EQ(channel2->cbSensor->itemText(2), "Pt1000");
    activate(channel2->cbSensor, 2);
    ASSERT_TRUE(test::PumpUntil(idle));
    ASSERT_EQ(channel2->cbTemperaturePoint->itemText(0), "-50");
    activate(channel2->cbTemperaturePoint, 0);
    ASSERT_TRUE(test::PumpUntil(idle));
    ASSERT_TRUE(boxTexts().empty()) << boxTexts().front();

    EXPECT_NEAR(StrToFloatAny(channel2->lblTemperature->text()), -50.0, 0.01) << channel2->lblTemperature->text().toStdString();
    EXPECT_NEAR(StrToFloatAny(channel2->lblR->text()), 803.06, 0.01);
    // The module's second output, cabled to the 020m's sensor 2, carries the Pt1000 at -50 °C.
    const std::string reply = sim("get nor:3.rtd2");
    EXPECT_TRUE(startsWith(reply, "ok resistance 803.06")) << reply;
    EXPECT_NE(reply.find(" from=zeb:3.r2"), std::string::npos) << reply;
}

TEST_F(ModulePages, CurrentPageWritesTwelveMilliampsToAllThreeLoops)
{
    auto* page = show<TGKXFrame>("ГКХ (2)");
    ASSERT_TRUE(page);
    TGKXRabotaFrame* rabota = page->GKXRabotaFrame();
    page->rgChannelWork()->Joint()->click();
    rabota->ChannelFrame(1)->editCurrent->setText("12");
    rabota->ChannelFrame(1)->btnSet->click();
    for (int p = 1; p <= 3; ++p) {
        const std::string input = "nor:3.p" + std::to_string(p);
        const std::string reply = simUntil("get " + input, [](const std::string& r) { return startsWith(r, "ok current 12 "); });
        EXPECT_EQ(reply, "ok current 12 from=zeb:2.i" + std::to_string(p) + " add=0 mul=1") << input;
    }
    EXPECT_TRUE(test::PumpUntil([&] { return !IsWaitingText(rabota->ChannelFrame(1)->editCurrent); }));
    // The page's own first status read, answered after the write went out, must not show the
    // module's old current.
    EXPECT_EQ(StrToFloatAny(rabota->ChannelFrame(1)->editCurrent->text()), 12.0)
        << rabota->ChannelFrame(1)->editCurrent->text().toStdString();
    EXPECT_TRUE(boxTexts().empty()) << boxTexts().front();
}

// A module that stops answering, or answers with a Modbus exception: the page's action ends in
// the error box, and its controls are the operator's again.
TEST_F(ModulePages, AFailingModuleShowsAnErrorInsteadOfHanging)
{
    struct Case {
        QString node;
        std::string fault;
        std::function<void(QWidget* page)> act;
        std::function<bool(QWidget* page)> released;
        std::string box; // the head of the box's text
    };
    const auto startChannel1 = [](QWidget* w) {
        TGIXChannelFrame* frame = dynamic_cast<TGIXFrame*>(w)->GIXRabotaFrame()->ChannelFrame(1);
        frame->editFrequency->setText("50");
        frame->sbtnStart->click();
    };
    const auto channel1Stopped = [](QWidget* w) {
        TGIXChannelFrame* frame = dynamic_cast<TGIXFrame*>(w)->GIXRabotaFrame()->ChannelFrame(1);
        return !frame->sbtnStart->isChecked() && !IsWaitingText(frame->editFrequency);
    };
    const auto setCurrent = [](QWidget* w) {
        TGKXChannelFrame* frame = dynamic_cast<TGKXFrame*>(w)->GKXRabotaFrame()->ChannelFrame(1);
        frame->editCurrent->setText("12");
        frame->btnSet->click();
    };
    const auto currentReleased = [](QWidget* w) {
        return !IsWaitingText(dynamic_cast<TGKXFrame*>(w)->GKXRabotaFrame()->ChannelFrame(1)->editCurrent);
    };
    const auto imitate = [](QWidget* w) {
        activate(dynamic_cast<TGRXFrame*>(w)->GRXRabotaFrame()->GRXChannelFrameA()->cbTemperaturePoint, 3);
    };
    const auto pointReleased = [](QWidget* w) {
        return dynamic_cast<TGRXFrame*>(w)->GRXRabotaFrame()->GRXChannelFrameA()->cbTemperaturePoint->isEnabled();
    };
    const Case cases[] = {
        {"ГИХ (1)", "fault zeb:1 silence", startChannel1, channel1Stopped,
         "ГИХ - не удалось запустить канал 1: Прибор не отвечает"},
        {"ГИХ (1)", "fault zeb:1 exception 4", startChannel1, channel1Stopped, "ГИХ - не удалось запустить канал 1: "},
        {"ГКХ (2)", "fault zeb:2 silence", setCurrent, currentReleased, "ГКХ - не удалось "},
        {"ГКХ (2)", "fault zeb:2 exception 2", setCurrent, currentReleased, "ГКХ - не удалось "},
        {"ГРХ-2 (4)", "fault zeb:4 silence", imitate, pointReleased,
         "ГРХ - не удалось имитировать температуру канала 1: Прибор не отвечает"},
        {"ГРХ-2 (4)", "fault zeb:4 exception 3", imitate, pointReleased,
         "ГРХ - не удалось имитировать температуру канала 1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        dialogs.clear();
        // Before the page is shown, so that its first reads fail too.
        ASSERT_EQ(sim(c.fault), "ok");
        QWidget* page = show<QWidget>(c.node);
        ASSERT_TRUE(page);
        c.act(page);
        const auto shown = [&] {
            for (const std::string& text : boxTexts())
                if (startsWith(text, c.box))
                    return true;
            return false;
        };
        ASSERT_TRUE(test::PumpUntil([&] { return shown() && c.released(page); }))
            << "boxes: " << ::testing::PrintToString(boxTexts());
        ASSERT_EQ(sim(c.fault.substr(0, c.fault.rfind(':') + 2) + " none"), "ok");
        // The module answers again: the next poll of a running output ends, nothing waits.
        ASSERT_TRUE(test::PumpUntil([&] { return !dynamic_cast<TModulePage*>(page)->StatusPending(); }));
    }
}

} // namespace
