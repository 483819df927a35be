#include "bench/modules/module_driver.h"

#include "bench/core/last_err.h"

#include <QMetaMethod>

namespace brenmo::zeb {

QString AnswerFailureText(const QString& what, int result)
{
    QString reason = MBResultText(result);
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
        LastErr.Raise(text);
    } catch (...) {
        LastErr.ShowError(QStringLiteral("Ошибка"), true);
    }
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
