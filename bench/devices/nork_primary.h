#pragma once
// What the primary (measuring) boards of the 022 and 024 calculators share: six channels of
// analogue inputs with the 020's point bytes, plus an operating mode, system commands,
// measurement filters, reference resistances and a global-error byte (parameter kinds 6-11).
// A descendant adds its own registers before the common ones and its transactions after them.

#include "bench/devices/nork20.h"

#include <functional>

namespace brenmo::zeb {

// Parameter kinds of the primary boards, beyond those of the base model.
enum TPrimaryParamKind : std::uint8_t {
    pkPulseInput = 6,      // pulse count and averaging period of a channel (read)
    pkFlowDirection = 7,   // flow-direction byte (read; the 022 board)
    pkResistanceFilter = 8,
    pkCurrentFilter = 9,
    pkRefResistance = 10,  // reference resistance of a channel
    pkGlobalErrors = 11,   // global-error byte (read)
};

class TNORKPrimary : public TNORK20 {
public:
    using TCommandEvent = std::function<void(TNORKBase& sender, int value)>;

    QString ClassName() const override { return QStringLiteral("TNORKPrimary"); }

    double GetTMul(int index) override;
    void SetTMul(int index, double value) override;
    double GetVolume(int index) override;
    double GetFreq(int index) override;
    void SetMaxCur(int index, std::uint8_t value) override;
    std::uint8_t GetMaxPress(int index) override;
    std::uint8_t GetMinCur(int index) override;
    void SetMinCur(int index, std::uint8_t value) override;
    void TransactionDone(int id) override;
    void RequestQID() override;
    bool WriteParam(std::uint8_t kind, int index) override;
    bool ReadParam(std::uint8_t kind, int index) override;
    // The board has nothing to reset: nothing is sent, and a procedure waiting for the device
    // goes on at once (false: nothing to wait for).
    bool Reset() override;

    // ASC 0..3: reset the counters (128), 4, 32 or 64 into the system-command register, then
    // the system-command write.
    bool SystemCommand(std::uint8_t asc);
    void SetRefResistance(int channel, int ohm);
    // Writes MODE into the operating-mode byte and runs "Задаем режим работы прибора".
    bool SetOperatingMode(std::uint8_t mode);
    // Bit 2 of the global-error byte: the supply protection tripped.
    bool HasGlobalError();

    // After the system-command write and the operating-mode write; the value carries nothing.
    TCommandEvent OnCommandDone;

protected:
    // The common registers and transactions (the manager already bound, the groups cleared).
    void BuildPrimaryMap();
    // The primary board's own events of a finished transaction; the base dispatch follows.
    void DispatchPrimary(int id);
    void RaiseParamRead(std::uint8_t kind);
};

} // namespace brenmo::zeb
