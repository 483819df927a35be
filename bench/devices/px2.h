#pragma once
// The PX2 heat-metering device: device type 14 over Modbus. Six temperature sensors (heating
// supply, return, hot-water supply, heating-system return, outdoor, indoor; indexes 0..5), a
// fuse and two flow inputs. Each sensor group is six registers in that order, so sensor i is
// the group's entry i + 1. The model binds to the line of its manager whatever its type reads.

#include "bench/devices/px2_primary.h"

namespace brenmo::zeb {

class TPX2 : public TNORKBase {
public:
    QString ClassName() const override { return QStringLiteral("TPX2"); }

    // Sensor 0..5 as last read; 0 for any other index.
    double GetTemperature(int index) override;
    // The fuse byte as last read ("Чтение состояния").
    int GetFuseState() const;
    // Flow rate 1 (heating supply) or 2 (hot water) in m3/h as last read ("Расход - чтение").
    double GetFlowRate(int index) override;
    void RequestQID() override;
    void ReleaseQID() override;
    bool ReadParam(std::uint8_t kind, int index) override;
    void TransactionDone(int id) override;
};

} // namespace brenmo::zeb
