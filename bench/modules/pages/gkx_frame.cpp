/*
 * Joins the operating and set-up tabs of a current module into one page and keeps their two
 * drivers on the same address and bus manager. BindDrivers connects the drivers, and Activate then
 * picks the tab for the task and reads the module. The channel work group above the tabs acts on
 * the operating tab alone.
 */
#include "bench/modules/pages/gkx_frame.h"

#include "bench/modules/gkx.h"
#include "bench/modules/pages/gkx_nastroika_frame.h"
#include "bench/modules/pages/gkx_rabota_frame.h"
#include "bench/modules/pages/module_page_support.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brenmo::zeb {

TGKXFrame::TGKXFrame(QWidget* parent)
    : TModulePage(mkCurrent, parent), pcMain_(new QTabWidget(this)), rgChannelWork_(new TChannelWorkGroup),
      rabota_(new TGKXRabotaFrame), nastroika_(new TGKXNastroikaPoverkaFrame)
{
    setObjectName(QStringLiteral("GKXFrame"));
    QHBoxLayout* title = BuildModulePageTabs(this, pcMain_, rgChannelWork_, rabota_, nastroika_,
                                             QStringLiteral("tsNastroikaPoverka"), QStringLiteral("Настройка/Поверка ГКХ"));
    auto* lblCurrency = new QLabel(QStringLiteral("Ток (мА)"));
    lblCurrency->setObjectName(QStringLiteral("lblCurrency"));
    title->addWidget(lblCurrency);
    title->addStretch();

    connect(rgChannelWork_, &TChannelWorkGroup::Clicked, this,
            [this] { rabota_->SetSeparate(rgChannelWork_->Separate()); });
}

TGKXFrame::~TGKXFrame() = default;

void TGKXFrame::SetMBAddress(int address)
{
    address_ = address;
    rabota_->GKX()->SetMBAddress(address);
    nastroika_->GKX()->SetMBAddress(address);
}

void TGKXFrame::BindDrivers(int address, TModBusManager* bench)
{
    // Address and manager are set before the QID request, so that the request is made with the new
    // binding in place.
    for (TGKX* gkx : {rabota_->GKX(), nastroika_->GKX()}) {
        gkx->SetMBAddress(address);
        gkx->SetMBManager(bench);
        gkx->RequestQID();
    }
}

void TGKXFrame::Activate(int targetGoal)
{
    // Goal 0 is the set-up task and shows tab 1 alone; any other goal shows tab 0 alone.
    const bool setUp = targetGoal == 0;
    pcMain_->setTabVisible(0, !setUp);
    pcMain_->setTabVisible(1, setUp);
    pcMain_->setCurrentIndex(setUp ? 1 : 0);
    // Each tab shows what its own driver has read, so both are read. If the first call throws, the
    // second is skipped.
    RunGuarded([&] {
        rabota_->GKX()->ReadStatus();
        nastroika_->GKX()->ReadStatus();
    });
}

} // namespace brenmo::zeb
