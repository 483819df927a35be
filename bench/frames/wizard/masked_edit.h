#pragma once
// Edits with an input mask written as the bench's forms write it ("00,00": two digits, a comma,
// two digits, every digit required).

#include <QString>

class QLineEdit;

namespace brenmo::zeb {

// The Qt input mask of a form mask: '0' is a required digit, '9' an optional one; every other
// character stands for itself.
QString QtInputMask(const QString& formMask);

// Puts the mask on EDIT and then TEXT, which the mask formats.
void SetMaskedText(QLineEdit* edit, const QString& formMask, const QString& text);

} // namespace brenmo::zeb
