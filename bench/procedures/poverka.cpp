/*
 * Takes a device through temperature, flow, pressure and heat runs: the bench modules supply known
 * inputs, the device measures them, and results_ collects reference and reading by channel and
 * point. SetDeviceType has to select a model first, because the runs work through FDevice.
 * Requests wait on the gate of the object they were sent to, and an operator's stop, kept in
 * UserAbort, comes out of those waits as an exception. FVersionID decides the device-specific
 * branches, while FFirstChannel and FLastChannel bound the channels. Values travel in two steps: a
 * read fills the model, then an Analaze method moves them from the model into results_.
 */
#include "bench/procedures/poverka.h"

#include "bench/core/bench_ini.h"
#include "bench/core/debug_out.h"
#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"
#include "bench/core/procedure_clock.h"
#include "bench/core/water_properties.h"
#include "bench/devices/lum.h"
#include "bench/devices/nork10m.h"
#include "bench/devices/nork20.h"
#include "bench/devices/nork22_primary.h"
#include "bench/devices/nork22_secondary.h"
#include "bench/devices/nork24_primary.h"
#include "bench/devices/nork24_secondary.h"
#include "bench/devices/nork30.h"
#include "bench/devices/zt.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/device_cycles.h"
#include "bench/procedures/serial_number.h"
#include "platform/app_paths.h"
#include "platform/qt/dialog_service.h"

#include <QDate>

#include <filesystem>
#include <optional>

namespace brenmo::zeb {

namespace {

// Indexed by point number, so point 2, the first one run, shows 130.
const char* const kPointTexts[3] = {"  30 - ", "  70 - ", " 130 - "};

// The points of every verification run from the highest down.
constexpr std::array<int, 3> kPointsDown{2, 1, 0};

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

TPoverka::TPoverka(QObject* owner)
{
    Q_UNUSED(owner);
    for (auto& m : grx_)
        m = std::make_unique<TGRX>();
    for (auto& m : gix_)
        m = std::make_unique<TGIX>();
    for (auto& m : gkx_)
        m = std::make_unique<TGKX>();
    wireModules();

    // Every slot needs a model: the wiring loop below and the one in the destructor dereference
    // each entry without a null check.
    models_[std::size_t(TModelSlot::Nork22Primary)] = std::make_shared<TNORK22Primary>();
    models_[std::size_t(TModelSlot::Nork20)] = std::make_shared<TNORK20>();
    models_[std::size_t(TModelSlot::Nork10M)] = std::make_shared<TNORK10M>();
    models_[std::size_t(TModelSlot::Nork30)] = std::make_shared<TNORK30>();
    models_[std::size_t(TModelSlot::Nork22Secondary)] = std::make_shared<TNORK22Secondary>();
    models_[std::size_t(TModelSlot::Lum)] = std::make_shared<TLUM>();
    models_[std::size_t(TModelSlot::Nork24Primary)] = std::make_shared<TNORK24Primary>();
    models_[std::size_t(TModelSlot::Nork24Secondary)] = std::make_shared<TNORK24Secondary>();
    models_[std::size_t(TModelSlot::Zt)] = std::make_shared<TZT>();
    for (const auto& model : models_)
        wireModel(*model);

    // Leaves the countdown at zero and UserAbort false, the state a first run expects.
    Stop(0);
    // Raises when the month's folder cannot be made, so construction fails here rather than at the
    // first report.
    computeReportDir();
}

TPoverka::~TPoverka()
{
    countdown_.End();
    // The models outlive the engine in the managers' registers: nothing may call back here.
    for (const auto& model : models_)
        TAnswerGates::Unwire(*model);
    // An exception that left a destructor would terminate the program, so a failed save only goes
    // to the debug output.
    try {
        saveSettings();
    } catch (const std::exception& e) {
        DebugOut(std::string("TPoverka - settings not saved: ") + e.what());
    }
}

TAnswerGate& TPoverka::GateOf(const void* source)
{
    return gates_.Of(source);
}

void TPoverka::wireModules()
{
    for (auto& m : grx_)
        gates_.Wire(*m);
    for (auto& m : gix_)
        gates_.Wire(*m);
    for (auto& m : gkx_)
        gates_.Wire(*m);
}

void TPoverka::wireModel(TNORKBase& model)
{
    gates_.Wire(model);
}

void TPoverka::computeReportDir()
{
    // One folder per month under the program folder's reports, whatever the locale writes
    // between year and month.
    const std::filesystem::path dir =
        paths::programDir() / QDate::currentDate().toString(QStringLiteral("yyyy.MM")).toStdString();
    std::error_code error;
    // The error_code form does not throw, which lets the failure be raised with the bench's own
    // text. The directory test after it also catches a plain file that already has this name.
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir))
        LastErr.Raise(QStringLiteral("Не удалось создать директорий %1 ").arg(QString::fromStdString(dir.string())));
    FReportDir = QString::fromStdString(dir.string());
}

void TPoverka::saveSettings()
{
    TBenchIni ini;
    ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("PN"), FWorkPlace);
    ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("Pov"), FPoveritel);
    // Until a device has been selected there is no name to store the times under.
    if (!FDeviceName.isEmpty())
        times_.Save(ini, FDeviceName);
}

// ---- settings -----------------------------------------------------------------------------------

void TPoverka::SetDeviceType(std::uint8_t value)
{
    // SelectDevice works from FVersionID, so the number is stored first. The model is told its
    // type last, because only then does FDevice point to the one just selected.
    FVersionID = value;
    FDeviceID = DeviceFamily(value);
    SelectDevice();
    FDevice->SetVersionID(FVersionID);
}

void TPoverka::SelectDevice()
{
    const TDeviceChoice choice = DeviceChoice(FVersionID);
    // The values of the device that was selected so far stay with its own name.
    if (!FDeviceName.isEmpty() && FDeviceName != choice.name) {
        TBenchIni ini;
        times_.Save(ini, FDeviceName);
    }
    // A borrowed pointer: models_ keeps the ownership, and FDevice is only moved from one entry to
    // another.
    FDevice = models_[std::size_t(choice.model)].get();
    FDeviceName = choice.name;
    times_.Load(TBenchIni(), FDeviceName);
}

