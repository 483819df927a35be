/*
 * Joins two tabs, each with its own TGIX driver, into one page for a single module address.
 * BindDrivers prepares both drivers and has to come before the first read. Activate reads the
 * status through the operating tab's driver, while the poll asks each driver that has an output
 * running. The answers and failures of both drivers meet in statusSettled, which reports the poll
 * as answered once neither has a read open.
 */
#include "bench/modules/pages/gix_frame.h"

#include "bench/modules/gix.h"
#include "bench/modules/pages/gix_channel_frame.h"
#include "bench/modules/pages/gix_nastroika_frame.h"
#include "bench/modules/pages/gix_rabota_frame.h"
#include "bench/modules/pages/module_page_support.h"
#include "bench/modules/pages/row_captions.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brenmo::zeb {

namespace {

bool anyStarted(const TGIX& gix)
{
    for (int index = 0; index < TGIX::kIndexes; ++index)
        if (gix.GetStarted(index))
            return true;
    return false;
}

} // namespace

TGIXFrame::TGIXFrame(QWidget* parent)
    : TModulePage(mkFrequency, parent), pcMain_(new QTabWidget(this)), rgChannelWork_(new TChannelWorkGroup),
      rabota_(new TGIXRabotaFrame), nastroika_(new TGIXNastroikaPoverkaFrame)
{
    setObjectName(QStringLiteral("GIXFrame"));
    QHBoxLayout* title = BuildModulePageTabs(this, pcMain_, rgChannelWork_, rabota_, nastroika_,
                                             QStringLiteral("tsNastroikaPoverka"), QStringLiteral("Настройка / Поверка ГИХ"));
    // The channels' fields are stacked, one frame per channel: their captions stand beside the
    // first channel's fields, level with each, not in the title row.
    title->parentWidget()->hide();
    // The captions are aligned with channel 1's edits, so the channel frames must already exist in
    // rabota_ here.
    TGIXChannelFrame* first = rabota_->ChannelFrame(1);
    rabota_->RowCaptions()->AddCaption(QStringLiteral("Частота (Гц)"), first->editFrequency);
    rabota_->RowCaptions()->AddCaption(QStringLiteral("Количество импульсов"), first->editImpNum);

    // The page's own captions of the operating tab's choices.
    rabota_->lblDeviceLoad->setText(QStringLiteral("Режим"));
    rabota_->cbDeviceLoad->clear();
    rabota_->cbDeviceLoad->addItems({QStringLiteral("пассивный"), QStringLiteral("активный")});
    rabota_->lblMode->setText(QStringLiteral("Генерация"));
    rabota_->cbMode->clear();
    rabota_->cbMode->addItems({QStringLiteral("частотная"), QStringLiteral("импульсная")});

    connect(rgChannelWork_, &TChannelWorkGroup::Clicked, this,
            [this] { rabota_->SetSeparate(rgChannelWork_->Separate()); });
    // A failure counts as an end of the read just as an answer does; otherwise a module that stays
    // silent would keep the poll pending.
    for (TGIX* gix : {rabota_->GIX(), nastroika_->GIX()}) {
        connect(gix, &TGIX::OnReadStatus, this, &TGIXFrame::statusSettled);
        connect(gix, &TGIX::OnFailure, this, &TGIXFrame::statusSettled);
    }
}

TGIXFrame::~TGIXFrame() = default;

void TGIXFrame::SetMBAddress(int address)
{
    address_ = address;
    rabota_->GIX()->SetMBAddress(address);
    nastroika_->GIX()->SetMBAddress(address);
}

void TGIXFrame::BindDrivers(int address, TModBusManager* bench)
{
    // Slots are handed out by the manager, so it is set before RequestQID.
    for (TGIX* gix : {rabota_->GIX(), nastroika_->GIX()}) {
        gix->SetMBAddress(address);
        gix->SetMBManager(bench);
        gix->RequestQID();
    }
}

void TGIXFrame::Activate(int)
{
    // The operating tab is made visible before the other is hidden, and the goal passed in plays
    // no part.
    pcMain_->setTabVisible(0, true);
    pcMain_->setTabVisible(1, false);
    pcMain_->setCurrentIndex(0);
    RunGuarded([&] { rabota_->GIX()->ReadStatus(); });
}

bool TGIXFrame::StartStatusRead()
{
    bool sent = false;
    RunGuarded([&] {
        for (TGIX* gix : {rabota_->GIX(), nastroika_->GIX()})
            if (anyStarted(*gix)) {
                // The flag is set after the call, so a read that raises does not count as sent,
                // while one already sent by the first driver still does.
                gix->ReadStatus();
                sent = true;
            }
    });
    return sent;
}

// The poll's reads are answered once no driver has a status read open.
void TGIXFrame::statusSettled()
{
    // These signals also follow reads and requests outside the poll, such as the one in Activate,
    // and those must not answer it.
    if (!StatusPending())
        return;
    if (!rabota_->GIX()->StatusReadOpen() && !nastroika_->GIX()->StatusReadOpen())
        StatusAnswered();
}

} // namespace brenmo::zeb
