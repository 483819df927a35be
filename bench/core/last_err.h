#pragma once
// The application's error object. Every error the bench raises goes through LastErr, which
// keeps the last text so that a handler up the stack can show it; operator-facing handlers
// catch and call LastErr.ShowError("Ошибка", true).

#include <QString>

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brenmo::zeb {

// The base class of the errors the bench raises itself. Any std::exception is shown alike.
class EZebError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLastErr {
public:
    // An empty text raises the previous one again.
    [[noreturn]] void Raise(std::string_view msg);
    [[noreturn]] void Raise(const char* msg) { Raise(std::string_view(msg)); }
    [[noreturn]] void Raise(const QString& msg) { Raise(std::string_view(msg.toStdString())); }

    template <class... Args>
    [[noreturn]] void RaiseFmt(fmt::format_string<Args...> format, Args&&... args)
    {
        Raise(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    }

    // Shows the error being handled (inside a catch block) or else the last error text in a
    // modal box over the application window; nothing when there is no text. With ABeep the
    // box carries the error icon and the error sound plays first.
    void ShowError(const QString& caption, bool beep);

    // The last text raised on the calling thread: a report thread's errors never mix with
    // the main thread's.
    const std::string& Text() const;
    void Clear();
};

// The one instance, alive for the whole run.
extern TLastErr LastErr;

// The text of the exception being handled, or nothing outside a catch block or for an
// exception that is no std::exception.
std::optional<std::string> CurrentExceptionText();

} // namespace brenmo::zeb
