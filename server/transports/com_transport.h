#pragma once
// Transports on a serial port: TRS232Transport (kind 0, plain send and receive) and
// TRS485Transport (kind 1, the same with the line driver switched by RTS), on the common part
// TComTransport (port, receive buffer, timing settings). The modem transport derives from
// TRS232Transport.
//
// An answer is everything that arrives after the request until the line stays silent for the
// task's byte time-out, or 600 bytes. The port's receive thread pushes every chunk into the
// receive buffer and sets the receive event; the worker collects the answer from there. The
// silence counts from the arrival of the last chunk, so that the worker's own wake-up does not
// lengthen it.
//
// Props arrays (element 0 the kind):
//   RS-232: 1 port name, 2 speed code, 3 hardware flow control, 4 answer time-out (ms),
//           5 inter-byte gap (ms)
//   RS-485: 1 port name, 2 speed code, 3 answer time-out (ms), 4 inter-byte gap (ms)
// The port name is "COMn" or a tty path (see brenmo::serialDevicePath).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "platform/event.h"
#include "platform/serial_port.h"
#include "server/core/base_transport.h"
#include "server/core/byte_buffer.h"
#include "server/transports/com_timing.h"

namespace brenmo::srv {

class TServerFactory;

// A task on a serial line, with the transport's timing at the moment it was queued.
struct TComTransportTask : TBaseTransportTask {
    int32_t AnswerTimeout = 0; // longest wait for the first byte of the answer (ms)
    int32_t ByteTimeout = 0;   // the silence that ends the answer (ms)
};

class TComTransport : public TBaseTransport {
public:
    ~TComTransport() override;

    bool Connect(Event* abortHandle) override;
    void Disconnect() override;
    TBaseTransportTask* CreateTask() override;

    // The settings as stored (under the transport lock).
    std::string PortName();
    int SpeedCode();
    bool HardwareFlow();
    int AnswerTimeout();
    int InterByteGap();
    int ByteTimeoutMultiplier() const { return FByteTimeoutMultiplier; }

    // A recorder of the line's events, for tests; attach before Connect.
    void SetLineRecorder(SerialLineRecorder* recorder) { FComPort.setRecorder(recorder); }

protected:
    explicit TComTransport(int32_t kind);

    void StampTask(TBaseTransportTask& task) override;
    // The port's received-characters handler, in the port's receive thread: every byte into
    // the receive buffer, then the receive event.
    virtual void RxChar(std::span<const uint8_t> bytes);
    // True when the receive buffer is empty and nothing has arrived for the gap.
    bool SilentFor(std::chrono::steady_clock::duration gap);
    // When the last chunk arrived.
    std::chrono::steady_clock::time_point LastArrival();

    // Stops the worker and the port's receive thread. A derived class calls it first in its
    // destructor, while its own overrides (Exchange, RxChar) are still there to be called.
    void StopLine();

    // Stores the common settings; the gap is raised to the speed's 3.5-character time.
    void StoreLineSettings(const std::string& portName, int speedCode, bool hardwareFlow,
                           int answerTimeout, int requestedGap);
    // The sharing test's part for serial lines: the same device, speed and (when compared)
    // flow control. While the port is open this is the line it talks on, whatever SetProps
    // stored for the next connect.
    bool IsSameLine(const std::string& portName, int speedCode, const bool* hardwareFlow);
    // The speed of the line in use (the stored one before the first connect).
    int LineSpeedCode();

    SerialPort FComPort;
    TByteBuffer FRxBuffer{kMaxFrameSize};
    Event FRxEvent{Event::Reset::Automatic};

    // Settings, guarded by the transport lock.
    std::string FPortName = "COM1";
    int FSpeedCode = kDefaultSpeedCode;
    bool FHardwareFlow = false;
    int FAnswerTimeout = 1000;
    int FInterByteGap = 3;
    const int FByteTimeoutMultiplier;

private:
    struct LineIdentity {
        std::filesystem::path device;
        int speedCode = kDefaultSpeedCode;
        bool hardwareFlow = false;
    };
    static std::filesystem::path DeviceOf(const std::string& portName);
    // In the receive thread: stamps the chunk's arrival and hands it to RxChar together, so
    // that the silence test never sees the stamp without the bytes or the bytes without it.
    void Arrived(std::span<const uint8_t> bytes);

    std::mutex arrivalMutex_;
    std::chrono::steady_clock::time_point lastArrival_{}; // under arrivalMutex_

    bool lineOpen_ = false; // guarded by the transport lock
    LineIdentity line_;
};

class TRS232Transport : public TComTransport {
public:
    TRS232Transport(); // kind 0, worker started
    ~TRS232Transport() override;

    bool Exchange(TBaseTransportTask& task) override;
    void SetProps(const Variant& props) override;
    bool IsSameProps(const Variant& props) override;

protected:
    // For derived transports: the worker is not started (the derived constructor calls Start).
    explicit TRS232Transport(int32_t kind);

    // Sends the task's bytes: discards pending output, stale input (the driver's queue and
    // the receive buffer), writes and drains. False on any failure.
    virtual bool Send(const TBaseTransportTask& task);
    // Collects an answer into FAnswer/FAnswerLen: the first byte within answerTimeout, then
    // bytes until a silence of byteTimeout or 600 bytes. False when nothing came, or on an
    // error or abort.
    virtual bool Recieve(int answerTimeout, int byteTimeout);

private:
    // Applies the task's packet options to the line.
    void ApplyOptions(uint8_t options);
    // A frame that expects no answer is followed by at least the 3.5-character silence before
    // the next one, so that the devices see where it ended.
    void KeepSilenceBeforeNextFrame();
    void MarkSilenceAfterFrame();

    std::chrono::steady_clock::time_point quietUntil_{};
};

class TRS485Transport : public TRS232Transport {
public:
    TRS485Transport(); // kind 1, worker started
    ~TRS485Transport() override;

    void SetProps(const Variant& props) override;
    bool IsSameProps(const Variant& props) override;

protected:
    // RTS up, send, drain, hold the line for the 3.5-character time, RTS down on every path.
    bool Send(const TBaseTransportTask& task) override;
};

// Registers kinds 0 (RS-232) and 1 (RS-485) with the factory.
void RegisterComTransports(TServerFactory& factory);

} // namespace brenmo::srv
