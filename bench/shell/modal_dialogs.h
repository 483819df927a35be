#pragma once
// Every modal dialog of the bench and the file choice of the log frames go through here, so
// that a test can play the operator instead of blocking: a scripted handler gets the dialog,
// fills it, presses its buttons and returns the result.

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace brenmo::zeb {

// Shows DIALOG modally (QDialog::exec) unless a script is installed; returns its result.
int ShowModal(QDialog& dialog);

// Asks the operator for a file to save into; empty when cancelled. FILTER is the extension
// offered ("mbm"), which is also added to a name typed without one.
QString ChooseSaveFile(QWidget* parent, const QString& extension);

// Asks the operator for a file to open, starting in FOLDER, offering the Qt name FILTER
// ("Описание (*.xls)"); empty when cancelled.
QString ChooseOpenFile(QWidget* parent, const QString& folder, const QString& filter);

using ModalScript = std::function<int(QDialog&)>;
using SaveFileScript = std::function<QString(const QString& extension)>;
using OpenFileScript = std::function<QString(const QString& folder, const QString& filter)>;

// Installs scripts for the lifetime of the guard; a null script keeps the real behaviour.
class ScopedModalScript {
public:
    explicit ScopedModalScript(ModalScript modal, SaveFileScript saveFile = {}, OpenFileScript openFile = {});
    ~ScopedModalScript();
    ScopedModalScript(const ScopedModalScript&) = delete;
    ScopedModalScript& operator=(const ScopedModalScript&) = delete;

private:
    ModalScript previousModal_;
    SaveFileScript previousSaveFile_;
    OpenFileScript previousOpenFile_;
};

} // namespace brenmo::zeb
