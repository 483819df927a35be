#pragma once
// Qt's own texts (file dialogs, standard buttons of message boxes) in the language of the
// user's locale, so the platform's dialogs speak the same language as the program's own.

class QLocale;

namespace brenmo::zeb {

// Installs Qt's translations for ALOCALE on the running application; false when none are
// installed for it (the English texts stay).
bool InstallQtTranslations(const QLocale& locale);

} // namespace brenmo::zeb
