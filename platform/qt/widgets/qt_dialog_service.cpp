#include "platform/qt/widgets/qt_dialog_service.h"

#include <QApplication>
#include <QMessageBox>

namespace brenmo {

namespace {

QMessageBox::Icon toQt(DialogService::Icon icon)
{
    switch (icon) {
    case DialogService::Icon::Information: return QMessageBox::Information;
    case DialogService::Icon::Warning: return QMessageBox::Warning;
    case DialogService::Icon::Error: return QMessageBox::Critical;
    case DialogService::Icon::Question: return QMessageBox::Question;
    case DialogService::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap {
    DialogService::Button ours;
    QMessageBox::StandardButton qt;
};
constexpr ButtonMap kButtons[] = {
    {DialogService::Ok, QMessageBox::Ok},
    {DialogService::Cancel, QMessageBox::Cancel},
    {DialogService::Yes, QMessageBox::Yes},
    {DialogService::No, QMessageBox::No},
    {DialogService::Abort, QMessageBox::Abort},
    {DialogService::Retry, QMessageBox::Retry},
};

} // namespace

DialogService::Button QtDialogService::messageBox(QWidget* parent, const QString& text,
                                                  const QString& caption, Icon icon,
                                                  unsigned buttons)
{
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox::StandardButtons qtButtons;
    for (const auto& b : kButtons) {
        if (buttons & b.ours)
            qtButtons |= b.qt;
    }
    if (!qtButtons)
        qtButtons = QMessageBox::Ok;
    QMessageBox box(toQt(icon), caption, text, qtButtons, parent);
    const int pressed = box.exec();
    for (const auto& b : kButtons) {
        if (pressed == b.qt)
            return b.ours;
    }
    return closingAnswer(buttons);
}

void QtDialogService::beep(Sound)
{
    // The desktop offers one beep; the kinds differ only on systems with sound themes.
    QApplication::beep();
}

} // namespace brenmo
