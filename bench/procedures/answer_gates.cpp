/*
 * Keeps one answer gate for each event source and hooks the source's events to it. The handlers
 * hold a plain reference to their gate, so a gate has to stay as long as its source can still
 * raise events. Module hooks are Qt connections, which add up; model hooks are single handler
 * members, which a later assignment replaces and Unwire clears.
 */
#include "bench/procedures/answer_gates.h"

#include "bench/devices/nork_base.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"

namespace brenmo::zeb {

// KIND counts only on the first call for SOURCE: a later call gets the existing gate with its
// first kind, whatever it passes.
TAnswerGate& TAnswerGates::Of(const void* source, TWaitKind kind)
{
    auto& gate = gates_[source];
    if (!gate)
        gate = std::make_unique<TAnswerGate>(kind, source);
    // The gate itself lives on the heap, so this reference holds while the map grows.
    return *gate;
}

void TAnswerGates::Wire(TGRX& m)
{
    TAnswerGate& g = Of(&m, wfGRX);
    auto done = [&g] { g.Answered(); };
    // Without a context object these connections last until the module is destroyed. Wiring the
    // same module twice would make one answer take two requests off the queue.
    QObject::connect(&m, &TGRX::OnReadStatus, done);
    QObject::connect(&m, &TGRX::OnImitate, done);
    QObject::connect(&m, &TGRX::OnReadResistor, done);
    QObject::connect(&m, &TGRX::OnWriteResistor, done);
    QObject::connect(&m, &TModuleDriver::OnFailure, [&g](int, const QString& t) { g.Failed(t); });
}

void TAnswerGates::Wire(TGIX& m)
{
    TAnswerGate& g = Of(&m, wfGIX);
    auto done = [&g] { g.Answered(); };
    QObject::connect(&m, &TGIX::OnReadStatus, done);
    QObject::connect(&m, &TGIX::OnStart, done);
    QObject::connect(&m, &TGIX::OnStop, done);
    QObject::connect(&m, &TGIX::OnChangeOutput, done);
    QObject::connect(&m, &TGIX::OnChangeDeviceLoad, done);
    QObject::connect(&m, &TGIX::OnChangeMode, done);
    QObject::connect(&m, &TModuleDriver::OnFailure, [&g](int, const QString& t) { g.Failed(t); });
}

void TAnswerGates::Wire(TGKX& m)
{
    TAnswerGate& g = Of(&m, wfGKX);
    auto done = [&g] { g.Answered(); };
    QObject::connect(&m, &TGKX::OnReadStatus, done);
    QObject::connect(&m, &TGKX::OnWriteCurrent, done);
    QObject::connect(&m, &TGKX::OnReadCurrent, done);
    QObject::connect(&m, &TModuleDriver::OnFailure, [&g](int, const QString& t) { g.Failed(t); });
}

void TAnswerGates::Wire(TNORKBase& model)
{
    TAnswerGate& g = Of(&model);
    auto kind = [&g](std::uint8_t) { g.Answered(); };
    auto notify = [&g](TNORKBase&) { g.Answered(); };
    model.OnVerifyStarted = kind;
    model.OnCalibrated = kind;
    model.OnStatusRead = kind;
    model.OnFailuresRead = [&g] { g.Answered(); };
    model.OnResetDone = notify;
    model.OnParamWritten = kind;
    model.OnParamRead = kind;
    model.OnSensorsOff = notify;
    model.OnPeriodWritten = notify;
}

void TAnswerGates::Unwire(TNORKBase& model)
{
    model.OnVerifyStarted = nullptr;
    model.OnCalibrated = nullptr;
    model.OnStatusRead = nullptr;
    model.OnFailuresRead = nullptr;
    model.OnResetDone = nullptr;
    model.OnParamWritten = nullptr;
    model.OnParamRead = nullptr;
    model.OnSensorsOff = nullptr;
    model.OnPeriodWritten = nullptr;
}

} // namespace brenmo::zeb