void TPoverka::SetVersion(const QString& version)
{
    FVersion = version;
    SetDeviceType(DeviceTypeFromVersion(version));
}

void TPoverka::SetFrequency(int value)
{
    // The lower bound matters beyond the module itself, since WaitSettle divides by FFrequency.
    if (value < 1 || value > int(TGIX::kMaxFrequency))
        LastErr.RaiseFmt("Частота ГИХ должна быть от 1 до {} Гц", int(TGIX::kMaxFrequency));
    FFrequency = value;
}

void TPoverka::SetImpulseCount(int value)
{
    if (value < 1 || value > TGIX::kMaxImpNum)
        LastErr.RaiseFmt("Количество импульсов ГИХ должно быть от 1 до {}", TGIX::kMaxImpNum);
    FImpulseCount = value;
}

void TPoverka::SetZavodNumber(const QString& text)
{
    FZavodNumber = CheckedZavodNumber(text);
}

// ---- accessors ----------------------------------------------------------------------------------

TGRX* TPoverka::GRX(int number) const
{
    // Numbers are 1-based. The result is null outside 1 to 3 and also for a module that
    // FreeSecondModules has released, so callers have to check it.
    return number >= 1 && number <= 3 ? grx_[std::size_t(number - 1)].get() : nullptr;
}

TGIX* TPoverka::GIX(int number) const
{
    return number >= 1 && number <= 2 ? gix_[std::size_t(number - 1)].get() : nullptr;
}

TGKX* TPoverka::GKX(int number) const
{
    return number >= 1 && number <= 2 ? gkx_[std::size_t(number - 1)].get() : nullptr;
}

TNORKBase& TPoverka::Model(TModelSlot slot) const
{
    return *models_[std::size_t(slot)];
}

void TPoverka::FreeSecondModules()
{
    // The gates of the freed modules go with them.
    for (QObject* m : {static_cast<QObject*>(grx_[1].get()), static_cast<QObject*>(grx_[2].get()),
                       static_cast<QObject*>(gix_[1].get()), static_cast<QObject*>(gkx_[1].get())})
        if (m)
            gates_.Drop(m);
    // With these entries null, StartTemperature, FlowModule and StartPressure fall back to the
    // first module of each kind.
    grx_[1].reset();
    grx_[2].reset();
    gix_[1].reset();
    gkx_[1].reset();
}

std::vector<int> TPoverka::RangeChannels() const
{
    std::vector<int> out;
    // Both ends are included. A range of 1 to 6 on a type that skips channel 3 gives 1, 2, 4, 5,
    // 6, and a first channel above the last gives an empty list.
    for (int c = FFirstChannel; c <= FLastChannel; ++c)
        if (!SkipsChannel(FVersionID, c))
            out.push_back(c);
    return out;
}

double TPoverka::ContractPressureOf(int channel) const
{
    return ContractPressure(FVersionID, channel, FPressDogA, FPressDogB);
}

// ---- events and waits ---------------------------------------------------------------------------

void TPoverka::DoMessage(const QString& text)
{
    if (FOnMessage)
        FOnMessage(text);
}

void TPoverka::DoStep(std::uint8_t code)
{
    if (FOnStep)
        FOnStep(code);
}

void TPoverka::WaitConfirmation(TWaitKind kind, const QString& text)
{
    DoMessage(text);
    if (text.isEmpty()) {
        QString who;
        switch (kind) {
        case wfGRX: who = QStringLiteral("ГРХ-2"); break;
        case wfGIX: who = QStringLiteral("ГИХ"); break;
        case wfDevice: who = FDeviceName; break;
        case wfGKX: who = QStringLiteral("ГКХ"); break;
        default: break;
        }
        DoMessage(who + QStringLiteral("- ждем подтверждение..."));
    }
    // A timed wait ends with the countdown, a device wait with the gate of the currently selected
    // model. The remaining kinds go to WaitForAnswer, which knows only the kind and not a
    // particular module; AwaitModule is the call for one given module.
    if (kind == wfTimer) {
        countdown_.Wait();
    } else if (kind == wfDevice) {
        GateOf(FDevice).Await();
    } else {
        WaitForAnswer(kind);
    }
    // The flag is looked at once the wait is over. Stop(0) switches the generators off and clears
    // UserAbort, so the abort is raised a single time, and the step code goes out before the
    // exception unwinds the run.
    if (UserAbort) {
        Stop(0);
        DoStep(psAborted);
        LastErr.Raise("Поверка прервана пользователем!");
    }
}

void TPoverka::AwaitDevice(bool sent, const QString& text)
{
    // A request that was not sent brings no answer, so there is nothing to wait for: the text is
    // shown and the run goes on.
    if (!sent) {
        DoMessage(text);
        return;
    }
    WaitConfirmation(wfDevice, text);
}

void TPoverka::AwaitModule(const QObject* module, TWaitKind kind, const QString& text)
{
    DoMessage(text);
    if (text.isEmpty())
        DoMessage((kind == wfGRX ? QStringLiteral("ГРХ-2") : kind == wfGIX ? QStringLiteral("ГИХ") : QStringLiteral("ГКХ"))
                  + QStringLiteral("- ждем подтверждение..."));
    // Waits on the gate of this one module. Several modules of a kind can be in use, so the kind
    // alone would not tell whose answer has come.
    GateOf(module).Await();
    if (UserAbort) {
        Stop(0);
        DoStep(psAborted);
        LastErr.Raise("Поверка прервана пользователем!");
    }
}

void TPoverka::WaitSeconds(int seconds, const QString& text)
{
    // The length of a timed wait is handed over in FCountdown, so it must be set just before the
    // wait and not earlier.
    FCountdown = seconds;
    WaitConfirmation(wfTimer, text);
}

