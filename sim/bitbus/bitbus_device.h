#pragma once
// A BitBus device (the older heat calculators): parameters addressed by a one-byte code and a
// one-byte sub-index (0xFF: none) holding texts that go on the line in DOS Cyrillic, a byte
// memory, run commands and refusals. Bench words:
//
//   device 1 bitbus name="НОРК-010м"
//     param 0x4F = "НОРК-010м v3.1"     # code without sub-index
//     param 0x50:1 = 123                # code:sub-index
//     readonly 0x4F                     # writes are refused ("Недопустимо")
//     memory 0x1234 = 1 2 3 0x10        # bytes from an address (banks above 0xFFFF)
//     init-time 300                     # ms until the end of an initialisation is reported
//
// A parameter that is not defined is answered "Не понимаю такое ...".

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sim/device.h"

namespace brenmo::sim {

class BitBusDevice : public Device {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Answer {
        Bytes data;                        // answer data (the text and its closing zero, ...)
        std::chrono::milliseconds delay{0}; // extra delay before this answer
        bool fromAddressZero = false;      // sent as the bus's general address
    };

    explicit BitBusDevice(int address) : Device(address) {}

    // Serves one request payload (the frame without its length and checksum bytes).
    virtual std::vector<Answer> serve(std::span<const std::uint8_t> payload);

    bool configure(const Directive& directive, std::string& error) override;
    // Commands: param CODE[:SUB] [= TEXT], memory ADDR [COUNT]; others go to Device.
    std::optional<std::string> control(const std::vector<std::string>& words) override;

    static constexpr std::uint8_t kNoSub = 0xFF;
    using Key = std::pair<std::uint8_t, std::uint8_t>; // code, sub-index

protected:
    // A text answer: DOS Cyrillic and its closing zero.
    Answer text(const std::string& utf8) const;

private:
    std::optional<std::string> param(Key key) const;
    bool hasSubIndexes(std::uint8_t code) const;
    std::vector<Answer> read(Key key);
    std::vector<Answer> write(Key key, const std::string& value, Answer reply);
    std::vector<Answer> run(std::uint8_t code, std::uint8_t sub);
    std::vector<Answer> memory(std::span<const std::uint8_t> p, bool write);
    std::vector<Answer> writeDate(std::span<const std::uint8_t> digits);

    std::map<Key, std::string> params_; // UTF-8
    std::set<Key> readOnly_;
    std::map<std::uint32_t, std::uint8_t> memory_;
    std::chrono::milliseconds initTime_{300};
    int initRequests_ = 0;
};

} // namespace brenmo::sim
