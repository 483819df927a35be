// A picture of the LUM wizard (target task 7) on its serial-number tab once its bench tab has
// searched the simulated LUM bench (sim/benches/lum.bench) and found its modules: the wizard as
// the data module makes it, BrenmoSrv on a private bus, the serial typed by the operator.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   lum_serial_screenshot OUTPUT.png   (scripts/screenshot lum-serial runs it)

#include "bench/shell/screen_locale.h"
#include "bench/shell/zeb_application.h"
#include "tests/e2e/frames/lum_wizard_world.h"
#include "tests/e2e/frames/screen_picture.h"

#include <QLineEdit>
#include <QPushButton>

#include <iostream>

using namespace brenmo;
using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    if (argc != 2) {
        std::cerr << "usage: lum_serial_screenshot OUTPUT.png\n";
        return 2;
    }
    TZebApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Бренмо ЗЕБ 417"));
    try {
        // The module's wizard, as the settings give it by default; a stop after 60 s.
        test::LumWizardWorld world(false, 200, TLUMProvFrame::DefaultProcedure(), 60000);
        if (!world.ShowBenchTab())
            throw std::runtime_error("the bench tab's search found no modules");
        world.wizard->btnNext->click();
        if (world.wizard->ActiveTabName() != QStringLiteral("tsZN"))
            throw std::runtime_error("the bench tab did not lead to the serial tab");
        world.wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("82001"));
        test::SaveSettledScreenPicture(world.window, argv[1]);
        std::cout << argv[1] << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "lum_serial_screenshot: " << e.what() << "\n";
        return 1;
    }
}