void TPoverka::WaitSettle(std::uint8_t kind)
{
    countdown_.End();
    // The kinds are 4 for temperature, 5 for flow, 6 for pressure and 7 for heat. With any other
    // kind the wait below runs on whatever FCountdown still holds.
    switch (kind) {
    case 4:
        // These types are waited for by their own measurement counter instead of a fixed time. The
        // zero afterwards leaves the common timer wait at the end nothing to count.
        if (FVersionID == 2 || FVersionID == 3 || FVersionID == 9) {
            WaitDeviceCycles();
            FCountdown = 0;
        } else {
            FCountdown = times_.temperatureSettle;
        }
        break;
    case 5:
    // The length of the pulse train in whole seconds plus heatPeriod. 1000 pulses at 300 Hz count
    // as 3 s, as the integer division drops the fraction, so with a heatPeriod of 10 the wait is
    // 13 s.
    case 7: FCountdown = FImpulseCount / FFrequency + times_.heatPeriod; break;
    case 6: FCountdown = times_.pressureSettle; break;
    default: break;
    }
    WaitConfirmation(wfTimer, QString());
}

void TPoverka::WaitDeviceCycles()
{
    // Both waits are the engine's own, so an operator's stop raises out of the polling loop, which
    // has no time limit itself.
    WaitTwoMoreCycles(
        *FDevice, [this](bool sent) { AwaitDevice(sent); }, [this](int seconds) { WaitSeconds(seconds); });
}

void TPoverka::ResetAccumulators()
{
    if (FVersionID == 12)
        return;
    // The integer mean of the two periods: 10 s and 5 s give a pause of 7 s.
    FCountdown = (times_.pressurePeriod + times_.temperaturePeriod) / 2;
    // A timed pause, not a wait for the device: its answer must end no later wait. Yet the
    // counting that follows must not begin before the accumulators are cleared, or the last
    // writes of the reset land in the middle of a pulse train (a slow line, a scaled clock).
    TAnswerGate& gate = GateOf(FDevice);
    // SentUnawaited returns a number for the request, by which the gate can later be asked whether
    // it is still pending. If nothing was sent there is no number, and the timed pause is all that
    // happens.
    const std::optional<std::uint64_t> reset =
        FDevice->Reset() ? std::optional<std::uint64_t>(gate.SentUnawaited()) : std::nullopt;
    WaitConfirmation(wfTimer, FDeviceName + QStringLiteral(" сброс накопленных данных..."));
    if (reset)
        WaitUntil([&] { return !gate.IsPending(*reset); });
}

void TPoverka::SensorsOff()
{
    if (FVersionID == 12)
        return;
    AwaitDevice(FDevice->SensorsOff(), FDeviceName + QStringLiteral(" отключение датчиков..."));
}

// ---- the 024's verification mode --------------------------------------------------------------

void TPoverka::VerifyModeOn()
{
    // Other devices pass through without any traffic, so the runs can call this and its
    // counterparts without testing the type.
    if (!IsNork24())
        return;
    // The value is put into the model first and the WriteParam after it sends it. Parameter 25
    // gets 1 here and 0 in VerifyModeOff.
    FDevice->WriteParamValue(1, 25, 1);
    AwaitDevice(FDevice->WriteParam(25, 1));
    AwaitDevice(FDevice->WriteParam(21, 1));
}

void TPoverka::VerifyModeOff()
{
    if (!IsNork24())
        return;
    FDevice->WriteParamValue(0, 25, 1);
    AwaitDevice(FDevice->WriteParam(25, 1));
}

void TPoverka::MeasureOn()
{
    // Parameter 22 opens the interval that parameter 23 closes in MeasureOff. The flow and heat
    // runs put the whole pulse train between the two, the pressure run the three samples of a
    // point.
    if (IsNork24())
        AwaitDevice(FDevice->WriteParam(22, 1));
}

void TPoverka::MeasureOff()
{
    if (IsNork24())
        AwaitDevice(FDevice->WriteParam(23, 1));
}

void TPoverka::HoldCycleValue(std::uint8_t param, int value, int settle, bool finalPause)
{
    // Parameter 19 works on Kr, any other number on Ki; the callers pass 19 and 20.
    auto get = [&] { return param == 19 ? FDevice->GetKr() : FDevice->GetKi(); };
    auto set = [&](int v) { param == 19 ? FDevice->SetKr(v) : FDevice->SetKi(v); };
    // The device is asked first, so that the value put back later is the one it really holds and
    // not what the model happened to contain.
    AwaitDevice(FDevice->ReadParam(param, 1));
    const int kept = get();
    try {
        set(value);
        AwaitDevice(FDevice->WriteParam(param, 1));
        WaitSeconds(settle);
    } catch (...) {
        // A stop or a failure must not leave the cycle value in the device.
        set(kept);
        // A restore that fails is only logged, so the exception that ended the hold is the one the
        // caller sees. After an operator's stop UserAbort is already false again, which is why
        // this second wait can still run to its answer.
        try {
            AwaitDevice(FDevice->WriteParam(param, 1));
        } catch (const std::exception& e) {
            DebugOut(std::string("TPoverka - cycle value not restored: ") + e.what());
        }
        throw;
    }
    set(kept);
    AwaitDevice(FDevice->WriteParam(param, 1));
    // The temperature points ask for this second pause with the old value back in place; the
    // pressure points do not.
    if (finalPause)
        WaitSeconds(settle);
}

// ---- modules --------------------------------------------------------------------------------------

void TPoverka::GRXStart(TGRX* module, int index, std::uint8_t point)
{
    if (!module)
        LastErr.Raise(QStringLiteral("%1.GRXStart GRX = nil").arg(ClassName()));
    // Sensor, W100 and point have to be set before Imitate puts the module on them, and a single
    // answer is awaited for the whole group.
    module->SetSensor(index, FSensor);
    module->SetW100(index, FW100);
    module->SetTemperaturePoint(index, point);
    module->Imitate(index);
    AwaitModule(module, wfGRX, QStringLiteral("ГРХ ждем подтверждения..."));
}

