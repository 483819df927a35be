#include "server/transports/com_transport.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "server/core/request_timeline.h"
#include "server/core/server_factory.h"

namespace brenmo::srv {
namespace {

const Variant& PropsElement(const std::vector<Variant>& items, std::size_t index)
{
    if (index >= items.size())
        throw std::invalid_argument(
            fmt::format("serial transport props: element {} is missing", index));
    return items[index];
}

int PropsInt(const std::vector<Variant>& items, std::size_t index)
{
    const int64_t value = PropsElement(items, index).asInteger();
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
}

// How long writing and draining a frame may take: twice its time on the line (11 bits a
// character at most) and a second for the driver.
std::chrono::milliseconds TransmitLimit(int32_t length, int speedCode)
{
    const int baud = std::max(ComSpeedBaud(speedCode), ComSpeedBaud(0));
    return std::chrono::milliseconds(1000 + int64_t{length} * 11 * 1000 * 2 / baud);
}

} // namespace

// ---- TComTransport ----

TComTransport::TComTransport(int32_t kind)
    : TBaseTransport(kind), FByteTimeoutMultiplier(ReadByteTimeoutMultiplier())
{
}

TComTransport::~TComTransport()
{
    StopLine();
}

void TComTransport::StopLine()
{
    StopWorker();
    FComPort.close();
}

TBaseTransportTask* TComTransport::CreateTask()
{
    return NewTask<TComTransportTask>();
}

std::string TComTransport::PortName()
{
    std::lock_guard lock(Mutex());
    return FPortName;
}

int TComTransport::SpeedCode()
{
    std::lock_guard lock(Mutex());
    return FSpeedCode;
}

bool TComTransport::HardwareFlow()
{
    std::lock_guard lock(Mutex());
    return FHardwareFlow;
}

int TComTransport::AnswerTimeout()
{
    std::lock_guard lock(Mutex());
    return FAnswerTimeout;
}

int TComTransport::InterByteGap()
{
    std::lock_guard lock(Mutex());
    return FInterByteGap;
}

void TComTransport::StoreLineSettings(const std::string& portName, int speedCode,
                                      bool hardwareFlow, int answerTimeout, int requestedGap)
{
    FPortName = portName;
    FSpeedCode = speedCode;
    FHardwareFlow = hardwareFlow;
    FAnswerTimeout = std::max(answerTimeout, 0);
    FInterByteGap = ComInterByteGap(requestedGap, speedCode);
}

void TComTransport::StampTask(TBaseTransportTask& task)
{
    if (auto* comTask = dynamic_cast<TComTransportTask*>(&task)) {
        comTask->AnswerTimeout = FAnswerTimeout;
        comTask->ByteTimeout = ComByteTimeout(FInterByteGap, FByteTimeoutMultiplier);
    }
}

void TComTransport::Arrived(std::span<const uint8_t> bytes)
{
    std::lock_guard lock(arrivalMutex_);
    lastArrival_ = std::chrono::steady_clock::now();
    RxChar(bytes);
}

bool TComTransport::SilentFor(std::chrono::steady_clock::duration gap)
{
    std::lock_guard lock(arrivalMutex_);
    return FRxBuffer.Count() == 0 && std::chrono::steady_clock::now() - lastArrival_ >= gap;
}

std::chrono::steady_clock::time_point TComTransport::LastArrival()
{
    std::lock_guard lock(arrivalMutex_);
    return lastArrival_;
}

void TComTransport::RxChar(std::span<const uint8_t> bytes)
{
    StampTimeline(TTimelinePoint::BytesReceived);
    for (uint8_t b : bytes)
        FRxBuffer.Push(b);
    FRxEvent.set();
}

std::filesystem::path TComTransport::DeviceOf(const std::string& portName)
{
    // "COM1", "com1" and the device path itself all name one line.
    try {
        std::error_code ec;
        const auto device = serialDevicePath(portName);
        const auto canonical = std::filesystem::weakly_canonical(device, ec);
        return ec ? device : canonical;
    } catch (const SerialError&) {
        return std::filesystem::path(portName);
    }
}

bool TComTransport::Connect(Event* /*abortHandle: an open does not wait*/)
{
    std::string portName;
    int speedCode;
    bool hardwareFlow;
    {
        std::lock_guard lock(Mutex());
        portName = FPortName;
        speedCode = FSpeedCode;
        hardwareFlow = FHardwareFlow;
    }
    try {
        if (!IsValidComSpeed(speedCode))
            throw SerialError(fmt::format("unknown speed code {}", speedCode));
        const auto device = serialDevicePath(portName);
        SerialSettings settings;
        settings.baudRate = ComSpeedBaud(speedCode);
        settings.flowControl = hardwareFlow ? SerialFlowControl::Hardware : SerialFlowControl::None;
        FComPort.open(device, settings);
        FRxBuffer.Clear();
        FRxEvent.reset();
        FComPort.startReceiving([this](std::span<const uint8_t> bytes) { Arrived(bytes); });
        const auto identity = LineIdentity{DeviceOf(portName), speedCode, hardwareFlow};
        std::lock_guard lock(Mutex());
        line_ = identity;
        lineOpen_ = true;
        return true;
    } catch (const std::exception& e) {
        FComPort.close();
        LogError(fmt::format("{}: {}", portName, e.what()));
        SetConnectError(e.what());
        return false;
    }
}

void TComTransport::Disconnect()
{
    FComPort.close();
    std::lock_guard lock(Mutex());
    lineOpen_ = false;
}

bool TComTransport::IsSameLine(const std::string& portName, int speedCode,
                               const bool* hardwareFlow)
{
    LineIdentity identity;
    std::string storedPort;
    bool open;
    {
        std::lock_guard lock(Mutex());
        open = lineOpen_;
        identity = line_;
        if (!open) {
            storedPort = FPortName;
            identity.speedCode = FSpeedCode;
            identity.hardwareFlow = FHardwareFlow;
        }
    }
    if (!open)
        identity.device = DeviceOf(storedPort);
    return identity.speedCode == speedCode &&
           (!hardwareFlow || *hardwareFlow == identity.hardwareFlow) &&
           DeviceOf(portName) == identity.device;
}

int TComTransport::LineSpeedCode()
{
    std::lock_guard lock(Mutex());
    return lineOpen_ ? line_.speedCode : FSpeedCode;
}

// ---- TRS232Transport ----

TRS232Transport::TRS232Transport() : TRS232Transport(tkRS232)
{
    Start();
}

TRS232Transport::TRS232Transport(int32_t kind) : TComTransport(kind) {}

TRS232Transport::~TRS232Transport()
{
    StopLine();
}

void TRS232Transport::SetProps(const Variant& props)
{
    const std::vector<Variant> items = elementsOf(props);
    const std::string portName = PropsElement(items, 1).toText();
    const int speedCode = PropsInt(items, 2);
    const bool hardwareFlow = PropsElement(items, 3).asBool();
    const int answerTimeout = PropsInt(items, 4);
    const int gap = PropsInt(items, 5);
    std::lock_guard lock(Mutex());
    if (!IsClosing())
        StoreLineSettings(portName, speedCode, hardwareFlow, answerTimeout, gap);
}

bool TRS232Transport::IsSameProps(const Variant& props)
{
    try {
        const std::vector<Variant> items = elementsOf(props);
        if (PropsInt(items, 0) != Kind())
            return false;
        const bool hardwareFlow = PropsElement(items, 3).asBool();
        return IsSameLine(PropsElement(items, 1).toText(), PropsInt(items, 2), &hardwareFlow);
    } catch (const std::exception&) {
        return false; // props that name no line name not this one
    }
}

bool TRS232Transport::Exchange(TBaseTransportTask& task)
{
    try {
        ApplyOptions(task.Options);
        BusyDelay(2);
        KeepSilenceBeforeNextFrame();
        if (!Send(task))
            return false;
        if (!task.AnswerExpected) {
            MarkSilenceAfterFrame();
            return true;
        }
        int answerTimeout;
        int byteTimeout;
        if (auto* comTask = dynamic_cast<TComTransportTask*>(&task)) {
            answerTimeout = comTask->AnswerTimeout;
            byteTimeout = comTask->ByteTimeout;
        } else {
            std::lock_guard lock(Mutex());
            answerTimeout = FAnswerTimeout;
            byteTimeout = ComByteTimeout(FInterByteGap, FByteTimeoutMultiplier);
        }
        return Recieve(answerTimeout, byteTimeout);
    } catch (...) {
        return false;
    }
}

void TRS232Transport::ApplyOptions(uint8_t options)
{
    FComPort.configure(ApplyPacketOptions(FComPort.settings(), options));
}

void TRS232Transport::KeepSilenceBeforeNextFrame()
{
    const auto left = quietUntil_ - std::chrono::steady_clock::now();
    if (left > std::chrono::steady_clock::duration::zero())
        BusyDelay(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

void TRS232Transport::MarkSilenceAfterFrame()
{
    quietUntil_ = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(ComCharTime35(LineSpeedCode()));
}

bool TRS232Transport::Send(const TBaseTransportTask& task)
{
    try {
        if (task.Len < 0 || task.Len > kTaskDataSize)
            return false;
        FComPort.flushOutput();
        // Bytes that came after the last answer ended (a late or over-long answer, noise) sit
        // in the driver and the receive buffer: they must not begin the next answer.
        FComPort.flushInput();
        FRxBuffer.Clear();
        FRxEvent.reset();
        const auto limit = TransmitLimit(task.Len, LineSpeedCode());
        const auto bytes = std::span<const uint8_t>(task.Data.data(), static_cast<std::size_t>(task.Len));
        StampTimeline(TTimelinePoint::SendStarted);
        if (FComPort.write(bytes, limit) != bytes.size())
            return false;
        // The answer time-out counts from the end of the request on the line, not from the
        // moment the driver took it (600 bytes take five seconds at 1200 baud).
        const bool drained = FComPort.drain(limit);
        StampTimeline(TTimelinePoint::Sent);
        return drained;
    } catch (...) {
        return false;
    }
}

bool TRS232Transport::Recieve(int answerTimeout, int byteTimeout)
{
    try {
        FAnswerLen = 0;
        if (WaitOrAbort(&FRxEvent, answerTimeout, true))
            return false; // no answer
        const auto gap = std::chrono::milliseconds(byteTimeout);
        for (;;) {
            while (FRxBuffer.Count() > 0) {
                FAnswer[static_cast<std::size_t>(FAnswerLen++)] = FRxBuffer.Pop();
                if (FAnswerLen == kMaxFrameSize)
                    return true;
            }
            // A chunk that arrived while the wait ran out belongs to the answer: the silence
            // is looked at again with the chunks' own arrival times.
            if (WaitOrAbortUntil(&FRxEvent, LastArrival() + gap, true) && SilentFor(gap)) {
                StampTimeline(TTimelinePoint::GapDetected);
                return true; // the silence that ends the answer
            }
        }
    } catch (...) {
        return false;
    }
}

// ---- TRS485Transport ----

TRS485Transport::TRS485Transport() : TRS232Transport(tkRS485)
{
    Start();
}

TRS485Transport::~TRS485Transport()
{
    StopLine();
}

void TRS485Transport::SetProps(const Variant& props)
{
    const std::vector<Variant> items = elementsOf(props);
    const std::string portName = PropsElement(items, 1).toText();
    const int speedCode = PropsInt(items, 2);
    const int answerTimeout = PropsInt(items, 3);
    const int gap = PropsInt(items, 4);
    std::lock_guard lock(Mutex());
    if (!IsClosing())
        StoreLineSettings(portName, speedCode, false, answerTimeout, gap);
}

bool TRS485Transport::IsSameProps(const Variant& props)
{
    try {
        const std::vector<Variant> items = elementsOf(props);
        if (PropsInt(items, 0) != Kind())
            return false;
        return IsSameLine(PropsElement(items, 1).toText(), PropsInt(items, 2), nullptr);
    } catch (const std::exception&) {
        return false;
    }
}

bool TRS485Transport::Send(const TBaseTransportTask& task)
{
    bool ok = false;
    try {
        FComPort.setRts(true);
        ok = TRS232Transport::Send(task);
        // The driver is held until the devices have seen the frame end.
        if (ok)
            BusyDelay(ComCharTime35(LineSpeedCode()));
    } catch (...) {
        ok = false;
    }
    try {
        FComPort.setRts(false);
    } catch (...) {
        ok = false;
    }
    return ok;
}

void RegisterComTransports(TServerFactory& factory)
{
    factory.RegisterTransportClass(tkRS232, [] { return std::make_shared<TRS232Transport>(); });
    factory.RegisterTransportClass(tkRS485, [] { return std::make_shared<TRS485Transport>(); });
}

} // namespace brenmo::srv
