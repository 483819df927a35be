/*
 * Builds the resistance module's page from an operating tab and a set-up tab and passes the page's
 * events on to them. The address and the bus manager go to both tabs' drivers, while the joint or
 * separate choice goes to the operating tab alone. Activating the page shows one tab, then
 * refreshes both under a guard that shows errors.
 */
#include "bench/modules/pages/grx_frame.h"

#include "bench/modules/grx.h"
#include "bench/modules/pages/grx_nastroika_frame.h"
#include "bench/modules/pages/grx_rabota_frame.h"
#include "bench/modules/pages/module_page_support.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brenmo::zeb {

TGRXFrame::TGRXFrame(QWidget* parent)
    : TModulePage(mkResistance, parent), pcMain_(new QTabWidget(this)), rgChannelWork_(new TChannelWorkGroup),
      rabota_(new TGRXRabotaFrame), nastroika_(new TGRXNastroikaPoverkaFrame)
{
    setObjectName(QStringLiteral("GRXFrame"));
    QHBoxLayout* title = BuildModulePageTabs(this, pcMain_, rgChannelWork_, rabota_, nastroika_,
                                             QStringLiteral("tsNastroika"), QStringLiteral("Настройка / Поверка ГРХ-2"));
    for (const char* caption : {"Датчик", "W100", "Температурная точка (С   )", "Имитируемая температура (С   )",
                                "Сопротивление (Ом)"}) {
        auto* label = new QLabel(QString::fromUtf8(caption));
        label->setWordWrap(true);
        title->addWidget(label);
    }
    // The degree marks of the two temperature columns.
    for (int i = 0; i < 2; ++i) {
        auto* degree = new QLabel(QStringLiteral("о"));
        degree->setObjectName(QStringLiteral("lblDegree%1").arg(i + 1));
        QFont font = degree->font();
        // The mark is three points smaller than the label font but at least 5; a pixel-sized font
        // reports -1 and so gets 5.
        font.setPointSize(std::max(font.pointSize() - 3, 5));
        degree->setFont(font);
        degree->setAlignment(Qt::AlignTop);
        // The captions hold places 0 to 4. The first mark goes in at 3, right after the
        // temperature point, which moves the imitated temperature to 4, so the second belongs at
        // 5.
        title->insertWidget(3 + 2 * i, degree);
    }
    title->addStretch();

    connect(rgChannelWork_, &TChannelWorkGroup::Clicked, this,
            [this] { rabota_->SetSeparate(rgChannelWork_->Separate()); });
}

TGRXFrame::~TGRXFrame() = default;

void TGRXFrame::SetMBAddress(int address)
{
    address_ = address;
    rabota_->GRX()->SetMBAddress(address);
    nastroika_->GRX()->SetMBAddress(address);
}

void TGRXFrame::BindDrivers(int address, TModBusManager* bench)
{
    for (TGRX* grx : {rabota_->GRX(), nastroika_->GRX()}) {
        grx->SetMBAddress(address);
        grx->SetMBManager(bench);
        // Each driver has its own guard, so an error in the first request does not keep the second
        // driver from being bound.
        RunGuarded([&] { grx->RequestQID(); });
    }
}

void TGRXFrame::Activate(int targetGoal)
{
    // Goal 0 is the bench's set-up; other goals get the operating tab.
    const bool setUp = targetGoal == 0;
    pcMain_->setTabVisible(0, !setUp);
    pcMain_->setTabVisible(1, setUp);
    pcMain_->setCurrentIndex(setUp ? 1 : 0);
    RunGuarded([&] {
        rabota_->Refresh();
        nastroika_->Refresh();
    });
}

} // namespace brenmo::zeb