void TPoverka::GKXStart(TGKX* module, int point)
{
    if (!module)
        LastErr.Raise("TNORCalibratePFrame.StartPressure - GKX = nil");
    // One current per point, worked out from the two range codes. It goes to every channel of the
    // module, not just to those under test, and each write is answered before the next is sent.
    const double current = CurrencyFromPressure(std::uint8_t(point), FMinCurrent, FMaxCurrent);
    for (int channel = 1; channel <= TGKX::kChannels; ++channel) {
        module->SetCurrent(channel, current);
        module->WriteCurrent(channel);
        AwaitModule(module, wfGKX);
    }
}

void TPoverka::GIXOff()
{
    // An entry can be null after FreeSecondModules, and a module without a manager has no line to
    // send on. The stops are marked as sent but unawaited, so this does not block and a late
    // answer ends no later wait.
    for (const auto& m : gix_)
        if (m && m->MBManager())
            for (int output = 1; output <= 4; ++output) {
                m->SetStarted(output, false);
                GateOf(m.get()).SentUnawaited();
            }
}

void TPoverka::GKXOff()
{
    for (const auto& m : gkx_)
        if (m && m->MBManager())
            for (int channel = 1; channel <= TGKX::kChannels; ++channel) {
                // Brings each output to 0 mA, under the same rules as GIXOff: missing modules are
                // passed over and no answer is awaited.
                m->SetCurrent(channel, 0);
                m->WriteCurrent(channel);
                GateOf(m.get()).SentUnawaited();
            }
}

void TPoverka::RememberReferences(int a, int b, int point, TGRX* module)
{
    // A and B name a pair, not the ends of a range: channels between them are not visited. With A
    // equal to B the loop leaves after the first pass, so a single channel is handled once.
    for (int channel : {a, b}) {
        const int moduleChannel = ModuleChannelOf(FVersionID, channel);
        // A module channel of 0 means there is none for this channel, and its reference is left as
        // it was.
        if (moduleChannel != 0)
            results_.SetReferenceTemperature(channel, point, module->GetTemperature(moduleChannel));
        if (b == a)
            break;
    }
}

void TPoverka::GIXPulseMode(TGIX* module)
{
    DoMessage(QStringLiteral("ГИХ  - задаем импульсный режим..."));
    // The mode is confirmed before the load is set, and both before GIXStartTrain is called by the
    // runs.
    module->SetMode(1);
    AwaitModule(module, wfGIX, QStringLiteral("ГИХ  - ждем подтверждения..."));
    DoMessage(QStringLiteral("ГИХ  - задаем импульсный режим..."));
    module->SetDeviceLoad(1);
    AwaitModule(module, wfGIX, QStringLiteral("ГИХ  - ждем подтверждения..."));
}

void TPoverka::GIXStartTrain(TGIX* module)
{
    // Frequency and count are set ahead of the start. The train is finite and lasts FImpulseCount
    // / FFrequency seconds, the same quotient WaitSettle uses for its pause.
    module->SetFrequency(0, FFrequency);
    module->SetImpNum(0, FImpulseCount);
    DoMessage(QStringLiteral("ГИХ  - запускаем генерацию..."));
    module->SetStarted(0, true);
    AwaitModule(module, wfGIX, QStringLiteral("ГИХ  - ждем подтверждения..."));
}

// ---- temperature ----------------------------------------------------------------------------------

void TPoverka::StartTemperature(std::uint8_t point)
{
    FDevice->SetPeriod(times_.temperaturePeriod);
    DoMessage(QStringLiteral("температурная точка") + Text(kPointTexts[point % 3]) + QStringLiteral("ГРХ подключаем датчик..."));
    TGRX* module = grx_[0].get();
    // The first channel decides the module: 3 or 4 takes the second, 5 or 6 the third, except for
    // type 0, where 4 or 5 takes the second. If that module has been released the first one
    // serves, so channel 5 with only one module left still gets an input.
    if (FVersionID != 0) {
        if (grx_[1] && (FFirstChannel == 3 || FFirstChannel == 4))
            module = grx_[1].get();
        if (grx_[2] && (FFirstChannel == 5 || FFirstChannel == 6))
            module = grx_[2].get();
    } else if (grx_[1] && (FFirstChannel == 4 || FFirstChannel == 5)) {
        module = grx_[1].get();
    }
    GRXStart(module, 0, point);
    // Taken after the module has confirmed, so the reference is the temperature of the point now
    // set and not of the one before.
    RememberReferences(FFirstChannel, FLastChannel, point, module);
    // For these types Kr is held at times_.kr for krSettle seconds and then put back, so the
    // settling wait that follows already runs on the device's own value.
    if (FVersionID == 6 || FVersionID == 10 || FVersionID == 11)
        HoldCycleValue(19, times_.kr, times_.krSettle, true);
}

void TPoverka::DeviceStartPair(int first, int last, const QString& startText, const QString& waitText)
{
    DoMessage(startText);
    for (int channel : {first, last}) {
        // A skipped channel gets neither settings nor a start, so a pair can shrink to one
        // channel. Sensor and W100 go into the model before the start, which is the only request
        // awaited.
        if (!SkipsChannel(FVersionID, channel)) {
            FDevice->SetSensor(channel, FSensor);
            FDevice->SetW100(channel, FW100);
            AwaitDevice(FDevice->StartTemperature(channel), waitText);
        }
        if (last == first)
            break;
    }
}

void TPoverka::DeviceStartTemperature()
{
    DeviceStartPair(FFirstChannel, FLastChannel, QStringLiteral("НОРК запускаем измерение..."),
                    QStringLiteral("НОРК ждем подтверждения..."));
}

