/*
 * Accepts text holding a non-negative integer, zero included, and returns the caller's own string
 * untrimmed, by reference, so that string must outlive the result.
 */
#include "bench/procedures/serial_number.h"

#include "bench/core/last_err.h"

namespace brenmo::zeb {

const QString& CheckedZavodNumber(const QString& text)
{
    bool ok = false;
    const long long number = text.trimmed().toLongLong(&ok);
    if (!ok)
        LastErr.Raise(QStringLiteral(" '%1' - не целое число").arg(text));
    if (number < 0)
        LastErr.Raise("Серийный номер не может быть быть отрицательным числом.");
    return text;
}

} // namespace brenmo::zeb
