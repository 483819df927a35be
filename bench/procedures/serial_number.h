#pragma once
// The serial number the operator enters for the device under test: the file name stem of its
// report and the value written into the device, so only a whole number that is not negative is
// taken (blanks around it are allowed and kept).

#include <QString>

namespace brenmo::zeb {

// TEXT when it is such a number; raises " '<text>' - не целое число" or
// "Серийный номер не может быть быть отрицательным числом." otherwise.
const QString& CheckedZavodNumber(const QString& text);

} // namespace brenmo::zeb
