#include "server/objects/mb_com_master.h"

#include <map>

#include <fmt/format.h>

#include "common/dbus/bus_variant.h"
#include "server/core/log_keeper.h"
#include "server/core/server_defs.h"
#include "server/transports/com_timing.h"

namespace brenmo::srv {

namespace {

Variant kindOf(uint8_t kind) { return Variant::ui1(kind); }
Variant i4(int32_t v) { return Variant::i4(v); }

// The object keeps its own deep copy of every variant a client passes, with its own type.
Variant privateCopy(const Variant& v) { return CopyVariantDeep(v); }

using TTaskBuilder = Variant (*)(const TBusCall&);

// Task arrays of the request members: [kind, QID, ...] as the Modbus master reads them.
const std::map<QString, TTaskBuilder>& requestBuilders()
{
    static const std::map<QString, TTaskBuilder> builders = {
        {QStringLiteral("Exchange"), [](const TBusCall& c) {
             // Retries (3) and Before (5) are not used by the master.
             return Variant::array({kindOf(0), i4(c.Int(0)), i4(c.Int(1)), i4(c.Int(2)), i4(c.Int(4)),
                                    privateCopy(c.VariantArg(6))});
         }},
        {QStringLiteral("GetDeviceName"), [](const TBusCall& c) {
             return Variant::array({kindOf(1), i4(c.Int(0))});
         }},
        {QStringLiteral("ReadHoldRegs"), [](const TBusCall& c) {
             return Variant::array({kindOf(2), i4(c.Int(0)), i4(c.Int(1)), i4(c.Int(2)),
                                    privateCopy(c.VariantArg(3)), i4(c.Int(4))});
         }},
        {QStringLiteral("WriteHoldRegs"), [](const TBusCall& c) {
             return Variant::array({kindOf(3), i4(c.Int(0)), i4(c.Int(1)), i4(c.Int(2)), privateCopy(c.VariantArg(3))});
         }},
        {QStringLiteral("ReadInputRegs"), [](const TBusCall& c) {
             return Variant::array({kindOf(4), i4(c.Int(0)), i4(c.Int(1)), i4(c.Int(2)),
                                    privateCopy(c.VariantArg(3)), i4(c.Int(4))});
         }},
        {QStringLiteral("ReadHoldBins"), [](const TBusCall& c) {
             return Variant::array({kindOf(5), i4(c.Int(0)), i4(c.Int(1)), i4(c.Int(2)), i4(c.Int(3))});
         }},
        {QStringLiteral("WriteHoldBins"), [](const TBusCall& c) {
             return Variant::array({kindOf(6), i4(c.Int(0)), i4(c.Int(1)), i4(c.Int(2)), privateCopy(c.VariantArg(3))});
         }},
        {QStringLiteral("ReadInputBins"), [](const TBusCall& c) {
             return Variant::array({kindOf(7), i4(c.Int(0)), i4(c.Int(1)), i4(c.Int(2)), i4(c.Int(3))});
         }},
        {QStringLiteral("ReadTimeArch"), [](const TBusCall& c) {
             std::vector<Variant> a{kindOf(8)};
             for (int i = 0; i < 9; ++i) // QID, ArchNum, ArchCount, Year, Month, Day, Hour, Min, Sek
                 a.push_back(i4(c.Int(i)));
             a.push_back(privateCopy(c.VariantArg(9)));
             return Variant::array(std::move(a));
         }},
        {QStringLiteral("ReadIndexArch"), [](const TBusCall& c) {
             return Variant::array({kindOf(9), i4(c.Int(0)), i4(c.Int(1)), i4(c.Int(2)), i4(c.Int(3)),
                                    privateCopy(c.VariantArg(4))});
         }},
        {QStringLiteral("ReadStatus"), [](const TBusCall& c) {
             return Variant::array({kindOf(10), i4(c.Int(0)), i4(c.Int(1))});
         }},
        // Diagnostics, one-shot: sub-function 0 returns the query data 0xAAAA.
        {QStringLiteral("TestDevice"), [](const TBusCall& c) {
             return Variant::array({kindOf(11), i4(c.Int(0)), Variant::ui1(0), Variant::ui1(0), Variant::ui2(0xAAAA)});
         }},
        // Diagnostics, one-shot: sub-function 1 restarts the communications option.
        {QStringLiteral("ResetDeviceCOMOption"), [](const TBusCall& c) {
             return Variant::array({kindOf(11), i4(c.Int(0)), Variant::ui1(0), Variant::ui1(1), Variant::ui2(0xFF00)});
         }},
    };
    return builders;
}

} // namespace

int32_t MBSpeedCode(int32_t baud)
{
    for (int code = 0; code < kComSpeedCount; ++code)
        if (ComSpeedBaud(code) == baud)
            return code;
    return -1;
}

int32_t MBTransportKind(int32_t linkType) { return linkType == 1 ? 1 : 0; }
int32_t MBModeCode(int32_t mode) { return mode == 1 ? 1 : 0; }

int32_t MBLineParityCode(int32_t parity)
{
    switch (parity) {
    case 0: return 2; // mbcEven
    case 1: return 1; // mbcOdd
    default: return 0;
    }
}

Variant MBTransportProps(const TMBComSettings& s, int32_t speedCode)
{
    const Variant port = Variant::str(s.ComPort);
    if (MBTransportKind(s.LinkType) == 1)
        return Variant::array({i4(1), port, i4(speedCode), i4(s.AnswerDelay), Variant::ui4(s.InterByte),
                               i4(s.Retries), i4(0)});
    // No hardware flow control on an RS-232 line.
    return Variant::array({i4(0), port, i4(speedCode), i4(0), i4(s.AnswerDelay), Variant::ui4(s.InterByte),
                           i4(s.Retries)});
}

Variant MBMasterProps(const TMBComSettings& s)
{
    return Variant::array({i4(0), i4(s.DeviceAddres), i4(MBModeCode(s.Mode)), i4(MBLineParityCode(s.Parity)),
                           i4(s.Retries), Variant::boolean(s.AdjustToWord), Variant::boolean(s.OptimalUseFunction)});
}

class TMBComMaster::TRelay {
public:
    explicit TRelay(TMBComMaster* object) : object_(object) {}
    void Deliver(const Variant& answer)
    {
        std::lock_guard lock(mutex_);
        if (object_)
            object_->OnAnswer(answer);
    }
    // Returns once no delivery runs; none starts afterwards.
    void Cut()
    {
        std::lock_guard lock(mutex_);
        object_ = nullptr;
    }

private:
    std::mutex mutex_;
    TMBComMaster* object_;
};

TMBComMaster::TMBComMaster(TObjectIdentity identity, QDBusConnection connection, TModbusEngine& engine)
    : TBusObject(std::move(identity), std::move(connection)), engine_(engine),
      relay_(std::make_shared<TRelay>(this))
{
}

TMBComMaster::~TMBComMaster()
{
    relay_->Cut();
    std::lock_guard lock(propsMutex_);
    if (masterID_ != -1)
        engine_.FreeMaster(masterID_);
    if (transportID_ != -1)
        engine_.ReleaseTransport(transportID_);
}

bool TMBComMaster::IsConnected()
{
    std::lock_guard lock(propsMutex_);
    return transportID_ != -1;
}

TMBComSettings TMBComMaster::Settings()
{
    std::lock_guard lock(propsMutex_);
    return settings_;
}

QVariant TMBComMaster::GetProperty(const QString& name)
{
    std::lock_guard lock(propsMutex_);
    const TMBComSettings& s = settings_;
    if (name == QLatin1String("ComPort")) return QString::fromStdString(s.ComPort);
    if (name == QLatin1String("ComSpeed")) return s.ComSpeed;
    if (name == QLatin1String("Connected")) return transportID_ != -1;
    if (name == QLatin1String("ConnectError")) return QString::fromStdString(connectError_);
    if (name == QLatin1String("LinkType")) return s.LinkType;
    if (name == QLatin1String("Mode")) return s.Mode;
    if (name == QLatin1String("Parity")) return s.Parity;
    if (name == QLatin1String("DeviceAddres")) return s.DeviceAddres;
    if (name == QLatin1String("Retries")) return s.Retries;
    if (name == QLatin1String("AnswerDelay")) return s.AnswerDelay;
    if (name == QLatin1String("OptimalUseFunction")) return s.OptimalUseFunction;
    if (name == QLatin1String("AdjustToWord")) return s.AdjustToWord;
    if (name == QLatin1String("InterByte")) return static_cast<int>(s.InterByte);
    throw std::invalid_argument("MBComMaster has no property " + name.toStdString());
}

void TMBComMaster::SetProperty(const QString& name, const QVariant& value, TBusCall&)
{
    if (name == QLatin1String("Connected")) {
        std::optional<bool> report;
        {
            std::lock_guard lock(propsMutex_);
            if (value.toBool() && transportID_ == -1)
                report = Connect();
            else if (!value.toBool() && transportID_ != -1)
                report = Disconnect();
        }
        // Outside the properties lock, and before the call's reply leaves.
        if (report)
            RaiseEvent(QStringLiteral("OnChangeConnected"), {*report});
        return;
    }

    std::lock_guard lock(propsMutex_);
    TMBComSettings& s = settings_;
    const bool connected = transportID_ != -1;
    // The line's name (port, speed, kind) is fixed while it is held: it is shared with other
    // clients, and a later settings update must not rename it under them.
    if (name == QLatin1String("ComPort")) {
        if (!connected)
            s.ComPort = value.toString().toStdString();
    } else if (name == QLatin1String("ComSpeed")) {
        if (!connected)
            s.ComSpeed = value.toInt();
    } else if (name == QLatin1String("LinkType")) {
        if (!connected)
            s.LinkType = value.toInt();
    } else if (name == QLatin1String("AnswerDelay") || name == QLatin1String("InterByte")) {
        if (name == QLatin1String("AnswerDelay"))
            s.AnswerDelay = value.toInt();
        else
            s.InterByte = static_cast<uint32_t>(value.toInt());
        SendTransportProps();
    } else {
        if (name == QLatin1String("Mode")) s.Mode = value.toInt();
        else if (name == QLatin1String("Parity")) s.Parity = value.toInt();
        else if (name == QLatin1String("DeviceAddres")) s.DeviceAddres = value.toInt();
        else if (name == QLatin1String("Retries")) s.Retries = value.toInt();
        else if (name == QLatin1String("OptimalUseFunction")) s.OptimalUseFunction = value.toBool();
        else if (name == QLatin1String("AdjustToWord")) s.AdjustToWord = value.toBool();
        else throw std::invalid_argument("MBComMaster has no property " + name.toStdString());
        SendMasterProps();
    }
}

bool TMBComMaster::Connect()
{
    const int32_t speedCode = MBSpeedCode(settings_.ComSpeed);
    if (speedCode < 0) {
        // A speed the line does not offer fails like an absent port, rather than opening the
        // line at another speed than the client asked for.
        LogMessage(fmt::format("MBComMaster: скорость {} не поддерживается", settings_.ComSpeed));
        connectError_ = fmt::format("unsupported baud rate {}", settings_.ComSpeed);
        return false;
    }
    std::string failure;
    const int32_t transport = engine_.CreateTransport(MBTransportProps(settings_, speedCode), failure);
    if (transport == -1) {
        // The client is told why, so that its operator need not read the server's log.
        connectError_ = failure.empty() ? fmt::format("cannot open {}", settings_.ComPort) : failure;
        return false;
    }
    int32_t master = -1;
    try {
        const std::weak_ptr<TRelay> relay = relay_;
        master = engine_.CreateMaster(MBMasterProps(settings_), [relay](const Variant& answer) {
            if (auto r = relay.lock())
                r->Deliver(answer);
        });
        engine_.SetMasterTransport(master, transport);
    } catch (...) {
        if (master != -1)
            engine_.FreeMaster(master);
        engine_.ReleaseTransport(transport);
        throw;
    }
    masterID_ = master;
    transportID_ = transport;
    speedCode_ = speedCode;
    connectError_.clear();
    return true;
}

bool TMBComMaster::Disconnect()
{
    // The factory frees them later; an answer already under way may still arrive.
    engine_.FreeMaster(masterID_);
    engine_.ReleaseTransport(transportID_);
    masterID_ = -1;
    transportID_ = -1;
    return false;
}

void TMBComMaster::SendMasterProps()
{
    if (masterID_ != -1)
        engine_.SetMasterProps(masterID_, MBMasterProps(settings_));
}

void TMBComMaster::SendTransportProps()
{
    if (transportID_ != -1)
        engine_.SetTransportProps(transportID_, MBTransportProps(settings_, speedCode_));
}

QVariantList TMBComMaster::Invoke(TBusCall& call)
{
    const QString& member = call.Member();
    if (member == QLatin1String("FreeAllTasks")) {
        std::lock_guard lock(propsMutex_);
        if (masterID_ != -1)
            engine_.FreeAllTasks(masterID_);
        return {};
    }
    if (member == QLatin1String("FreeTask")) {
        std::lock_guard lock(propsMutex_);
        if (masterID_ != -1)
            engine_.FreeTask(masterID_, call.Int(0));
        return {};
    }
    const auto builder = requestBuilders().find(member);
    if (builder == requestBuilders().end())
        throw std::invalid_argument("MBComMaster has no method " + member.toStdString());
    const Variant task = builder->second(call); // decodes the arguments before the lock
    QueueTask(task);
    return {};
}

void TMBComMaster::QueueTask(const Variant& task)
{
    std::lock_guard lock(propsMutex_);
    // While not connected a request is dropped without an event.
    if (transportID_ != -1 && masterID_ != -1)
        engine_.AddTask(masterID_, task);
}

void TMBComMaster::OnAnswer(const Variant& answer)
{
    // [kind, QID, address, function, value, result]; the kind is not passed on.
    const auto& a = answer.asArray().items;
    if (a.size() < 6)
        throw std::invalid_argument("MBComMaster: answer array too short");
    RaiseEvent(QStringLiteral("OnExchange"),
               {static_cast<int>(a[1].asInteger()), static_cast<int>(a[2].asInteger()),
                static_cast<int>(a[3].asInteger()), toBus(a[4]), static_cast<int>(a[5].asInteger())});
}

} // namespace brenmo::srv
