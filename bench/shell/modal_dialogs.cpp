#include "bench/shell/modal_dialogs.h"

#include "bench/shell/file_dialog_forms.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>

namespace brenmo::zeb {

namespace {

ModalScript& modalScript()
{
    static ModalScript script;
    return script;
}

SaveFileScript& saveFileScript()
{
    static SaveFileScript script;
    return script;
}

OpenFileScript& openFileScript()
{
    static OpenFileScript script;
    return script;
}

} // namespace

int ShowModal(QDialog& dialog)
{
    if (modalScript())
        return modalScript()(dialog);
    return dialog.exec();
}

QString ChooseSaveFile(QWidget* parent, const QString& extension)
{
    if (saveFileScript())
        return saveFileScript()(extension);
    QFileDialog dialog(parent);
    UseProgramForms(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("*.") + extension);
    dialog.setDefaultSuffix(extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString ChooseOpenFile(QWidget* parent, const QString& folder, const QString& filter)
{
    if (openFileScript())
        return openFileScript()(folder, filter);
    QFileDialog dialog(parent);
    UseProgramForms(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(folder);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

ScopedModalScript::ScopedModalScript(ModalScript modal, SaveFileScript saveFile, OpenFileScript openFile)
    : previousModal_(modalScript()), previousSaveFile_(saveFileScript()), previousOpenFile_(openFileScript())
{
    if (modal)
        modalScript() = std::move(modal);
    if (saveFile)
        saveFileScript() = std::move(saveFile);
    if (openFile)
        openFileScript() = std::move(openFile);
}

ScopedModalScript::~ScopedModalScript()
{
    modalScript() = std::move(previousModal_);
    saveFileScript() = std::move(previousSaveFile_);
    openFileScript() = std::move(previousOpenFile_);
}

} // namespace brenmo::zeb
