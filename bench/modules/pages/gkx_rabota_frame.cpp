/*
 * Runs three current outputs through one driver, gkx_, which every channel frame shares. A click
 * in a frame comes to setClicked, which sends that channel's current and, in joint work, repeats
 * it for the other two. The driver's events carry a channel number that selects the edit to
 * refresh or to release from its waiting mark.
 */
#include "bench/modules/pages/gkx_rabota_frame.h"

#include "bench/core/text_routines.h"
#include "bench/modules/gkx.h"
#include "bench/modules/pages/gkx_channel_frame.h"
#include "bench/modules/pages/module_page_support.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace brenmo::zeb {

TGKXRabotaFrame::TGKXRabotaFrame(QWidget* parent) : QWidget(parent), gkx_(new TGKX(this))
{
    setObjectName(QStringLiteral("GKXRabotaFrame"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int channel = 1; channel <= 3; ++channel) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnl%1").arg(QChar('A' + channel - 1)));
        auto* frame = new TGKXChannelFrame(channel, panel);
        frame->setTitle(QStringLiteral(" I %1 ").arg(channel));
        frame->SetGKX(gkx_);
        auto* panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(2, 2, 2, 2);
        panelLayout->addWidget(frame);
        layout->addWidget(panel);
        frames_[std::size_t(channel - 1)] = frame;
        connect(frame, &TGKXChannelFrame::SetClicked, this, [this](int c) { RunGuarded([&] { setClicked(c); }); });
    }
    auto* pnlDummy = new QWidget(this);
    pnlDummy->setObjectName(QStringLiteral("pnlDummy"));
    layout->addWidget(pnlDummy, 1);

    connect(gkx_, &TGKX::OnReadStatus, this, [this] {
        for (int c = 1; c <= 3; ++c)
            showCurrent(c);
    });
    connect(gkx_, &TGKX::OnReadCurrent, this, [this](int c) { showCurrent(c); });
    // Confirmations come per channel, so in joint work each of the three edits loses its mark on
    // its own. The range test guards the array index in ChannelFrame.
    connect(gkx_, &TGKX::OnWriteCurrent, this, [this](int c) {
        if (c >= 1 && c <= 3)
            SetWaitingText(ChannelFrame(c)->editCurrent, false);
    });
    connect(gkx_, &TGKX::OnFailure, this, [this](int c, const QString& text) {
        // A write that failed is not waited for any longer.
        if (c >= 1 && c <= 3)
            SetWaitingText(ChannelFrame(c)->editCurrent, false);
        ReportModuleFailure(wfGKX, this, text);
    });
}

TGKXRabotaFrame::~TGKXRabotaFrame() = default;

void TGKXRabotaFrame::SetSeparate(bool separate)
{
    separate_ = separate;
    ChannelFrame(2)->setEnabled(separate);
    ChannelFrame(3)->setEnabled(separate);
}

// Joint work here means three separate writes. With 12 in channel 1, the text 12 is copied to
// channels 2 and 3 and each frame sends it for itself. The other frames are disabled then, but
// that stops only the user, not these calls.
void TGKXRabotaFrame::setClicked(int channel)
{
    // Channel 1 goes first; if its write throws, the other two are neither changed nor sent.
    ChannelFrame(channel)->SetCurrentClick();
    if (channel != 1 || separate_)
        return;
    for (int other = 2; other <= 3; ++other) {
        ChannelFrame(other)->editCurrent->setText(ChannelFrame(1)->editCurrent->text());
        ChannelFrame(other)->SetCurrentClick();
    }
}

// Numbers outside 1 to 3 are ignored, since they have no frame.
void TGKXRabotaFrame::showCurrent(int channel)
{
    if (channel >= 1 && channel <= 3)
        ChannelFrame(channel)->editCurrent->setText(FloatToStrFixed(gkx_->GetCurrent(channel), 3));
}

} // namespace brenmo::zeb
