#pragma once
// The instruction texts as the widgets take them.

#include "bench/frames/wizard/instruction_texts.h"

#include <QString>
#include <QStringList>

namespace brenmo::zeb {

inline QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline QStringList ToQStringList(TTextLines lines)
{
    QStringList list;
    for (const auto line : lines)
        list << ToQString(line);
    return list;
}

} // namespace brenmo::zeb
