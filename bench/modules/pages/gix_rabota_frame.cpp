/*
 * Runs the four frequency outputs through one driver, gix_, with a load and a mode that all of
 * them share. A start click in a channel frame or a choice in a combo goes down to the driver, and
 * the driver's signals come back to the GIXOn handlers, which bring the controls up to date.
 * Channels are numbered 1 to 4, and 0 stands for all four at once, in the writes as well as in the
 * start, stop and failure events. Whether channel 1 writes for itself or for all is decided by
 * separate_, at the moment of the click.
 */
#include "bench/modules/pages/gix_rabota_frame.h"

#include "bench/core/message_pump.h"
#include "bench/modules/gix.h"
#include "bench/modules/pages/gix_channel_frame.h"
#include "bench/modules/pages/module_page_support.h"
#include "bench/modules/pages/row_captions.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace brenmo::zeb {

TGIXRabotaFrame::TGIXRabotaFrame(QWidget* parent)
    : QWidget(parent), lblDeviceLoad(new QLabel(QStringLiteral("Нагрузка"), this)), cbDeviceLoad(new QComboBox(this)),
      lblMode(new QLabel(QStringLiteral("Режим"), this)), cbMode(new QComboBox(this)), gix_(new TGIX(this)),
      rowCaptions_(new TRowCaptions(this))
{
    setObjectName(QStringLiteral("GIXRabotaFrame"));
    cbDeviceLoad->setObjectName(QStringLiteral("cbDeviceLoad"));
    cbDeviceLoad->addItems({QStringLiteral("пассивная"), QStringLiteral("активная")});
    cbMode->setObjectName(QStringLiteral("cbMode"));
    // The order of the items matters in both combos: the item index is sent unchanged as the load
    // or mode value, and GIXOnReadStatus maps the value 1 back to item 1.
    cbMode->addItems({QStringLiteral("частотный"), QStringLiteral("импульсный")});
    cbDeviceLoad->setCurrentIndex(0);
    cbMode->setCurrentIndex(0);

    auto* pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    top->addWidget(lblDeviceLoad);
    top->addWidget(cbDeviceLoad);
    top->addSpacing(12);
    top->addWidget(lblMode);
    top->addWidget(cbMode);
    top->addStretch();

    auto* channels = new QHBoxLayout;
    channels->addWidget(rowCaptions_);
    // Channel 1 becomes pnlA and frames_[0], channel 4 becomes pnlD and frames_[3]. All four slots
    // must be filled before the driver's signals are connected below, because the handlers
    // dereference the frames.
    for (int channel = 1; channel <= 4; ++channel) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnl%1").arg(QChar('A' + channel - 1)));
        auto* frame = new TGIXChannelFrame(channel, panel);
        frame->setTitle(QStringLiteral(" f %1 ").arg(channel));
        auto* panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(2, 2, 2, 2);
        panelLayout->addWidget(frame);
        channels->addWidget(panel);
        frames_[std::size_t(channel - 1)] = frame;
        connect(frame, &TGIXChannelFrame::StartClicked, this, [this](int c) { RunGuarded([&] { channelStart(c); }); });
    }
    auto* pnlDummy = new QWidget(this);
    pnlDummy->setObjectName(QStringLiteral("pnlDummy"));
    channels->addWidget(pnlDummy, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(channels);
    layout->addStretch();
    layout->addWidget(pnlTop);

    // The activated signal comes only from a choice by the user. The setCurrentIndex calls in
    // GIXOnReadStatus therefore show the module's values without sending them back to it.
    connect(cbDeviceLoad, &QComboBox::activated, this, [this](int item) {
        RunGuarded([&] {
            SetWaitingText(cbDeviceLoad, true);
            gix_->SetDeviceLoad(std::uint8_t(item));
        });
    });
    connect(cbMode, &QComboBox::activated, this, [this](int item) {
        RunGuarded([&] {
            SetWaitingText(cbMode, true);
            gix_->SetMode(std::uint8_t(item));
        });
    });
    connect(gix_, &TGIX::OnReadStatus, this, [this] { RunGuarded([&] { GIXOnReadStatus(); }); });
    connect(gix_, &TGIX::OnChangeDeviceLoad, this, [this] { RunGuarded([&] { GIXOnChangeDeviceLoad(); }); });
    connect(gix_, &TGIX::OnChangeMode, this, [this] { RunGuarded([&] { GIXOnChangeMode(); }); });
    connect(gix_, &TGIX::OnStart, this, [this](int c) { RunGuarded([&] { GIXOnStart(c); }); });
    connect(gix_, &TGIX::OnStop, this, [this](int c) { RunGuarded([&] { GIXOnStop(c); }); });
    connect(gix_, &TGIX::OnFailure, this,
            [this](int c, const QString& text) { RunGuarded([&] { GIXOnFailure(c, text); }); });
}

TGIXRabotaFrame::~TGIXRabotaFrame() = default;

