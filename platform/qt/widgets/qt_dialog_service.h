#pragma once
// The desktop's real message boxes and beep, for programs with windows; installed with
// setDesktopDialogService (platform/qt/dialog_service.h). Main thread only.

#include "platform/qt/dialog_service.h"

namespace brenmo {

// QMessageBox and QApplication::beep.
class QtDialogService : public DialogService {
public:
    Button messageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                      unsigned buttons) override;
    void beep(Sound sound) override;
};

} // namespace brenmo
