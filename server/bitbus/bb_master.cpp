#include "server/bitbus/bb_master.h"

#include <functional>
#include <optional>
#include <stdexcept>

namespace brenmo::srv {

std::shared_ptr<TBBMaster> TBBMaster::Create(TBBComFactory& factory)
{
    return std::shared_ptr<TBBMaster>(new TBBMaster(factory));
}

TBBMaster::TBBMaster(TBBComFactory& factory) : factory_(factory) {}

TBBMaster::~TBBMaster()
{
    // A pending connect or disconnect is completed by the factory, which sees that the
    // object is gone and gives the channel back itself.
    std::shared_ptr<TBBComMasterChan> channel;
    {
        std::lock_guard lock(lock_);
        if (!pending_)
            channel = std::move(channel_);
    }
    if (channel)
        factory_.RequestRelease(this, std::move(channel));
}

bool TBBMaster::Advise(std::shared_ptr<IBBComMasterEvents> sink)
{
    std::lock_guard lock(eventsLock_);
    if (sink_)
        return false;
    sink_ = std::move(sink);
    return true;
}

void TBBMaster::Unadvise()
{
    std::lock_guard lock(eventsLock_);
    sink_.reset();
}

// ---- properties ----------------------------------------------------------------------

std::string TBBMaster::ComPort() const
{
    std::lock_guard lock(lock_);
    return comPort_;
}

void TBBMaster::SetComPort(const std::string& value)
{
    std::lock_guard lock(lock_);
    if (!channel_ && !pending_)
        comPort_ = value;
}

int32_t TBBMaster::ComSpeed() const
{
    std::lock_guard lock(lock_);
    return comSpeed_;
}

void TBBMaster::SetComSpeed(int32_t value)
{
    std::lock_guard lock(lock_);
    if (!channel_ && !pending_)
        comSpeed_ = value;
}

int32_t TBBMaster::LinkType() const
{
    std::lock_guard lock(lock_);
    return linkType_;
}

void TBBMaster::SetLinkType(int32_t value)
{
    std::lock_guard lock(lock_);
    if (!channel_ && !pending_)
        linkType_ = value;
}

bool TBBMaster::Connected() const
{
    std::lock_guard lock(lock_);
    return channel_ != nullptr;
}

std::string TBBMaster::ConnectError() const
{
    std::lock_guard lock(lock_);
    return connectError_;
}

void TBBMaster::SetConnected(bool value)
{
    std::shared_ptr<TBBComMasterChan> leaving;
    {
        std::lock_guard lock(lock_);
        if (pending_)
            return;
        if (value && !channel_) {
            pending_ = true;
            factory_.RequestConnect(weak_from_this(), comPort_, comSpeed_, static_cast<BBLinkType>(linkType_));
            return;
        }
        if (value || !channel_)
            return;
        pending_ = true;
        leaving = channel_;
    }
    // Outside the object's lock: cancelling waits for an answer being delivered, whose
    // handler may call this object.
    factory_.RequestDisconnect(weak_from_this(), std::move(leaving));
}

#define BB_PROPERTY(Name, member, type)                                                                              \
    type TBBMaster::Name() const                                                                                  \
    {                                                                                                                \
        std::lock_guard lock(lock_);                                                                                 \
        return member;                                                                                               \
    }                                                                                                                \
    void TBBMaster::Set##Name(type value)                                                                         \
    {                                                                                                                \
        std::lock_guard lock(lock_);                                                                                 \
        member = value;                                                                                              \
    }

BB_PROPERTY(BBAddress, bbAddress_, uint8_t)
BB_PROPERTY(Retries, retries_, int32_t)
BB_PROPERTY(Before, before_, int32_t)
BB_PROPERTY(Between, between_, int32_t)
BB_PROPERTY(Betweens, betweens_, int32_t)
#undef BB_PROPERTY

// ---- requests ------------------------------------------------------------------------

std::shared_ptr<TBBComMasterChan> TBBMaster::readyChannel() const
{
    return pending_ ? nullptr : channel_;
}

TChanRequest TBBMaster::request(int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period,
                                   int32_t before, int32_t between, int32_t betweens) const
{
    return TChanRequest{qid, static_cast<uint8_t>(bbAddr), parAddr, retries, period, before, between, betweens};
}

TChanRequest TBBMaster::ownRequest(int32_t qid, int32_t parAddr, int32_t period) const
{
    return TChanRequest{qid, bbAddress_, parAddr, retries_, period, before_, between_, betweens_};
}

template <typename Add>
void TBBMaster::queue(Add&& add)
{
    std::lock_guard lock(lock_);
    if (auto channel = readyChannel())
        add(*channel, weak_from_this());
}

#define BB_ARGS int32_t qid, int32_t bbAddr, int32_t parAddr, int32_t retries, int32_t period, int32_t before, \
                int32_t between, int32_t betweens
#define BB_REQUEST request(qid, bbAddr, parAddr, retries, period, before, between, betweens)

void TBBMaster::ReadInt(BB_ARGS)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddReadInt(self, BB_REQUEST); });
}

