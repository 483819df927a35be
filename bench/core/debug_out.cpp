/*
 * Sends UTF-8 text to the lcZeb category as one debug message, without added quotes.
 */
#include "bench/core/debug_out.h"

#include <QString>

Q_LOGGING_CATEGORY(lcZeb, "brenmo.zeb")

namespace brenmo::zeb {

void DebugOut(std::string_view text)
{
    qCDebug(lcZeb).noquote() << QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace brenmo::zeb
