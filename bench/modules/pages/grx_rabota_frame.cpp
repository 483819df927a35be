/*
 * Runs two channel frames on one shared driver, so an answer has to be sorted to the frame it
 * concerns. A change in a frame arrives through its Changed signal and is carried out here; in
 * joint work a change on channel 1 is then repeated on channel 2. Driver events update the frames
 * first and lower the wait flag afterwards, which lets Refresh go on to its next request.
 */
#include "bench/modules/pages/grx_rabota_frame.h"

#include "bench/core/message_pump.h"
#include "bench/modules/grx.h"
#include "bench/modules/pages/grx_channel_frame.h"
#include "bench/modules/pages/module_page_support.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace brenmo::zeb {

TGRXRabotaFrame::TGRXRabotaFrame(QWidget* parent)
    : QWidget(parent), grx_(new TGRX(this)), frameA_(nullptr), frameB_(nullptr)
{
    setObjectName(QStringLiteral("GRXRabotaFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int channel = 1; channel <= 2; ++channel) {
        auto* panel = new QWidget(this);
        panel->setObjectName(channel == 1 ? QStringLiteral("pnlA") : QStringLiteral("pnlB"));
        auto* frame = new TGRXChannelFrame(channel, panel);
        frame->setTitle(QStringLiteral(" R %1 ").arg(channel));
        frame->SetGRX(grx_);
        auto* panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(2, 2, 2, 2);
        panelLayout->addWidget(frame);
        layout->addWidget(panel);
        (channel == 1 ? frameA_ : frameB_) = frame;
        // The frame is captured by value because the loop variable is gone when the signal comes.
        // The guard keeps errors from leaving the slot.
        connect(frame, &TGRXChannelFrame::Changed, this,
                [this, frame](QComboBox* combo) { RunGuarded([&] { channelChanged(frame, combo); }); });
    }
    auto* pnlDummy = new QWidget(this);
    pnlDummy->setObjectName(QStringLiteral("pnlDummy"));
    layout->addWidget(pnlDummy, 1);

    connect(grx_, &TGRX::OnReadStatus, this, [this] {
        RunGuarded([&] { showStatus(); });
        LowerWaitFlag(wfGRX, this);
    });
    connect(grx_, &TGRX::OnImitate, this, [this](int channel) {
        RunGuarded([&] { GRXOnImitate(channel); });
        LowerWaitFlag(wfGRX, this);
    });
    // Nothing is drawn here: Refresh shows both channels once the last resistance has come.
    connect(grx_, &TGRX::OnReadResistor, this, [this] { LowerWaitFlag(wfGRX, this); });
    connect(grx_, &TGRX::OnFailure, this, [this](int, const QString& text) { GRXOnFailure(text); });
}

TGRXRabotaFrame::~TGRXRabotaFrame() = default;

void TGRXRabotaFrame::SetSeparate(bool separate)
{
    separate_ = separate;
    // In joint work channel 2 follows channel 1.
    frameB_->setEnabled(separate);
}

void TGRXRabotaFrame::channelChanged(TGRXChannelFrame* frame, QComboBox* combo)
{
    // The operator's own frame acts first; if that throws, channel 2 is left as it was.
    frame->ChoiceChanged(combo);
    if (separate_ || frame != frameA_)
        return;
    // Finds the combo of the same role on channel 2; whatever is neither sensor nor W100 is taken
    // as the temperature point.
    QComboBox* twin = combo == frameA_->cbSensor ? frameB_->cbSensor
                      : combo == frameA_->cbW100 ? frameB_->cbW100
                                                 : frameB_->cbTemperaturePoint;
    if (combo == frameA_->cbW100) // the sensor's W100 list first, then the choice
        frameB_->cbSensor->setCurrentIndex(frameA_->cbSensor->currentIndex());
    twin->setCurrentIndex(combo->currentIndex());
    // The copied choice takes the same path as an operator's change on channel 2.
    frameB_->ChoiceChanged(twin);
}

void TGRXRabotaFrame::Refresh()
{
    // The requests go out one at a time, since all three answers lower the same flag.
    grx_->ReadStatus();
    WaitForAnswer(wfGRX, this);
    grx_->ReadResistor(1);
    WaitForAnswer(wfGRX, this);
    grx_->ReadResistor(2);
    WaitForAnswer(wfGRX, this);
    showStatus();
}

void TGRXRabotaFrame::showStatus()
{
    frameA_->ShowStatus();
    frameB_->ShowStatus();
}

void TGRXRabotaFrame::GRXOnImitate(int channel)
{
    // Channel 1 updates the first frame and 2 the second; another number, such as 0, updates both.
    if (channel != 2)
        frameA_->ShowImitation();
    if (channel != 1)
        frameB_->ShowImitation();
}

void TGRXRabotaFrame::GRXOnFailure(const QString& text)
{
    // The failure's number is not passed on to here, so both frames get their waiting choice back.
    frameA_->ReleaseChoice();
    frameB_->ReleaseChoice();
    ReportModuleFailure(wfGRX, this, text);
}

} // namespace brenmo::zeb
