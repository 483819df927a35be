#pragma once
// Debug traces of the bench: the logging category "brenmo.zeb" (qDebug), never a file.

#include <QLoggingCategory>

#include <fmt/format.h>

#include <string_view>

Q_DECLARE_LOGGING_CATEGORY(lcZeb)

namespace brenmo::zeb {

void DebugOut(std::string_view text);

template <class... Args>
void DebugOutFmt(fmt::format_string<Args...> format, Args&&... args)
{
    DebugOut(fmt::format(format, std::forward<Args>(args)...));
}

} // namespace brenmo::zeb
