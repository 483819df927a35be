// Pictures of the main window showing each module page at work on the simulated default
// bench: the frequency page running its four outputs jointly, 5000 pulses at 50 Hz (both
// fields of a channel shown, each beside its caption), the resistance page
// imitating -50 °C with a Pt1000 on channel 2, the current page after a joint 12 mA write.
// Usage (one line): xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   module_pages_bench_screenshot OUTPUT_FOLDER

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
#include "bench/shell/screen_locale.h"
#include "bench/shell/zeb_application.h"
#include "module_bench.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>

#include <iostream>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    test::PumpUntil([&] { return clock.elapsed() > ms; });
}

void choose(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    test::PumpUntil([&] { return combo->isEnabled(); });
}

void shoot(TMainForm& form, const QString& file)
{
    settle(1500); // a poll or two
    const QPixmap shot = form.screen()->grabWindow(0, form.x(), form.y(), form.frameGeometry().width(),
                                                   form.frameGeometry().height());
    if (!shot.save(file, "PNG"))
        throw std::runtime_error("cannot save " + file.toStdString());
    std::cout << file.toStdString() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    if (argc != 2) {
        std::cerr << "usage: module_pages_bench_screenshot OUTPUT_FOLDER\n";
        return 2;
    }
    TZebApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    try {
        test::ModuleBench bench;
        if (!bench.Start())
            throw std::runtime_error("the bench's modules were not found");
        TMainForm& form = *bench.form;
        form.resize(1000, 700);
        form.show();

        auto* gix = bench.Show<TGIXFrame>(QStringLiteral("ГИХ (1)"));
        gix->rgChannelWork()->Joint()->click();
        choose(gix->GIXRabotaFrame()->cbMode, 1);
        gix->GIXRabotaFrame()->ChannelFrame(1)->editFrequency->setText(QStringLiteral("50"));
        gix->GIXRabotaFrame()->ChannelFrame(1)->editImpNum->setText(QStringLiteral("5000"));
        gix->GIXRabotaFrame()->ChannelFrame(1)->sbtnStart->click();
        shoot(form, folder + QStringLiteral("/bench-gix.png"));
        gix->GIXRabotaFrame()->ChannelFrame(1)->sbtnStart->click();

        auto* grx = bench.Show<TGRXFrame>(QStringLiteral("ГРХ-2 (3)"));
        TGRXChannelFrame* channel2 = grx->GRXRabotaFrame()->GRXChannelFrameB();
        choose(channel2->cbW100, 1);
        choose(channel2->cbSensor, 2);
        choose(channel2->cbTemperaturePoint, 0);
        shoot(form, folder + QStringLiteral("/bench-grx.png"));

        auto* gkx = bench.Show<TGKXFrame>(QStringLiteral("ГКХ (2)"));
        gkx->rgChannelWork()->Joint()->click();
        gkx->GKXRabotaFrame()->ChannelFrame(1)->editCurrent->setText(QStringLiteral("12"));
        gkx->GKXRabotaFrame()->ChannelFrame(1)->btnSet->click();
        shoot(form, folder + QStringLiteral("/bench-gkx.png"));
        bench.manager->MBMFrameZEB()->btnConnect->click();
    } catch (const std::exception& e) {
        std::cerr << "module_pages_bench_screenshot: " << e.what() << "\n";
        return 1;
    }
    QCoreApplication::processEvents(); // the managers free their server clients
    return 0;
}