void TBBMaster::ReadFloat(BB_ARGS)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddReadFloat(self, BB_REQUEST); });
}

void TBBMaster::ReadStr(BB_ARGS)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddReadStr(self, BB_REQUEST); });
}

void TBBMaster::ReadMem(BB_ARGS, int32_t memLength)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddReadMem(self, BB_REQUEST, memLength); });
}

void TBBMaster::WriteInt(BB_ARGS, int32_t value)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddWriteInt(self, BB_REQUEST, value); });
}

void TBBMaster::WriteFloat(BB_ARGS, double value)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddWriteFloat(self, BB_REQUEST, value); });
}

void TBBMaster::WriteStr(BB_ARGS, const std::string& value)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddWriteStr(self, BB_REQUEST, value); });
}

void TBBMaster::WriteMem(BB_ARGS, const Variant& value)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddWriteMem(self, BB_REQUEST, value); });
}

void TBBMaster::Run(BB_ARGS)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddRun(self, BB_REQUEST); });
}
#undef BB_ARGS
#undef BB_REQUEST

void TBBMaster::FreeAllTasks()
{
    std::shared_ptr<TBBComMasterChan> channel;
    {
        std::lock_guard lock(lock_);
        channel = readyChannel();
    }
    if (channel)
        channel->CancelAllTasks(this);
}

void TBBMaster::FreeTask(int32_t qid)
{
    std::shared_ptr<TBBComMasterChan> channel;
    {
        std::lock_guard lock(lock_);
        channel = readyChannel();
    }
    if (channel)
        channel->CancelTask(this, qid);
}

void TBBMaster::Exchange(int32_t qid, int32_t period, const Variant& bytes)
{
    queue([&](TBBComMasterChan& c, auto self) { c.AddExchange(self, ownRequest(qid, 0, period), bytes); });
}

void TBBMaster::Init(int32_t qid)
{
    queue([&](TBBComMasterChan& c, auto self) {
        c.AddExchange(self, ownRequest(qid, 0x4500, 0), Variant::bytes({0x45, 0x00}));
    });
}

void TBBMaster::ReadArchiv(int32_t qid, int32_t bank, uint32_t address, const Variant& dataType)
{
    std::lock_guard lock(lock_);
    auto channel = readyChannel();
    if (!channel)
        return;
    const int32_t size = DataTypeSize(dataType);
    if (size <= 0)
        throw std::invalid_argument("TBBComMaster.ReadArchiv: DataType has no size");
    Bytes bytes{static_cast<uint8_t>(bank != 0 ? 24 : 8), static_cast<uint8_t>(address >> 8),
                static_cast<uint8_t>(address)};
    bytes.insert(bytes.end(), static_cast<std::size_t>(size), 0x20);
    bytes.push_back(0);
    channel->AddExchange(weak_from_this(), ownRequest(qid, 0, 0), Variant::bytes(std::move(bytes)));
}

