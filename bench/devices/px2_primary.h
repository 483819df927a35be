#pragma once
// The primary (measuring) board of the PX2 device: device type 13. The 022 primary board's map
// with the board's own registers around it: the fuse, six discrete inputs and the discrete
// output byte they drive, Kr and Ki, the operating mode and the frequency of channel 3.
// Parameter kinds 29 (discrete inputs, write) and 30 (discrete outputs, read).

#include "bench/devices/nork22_primary.h"

namespace brenmo::zeb {

enum TPX2ParamKind : std::uint8_t {
    pkDiscreteInputs = 29,
    pkDiscreteOutputs = 30,
    pkDeviceState = 31, // the PX2 device's state with the fuse (read)
};

class TPX2Primary : public TNORK22Primary {
public:
    TPX2Primary();

    QString ClassName() const override { return QStringLiteral("TPX2Primary"); }

    void RequestQID() override;
    void TransactionDone(int id) override;
    bool ReadParam(std::uint8_t kind, int index) override;
    bool WriteParam(std::uint8_t kind, int index) override;

    // The fuse-state byte as last read (0: sound).
    int GetFuseState();
    // Output N (1..8) of the discrete-output byte as last read.
    bool IsOutputSet(int n);
    // What WriteParam 29 sends to discrete input N (1..6).
    void SetDiscreteInput(int n, int value);
};

} // namespace brenmo::zeb
