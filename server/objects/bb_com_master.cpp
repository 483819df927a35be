#include "server/objects/bb_com_master.h"

#include <functional>
#include <map>
#include <stdexcept>

#include "common/dbus/bus_variant.h"
#include "server/core/server_defs.h"

namespace brenmo::srv {

// The engine's events as signals of this object; the engine calls them under its events lock
// from the factory's and the channel's threads.
class TBBComMaster::TEvents : public IBBComMasterEvents {
public:
    explicit TEvents(TBBComMaster& object) : object_(object) {}

    void OnChangeConnected(bool connected) override { raise("OnChangeConnected", {connected}); }
    void OnReadInt(int32_t q, int32_t b, int32_t p, int32_t v, BBResult r) override
    {
        raise("OnReadInt", {q, b, p, v, result(r)});
    }
    void OnReadFloat(int32_t q, int32_t b, int32_t p, double v, BBResult r) override
    {
        raise("OnReadFloat", {q, b, p, v, result(r)});
    }
    void OnReadStr(int32_t q, int32_t b, int32_t p, const std::string& v, BBResult r) override
    {
        raise("OnReadStr", {q, b, p, QString::fromStdString(v), result(r)});
    }
    void OnReadMem(int32_t q, int32_t b, int32_t p, const Variant& v, BBResult r) override
    {
        raise("OnReadMem", {q, b, p, toBus(v), result(r)});
    }
    void OnWriteInt(int32_t q, int32_t b, int32_t p, int32_t v, BBResult r) override
    {
        raise("OnWriteInt", {q, b, p, v, result(r)});
    }
    void OnWriteFloat(int32_t q, int32_t b, int32_t p, double v, BBResult r) override
    {
        raise("OnWriteFloat", {q, b, p, v, result(r)});
    }
    void OnWriteStr(int32_t q, int32_t b, int32_t p, const std::string& v, BBResult r) override
    {
        raise("OnWriteStr", {q, b, p, QString::fromStdString(v), result(r)});
    }
    void OnWriteMem(int32_t q, int32_t b, int32_t p, const Variant& v, BBResult r) override
    {
        raise("OnWriteMem", {q, b, p, toBus(v), result(r)});
    }
    void OnRun(int32_t q, int32_t b, int32_t p, BBResult r) override { raise("OnRun", {q, b, p, result(r)}); }
    void OnExchange(int32_t q, const Variant& v, BBResult r) override { raise("OnExchange", {q, toBus(v), result(r)}); }

private:
    static int result(BBResult r) { return static_cast<int>(r); }
    void raise(const char* member, const QVariantList& args) { object_.RaiseEvent(QString::fromLatin1(member), args); }

