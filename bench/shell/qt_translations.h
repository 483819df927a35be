#pragma once
// Qt's own texts (file dialogs, standard buttons of message boxes) in the language of the
// program's screens, so the platform's dialogs speak the same language as the program's own.

class QLocale;

namespace brenmo::zeb {

// Installs Qt's translations for ALOCALE on the running application; false when none are
// installed for it (the English texts stay).
bool InstallQtTranslations(const QLocale& locale);

// The program's screens are Russian whatever language the system runs in (a bench PC may run
// in English, or with LANG=C): Qt's Russian texts, whatever the system's locale; false when
// they are not installed (Debian's qt6-translations-l10n).
bool InstallProgramQtTranslations();

} // namespace brenmo::zeb
