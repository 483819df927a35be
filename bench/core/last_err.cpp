#include "bench/core/last_err.h"

#include "platform/qt/dialog_service.h"

#include <exception>

namespace brenmo::zeb {

TLastErr LastErr;

void TLastErr::Raise(std::string_view msg)
{
    if (!msg.empty())
        text_ = std::string(msg);
    throw EZebError(text_);
}

std::optional<std::string> CurrentExceptionText()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return std::nullopt;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
    }
    return std::nullopt;
}

void TLastErr::ShowError(const QString& caption, bool beep)
{
    const std::string text = CurrentExceptionText().value_or(text_);
    if (text.empty())
        return;
    DialogService& dlg = dialogs();
    if (beep) {
        dlg.beep(DialogService::Sound::Error);
        dlg.messageBox(nullptr, QString::fromStdString(text), caption, DialogService::Icon::Error,
                       DialogService::Ok);
    } else {
        dlg.messageBox(nullptr, QString::fromStdString(text), caption, DialogService::Icon::None,
                       DialogService::Ok);
    }
}

} // namespace brenmo::zeb