    TBBComMaster& object_;
};

TBBComMaster::TBBComMaster(TObjectIdentity identity, QDBusConnection connection, TBBComFactory& factory)
    : TBusObject(std::move(identity), std::move(connection)), engine_(TBBMaster::Create(factory))
{
    engine_->Advise(std::make_shared<TEvents>(*this));
}

TBBComMaster::~TBBComMaster()
{
    // Returns once no event is being raised; none follows.
    engine_->Unadvise();
    engine_.reset();
}

QVariant TBBComMaster::GetProperty(const QString& name)
{
    TBBMaster& m = *engine_;
    if (name == QLatin1String("ComPort")) return QString::fromStdString(m.ComPort());
    if (name == QLatin1String("ComSpeed")) return m.ComSpeed();
    if (name == QLatin1String("Connected")) return m.Connected();
    if (name == QLatin1String("ConnectError")) return QString::fromStdString(m.ConnectError());
    if (name == QLatin1String("LinkType")) return m.LinkType();
    if (name == QLatin1String("BBAddress")) return QVariant::fromValue(uchar(m.BBAddress()));
    if (name == QLatin1String("Before")) return m.Before();
    if (name == QLatin1String("Retries")) return m.Retries();
    if (name == QLatin1String("Between")) return m.Between();
    if (name == QLatin1String("Betweens")) return m.Betweens();
    throw std::invalid_argument("BBComMaster has no property " + name.toStdString());
}

void TBBComMaster::SetProperty(const QString& name, const QVariant& value, TBusCall&)
{
    TBBMaster& m = *engine_;
    if (name == QLatin1String("ComPort")) m.SetComPort(value.toString().toStdString());
    else if (name == QLatin1String("ComSpeed")) m.SetComSpeed(value.toInt());
    else if (name == QLatin1String("Connected")) m.SetConnected(value.toBool());
    else if (name == QLatin1String("LinkType")) m.SetLinkType(value.toInt());
    else if (name == QLatin1String("BBAddress")) m.SetBBAddress(static_cast<uint8_t>(value.toUInt()));
    else if (name == QLatin1String("Before")) m.SetBefore(value.toInt());
    else if (name == QLatin1String("Retries")) m.SetRetries(value.toInt());
    else if (name == QLatin1String("Between")) m.SetBetween(value.toInt());
    else if (name == QLatin1String("Betweens")) m.SetBetweens(value.toInt());
    else throw std::invalid_argument("BBComMaster has no property " + name.toStdString());
}

QVariantList TBBComMaster::Invoke(TBusCall& c)
{
    using TMember = std::function<void(TBBMaster&, const TBusCall&)>;
    // The first eight arguments of the parameter requests: QID, BBAddr, ParAddr (MemAddr,
    // RunAddr), Retries, Period, Before, Between, Betweens.
#define BB_ARGS c.Int(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4), c.Int(5), c.Int(6), c.Int(7)
    static const std::map<QString, TMember> members = {
        {QStringLiteral("ReadInt"), [](TBBMaster& m, const TBusCall& c) { m.ReadInt(BB_ARGS); }},
        {QStringLiteral("ReadFloat"), [](TBBMaster& m, const TBusCall& c) { m.ReadFloat(BB_ARGS); }},
        {QStringLiteral("ReadStr"), [](TBBMaster& m, const TBusCall& c) { m.ReadStr(BB_ARGS); }},
        {QStringLiteral("ReadMem"), [](TBBMaster& m, const TBusCall& c) { m.ReadMem(BB_ARGS, c.Int(8)); }},
        {QStringLiteral("WriteInt"), [](TBBMaster& m, const TBusCall& c) { m.WriteInt(BB_ARGS, c.Int(8)); }},
        {QStringLiteral("WriteFloat"), [](TBBMaster& m, const TBusCall& c) { m.WriteFloat(BB_ARGS, c.Double(8)); }},
        {QStringLiteral("WriteStr"),
         [](TBBMaster& m, const TBusCall& c) { m.WriteStr(BB_ARGS, c.String(8).toStdString()); }},
        // The object keeps a private copy of the client's bytes.
        {QStringLiteral("WriteMem"),
         [](TBBMaster& m, const TBusCall& c) { m.WriteMem(BB_ARGS, CopyVariantDeep(c.VariantArg(8))); }},
        {QStringLiteral("Run"), [](TBBMaster& m, const TBusCall& c) { m.Run(BB_ARGS); }},
        {QStringLiteral("FreeAllTasks"), [](TBBMaster& m, const TBusCall&) { m.FreeAllTasks(); }},
        {QStringLiteral("FreeTask"), [](TBBMaster& m, const TBusCall& c) { m.FreeTask(c.Int(0)); }},
        {QStringLiteral("Exchange"),
         [](TBBMaster& m, const TBusCall& c) { m.Exchange(c.Int(0), c.Int(1), CopyVariantDeep(c.VariantArg(2))); }},
        {QStringLiteral("Init"), [](TBBMaster& m, const TBusCall& c) { m.Init(c.Int(0)); }},
        {QStringLiteral("ReadArchiv"),
         [](TBBMaster& m, const TBusCall& c) { m.ReadArchiv(c.Int(0), c.Int(1), c.UInt(2), c.VariantArg(3)); }},
    };
#undef BB_ARGS
    auto it = members.find(c.Member());
    if (it == members.end())
        throw std::invalid_argument("BBComMaster has no member " + c.Member().toStdString());
    it->second(*engine_, c);
    return {};
}

} // namespace brenmo::srv
