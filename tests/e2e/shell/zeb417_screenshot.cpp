// Takes the picture of scripts/screenshot: Zeb417's main window, on a real X display (Xvfb),
// after a search of the bench line of the default bench. The simulator, a private session bus
// with BrenmoSrv registered for activation and a settings folder are set up as in the tests.
// Usage: zeb417_screenshot OUTPUT.png

#include "bench/core/message_pump.h"
#include "bench/shell/frame_wrappers.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/screen_locale.h"
#include "bench/shell/search_device_dlg.h"
#include "bench/shell/zeb_application.h"
#include "zeb_world.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <iostream>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

std::string defaultBench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/default.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/default.bench");
    return file.readAll().toStdString();
}

// Pumps for MS milliseconds, so that the window is painted.
void settle(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    WaitUntil([&] { return done; });
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    if (argc != 2) {
        std::cerr << "usage: zeb417_screenshot OUTPUT.png\n";
        return 2;
    }
    TZebApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Бренмо ЗЕБ 417"));
    try {
        test::ZebWorld world(defaultBench());
        // A stop after 20 s: a hanging search ends the program instead of blocking the script.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { UserAbort = true; });
        watchdog.start(20000);

        auto manager = std::make_unique<TManager>();
        auto form = std::make_unique<TMainForm>(*manager, TVersionInfo{"Бренмо ЗЕБ 417", "Бренмо", "0.1.0", "", ""});
        form->show();
        TMBMFrame* zeb = manager->MBMFrameZEB();
        zeb->cbComPort->setEditText(world.port("zeb"));
        zeb->cbComSpeed->setCurrentText(QStringLiteral("9600"));
        zeb->btnConnect->click();
        {
            ScopedModalScript search([](QDialog& d) {
                auto& dlg = dynamic_cast<TSearchDeviceDlg&>(d);
                dlg.LoadNumbers();
                dlg.editNumbers->setText(QStringLiteral("1-4"));
                dlg.OKBtn->click();
                return dlg.result();
            });
            zeb->btnSearch->click();
        }
        WaitForAnswer(wfSearch);
        form->tv->setCurrentItem(form->BenchNode());
        settle(500);
        const QPixmap shot = form->screen()->grabWindow(0, form->x(), form->y(), form->frameGeometry().width(),
                                                        form->frameGeometry().height());
        if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG"))
            throw std::runtime_error("cannot save the picture");
        zeb->btnConnect->click();
        form.reset();
        manager.reset();
        QCoreApplication::processEvents(); // the managers free their server clients
    } catch (const std::exception& e) {
        std::cerr << "zeb417_screenshot: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
