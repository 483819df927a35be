/*
 * Keeps the slots and the failure reports of a module driver. Slots taken through TakeQIDs go back
 * to the manager all at once in ReleaseQID. A bad result passed to FailAnswer and an exception
 * caught by GuardAnswer both end in Fail, which stores the text and then either emits it or shows
 * it.
 */
#include "bench/modules/module_driver.h"

#include "bench/core/last_err.h"

#include <QMetaMethod>

namespace brenmo::zeb {

QString AnswerFailureText(const QString& what, int result)
{
    QString reason = MBResultText(result);
    // A result without a text is reported by number, so 7 would give "код 7" after the colon.
    if (reason.isEmpty())
        reason = QStringLiteral("код %1").arg(result);
    return what + QStringLiteral(": ") + reason;
}

void TModuleDriver::Fail(int channel, const QString& text)
{
    errorText_ = text;
    if (isSignalConnected(QMetaMethod::fromSignal(&TModuleDriver::OnFailure))) {
        emit OnFailure(channel, text);
        return;
    }
    // Nobody listens: the operator still has to learn that the module did not do it.
    try {
        // Raised only to be caught below, which gives ShowError a current error to display.
        LastErr.Raise(text);
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
}

// Rows 1 to 2 with perRowSlots 2 and slotCount 3 take five ids: four separate ones, then one
// stored in both rows.
void TModuleDriver::TakeQIDs(int firstRow, int lastRow, int perRowSlots, int slotCount,
                             const std::function<void(int row, int slot, int qid)>& store)
{
    for (int row = firstRow; row <= lastRow; ++row)
        for (int slot = 0; slot < perRowSlots; ++slot)
            store(row, slot, FMBManager->AddZEB(this));
    for (int slot = perRowSlots; slot < slotCount; ++slot) {
        const int qid = FMBManager->AddZEB(this);
        for (int row = firstRow; row <= lastRow; ++row)
            store(row, slot, qid);
    }
    FQIDRequested = true;
}

void TModuleDriver::ReleaseQID()
{
    if (FMBManager)
        FMBManager->RemoveZEB(this);
    FQIDRequested = false;
}

void TModuleDriver::FailAnswer(int channel, const QString& what, int result)
{
    Fail(channel, AnswerFailureText(what, result));
}

void TModuleDriver::GuardAnswer(int channel, const std::function<void()>& handle)
{
    try {
        handle();
    } catch (...) {
        Fail(channel, QString::fromStdString(CurrentExceptionText().value_or("unknown error")));
    }
}

TModBusManager& TModuleDriver::RequireManager(const char* method) const
{
    if (!FMBManager)
        LastErr.RaiseFmt("{} MBManager = nil", method);
    return *FMBManager;
}

} // namespace brenmo::zeb
