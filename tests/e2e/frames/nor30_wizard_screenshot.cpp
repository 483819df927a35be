// Pictures of the 03x board's wizard on the simulated 03x rack (see nor30_wizard_bench.h):
//   serial   the serial-number tab once the bench tab has searched the bench and found the board,
//            the serial typed and the calibration of the channels ticked;
//   current  the supply-current tab while the board is held in its RS-232 state (the active
//            input's current read and handed on, the board polled).
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor30_wizard_screenshot serial|current OUTPUT.png   (scripts/screenshot nor30-bench and
//   nor30-current run it)

#include "bench/frames/wizard/supply_current_panel.h"
#include "bench/shell/screen_locale.h"
#include "tests/e2e/frames/nor30_wizard_bench.h"
#include "tests/e2e/frames/screen_picture.h"

#include <QCheckBox>
#include <QPushButton>

#include <iostream>
#include <stdexcept>
#include <string>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

void require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(what);
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    const std::string view = argc == 3 ? argv[1] : "";
    if (view != "serial" && view != "current") {
        std::cerr << "usage: nor30_wizard_screenshot serial|current OUTPUT.png\n";
        return 2;
    }
    try {
        test::Nor30WizardBench bench;
        TNOR30ProvFrame* wizard = bench.wizard;
        bench.window.resize(900, 560);
        require(bench.BenchStep(), "the bench tab did not find the bench and the board");
        wizard->btnNextClick();
        require(wizard->ActiveTabName() == QStringLiteral("tsZN"), "Next did not show the serial tab");
        wizard->cbIsCal->click();
        if (view == "serial") {
            test::TypeText(bench.Edit("editZN"), QStringLiteral("30417"));
        } else {
            bench.SerialTab(QStringLiteral("30417"), QStringLiteral("500"));
            require(wizard->ActiveTabName() == QStringLiteral("tsInterface"), "the serial tab failed");
            wizard->btnNextClick();
            require(wizard->ActiveTabName() == QStringLiteral("tsCurrent"), "the interface tab failed");
            QLineEdit* active = wizard->CurrentPanel()->Edit(TSupplyCurrentState::Active);
            active->setText(QStringLiteral("4,5"));
            test::PressEnter(active);
            require(wizard->CurrentPanel()->Steps().Lowered(TSupplyCurrentState::RS232),
                    "the RS-232 state did not start");
            test::TypeText(wizard->CurrentPanel()->Edit(TSupplyCurrentState::RS232), QStringLiteral("3,1"));
        }
        test::LetWindowSettle();
        require(bench.dialogs.boxes().empty(), "a box was shown");
        test::SaveScreenPicture(bench.window, argv[2]);
        std::cout << argv[2] << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "nor30_wizard_screenshot: " << e.what() << "\n";
        return 1;
    }
}
