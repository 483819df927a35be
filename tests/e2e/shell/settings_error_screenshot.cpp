// Takes the picture of scripts/screenshot unreadable-settings: the box Zeb417 shows at start
// when its settings file exists but cannot be read (here a link to itself), on a real X display
// (Xvfb). The settings folder is the program's own.
// Usage: settings_error_screenshot OUTPUT.png

#include "bench/core/bench_ini.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/screen_locale.h"
#include "bench/shell/zeb_application.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    InstallScreenLocale();
    if (argc != 2) {
        std::cerr << "usage: settings_error_screenshot OUTPUT.png\n";
        return 2;
    }
    TZebApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Бренмо ЗЕБ 417"));
    QTemporaryDir settings;
    ::setenv("BRENMO_CONFIG_DIR", settings.path().toLocal8Bit().constData(), 1);
    const std::filesystem::path ini = TBenchIni().Path();
    std::filesystem::create_symlink(ini.filename(), ini);

    // The box is modal: its own loop pictures it once it has been shown half a second, then
    // closes it.
    int code = 1;
    QElapsedTimer shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (!shown.isValid())
            shown.start();
        if (shown.elapsed() < 500)
            return;
        poll.stop();
        const QPixmap shot = box->screen()->grabWindow(0, box->x(), box->y(), box->frameGeometry().width(),
                                                       box->frameGeometry().height());
        code = shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
        box->reject();
    });
    poll.start(50);
    {
        TManager manager;
        TMainForm form(manager, TVersionInfo{"Бренмо ЗЕБ 417", "Бренмо", "0.1.0", "", ""});
    }
    if (code != 0)
        std::cerr << "settings_error_screenshot: no box pictured\n";
    return code;
}
