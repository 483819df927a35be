#include "bench/shell/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace brenmo::zeb {

bool InstallQtTranslations(const QLocale& locale)
{
    // "qt" is the meta catalogue that pulls in qtbase and the other modules' catalogues.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

bool InstallProgramQtTranslations()
{
    return InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
}

} // namespace brenmo::zeb
