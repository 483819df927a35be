#include "bench/modules/pages/gix_frame.h"

#include "bench/modules/gix.h"
#include "bench/modules/pages/gix_nastroika_frame.h"
#include "bench/modules/pages/gix_rabota_frame.h"
#include "bench/modules/pages/module_page_support.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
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
    title->addWidget(new QLabel(QStringLiteral("Частота (Гц)"), pnlTitle));
    title->addSpacing(16);
    title->addWidget(new QLabel(QStringLiteral("Количество импульсов"), pnlTitle));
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
    pcMain_->addTab(tsNastroikaPoverka, QStringLiteral("Настройка / Поверка ГИХ"));
    pcMain_->setCurrentIndex(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcMain_);

    // The page's own captions of the operating tab's choices.
    rabota_->lblDeviceLoad->setText(QStringLiteral("Режим"));
    rabota_->cbDeviceLoad->clear();
    rabota_->cbDeviceLoad->addItems({QStringLiteral("пассивный"), QStringLiteral("активный")});
    rabota_->lblMode->setText(QStringLiteral("Генерация"));
    rabota_->cbMode->clear();
    rabota_->cbMode->addItems({QStringLiteral("частотная"), QStringLiteral("импульсная")});

    connect(rgChannelWork_, &TChannelWorkGroup::Clicked, this,
            [this] { rabota_->SetSeparate(rgChannelWork_->Separate()); });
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
    for (TGIX* gix : {rabota_->GIX(), nastroika_->GIX()}) {
        gix->SetMBAddress(address);
        gix->SetMBManager(bench);
        gix->RequestQID();
    }
}

void TGIXFrame::Activate(int)
{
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
                gix->ReadStatus();
                sent = true;
            }
    });
    return sent;
}

// The poll's reads are answered once no driver has a status read open.
void TGIXFrame::statusSettled()
{
    if (!StatusPending())
        return;
    if (!rabota_->GIX()->StatusReadOpen() && !nastroika_->GIX()->StatusReadOpen())
        StatusAnswered();
}

} // namespace brenmo::zeb
