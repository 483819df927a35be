#pragma once
// Routines of the dialogs' edit fields.

class QLineEdit;

namespace brenmo::zeb {

// Clears the edit; focuses it when it is visible and can take the focus.
void ClearAndFocus(QLineEdit* edit);

} // namespace brenmo::zeb