void TPoverka::AnalazeTemperature(std::uint8_t point, int sample)
{
    // Takes what the model holds and asks the device nothing, so ReadValues(4) must come first or
    // the previous sample would be counted again.
    for (int channel : RangeChannels())
        results_.AnalyzeTemperature(channel, point, sample, FDevice->GetTemperature(channel));
}

void TPoverka::CheckSensors(std::uint8_t kind)
{
    // Type 0 is asked through channel 1 only, whatever range is being tested.
    const std::vector<int> channels = FVersionID == 0 ? std::vector<int>{1} : RangeChannels();
    for (int channel : channels) {
        AwaitDevice(FDevice->ReadFailures(channel));
        bool failed = false;
        const char* text = "";
        switch (kind) {
        case 4: failed = FDevice->GetFailureT(channel); text = " - отказ дачика температуры в {} канале"; break;
        case 5: failed = FDevice->GetFailureV(channel); text = " - отказ дачика расхода в {} канале"; break;
        case 6: failed = FDevice->GetFailureP(channel); text = " - отказ дачика давления в {} канале"; break;
        default: break;
        }
        // The first failing channel ends the check, and channels after it are not read. For a kind
        // other than 4, 5 or 6 the failures are read but none is raised.
        if (failed)
            LastErr.Raise(FDeviceName + QString::fromStdString(fmt::format(fmt::runtime(text), channel)));
    }
}

void TPoverka::ReadValues(std::uint8_t kind)
{
    // Each answer is awaited before the next channel is asked. The values stay in the model until
    // the matching Analaze method picks them up.
    for (int channel : RangeChannels())
        AwaitDevice(FDevice->ReadStatus(kind, channel), QStringLiteral("НОР считываем измеренные значения..."));
}

void TPoverka::ReadTCoefficients()
{
    // Types 11 and 12 have a quadratic temperature term. The others get an explicit 0, so a term
    // left from a device tested earlier cannot show up in their results.
    const bool quad = FVersionID == 11 || FVersionID == 12;
    for (int channel : RangeChannels()) {
        AwaitDevice(FDevice->ReadParam(1, channel));
        TCorrections& c = results_.Channel(channel).temperature;
        c.add = FDevice->GetTAdd(channel);
        c.mul = FDevice->GetTMul(channel);
        c.quad = quad ? FDevice->GetTQuad(channel) : 0;
    }
}

void TPoverka::ReadPCoefficients()
{
    for (int channel : RangeChannels()) {
        AwaitDevice(FDevice->ReadParam(3, channel));
        TCorrections& c = results_.Channel(channel).pressure;
        c.add = FDevice->GetPAdd(channel);
        c.mul = FDevice->GetPMul(channel);
        // Narrower than for temperature: type 12 has a quadratic term there but gets 0 here.
        c.quad = FVersionID == 11 ? FDevice->GetPQuad(channel) : 0;
    }
}

void TPoverka::MeasureTemperature()
{
    if (!grx_[0])
        LastErr.Raise("TPoverka.MeasureT emperature GRX = nil");
    results_.ClearTemperatureSide(FFirstChannel, FLastChannel);
    ResetAccumulators();
    if (FIsCalibrate)
        CalibrateTemperature();
    VerifyModeOn();
    // Read after a possible calibration, so that the results show the corrections the device
    // measures with from now on.
    ReadTCoefficients();
    SensorsOff();
    DeviceStartTemperature();
    for (int point : kPointsDown) {
        StartTemperature(std::uint8_t(point));
        // The long settling time is spent once for each point; the samples after it are only
        // temperaturePeriod apart. With 5 readings the three points give 15 samples for each
        // channel.
        WaitSettle(4);
        for (int sample = 1; sample <= times_.temperatureReadings; ++sample) {
            CheckSensors(4);
            ReadValues(4);
            AnalazeTemperature(std::uint8_t(point), sample);
            WaitSeconds(times_.temperaturePeriod);
        }
    }
    VerifyModeOff();
    DoStep(psTemperatureVerified);
}

// ---- flow -----------------------------------------------------------------------------------------

TGIX* TPoverka::FlowModule() const
{
    // Channels 5 and 6 use the second module if there is one, except on type 0. The callers test
    // the result for null.
    if (FVersionID != 0 && gix_[1] && (FFirstChannel == 5 || FFirstChannel == 6))
        return gix_[1].get();
    return gix_[0].get();
}

void TPoverka::DeviceFlowPair(int first, int last)
{
    for (int channel : {first, last}) {
        if (!SkipsChannel(FVersionID, channel)) {
            // Contract pressure and FKp go into the model before the start. AnalazeConsumption
            // uses the same two again when it judges the reading, so they must not change during a
            // run.
            FDevice->SetPDog(channel, ContractPressureOf(channel));
            FDevice->SetKp(channel, FKp);
            AwaitDevice(FDevice->StartConsumption(channel), QStringLiteral("НОР ждем подтверждения..."));
        }
        if (last == first)
            break;
    }
}

void TPoverka::PrepareConsumption()
{
    TGIX* module = FlowModule();
    if (!module)
        LastErr.Raise("TPoverka.PrepareConsumption GIX = nil");
    DoMessage(QStringLiteral("НОР запускаем измерение..."));
    FDevice->SetPeriod(times_.temperaturePeriod);
    DeviceFlowPair(FFirstChannel, FLastChannel);
    // The module is switched to pulses only when the device is already measuring, and no pulse is
    // sent before StartConsumption.
    GIXPulseMode(module);
}

void TPoverka::StartConsumption(int point)
{
    // The pulse train is the same at every point; only the temperature set beforehand differs.
    Q_UNUSED(point);
    TGIX* module = FlowModule();
    if (!module)
        LastErr.Raise("TPoverka.StartConsumption GIX = nil");
    GIXStartTrain(module);
}

