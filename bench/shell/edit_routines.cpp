#include "bench/shell/edit_routines.h"

#include <QLineEdit>

namespace brenmo::zeb {

void ClearAndFocus(QLineEdit* edit)
{
    edit->clear();
    if (edit->isVisible() && edit->isEnabled() && edit->focusPolicy() != Qt::NoFocus)
        edit->setFocus();
}

} // namespace brenmo::zeb
