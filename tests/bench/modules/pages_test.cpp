// The module pages, offscreen, on a recording bench manager: what the operator's actions send,
// what the pages show of the answers, and that a failing module shows an error instead of
// leaving a page waiting.

#include "bench/core/text_routines.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/modules/pages/gix_channel_frame.h"
#include "bench/modules/pages/gix_frame.h"
#include "bench/modules/pages/gix_nastroika_frame.h"
#include "bench/modules/pages/gix_rabota_frame.h"
#include "bench/modules/pages/gkx_channel_frame.h"
#include "bench/modules/pages/gkx_frame.h"
#include "bench/modules/pages/gkx_nastroika_frame.h"
#include "bench/modules/pages/gkx_rabota_frame.h"
#include "bench/modules/pages/grx_channel_frame.h"
#include "bench/modules/pages/grx_frame.h"
#include "bench/modules/pages/grx_nastroika_frame.h"
#include "bench/modules/pages/grx_rabota_frame.h"
#include "bench/modules/pages/module_frame_factory.h"
#include "bench/modules/pages/module_page_support.h"
#include "tests/bench/modules/driver_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::floats;
using testing_support::ints;
using Strings = std::vector<std::string>;

namespace {

// How the simulated module answers a request (by its shape): value and result.
using Reply = std::pair<Variant, int>;
using Module = std::function<Reply(const std::string& shape)>;

// Tests answer requests in one of two ways. Taking them with takeRequests() and answering by hand
// lets a test look at the page between sending and answer; play() is for page code that waits
// inside its own call, where the test gets no control back until the answer has come.
class PageTest : public testing_support::DriverTest {
protected:
    // From now on every request is answered from the event loop by MODULE, as a module on the
    // line would, so that waits inside the pages can end.
    void play(Module module)
    {
        module_ = std::move(module);
        player_.setInterval(2);
        QObject::connect(&player_, &QTimer::timeout, [this] {
            // The module judges a request by its shape alone, but answer() gets the full request
            // text. Requests that an answer provokes are not in the batch being walked; the next
            // tick takes them.
            for (const std::string& request : takeRequests()) {
                answered.push_back(shape(request));
                const Reply reply = module_(shape(request));
                answer(request, reply.first, reply.second);
            }
        });
        player_.start();
    }

    // The texts of the message boxes from first to last. The list keeps growing during a test, so
    // a check after a second action looks at back() or at the whole list.
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> out;
        for (const auto& box : guard.dialogs.boxes())
            out.push_back(box.text.toStdString());
        return out;
    }

    // Builds the page through the factory, as a plain base pointer cast to Page, so KIND has to be
    // the one whose page is a Page; with another the cast gives null. The caller owns the page.
    template <class Page>
    std::unique_ptr<Page> makePage(TModuleKind kind, int address)
    {
        TModuleFrameFactory factory;
        std::unique_ptr<Page> page(dynamic_cast<Page*>(factory.MakeModulePage(kind)));
        page->SetAddress(address);
        page->BindDrivers(address, manager.get());
        // Tests count their requests and index them from 0, so the record has to be empty when the
        // page is handed over.
        rec->calls.clear();
        return page;
    }

    std::vector<std::string> answered;

private:
    Module module_;
    // Declared after module_ and so destroyed before it: the timer's handler calls module_ and
    // must not outlive it.
    QTimer player_;
};

// ---- frequency module ---------------------------------------------------------------------

