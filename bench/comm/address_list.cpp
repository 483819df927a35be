/*
 * Turns the text of an address search into a list of single entries and finds the first one that
 * no device can have. Both range forms build their entries through AddressesFromRange. Bad parts
 * stay in the list, so a caller should pass it to FirstInvalidAddress before using the entries as
 * addresses.
 */
#include "bench/comm/address_list.h"

namespace brenmo::zeb {

namespace {

std::optional<int> toAddressNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString withoutLeadingBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

} // namespace

bool IsDeviceAddress(int address)
{
    return address >= kFirstDeviceAddress && address <= kLastDeviceAddress;
}

QStringList AddressesFromRange(int from, int to)
{
    QStringList list;
    for (int a = from; a <= to; ++a)
        list.append(QString::number(a));
    return list;
}

QStringList AddressesFromNumbers(const QString& text)
{
    QStringList list;
    for (const QString& rawPart : text.split(QLatin1Char(','))) {
        QStringList pieces;
        for (const QString& piece : withoutLeadingBlanks(rawPart).split(QLatin1Char('-')))
            pieces.append(withoutLeadingBlanks(piece));
        if (pieces.size() == 1) {
            // Going through the number normalises the text, so "07" becomes "7"; 300 is a number
            // too and stays in the list for FirstInvalidAddress to find.
            const auto number = toAddressNumber(pieces[0]);
            list.append(number ? QString::number(*number) : pieces[0]);
        } else if (pieces.size() == 2) {
            const auto from = toAddressNumber(pieces[0]);
            const auto to = toAddressNumber(pieces[1]);
            // Checked before the ends are compared, since an empty optional has no value to read;
            // "x-5" adds "x".
            if (!from || !to)
                list.append(!from ? pieces[0] : pieces[1]);
            else if (*to < *from)
                continue;
            else if (!IsDeviceAddress(*from) || !IsDeviceAddress(*to))
                list.append(QString::number(IsDeviceAddress(*from) ? *to : *from));
            else
                list.append(AddressesFromRange(*from, *to));
        }
        // Three or more pieces ("1-2-3") mean nothing and add nothing.
    }
    return list;
}

std::optional<QString> FirstInvalidAddress(const QStringList& list)
{
    for (const QString& entry : list) {
        const auto number = toAddressNumber(entry);
        if (!number || !IsDeviceAddress(*number))
            return entry;
    }
    return std::nullopt;
}

} // namespace brenmo::zeb
