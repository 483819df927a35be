// Zeb417: the bench application. Start-up order: the application object, the data module
// (which builds the link frames with their managers and the search dialog), the main window
// with the settings dialog; then the message loop. No server object exists until a link is
// opened. At the end the main window stores its placement first, then the data module's link
// frames store their settings and close their lines.

#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/closing_watch.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/qt_translations.h"
#include "bench/shell/screen_locale.h"
#include "bench/shell/wait_form.h"
#include "bench/shell/zeb_application.h"
#include "zeb_build_info.h"

#include <memory>

using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    TZebApplication app(argc, argv);
    InstallProgramQtTranslations();
    InstallScreenLocale();
    // The name, not the display name: Qt would append a display name to every window caption.
    QApplication::setApplicationName(QStringLiteral("Бренмо ЗЕБ 417"));

    const TVersionInfo info{QStringLiteral(ZEB_PRODUCT_NAME), QStringLiteral(ZEB_COMPANY_NAME),
                            QStringLiteral(ZEB_FILE_VERSION), QStringLiteral(ZEB_COMMENTS),
                            QStringLiteral(ZEB_SUPPORT_MAIL)};
    int code = 0;
    {
        auto factory = std::make_shared<TZebFrameFactory>();
        auto manager = std::make_unique<TManager>(factory);
        factory->SetManager(manager.get());
        {
            TMainForm mainForm(*manager, info);
            WatchApplicationClosing(&mainForm);
            mainForm.show();
            code = app.exec();
        }
        manager.reset();
        // The managers free their server clients on the next turn of the loop; that turn
        // must come before the application object goes.
        QCoreApplication::processEvents();
    }
    FreeWaitForm();
    return code;
}
