#pragma once
// Small text and number routines shared by the whole bench. The decimal separator is the one
// of the Qt locale (QLocale()), never the C library's.

#include <QChar>
#include <QString>

namespace brenmo::zeb {

// Replaces the first AFROM in S by ATO; nothing when absent.
void ReplaceChar(QString& s, QChar from, QChar to);

// Reads a real written with '.' or ',' as the decimal separator; blanks around it are
// ignored. Raises "'%s' - не вещественное число" through LastErr.
double StrToFloatAny(const QString& s);

// A decimal integer with an optional sign and nothing around it; false when S is none or out
// of range.
bool TryStrToInt(const QString& s, int& value);

// A decimal integer with blanks around it. Raises " '%s' - не целое число" (the text as
// given) through LastErr.
int StrToIntTrim(const QString& s);

// Fixed-point text with ADIGITS decimals and the locale's decimal separator.
QString FloatToStrFixed(double value, int digits);

// Sets the variable to null first, then frees what it pointed to.
template <class T>
void FreeAndNilObj(T*& object)
{
    T* doomed = object;
    object = nullptr;
    delete doomed;
}

// The locale's decimal separator as one character ('\0' when it is not a single one).
QChar LocaleDecimalSeparator();

} // namespace brenmo::zeb