int32_t TBBMaster::DataTypeSize(const Variant& dataType)
{
    auto sizeOfCode = [](int64_t code) -> int32_t {
        switch (code) {
        case 2:
        case 18: return 2;
        case 3:
        case 4:
        case 19: return 4;
        default: return 1;
        }
    };
    auto codeOf = [](const Variant& v) -> std::optional<int64_t> {
        try {
            switch (v.type()) {
            case VarType::I2: case VarType::I4: case VarType::I1:
            case VarType::UI1: case VarType::UI2: case VarType::UI4:
                return v.asInteger();
            case VarType::BStr: {
                const auto n = textToInt(v.asString());
                if (!n || *n < 0 || *n > 0xFFFF)
                    return std::nullopt;
                return *n;
            }
            case VarType::Empty:
                return 0;
            default: {
                // Anything else is taken as an unsigned 16-bit number.
                if (!v.isNumeric())
                    return std::nullopt;
                const int64_t n = v.asInteger();
                if (n < 0 || n > 0xFFFF)
                    return std::nullopt;
                return n;
            }
            }
        } catch (const VariantError&) {
            return std::nullopt;
        }
    };
    if (dataType.type() == VarType::ArrayOfByte) {
        int32_t sum = 0;
        for (uint8_t code : dataType.asBytes())
            sum += sizeOfCode(code);
        return sum;
    }
    if (dataType.type() == VarType::ArrayOfVariant) {
        int32_t sum = 0;
        for (const Variant& item : dataType.asArray().items) {
            const auto code = codeOf(item);
            if (!code)
                return 0;
            sum += sizeOfCode(*code);
        }
        return sum;
    }
    const auto code = codeOf(dataType);
    return code ? sizeOfCode(*code) : 0;
}

// ---- reports from the factory and the channel -----------------------------------------

void TBBMaster::raise(const std::function<void(IBBComMasterEvents&)>& call)
{
    std::lock_guard lock(eventsLock_);
    if (sink_)
        call(*sink_);
}

void TBBMaster::FactoryConnected(std::shared_ptr<TBBComMasterChan> channel, const std::string& failure)
{
    const bool connected = channel != nullptr;
    {
        std::lock_guard lock(lock_);
        channel_ = std::move(channel);
        pending_ = false;
        // Set before the event, so that a client reading it on OnChangeConnected(false) finds it.
        connectError_ = connected ? std::string() : failure.empty() ? "cannot open " + comPort_ : failure;
    }
    raise([&](IBBComMasterEvents& e) { e.OnChangeConnected(connected); });
}

void TBBMaster::FactoryDisconnected()
{
    {
        std::lock_guard lock(lock_);
        channel_.reset();
        pending_ = false;
    }
    raise([](IBBComMasterEvents& e) { e.OnChangeConnected(false); });
}

void TBBMaster::ChanTaskDone(const TChanTask& t, BBResult r, const Variant& v)
{
    auto asInt = [&] { return r == BBResult::bbcOK ? static_cast<int32_t>(v.asInteger()) : 0; };
    auto asDouble = [&] { return r == BBResult::bbcOK ? v.asDouble() : 0.0; };
    auto asText = [&] { return r == BBResult::bbcOK ? v.toText() : std::string(); };
    raise([&](IBBComMasterEvents& e) {
        switch (t.TaskType) {
        case TBBTaskType::ReadInt: e.OnReadInt(t.QID, t.BBAddr, t.ParAddr, asInt(), r); break;
        case TBBTaskType::ReadFloat: e.OnReadFloat(t.QID, t.BBAddr, t.ParAddr, asDouble(), r); break;
        case TBBTaskType::ReadStr: e.OnReadStr(t.QID, t.BBAddr, t.ParAddr, asText(), r); break;
        case TBBTaskType::ReadMem: e.OnReadMem(t.QID, t.BBAddr, t.ParAddr, v, r); break;
        case TBBTaskType::WriteInt: e.OnWriteInt(t.QID, t.BBAddr, t.ParAddr, asInt(), r); break;
        case TBBTaskType::WriteFloat: e.OnWriteFloat(t.QID, t.BBAddr, t.ParAddr, asDouble(), r); break;
        case TBBTaskType::WriteStr: e.OnWriteStr(t.QID, t.BBAddr, t.ParAddr, asText(), r); break;
        case TBBTaskType::WriteMem: e.OnWriteMem(t.QID, t.BBAddr, t.ParAddr, v, r); break;
        case TBBTaskType::Run: e.OnRun(t.QID, t.BBAddr, t.ParAddr, r); break;
        case TBBTaskType::Exchange: e.OnExchange(t.QID, v, r); break;
        }
    });
}

} // namespace brenmo::srv
