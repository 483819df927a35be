#include "platform/qt/dialog_service.h"
#include "platform/qt/scripted_dialog_service.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace brenmo {

namespace {

Q_LOGGING_CATEGORY(lcDialogs, "brenmo.dialogs")

// Where no desktop service is installed (a program without windows) a box cannot be shown:
// its text goes to the log, so it is not lost, and nobody is there to press a button.
class LoggingDialogService : public DialogService {
public:
    Button messageBox(QWidget*, const QString& text, const QString& caption, Icon,
                      unsigned buttons) override
    {
        qCWarning(lcDialogs).noquote() << caption << text;
        return closingAnswer(buttons);
    }
    void beep(Sound) override {}
};

DialogService& loggingService()
{
    static LoggingDialogService service;
    return service;
}

DialogService* current = nullptr;
DialogService* desktop = nullptr;

DialogService::Button firstOffered(unsigned buttons)
{
    for (auto b : {DialogService::Ok, DialogService::Cancel, DialogService::Yes, DialogService::No,
                   DialogService::Abort, DialogService::Retry}) {
        if (buttons & b)
            return b;
    }
    return DialogService::Ok;
}

} // namespace

DialogService::Button DialogService::closingAnswer(unsigned buttons)
{
    for (auto b : {Cancel, No, Abort, Ok}) {
        if (buttons & b)
            return b;
    }
    return Ok;
}

void DialogService::showMessage(const QString& text)
{
    messageBox(nullptr, text, QCoreApplication::applicationName(), Icon::None, Ok);
}

DialogService& dialogs()
{
    if (current)
        return *current;
    return desktop ? *desktop : loggingService();
}

DialogService* setDialogService(DialogService* service)
{
    DialogService* previous = current;
    current = service;
    return previous;
}

void setDesktopDialogService(DialogService* service)
{
    desktop = service;
}

DialogService::Button ScriptedDialogService::messageBox(QWidget* parent, const QString& text,
                                                        const QString& caption, Icon icon,
                                                        unsigned buttons)
{
    Box box{text, caption, icon, buttons, parent};
    boxes_.push_back(box);
    if (hook_)
        hook_(box);
    if (answers_.empty())
        return (buttons & Ok) ? Ok : firstOffered(buttons);
    const Button answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void ScriptedDialogService::beep(Sound sound)
{
    sounds_.push_back(sound);
}

} // namespace brenmo
