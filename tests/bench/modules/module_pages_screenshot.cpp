// Pictures of the module pages with both their tabs, on a real X display (Xvfb), to see how
// they look; no module answers, the pages show their first state.
// Usage: xvfb-run -a env QT_QPA_PLATFORM=xcb module_pages_screenshot OUTPUT_FOLDER

#include "bench/modules/pages/gix_frame.h"
#include "bench/modules/pages/gkx_frame.h"
#include "bench/modules/pages/grx_frame.h"
#include "bench/shell/screen_locale.h"
#include "bench/shell/zeb_application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTabWidget>

#include <iostream>
#include <memory>

using namespace brenmo::zeb;

namespace {

void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

template <class Page>
void shoot(const QString& folder, const QString& name)
{
    Page page;
    page.resize(760, 420);
    page.SetAddress(1);
    page.show();
    for (int tab = 0; tab < page.pcMain()->count(); ++tab) {
        page.pcMain()->setCurrentIndex(tab);
        settle();
        const QString file = QStringLiteral("%1/%2-%3.png").arg(folder, name).arg(tab + 1);
        page.grab().save(file);
        std::cout << file.toStdString() << "\n";
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    TZebApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    shoot<TGIXFrame>(folder, QStringLiteral("gix"));
    shoot<TGRXFrame>(folder, QStringLiteral("grx"));
    shoot<TGKXFrame>(folder, QStringLiteral("gkx"));
    return 0;
}
