#pragma once
// The bench's file dialogs in the program's language and forms. Qt's file model writes sizes
// and dates in the system's locale, so a bench PC running in English (or with LANG=C) would show
// "18 Dec" beside Russian captions; the desktop's own dialog would follow the system's language
// altogether. The operators read the program's forms (18.12.2026 10:15, "1,5 КиБ").

class QFileDialog;

namespace brenmo::zeb {

// Makes DIALOG Qt's own dialog (translated with the program's Qt catalogue) and shows its
// size and date columns in the program's locale.
void UseProgramForms(QFileDialog& dialog);

} // namespace brenmo::zeb
