// A picture of the LUM wizard's keyboard tab in whole-device mode, with the whole-device
// instructions and the fault button.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   lum_wizard_screenshot OUTPUT.png   (scripts/screenshot lum-keys runs it)

#include "bench/core/bench_ini.h"
#include "bench/frames/wizard/lum_prov_frame.h"
#include "bench/shell/screen_locale.h"
#include "tests/bench/frames/wizard/wizard_screenshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>

using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    if (!wizard_screenshot::GotPicturePath(argc, "lum_wizard_screenshot"))
        return 2;
    QApplication app(argc, argv);
    // Settings and report folders of its own: the picture changes nothing of the bench's.
    QTemporaryDir folder;
    wizard_screenshot::UseOwnFolders(folder);
    TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Pribor"), 1);

    QMainWindow window;
    auto* wizard = new TLUMProvFrame();
    wizard->MoveToTab(QStringLiteral("tsZN"));
    window.setCentralWidget(wizard);
    window.resize(900, 560);
    window.show();
    wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("82001"));
    wizard->btnNextClick(); // to the contrast
    wizard->btnNextClick(); // to the keys

    return wizard_screenshot::SavePicture(window, argv[1], "lum_wizard_screenshot");
}
