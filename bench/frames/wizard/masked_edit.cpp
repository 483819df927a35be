/*
 * Turns a form's edit mask into Qt's notation and sets it on an edit ahead of the text, so that
 * the text is laid out by the mask.
 */
#include "bench/frames/wizard/masked_edit.h"

#include <QLineEdit>

namespace brenmo::zeb {

QString QtInputMask(const QString& formMask)
{
    // Characters Qt reads as mask commands must be escaped to stand for themselves.
    static const QString kQtCommands = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\;");
    QString mask;
    for (const QChar c : formMask) {
        // Qt gives these two digits the opposite sense, its 9 demanding a digit, so "00,00"
        // becomes "99,99".
        if (c == QLatin1Char('0'))
            mask += QLatin1Char('9');
        else if (c == QLatin1Char('9'))
            mask += QLatin1Char('0');
        else if (kQtCommands.contains(c))
            mask += QLatin1Char('\\') + QString(c);
        else
            mask += c;
    }
    return mask;
}

void SetMaskedText(QLineEdit* edit, const QString& formMask, const QString& text)
{
    edit->setInputMask(QtInputMask(formMask));
    edit->setText(text);
}

} // namespace brenmo::zeb
