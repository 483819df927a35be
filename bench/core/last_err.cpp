/*
 * Raises errors and shows them. Raise stores the text before it throws, and ShowError takes the
 * text of the exception being handled first and falls back on the stored one.
 */
#include "bench/core/last_err.h"

#include "platform/qt/dialog_service.h"

#include <exception>

namespace brenmo::zeb {

TLastErr LastErr;

namespace {

std::string& lastText()
{
    thread_local std::string text;
    return text;
}

} // namespace

const std::string& TLastErr::Text() const
{
    return lastText();
}

void TLastErr::Clear()
{
    lastText().clear();
}

void TLastErr::Raise(std::string_view msg)
{
    if (!msg.empty())
        lastText() = std::string(msg);
    throw EZebError(lastText());
}

std::optional<std::string> CurrentExceptionText()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return std::nullopt;
    // An exception_ptr gives no direct access to its object, so the exception is thrown again and
    // caught by type here; the caller's own handler stays active.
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
    // An exception that never went through Raise, such as one from a library, is thus shown with
    // its own text and not with an older stored one.
    const std::string text = CurrentExceptionText().value_or(lastText());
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