TEST_F(PageTest, FrequencyJointWorkStartsAndStopsAllFourWithOneWrite)
{
    auto page = makePage<TGIXFrame>(mkFrequency, 1);
    TGIXRabotaFrame* rabota = page->GIXRabotaFrame();
    // In joint work channel 1 leads: the frames of the others are disabled and take over its
    // input.
    page->rgChannelWork()->Joint()->click();
    EXPECT_FALSE(rabota->ChannelFrame(2)->isEnabled());
    rabota->ChannelFrame(1)->editFrequency->setText(QStringLiteral("50"));
    rabota->ChannelFrame(1)->sbtnStart->click();
    Strings writes = takeRequests();
    ASSERT_EQ(writes.size(), 1u);
    // One write carries a value for each of the four channels, so they start together; four writes
    // would start them one after another.
    EXPECT_EQ(shape(writes[0]), "WriteHoldRegs 49152 8204:50; 50; 50; 50");
    // The frequency is copied to the other channels on sending, before the module has answered.
    // The running look follows only with the answer.
    for (int c = 2; c <= 4; ++c)
        EXPECT_EQ(rabota->ChannelFrame(c)->editFrequency->text(), QStringLiteral("50"));
    answer(writes[0]);
    for (int c = 1; c <= 4; ++c)
        EXPECT_TRUE(rabota->ChannelFrame(c)->sbtnStart->isChecked()) << c;

    rabota->ChannelFrame(1)->sbtnStart->click();
    writes = takeRequests();
    ASSERT_EQ(writes.size(), 1u);
    // Stopping is again a single write, to another register, with a 1 for each channel to be
    // stopped.
    EXPECT_EQ(shape(writes[0]), "WriteHoldRegs 9 8204:1; 1; 1; 1");
    answer(writes[0]);
    for (int c = 1; c <= 4; ++c)
        EXPECT_FALSE(rabota->ChannelFrame(c)->sbtnStart->isChecked()) << c;
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(PageTest, FrequencyInputOutOfRangeSendsNothing)
{
    auto page = makePage<TGIXFrame>(mkFrequency, 1);
    TGIXChannelFrame* frame = page->GIXRabotaFrame()->ChannelFrame(2);
    // The comma is read as the decimal separator, so this is a valid number just above the upper
    // limit of 3000; the refusal comes from the range and not from the format.
    frame->editFrequency->setText(QStringLiteral("3000,5"));
    frame->sbtnStart->click();
    EXPECT_TRUE(takeRequests().empty());
    ASSERT_EQ(boxTexts().size(), 1u);
    // The lower limit is formatted with the program's own routine because its decimal separator
    // can differ from one platform setting to another; the whole number 3000 needs no such care.
    EXPECT_EQ(boxTexts()[0], (QStringLiteral("Введите частоту следования в диапазоне от ") + FloatToStrPlatform(0.001) +
                              QStringLiteral(" до 3000"))
                                 .toStdString());

    // The set-up tab in pulse mode with no pulse count: a plain box, nothing sent.
    TGIXNastroikaPoverkaFrame* setUp = page->GIXNastroikaPoverkaFrame();
    // Setting the mode sends a request of its own. It is answered here, so that the empty record
    // expected below speaks only of the start button.
    setUp->GIX()->SetMode(1);
    answer(takeRequests().at(0));
    setUp->editImpNum->clear();
    setUp->btnStart->click();
    EXPECT_TRUE(takeRequests().empty());
    EXPECT_EQ(boxTexts().back(), "Введите количество импульсов в диапазоне от 1 до 1000000");
}

TEST_F(PageTest, FrequencySetUpFollowsOnlyItsSelectedChannel)
{
    auto page = makePage<TGIXFrame>(mkFrequency, 1);
    TGIXNastroikaPoverkaFrame* setUp = page->GIXNastroikaPoverkaFrame();
    setUp->cbChannel->setCurrentIndex(2);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the tests
    // set the index and then emit the signal themselves.
    emit setUp->cbChannel->activated(2);
    EXPECT_FALSE(setUp->cbChannel->isEnabled());
    for (const std::string& read : takeRequests())
        answer(read, Variant::null(), 1); // a silent module
    EXPECT_TRUE(setUp->cbChannel->isEnabled()) << "a failed answer must give the choice back";
    // However many reads the choice has sent and seen fail, the operator gets one box and not one
    // for each read.
    EXPECT_EQ(boxTexts(), Strings{"ГИХ - не удалось прочитать состояние: Прибор не отвечает"});

    setUp->btnStart->click(); // channel 3 at 5 Hz
    const Strings writes = takeRequests();
    // Each channel's frequency takes two registers from 49152 on: index 2 is channel 3, at 49152 +
    // 2 * 2 = 49156.
    EXPECT_EQ(shape(writes.at(0)), "WriteHoldRegs 49156 4:5");
    answer(writes[0]);
    EXPECT_EQ(setUp->btnStart->text(), QStringLiteral("Стоп"));
    // OnStop carries the channel number counted from 1, while the combo box counts from 0. With
    // index 2 chosen, the stop of channel 2 concerns another channel and must leave the button
    // alone; only 3 turns it back.
    emit setUp->GIX()->OnStop(2);
    EXPECT_EQ(setUp->btnStart->text(), QStringLiteral("Стоп"));
    emit setUp->GIX()->OnStop(3);
    EXPECT_EQ(setUp->btnStart->text(), QStringLiteral("Старт"));
}

TEST_F(PageTest, FrequencyStartThatFailsShowsTheErrorAndTheStoppedLook)
{
    auto page = makePage<TGIXFrame>(mkFrequency, 1);
    TGIXChannelFrame* frame = page->GIXRabotaFrame()->ChannelFrame(1);
    frame->editFrequency->setText(QStringLiteral("50"));
    frame->sbtnStart->click();
    answer(takeRequests().at(0), Variant::null(), 1);
    // A click toggles a checkable button by itself, so the page has to undo that when the start
    // fails, or a stopped channel would look like a running one.
    EXPECT_FALSE(frame->sbtnStart->isChecked());
    EXPECT_FALSE(IsWaitingText(frame->editFrequency));
    EXPECT_EQ(boxTexts(), Strings{"ГИХ - не удалось запустить канал 1: Прибор не отвечает"});
}

TEST_F(PageTest, FrequencyPollReadsOnlyWhileAChannelRunsAndNeverPilesUp)
{
    auto page = makePage<TGIXFrame>(mkFrequency, 1);
    // With no channel started there is nothing to follow, and the poll keeps the line free.
    page->PollStatus();
    EXPECT_TRUE(takeRequests().empty());

    TGIXChannelFrame* frame = page->GIXRabotaFrame()->ChannelFrame(1);
    frame->editFrequency->setText(QStringLiteral("50"));
    frame->sbtnStart->click();
    answer(takeRequests().at(0));
    page->PollStatus();
    const Strings reads = takeRequests();
    ASSERT_EQ(reads.size(), 3u);
    // The three reads of the first poll are still open. A poll that sent three more each time
    // would fill the queue of a slow module.
    page->PollStatus();
    EXPECT_TRUE(takeRequests().empty());
    // The reads end differently: the first succeeds, the second fails, the third succeeds. The
    // poll counts as pending until the last one is in; a failure in the middle must neither end it
    // early nor block it for good.
    answer(reads[0], ints({1, 0, 0, 0, 0, 0}, true));
    answer(reads[1], Variant::null(), 1);
    EXPECT_TRUE(page->StatusPending());
    answer(reads[2], floats({50, 0, 0, 0}));
    EXPECT_FALSE(page->StatusPending());
    EXPECT_EQ(boxTexts(), Strings{"ГИХ - не удалось прочитать состояние: Прибор не отвечает"});
}

// ---- resistance module --------------------------------------------------------------------

TEST_F(PageTest, ResistanceImitationShowsTheReferenceTemperature)
{
    auto page = makePage<TGRXFrame>(mkResistance, 4);
    TGRXChannelFrame* channel2 = page->GRXRabotaFrame()->GRXChannelFrameB();
    channel2->cbW100->setCurrentIndex(1); // 1.385, the IEC 60751 characteristic
    emit channel2->cbW100->activated(1);
    // Drops what the choice of the characteristic has sent, so that the count of four below covers
    // only the sensor and the point.
    takeRequests();
    channel2->cbSensor->setCurrentIndex(2); // Pt1000
    emit channel2->cbSensor->activated(2);
    EXPECT_FALSE(channel2->cbSensor->isEnabled());
    // The point is chosen while the sensor's requests are still unanswered. Both choices send a
    // write and a read, so requests 2 and 3 belong to the point.
    channel2->cbTemperaturePoint->setCurrentIndex(0); // -50
    emit channel2->cbTemperaturePoint->activated(0);
    Strings requests = takeRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(shape(requests[2]), "WriteHoldRegs 3 17:8");
    // The address read goes with the code just written, two registers for each step: on register
    // 3, code 8 goes with 49198 and code 4, further down, with 49190.
    EXPECT_EQ(shape(requests[3]), "ReadHoldRegs 49198 3:4 1");
    for (const std::string& r : requests)
        answer(r, r.rfind("Read", 0) == 0 ? Variant::r4(803.063f) : Variant::null());
    // The page gets only ohms and works the temperature out from them: 803.063 Ω is a Pt1000 at
    // -50 °C on the 1.385 characteristic. With another characteristic or sensor the same answer
    // would give another temperature.
    EXPECT_NEAR(StrToFloatAny(channel2->lblTemperature->text()), -50.0, 0.01);
    // The resistance is shown with two decimals; 803.063 itself would miss the tolerance of 0.001.
    EXPECT_NEAR(StrToFloatAny(channel2->lblR->text()), 803.06, 0.001);
    EXPECT_TRUE(channel2->cbSensor->isEnabled());
    EXPECT_TRUE(channel2->cbTemperaturePoint->isEnabled());

    // Joint work: channel 1's point "70" is imitated on channel 2 too, with its own sensor.
    page->rgChannelWork()->Joint()->click();
    TGRXChannelFrame* channel1 = page->GRXRabotaFrame()->GRXChannelFrameA();
    channel1->cbTemperaturePoint->setCurrentIndex(2);
    emit channel1->cbTemperaturePoint->activated(2);
    // Channel 1 comes first with its write and read, then channel 2. The codes differ for the same
    // point because channel 2 is still set to Pt1000.
    EXPECT_EQ(takeShapes(), (Strings{"WriteHoldRegs 4 17:10", "ReadHoldRegs 49172 3:4 1", "WriteHoldRegs 3 17:4",
                                     "ReadHoldRegs 49190 3:4 1"}));
    EXPECT_EQ(page->GRXRabotaFrame()->GRXChannelFrameB()->cbTemperaturePoint->currentText(), QStringLiteral("70"));
}

TEST_F(PageTest, ResistanceRefreshShowsTheModulesPointsOnBothTabs)
{
    auto page = makePage<TGRXFrame>(mkResistance, 4);
    // Activate() waits for the module's answers before it returns, so they have to come from the
    // timer. One read from register 3 fetches the codes of both channels; any other request is
    // taken for a resistance.
    play([](const std::string& shape) -> Reply {
        if (shape == "ReadHoldRegs 3 3:17 2")
            return {ints({2, 11}, true), 0}; // channel 1 at Pt100/30, channel 2 at Pt500/30
        return {Variant::r4(111.854f), 0}; // Pt100 at 30 °C for W100 1.391, the pages' first choice
    });
    page->Activate(1);
    EXPECT_FALSE(guard.fired());
    EXPECT_TRUE(page->pcMain()->isTabVisible(0));
    EXPECT_FALSE(page->pcMain()->isTabVisible(1));
    TGRXChannelFrame* channel1 = page->GRXRabotaFrame()->GRXChannelFrameA();
    EXPECT_EQ(channel1->cbSensor->currentText(), QStringLiteral("Pt100"));
    EXPECT_EQ(channel1->cbTemperaturePoint->currentText(), QStringLiteral("30"));
    EXPECT_NEAR(StrToFloatAny(channel1->lblTemperature->text()), 30.0, 0.01);
    TGRXNastroikaPoverkaFrame* setUp = page->GRXNastroikaPoverkaFrame();
    EXPECT_EQ(setUp->cbSensor->currentText(), QStringLiteral("Pt100"));
    EXPECT_EQ(setUp->cbTemperaturePoint->currentText(), QStringLiteral("30"));
    // Two decimals again: 111.854 appears as 111.85. The set-up tab is filled as well, although
    // Activate(1) has hidden it.
    EXPECT_NEAR(StrToFloatAny(setUp->editResistor->text()), 111.85, 0.001);
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(PageTest, ResistanceRefreshOfASilentModuleShowsAnErrorInsteadOfWaiting)
{
    auto page = makePage<TGRXFrame>(mkResistance, 4);
    play([](const std::string&) -> Reply { return {Variant::null(), 1}; });
    page->Activate(0);
    EXPECT_FALSE(guard.fired());
    EXPECT_EQ(boxTexts(), Strings{"ГРХ - не удалось прочитать состояние: Прибор не отвечает"});
    // A flag left raised would keep the next wait for this frame from starting clean, so a failed
    // refresh has to lower it as well.
    EXPECT_FALSE(WaitFlagRaised(wfGRX, page->GRXRabotaFrame()));
}

TEST_F(PageTest, ResistanceModuleAnsweringNonsenseShowsAnError)
{
    auto page = makePage<TGRXFrame>(mkResistance, 4);
    // The result 0 says that the request itself went well, so only the check of the value's form
    // can catch this answer.
    play([](const std::string&) -> Reply { return {Variant::str("?"), 0}; });
    page->Activate(0);
    EXPECT_FALSE(guard.fired());
    EXPECT_EQ(boxTexts(), Strings{"ГРХ - не удалось прочитать состояние: Длина ответа не соответствует запросу"});
}

TEST_F(PageTest, ResistanceSetUpWritesOnlyPlausibleValues)
{
    auto page = makePage<TGRXFrame>(mkResistance, 4);
    TGRXNastroikaPoverkaFrame* setUp = page->GRXNastroikaPoverkaFrame();
    ASSERT_EQ(setUp->cbSensor->currentText(), QStringLiteral("Pt100"));
    ASSERT_EQ(setUp->cbTemperaturePoint->currentText(), QStringLiteral("-50"));
    // 80.306 Ω nominal: anything beyond 10 % of it, or no finite number, is refused.
    for (const char* text : {"100,12", "70", "inf", "nan"}) {
        setUp->editResistor->setText(QString::fromUtf8(text));
        setUp->btnWriteResistor->click();
        EXPECT_TRUE(takeRequests().empty()) << text;
    }
    EXPECT_EQ(guard.dialogs.boxes().size(), 4u);
    // Only the start of the text is compared, since the limits that follow depend on the nominal
    // value and its formatting.
    EXPECT_EQ(boxTexts()[0].rfind("Введите сопротивление в диапазоне от ", 0), 0u);

    setUp->editResistor->setText(QStringLiteral("80,31"));
    setUp->btnWriteResistor->click();
    const Strings writes = takeRequests();
    EXPECT_EQ(shape(writes.at(0)), "WriteHoldRegs 49164 4:80.31");
    EXPECT_TRUE(IsWaitingText(setUp->editResistor));
    answer(writes[0]);
    EXPECT_FALSE(IsWaitingText(setUp->editResistor));
}

TEST_F(PageTest, ResistanceChoiceComesBackWhenTheImitationFails)
{
    auto page = makePage<TGRXFrame>(mkResistance, 4);
    TGRXNastroikaPoverkaFrame* setUp = page->GRXNastroikaPoverkaFrame();
    setUp->cbTemperaturePoint->setCurrentIndex(3);
    emit setUp->cbTemperaturePoint->activated(3);
    EXPECT_FALSE(setUp->cbTemperaturePoint->isEnabled());
    // The write and the read of the imitation both fail, yet one box is expected, and the choice
    // has to be usable again.
    for (const std::string& r : takeRequests())
        answer(r, Variant::null(), 1);
    EXPECT_TRUE(setUp->cbTemperaturePoint->isEnabled());
    EXPECT_EQ(boxTexts(), Strings{"ГРХ - не удалось имитировать температуру канала 1: Прибор не отвечает"});
}

// ---- current module -----------------------------------------------------------------------

TEST_F(PageTest, CurrentJointWorkWritesAllThree)
{
    auto page = makePage<TGKXFrame>(mkCurrent, 2);
    page->rgChannelWork()->Joint()->click();
    TGKXRabotaFrame* rabota = page->GKXRabotaFrame();
    EXPECT_FALSE(rabota->ChannelFrame(3)->isEnabled());
    rabota->ChannelFrame(1)->editCurrent->setText(QStringLiteral("12"));
    rabota->ChannelFrame(1)->btnSet->click();
    // Unlike the frequency module, joint work here sends one write per channel, each two registers
    // further on.
    EXPECT_EQ(takeShapes(),
              (Strings{"WriteHoldRegs 49152 4:12", "WriteHoldRegs 49154 4:12", "WriteHoldRegs 49156 4:12"}));
}

TEST_F(PageTest, CurrentOutOfRangeIsRefusedAndTheEndsAreWritten)
{
    auto page = makePage<TGKXFrame>(mkCurrent, 2);
    TGKXChannelFrame* frame = page->GKXRabotaFrame()->ChannelFrame(2);
    frame->editCurrent->setText(QStringLiteral("20,5"));
    frame->btnSet->click();
    EXPECT_TRUE(takeRequests().empty());
    EXPECT_EQ(boxTexts(), Strings{"Введите значение тока от 0 мА до 20 мА."});
    // The upper limit itself belongs to the range; 20,5 above was refused.
    frame->editCurrent->setText(QStringLiteral("20"));
    frame->btnSet->click();
    const Strings writes = takeRequests();
    EXPECT_EQ(shape(writes.at(0)), "WriteHoldRegs 49154 4:20");
    EXPECT_TRUE(IsWaitingText(frame->editCurrent));
    answer(writes[0], Variant::null(), 1);
    EXPECT_FALSE(IsWaitingText(frame->editCurrent)) << "a failed write is not waited for";
    EXPECT_EQ(boxTexts().back(), "ГКХ - не удалось задать ток канала 2: Прибор не отвечает");

    // The set-up tab's edit likewise.
    TGKXNastroikaPoverkaFrame* setUp = page->GKXNastroikaPoverkaFrame();
    setUp->editCurrent->setText(QStringLiteral("4"));
    setUp->btnSet->click();
    answer(takeRequests().at(0), Variant::null(), 1);
    EXPECT_FALSE(IsWaitingText(setUp->editCurrent));
}

TEST_F(PageTest, CurrentSetUpChannelChoiceAndQuickMaximum)
{
    auto page = makePage<TGKXFrame>(mkCurrent, 2);
    TGKXNastroikaPoverkaFrame* setUp = page->GKXNastroikaPoverkaFrame();
    setUp->cbChannel->setCurrentIndex(1);
    emit setUp->cbChannel->activated(1);
    EXPECT_FALSE(setUp->cbChannel->isEnabled());
    answer(takeRequests().at(0), Variant::null(), 1);
    EXPECT_TRUE(setUp->cbChannel->isEnabled());
    EXPECT_EQ(boxTexts(), Strings{"ГКХ - не удалось прочитать ток канала 2: Прибор не отвечает"});

    setUp->cbChannel->setCurrentIndex(2);
    emit setUp->cbChannel->activated(2);
    const Strings reads = takeRequests();
    EXPECT_EQ(shape(reads.at(0)), "ReadHoldRegs 49156 3:4 1");
    // The read is answered first, so that the choice is enabled again and the quick button acts on
    // a page that waits for nothing.
    answer(reads[0], Variant::r4(4.0f));
    EXPECT_TRUE(setUp->cbChannel->isEnabled());
    setUp->rbMax->click();
    // The button writes the top of the range, 20 mA, at once and without btnSet. It goes to the
    // selected channel: index 2 is 49152 + 2 * 2 = 49156.
    EXPECT_EQ(takeShapes(), Strings{"WriteHoldRegs 49156 4:20"});
}

TEST_F(PageTest, TabsFollowTheTargetTask)
{
    auto current = makePage<TGKXFrame>(mkCurrent, 2);
    current->Activate(0);
    EXPECT_FALSE(current->pcMain()->isTabVisible(0));
    EXPECT_TRUE(current->pcMain()->isTabVisible(1));
    // The same read of three values from 49152 is expected twice for one activation.
    EXPECT_EQ(takeShapes(), (Strings{"ReadHoldRegs 49152 3:4 3", "ReadHoldRegs 49152 3:4 3"}));
    auto frequency = makePage<TGIXFrame>(mkFrequency, 1);
    frequency->Activate(0);
    // The same argument 0 that shows the second tab of the current module shows the first one
    // here, so the number can't be carried over from one module to another.
    EXPECT_TRUE(frequency->pcMain()->isTabVisible(0));
    EXPECT_FALSE(frequency->pcMain()->isTabVisible(1));
    // Unlike PollStatus(), an activation reads the state even though no channel has been started
    // from the page.
    EXPECT_EQ(takeRequests().size(), 3u);
}

} // namespace