void TPoverka::AnalazeConsumption(int point)
{
    // The 02x calculators count mass in the heat step: back to litres at the point's water.
    const bool mass = FStepKind == 7 && (FVersionID == 1 || FVersionID == 5 || FVersionID == 6 || FVersionID == 7);
    for (int channel : RangeChannels()) {
        // The density belongs to the reference temperature and the contract pressure, not to the
        // measured values, so an error in the device's temperature does not leak into its volume
        // error. Where the device counts volume, 0 is passed instead.
        const double density =
            mass ? double(CalcDensity(float(results_.Point(channel, point).To), float(ContractPressureOf(channel)))) : 0;
        results_.AnalyzeVolume(channel, point, FImpulseCount, FKp, FDevice->GetVolume(channel), density);
    }
}

void TPoverka::MeasureConsumption()
{
    if (!gix_[0])
        LastErr.Raise("TPoverka2.MeasureConsumption GIX = nil");
    GIXOff();
    VerifyModeOn();
    results_.ClearTemperatureSide(FFirstChannel, FLastChannel);
    ResetAccumulators();
    SensorsOff();
    // Marks the plain flow step, for which AnalazeConsumption applies no density on any type.
    FStepKind = 5;
    // Types 2 and 3 are given a settled temperature at point 0, with the sensors checked, before
    // their flow is started.
    if (FVersionID == 2 || FVersionID == 3) {
        DeviceStartTemperature();
        StartTemperature(0);
        WaitSettle(4);
        CheckSensors(4);
    }
    PrepareConsumption();
    MeasureOn();
    StartConsumption(0);
    // MeasureOff may only follow once this wait has covered the whole train, otherwise the last
    // pulses would be missing from the volume.
    WaitSettle(5);
    MeasureOff();
    CheckSensors(5);
    ReadValues(5);
    AnalazeConsumption(0);
    VerifyModeOff();
    DoStep(psFlowVerified);
}

// ---- pressure -------------------------------------------------------------------------------------

void TPoverka::StartPressure(int point)
{
    TGKX* module = gkx_[0].get();
    TGKX* second = nullptr;
    if (gkx_[1]) {
        // A range that starts among the upper channels needs the second module alone. One that
        // starts below and ends in 4 to 6 needs both: for 1 to 6 the second is set first, then the
        // first, each to the same point.
        const bool upper = FVersionID != 0 ? FFirstChannel >= 4 && FFirstChannel <= 6 : FFirstChannel == 5;
        if (upper)
            module = gkx_[1].get();
        else if (FLastChannel != FFirstChannel && FLastChannel >= 4 && FLastChannel <= 6)
            second = gkx_[1].get();
    }
    if (second)
        GKXStart(second, point);
    GKXStart(module, point);
    // The counterpart of the Kr hold in StartTemperature, with parameter 20 and no second pause.
    if (FVersionID == 6 || FVersionID == 10 || FVersionID == 11)
        HoldCycleValue(20, times_.ki, times_.kiSettle, false);
}

void TPoverka::DeviceStartPressure()
{
    DoMessage(QStringLiteral("НОРК запускаем измерение..."));
    for (int channel = FFirstChannel; channel <= FLastChannel; ++channel) {
        // The device has to scale its input by the same current codes from which GKXStart derives
        // the current, and by the same maximum pressure that gives the reference in
        // AnalazePressure.
        FDevice->SetMaxPress(channel, FMaxPressure);
        FDevice->SetMaxCur(channel, FMaxCurrent);
        FDevice->SetMinCur(channel, FMinCurrent);
        const bool sent = FDevice->StartPressure(channel);
        // The 010м starts its channel 3 without an answer to wait for; should one come, it
        // must end no later wait.
        if (SkipsChannel(FVersionID, channel)) {
            if (sent)
                GateOf(FDevice).SentUnawaited();
            continue;
        }
        AwaitDevice(sent);
    }
}

void TPoverka::AnalazePressure(int sample, std::uint8_t point)
{
    // Every channel's reading is taken before a fault of one ends the run: the report of the
    // values so far must not judge the others on a reading left out.
    int failing = 0;
    for (int channel : RangeChannels()) {
        // The reference comes from the maximum set on the bench, while pmax comes from the maximum
        // the device itself reports.
        const double po = PressureFromMax(point, FMaxPressure);
        const double pmax = SensorMaxPressure(FDevice->GetMaxPress(channel));
        // AnalyzePressure has to stay the left operand: it then runs for every channel, while the
        // right one keeps the number of the first that failed. If channels 2 and 4 fail, both are
        // analysed and 2 is named.
        if (!results_.AnalyzePressure(channel, point, sample, po, FDevice->GetPressure(channel), pmax) && !failing)
            failing = channel;
    }
    if (failing) {
        // Requested before the raise, which leaves the method, and regardless of FPressureReport.
        StartPressureReport();
        LastErr.RaiseFmt("Не допустимая погрешность давления {:.2f} в канале {}", results_.Point(failing, point).PP,
                         failing);
    }
}

void TPoverka::MeasurePressure()
{
    FStepKind = 6;
    if (!gkx_[0])
        LastErr.Raise("TPoverka.MeasurePressure GKX = nil");
    // Refused before anything is cleared or sent to the device.
    if (FVersionID == 2 || FVersionID == 3)
        LastErr.Raise("У данного НОРК отсутствуют каналы давления");
    results_.ClearPressureSide(FFirstChannel, FLastChannel);
    if (FIsCalibrate)
        CalibratePressure();
    VerifyModeOn();
    AwaitDevice(FDevice->ReadStatus(mkSerial, FFirstChannel));
    // The number read from the device replaces one entered through SetZavodNumber, and the report
    // carries it.
    FZavodNumber = FDevice->GetSerial();
    ReadPCoefficients();
    SensorsOff();
    DeviceStartPressure();
    for (int point : kPointsDown) {
        StartPressure(point);
        WaitSettle(6);
        MeasureOn();
        // Three samples for each point, and the full pressure settling time is spent after each
        // one as well as before the first.
        for (int sample = 1; sample <= 3; ++sample) {
            CheckSensors(6);
            ReadValues(6);
            AnalazePressure(sample, std::uint8_t(point));
            WaitSettle(6);
        }
        MeasureOff();
    }
    // On a normal end the currents are brought to 0 here; after an operator's stop it is Stop that
    // does it.
    GKXOff();
    VerifyModeOff();
    if (FPressureReport)
        StartPressureReport();
    DoStep(psPressureVerified);
}

