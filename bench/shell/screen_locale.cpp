#include "bench/shell/screen_locale.h"

#include <QLocale>

namespace brenmo::zeb {

void InstallScreenLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

} // namespace brenmo::zeb