void TGIXRabotaFrame::SetSeparate(bool separate)
{
    // Channel 1 is not touched here, as it stays usable in both kinds of work. Only the index that
    // channelStart picks for it changes.
    separate_ = separate;
    // Channels 2-4 follow channel 1 in joint work.
    for (int channel = 2; channel <= 4; ++channel)
        frames_[std::size_t(channel - 1)]->setEnabled(separate);
}

// The same button starts and stops: the new state is the opposite of what the driver reports for
// that index. Input that TakeInput refuses ends the click before anything is written.
void TGIXRabotaFrame::channelStart(int channel)
{
    TGIXChannelFrame* frame = ChannelFrame(channel);
    if (!frame->TakeInput())
        return;
    const bool pulses = frame->Mode() == 1;
    // In joint work channel 1 gives index 0, all outputs; in separate work it gives 1. Channel 3
    // gives 3 either way.
    const int index = channel == 1 && !separate_ ? 0 : channel;
    // The frequency, and in pulse mode the pulse count, are set before the start state, so that an
    // output starts with the values of this click.
    gix_->SetFrequency(index, frame->Frequency());
    if (pulses)
        gix_->SetImpNum(index, frame->ImpNum());
    if (index != 0) {
        gix_->SetStarted(index, !gix_->GetStarted(index));
        return;
    }
    // Index 0 has already addressed every output, so the other frames only need their texts
    // brought in line with channel 1. Nothing more is written for them.
    for (int other = 2; other <= 4; ++other) {
        ChannelFrame(other)->editFrequency->setText(frame->editFrequency->text());
        ChannelFrame(other)->editImpNum->setText(frame->editImpNum->text());
    }
    gix_->SetStarted(0, !gix_->GetStarted(0));
}

// A number outside 0 to 4 matches no frame, so an unexpected channel in an event does nothing
// here. The definition can stay in this source file because the calls are here too.
template <class Fn>
void TGIXRabotaFrame::forChannel(int channel, Fn&& fn)
{
    for (int c = 1; c <= 4; ++c)
        if (channel == 0 || channel == c)
            fn(*ChannelFrame(c));
}

void TGIXRabotaFrame::lowerWait()
{
    LowerWaitFlag(wfGIX, this);
}

void TGIXRabotaFrame::GIXOnReadStatus()
{
    // Any value other than 1 shows as the first item, so the combo never ends up without a
    // selection.
    cbMode->setCurrentIndex(gix_->Mode() == 1 ? 1 : 0);
    cbDeviceLoad->setCurrentIndex(gix_->DeviceLoad() == 1 ? 1 : 0);
    for (int c = 1; c <= 4; ++c)
        ChannelFrame(c)->TakeStatus(gix_->GetFrequency(c), gix_->GetImpNum(c), gix_->GetImpCnt(c), gix_->Mode(),
                                    gix_->GetStarted(c));
    SetWaitingText(cbMode, false);
    SetWaitingText(cbDeviceLoad, false);
    lowerWait();
}

void TGIXRabotaFrame::GIXOnChangeDeviceLoad()
{
    cbDeviceLoad->setEnabled(true);
    cbDeviceLoad->setFocus();
    lowerWait();
}

void TGIXRabotaFrame::GIXOnChangeMode()
{
    // The mode belongs to the whole module, so every channel frame has to follow it, whichever
    // kind of work is set.
    for (int c = 1; c <= 4; ++c)
        ChannelFrame(c)->TakeMode(gix_->Mode());
    cbMode->setEnabled(true);
    cbMode->setFocus();
    lowerWait();
}

void TGIXRabotaFrame::GIXOnStart(int channel)
{
    forChannel(channel, [&](TGIXChannelFrame& frame) { frame.ShowRunning(gix_->Mode()); });
    lowerWait();
}

void TGIXRabotaFrame::GIXOnStop(int channel)
{
    cbMode->setEnabled(true);
    bool anyRunning = false;
    for (int c = 0; c <= 4; ++c)
        anyRunning = anyRunning || gix_->GetStarted(c);
    if (anyRunning)
        cbDeviceLoad->setEnabled(true);
    forChannel(channel, [&](TGIXChannelFrame& frame) { frame.ShowStopped(); });
    lowerWait();
}

void TGIXRabotaFrame::GIXOnFailure(int channel, const QString& text)
{
    // Nothing waits for a confirmation that will not come.
    SetWaitingText(cbMode, false);
    SetWaitingText(cbDeviceLoad, false);
    cbMode->setEnabled(true);
    cbDeviceLoad->setEnabled(true);
    // A channel that the driver still holds as started keeps its running look. If a stop fails on
    // channel 2, for example, its frame goes on showing a running output.
    forChannel(channel, [&](TGIXChannelFrame& frame) {
        if (!gix_->GetStarted(frame.Channel()))
            frame.ShowStopped();
    });
    ReportModuleFailure(wfGIX, this, text);
}

} // namespace brenmo::zeb