// ---- heat -----------------------------------------------------------------------------------------

void TPoverka::DeviceStartWarm()
{
    // Type 11 is started through channel 1 alone, although AnalazeWarmChannels still judges every
    // channel of the range.
    const std::vector<int> channels = FVersionID == 11 ? std::vector<int>{1} : RangeChannels();
    for (int channel : channels) {
        FDevice->SetPDog(channel, ContractPressureOf(channel));
        AwaitDevice(FDevice->StartWarm(channel));
    }
}

void TPoverka::AnalazeWarmChannels(int point)
{
    const float h0 = FVersionID == 11 ? kH0Nork24 : kH0Others;
    // GetW returns what the last ReadValues(7) brought, so that read has to come before this call.
    for (int channel : RangeChannels())
        results_.AnalyzeHeat(channel, point, ContractPressureOf(channel), h0, FDevice->GetW(channel));
}

void TPoverka::MeasureWarm()
{
    GIXOff();
    if (FIsCalibrate)
        CalibrateTemperature();
    VerifyModeOn();
    AwaitDevice(FDevice->ReadStatus(mkSerial, FFirstChannel));
    FZavodNumber = FDevice->GetSerial();
    // Tells AnalazeConsumption that this is the heat step, where types 1, 5, 6 and 7 report mass.
    FStepKind = 7;
    results_.ClearTemperatureSide(FFirstChannel, FLastChannel);
    ReadTCoefficients();
    if (!FIsCalibrate) {
        SensorsOff();
        DeviceStartTemperature();
    }
    SensorsOff();
    DeviceStartTemperature();
    DeviceStartWarm();
    PrepareConsumption();
    for (int point : kPointsDown) {
        StartTemperature(std::uint8_t(point));
        WaitSettle(4);
        // Cleared after the temperature has settled and before the train starts, so that volume
        // and heat hold the pulses of this point only.
        ResetAccumulators();
        MeasureOn();
        StartConsumption(point);
        WaitSettle(7);
        MeasureOff();
        // All three values are read after the train has run out and are analysed together as one
        // sample, hence the sample number 1 for temperature.
        ReadValues(4);
        ReadValues(5);
        ReadValues(7);
        AnalazeTemperature(std::uint8_t(point), 1);
        AnalazeConsumption(point);
        AnalazeWarmChannels(point);
    }
    VerifyModeOff();
    if (FWarmReport)
        StartWarmReport();
    DoStep(psHeatVerified);
}

// ---- calibration ----------------------------------------------------------------------------------

void TPoverka::CalibrateTemperature()
{
    if (!FCalibrateTFrame)
        LastErr.Raise("TPoverka.CalibrateTemperature - нет окна калибровки температуры");
    results_.ClearTemperatureSide(FFirstChannel, FLastChannel);
    const bool transit = FVersionID == 5;
    TNORKBase* secondary = FDevice;
    if (transit) {
        // Sent through the secondary model, since FDevice still points to it; the requests after
        // the switch go to the primary.
        AwaitDevice(FDevice->WriteParam(16, 1));
        TNORKBase& primary = Model(TModelSlot::Nork22Primary);
        // The primary model borrows the secondary's line and address. Its QID is released before
        // the address changes and requested again afterwards.
        primary.SetMBManager(secondary->MBManager());
        primary.ReleaseQID();
        primary.SetMBAddress(secondary->MBAddress());
        primary.RequestQID();
        FDevice = &primary;
        // Only the model is told type 4. FVersionID stays 5, so RangeChannels and the copying
        // below still go by the secondary's type.
        FDevice->SetVersionID(4);
        FCalibrateTFrame->SetDeviceName(QStringLiteral("76.20"));
    }
    // The measuring board of the 022 is only reachable in transit mode: whatever ends the
    // calibration, the secondary model comes back and the operator is told to leave the mode.
    auto restore = [&] {
        if (!transit)
            return;
        // The secondary is put back before the message box opens, so whatever runs while the box
        // is up already finds the right device.
        FDevice = secondary;
        FDevice->SetVersionID(5);
        FCalibrateTFrame->SetDeviceName(QStringLiteral("76.10.04"));
        dialogs().beep(DialogService::Sound::Plain);
        dialogs().showMessage(QStringLiteral("Выведите прибор из \"Транзитного режима\"."));
    };
    try {
        TTemperatureCalibrationSetup setup;
        // Borrowed pointers; the second and third are null once FreeSecondModules has run.
        setup.grx = {grx_[0].get(), grx_[1].get(), grx_[2].get()};
        setup.device = FDevice;
        setup.sensor = FSensor;
        setup.w100 = FW100;
        setup.channelA = FFirstChannel;
        setup.channelB = FLastChannel;
        setup.deviceID = FDeviceID;
        setup.targetGoal = FTargetGoal;
        FCalibrateTFrame->Setup(setup);
        FCalibrateTFrame->Calibrate();
        const bool quad = FVersionID == 11 || FVersionID == 12;
        // Copied while FDevice is still the model that was calibrated. After restore the secondary
        // would be read instead.
        for (int channel : RangeChannels()) {
            TCorrections& c = results_.Channel(channel).temperature;
            c.add = FDevice->GetTAdd(channel);
            c.mul = FDevice->GetTMul(channel);
            c.quad = quad ? FDevice->GetTQuad(channel) : 0;
        }
    } catch (...) {
        // The device is switched back before the exception goes on, so no caller sees FDevice on
        // the primary model.
        restore();
        throw;
    }
    restore();
    DoStep(psTemperatureCalibrated);
}

