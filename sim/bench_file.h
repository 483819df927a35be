#pragma once
// The bench description: one small text file per bench naming its lines and the devices on
// each. One directive per line; "#" starts a comment; words are separated by blanks and a
// word with blanks is written in double quotes ("\"" and "\\" inside). Example:
//
//   line bus1 rtu 9600 8N1 link=/tmp/zeb-bus1
//   device 1 modbus name="ЗЕБ-417 модуль частоты v2.1"
//     holding 0..9 = 0
//     holding 100 = f32:20.5
//     input 0 = 1 2 3
//     coil 0..7 = 0
//   device 2
//     fault silence
//
// Lines are "line NAME [PROTOCOL] [BAUD] [FORMAT] [pace] [tty=PATH] [link=PATH]"; a device
// belongs to the line above it, its directives to the device above them. The directives of a
// device are its personality's (see ModbusDevice::configure).
//
// The cabling of the rack stands anywhere in the file, one directive per line:
//
//   source src1 resistance 138.51            # a fixed source: resistance Ohm, current mA,
//   source gen frequency 1000 count=4000 off #   frequency Hz [count=PULSES] [off]
//   wire src1 -> nor:5.rtd1                  # OUTPUT -> INPUT (LINE:ADDRESS.PORT or a source)
//   wire zeb:3.r1 -> nor:5.rtd2
//   error nor:5.rtd1 add=0.5 mul=1.0         # the input reads add + mul x signal
//
// The ports of each device type are listed by "brenmo-sim --list".

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device.h"
#include "sim/line.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

struct DeviceSpec {
    int lineNo = 0;
    int address = 0;
    std::string type = "modbus";
    std::vector<Directive> directives; // header options (name=...) come first
};

struct LineSpec {
    int lineNo = 0;
    LineSettings settings;
    std::vector<DeviceSpec> devices;
};

struct BenchSpec {
    std::vector<LineSpec> lines;
    std::vector<Directive> signals; // source, wire and error directives in file order
};

class BenchError : public std::runtime_error {
public:
    BenchError(int lineNo, const std::string& message);
    int lineNo() const { return lineNo_; }

private:
    int lineNo_;
};

// Splits one line into words; quotes group, "#" outside quotes ends the line. Throws
// std::invalid_argument on an unterminated quote.
std::vector<std::string> splitWords(std::string_view line);

// Parses a bench description; throws BenchError. Protocol and personality names, ports and
// wires are checked here so a typo is reported with its line number.
BenchSpec parseBench(std::string_view text);

// Puts the bench's cabling on a board: the ports of every device (by its type), then the
// sources, then the wires and errors. Throws BenchError.
void buildSignals(const BenchSpec& bench, SignalBoard& board);

} // namespace brenmo::sim
