// A picture of the supply-current tab of the 03x board's wizard in the middle of a check: two
// states measured, the ADC state running (its panel lowered, the others locked).
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   supply_current_screenshot OUTPUT.png   (scripts/screenshot supply-current runs it)

#include "bench/frames/wizard/supply_current_panel.h"
#include "bench/shell/screen_locale.h"
#include "tests/bench/frames/wizard/wizard_screenshot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>

#include <iostream>

using namespace brenmo::zeb;

namespace {

// The board needs nothing for a picture.
struct IdleBoard : ISupplyCurrentActions {
    void StartState(TSupplyCurrentState) override {}
    void FinishState(TSupplyCurrentState, const std::string&) override {}
    void ShowFailure() override {}
};

void Enter(TSupplyCurrentPanel& panel, TSupplyCurrentState state, const QString& reading)
{
    panel.Edit(state)->setText(reading);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.Edit(state), &press);
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    if (!wizard_screenshot::GotPicturePath(argc, "supply_current_screenshot"))
        return 2;
    QApplication app(argc, argv);
    IdleBoard board;
    QTabWidget window;
    auto* panel = new TSupplyCurrentPanel(board);
    window.addTab(panel, QStringLiteral("Проверка тока потребления"));
    window.resize(760, 320);
    window.show();
    panel->Begin();
    Enter(*panel, TSupplyCurrentState::Active, QStringLiteral("1,42"));
    Enter(*panel, TSupplyCurrentState::RS232, QStringLiteral("2,05"));

    if (const int failed = wizard_screenshot::SavePicture(window, argv[1], "supply_current_screenshot"))
        return failed;
    std::cout << argv[1] << "\n";
    return 0;
}
