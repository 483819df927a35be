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
    pcMain_->setObjectName(QStringLiteral("pcMain"));

    auto* tsPoverkaDevice = new QWidget;
    tsPoverkaDevice->setObjectName(QStringLiteral("tsPoverkaDevice"));
    auto* pnlTop = new QWidget(tsPoverkaDevice);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    top->addWidget(rgChannelWork_);
    top->addStretch();
    auto* pnlTitle = new QWidget(tsPoverkaDevice);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    auto* title = new QHBoxLayout(pnlTitle);
    auto* lblCurrency = new QLabel(QStringLiteral("Ток (мА)"), pnlTitle);
    lblCurrency->setObjectName(QStringLiteral("lblCurrency"));
    title->addWidget(lblCurrency);
    title->addStretch();
    auto* pnlRabota = new QWidget(tsPoverkaDevice);
    pnlRabota->setObjectName(QStringLiteral("pnlRabota"));
    auto* rabotaLayout = new QVBoxLayout(pnlRabota);
    rabotaLayout->setContentsMargins(0, 0, 0, 0);
    rabotaLayout->addWidget(rabota_);
    auto* operating = new QVBoxLayout(tsPoverkaDevice);
    operating->addWidget(pnlTop);
    operating->addWidget(pnlTitle);
    operating->addWidget(pnlRabota, 1);
    pcMain_->addTab(tsPoverkaDevice, QStringLiteral("Поверка приборов"));

    auto* tsNastroikaPoverka = new QWidget;
    tsNastroikaPoverka->setObjectName(QStringLiteral("tsNastroikaPoverka"));
    auto* setUp = new QVBoxLayout(tsNastroikaPoverka);
    setUp->addWidget(nastroika_);
    pcMain_->addTab(tsNastroikaPoverka, QStringLiteral("Настройка/Поверка ГКХ"));
    pcMain_->setCurrentIndex(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcMain_);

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
    for (TGKX* gkx : {rabota_->GKX(), nastroika_->GKX()}) {
        gkx->SetMBAddress(address);
        gkx->SetMBManager(bench);
        gkx->RequestQID();
    }
}

void TGKXFrame::Activate(int targetGoal)
{
    const bool setUp = targetGoal == 0;
    pcMain_->setTabVisible(0, !setUp);
    pcMain_->setTabVisible(1, setUp);
    pcMain_->setCurrentIndex(setUp ? 1 : 0);
    RunGuarded([&] {
        rabota_->GKX()->ReadStatus();
        nastroika_->GKX()->ReadStatus();
    });
}

} // namespace brenmo::zeb
