/*
 * Converts between numbers and text with the Qt locale's decimal separator. Reals are first
 * brought to that separator, then to the C form, and parsed strictly by std::from_chars, so
 * leftovers or a second separator end in an error instead of a partly read number.
 */
#include "bench/core/text_routines.h"

#include "bench/core/last_err.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace brenmo::zeb {

namespace {

// Strict reading of [sign] digits [. digits] [e [sign] digits] with '.' as the separator:
// no thousands separators, no "inf"/"nan", nothing else around it.
bool parseDecimal(const std::string& text, double& value)
{
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // std::from_chars would itself take a '-', so without this check "--5" would pass as a number.
    if (rest.empty() || rest.front() == '+' || rest.front() == '-')
        return false;
    bool digit = false;
    // The filter keeps out "inf" and "nan", which std::from_chars accepts.
    for (char c : rest) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-')
            return false;
    }
    if (!digit)
        return false;
    double parsed = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parsed,
                                           std::chars_format::general);
    // For "1e" the parser stops after the 1, and the end comparison turns that into a refusal.
    if (ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(parsed))
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

bool isBlank(QChar c)
{
    return c.unicode() <= ' ';
}

// Removes blanks (spaces and control characters) from both ends.
QString trimBlanks(const QString& s)
{
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && isBlank(s[first]))
        ++first;
    while (last > first && isBlank(s[last - 1]))
        --last;
    return s.mid(first, last - first);
}

} // namespace

QChar LocaleDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    // A null QChar makes StrToFloatAny refuse its input and FloatToStrFixed keep the '.'.
    return point.size() == 1 ? point[0] : QChar();
}

void ReplaceChar(QString& s, QChar from, QChar to)
{
    // Further occurrences stay, which lets StrToFloatAny notice a second separator.
    const qsizetype at = s.indexOf(from);
    if (at >= 0)
        s[at] = to;
}

double StrToFloatAny(const QString& s)
{
    QString text = s;
    const QChar separator = LocaleDecimalSeparator();
    if (separator == QLatin1Char(','))
        ReplaceChar(text, QLatin1Char('.'), QLatin1Char(','));
    else if (separator == QLatin1Char('.'))
        ReplaceChar(text, QLatin1Char(','), QLatin1Char('.'));
    else
        LastErr.RaiseFmt("'{}' - не вещественное число", text.toStdString());

    // The text now carries the locale's separator; read it as the C form.
    QString number = trimBlanks(text);
    if (separator == QLatin1Char(',')) {
        // With a comma locale "1.5" has become "1,5" by now, while "1.2.3" has become "1,2.3"; the
        // point left over shows that there were two.
        if (number.contains(QLatin1Char('.')))
            LastErr.RaiseFmt("'{}' - не вещественное число", text.toStdString());
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    double value = 0;
    // "1,2,3" arrives here as "1.2.3" in a comma locale and is refused by the count.
    if (number.count(QLatin1Char('.')) > 1 || !parseDecimal(number.toStdString(), value))
        LastErr.RaiseFmt("'{}' - не вещественное число", text.toStdString());
    return value;
}

bool TryStrToInt(const QString& s, int& value)
{
    const std::string text = s.toStdString();
    std::string_view digits = text;
    // std::from_chars reads a leading '-' but no '+'.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+')
        return false;
    int parsed = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // Overflow sets ec; "12a" stops before the end. In both cases the caller's value stays
    // untouched.
    if (ec != std::errc() || end != digits.data() + digits.size())
        return false;
    value = parsed;
    return true;
}

int StrToIntTrim(const QString& s)
{
    int value = 0;
    if (!TryStrToInt(trimBlanks(s), value))
        LastErr.RaiseFmt(" '{}' - не целое число", s.toStdString());
    return value;
}

QString FloatToStrFixed(double value, int digits)
{
    QString text = QString::number(value, 'f', digits);
    // QString::number writes '.' whatever the locale, so the separator is put in afterwards.
    const QChar separator = LocaleDecimalSeparator();
    if (!separator.isNull() && separator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), separator);
    return text;
}

} // namespace brenmo::zeb