void TPoverka::CalibratePressure()
{
    if (!FCalibratePFrame)
        LastErr.Raise("TPoverka.CalibratePressure - нет окна калибровки давления");
    TPressureCalibrationSetup setup;
    setup.gkx = {gkx_[0].get(), gkx_[1].get()};
    setup.device = FDevice;
    setup.maxPressure = FMaxPressure;
    // The corrections are fitted over 0-20 mA, whatever range the verification uses.
    setup.minCurrent = 0;
    // A range code like FMaxCurrent, not a current in milliamperes.
    setup.maxCurrent = 1;
    setup.channelA = FFirstChannel;
    setup.channelB = FLastChannel;
    setup.deviceID = FDeviceID;
    setup.targetGoal = FTargetGoal;
    FCalibratePFrame->Setup(setup);
    FCalibratePFrame->Calibrate();
    // The fit has left its corrections in the model; they are copied so that the report shows them
    // even if no pressure run follows.
    for (int channel : RangeChannels()) {
        TCorrections& c = results_.Channel(channel).pressure;
        c.add = FDevice->GetPAdd(channel);
        c.mul = FDevice->GetPMul(channel);
        c.quad = FVersionID == 11 ? FDevice->GetPQuad(channel) : 0;
    }
    DoStep(psPressureCalibrated);
}

// ---- stop and reports -----------------------------------------------------------------------------

void TPoverka::Stop(std::uint8_t value)
{
    FCountdown = 0;
    countdown_.End();
    // A stop always completes: a part that cannot be sent is noted and the rest goes on.
    auto attempt = [](const char* what, const std::function<void()>& part) {
        // Each part has its own try block, so a module that cannot be reached does not keep the
        // others from being switched off.
        try {
            part();
        } catch (const std::exception& e) {
            DebugOut(std::string("TPoverka.Stop - ") + what + ": " + e.what());
        }
    };
    attempt("GIXOff", [this] { GIXOff(); });
    attempt("GKXOff", [this] { GKXOff(); });
    // A run that was broken off does not get to its own VerifyModeOff, so the mode is left here.
    // Nothing is awaited, as Stop is itself called from inside the waits.
    if (FVersionID == 11 && FDevice)
        attempt("verification mode", [this] {
            FDevice->WriteParamValue(0, 25, 1);
            if (FDevice->WriteParam(25, 1))
                GateOf(FDevice).SentUnawaited();
        });
    if (FCalibratePFrame)
        FCalibratePFrame->Stop();
    if (FCalibrateTFrame)
        FCalibrateTFrame->Stop();
    // Set last. A value other than 0 makes a wait that is in progress raise when it ends, while 0
    // clears an earlier stop for the next run.
    UserAbort = value != 0;
}

QString TPoverka::ChannelVerdict(int channel, std::uint8_t kind) const
{
    return VerdictText(results_.Verdict(channel, kind));
}

TPoverkaReportData TPoverka::ReportData(TPoverkaReportKind kind) const
{
    // The report gets its own set of values, so a run started afterwards can clear results_
    // without changing it.
    TPoverkaReportData data;
    data.kind = kind;
    data.versionID = FVersionID;
    data.deviceID = FDeviceID;
    data.deviceName = FDeviceName;
    data.zavodNumber = FZavodNumber;
    data.workPlace = FWorkPlace;
    data.poveritel = FPoveritel;
    data.poverkaType = FPoverkaType;
    data.placeNumber = TBenchIni().ReadString(QStringLiteral("Settings"), QStringLiteral("PlaceNumber"), QString());
    data.impulseCount = FImpulseCount;
    data.maxPressure = FMaxPressure;
    data.minCurrent = FMinCurrent;
    data.maxCurrent = FMaxCurrent;
    data.reportDir = FReportDir;
    data.date = QDate::currentDate();
    const std::uint8_t verdictKind = kind == TPoverkaReportKind::Warm ? kVerdictHeat : kVerdictPressure;
    for (int channel : RangeChannels()) {
        // The range fields are not checked where they are set, so a channel outside the table is
        // passed over here.
        if (channel < 1 || channel > kPoverkaChannels)
            continue;
        // The index is the channel number itself, without the minus one that the module getters
        // apply. Channels not reached here keep their defaults and do not count as tested.
        TReportChannel& out = data.channels[std::size_t(channel)];
        const TChannelResult& in = results_.Channel(channel);
        out.tested = true;
        out.verdict = results_.Verdict(channel, verdictKind);
        out.temperature = {in.temperature.add, in.temperature.mul, in.temperature.quad};
        out.pressure = {in.pressure.add, in.pressure.mul, in.pressure.quad};
        for (std::size_t p = 0; p < out.points.size(); ++p) {
            const TPointResult& r = in.points[p];
            out.points[p] = {r.To, r.T, r.TP, r.Vo, r.V, r.VP, r.Wo, r.W, r.WP, r.Po, r.P, r.PP};
            // The flags let the report tell a measured 0 from a point that was not measured, which
            // the bare numbers cannot show.
            out.points[p].tMeasured = r.tReadings > 0;
            out.points[p].vMeasured = r.vMeasured;
            out.points[p].wMeasured = r.wMeasured;
            out.points[p].pReadings = r.pReadings;
        }
    }
    return data;
}

void TPoverka::StartWarmReport()
{
    if (!FReportSink) {
        DebugOut("TPoverka.StartWarmReport - no report worker, request dropped");
        return;
    }
    // Worked out again for each report, because the month may have changed since the engine was
    // made. It raises if the folder cannot be created, and then no request is sent.
    computeReportDir();
    FReportSink->RequestReport(ReportData(TPoverkaReportKind::Warm));
}

void TPoverka::StartPressureReport()
{
    // Without a worker the request is only noted, so AnalazePressure still goes on to raise its
    // own error.
    if (!FReportSink) {
        DebugOut("TPoverka.StartPressureReport - no report worker, request dropped");
        return;
    }
    computeReportDir();
    FReportSink->RequestReport(ReportData(TPoverkaReportKind::Pressure));
}

} // namespace brenmo::zeb
