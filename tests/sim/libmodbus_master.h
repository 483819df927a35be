#pragma once
// libmodbus as an independent master on a simulated line, for the whole-program tests: one
// call per register access, each checked as it is made (a failed read gives zeros, a failed
// write fails the test), and a bounded wait for a value the simulated time brings.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <modbus.h>

namespace brenmo::sim::testing {

struct ModbusCloser {
    void operator()(modbus_t* ctx) const
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using ModbusPtr = std::unique_ptr<modbus_t, ModbusCloser>;

// The name a station reports (function 17), empty when it does not answer.
inline std::string slaveName(modbus_t* ctx)
{
    std::uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH] = {};
    int n = modbus_report_slave_id(ctx, sizeof answer, answer);
    EXPECT_GT(n, 0) << modbus_strerror(errno);
    return n > 0 ? std::string(answer, answer + n) : std::string();
}

inline std::uint16_t readHolding(modbus_t* ctx, int address)
{
    std::uint16_t r = 0;
    EXPECT_EQ(modbus_read_registers(ctx, address, 1, &r), 1) << modbus_strerror(errno);
    return r;
}

inline std::uint16_t readInput(modbus_t* ctx, int address)
{
    std::uint16_t r = 0;
    EXPECT_EQ(modbus_read_input_registers(ctx, address, 1, &r), 1) << modbus_strerror(errno);
    return r;
}

// Two registers, high half first, from the holding or the input registers.
inline std::uint32_t readU32(modbus_t* ctx, int address, bool input = false)
{
    std::uint16_t r[2] = {};
    int n = input ? modbus_read_input_registers(ctx, address, 2, r) : modbus_read_registers(ctx, address, 2, r);
    EXPECT_EQ(n, 2) << modbus_strerror(errno);
    return std::uint32_t(r[0]) << 16 | r[1];
}

inline float readFloat(modbus_t* ctx, int address, bool input = false)
{
    return std::bit_cast<float>(readU32(ctx, address, input));
}

inline void writeRegister(modbus_t* ctx, int address, std::uint16_t value)
{
    ASSERT_EQ(modbus_write_register(ctx, address, value), 1) << modbus_strerror(errno);
}

inline void writeU32(modbus_t* ctx, int address, std::uint32_t value)
{
    const std::uint16_t r[2] = {std::uint16_t(value >> 16), std::uint16_t(value)};
    ASSERT_EQ(modbus_write_registers(ctx, address, 2, r), 2) << modbus_strerror(errno);
}

inline void writeFloat(modbus_t* ctx, int address, float value) { writeU32(ctx, address, std::bit_cast<std::uint32_t>(value)); }

// The status function (7): the status byte, or minus the exception code; nothing when the
// request fails.
inline std::optional<int> readStatus(modbus_t* ctx)
{
    std::uint8_t request[] = {std::uint8_t(modbus_get_slave(ctx)), 7};
    std::uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH] = {};
    if (modbus_send_raw_request(ctx, request, sizeof request) < 0)
        return std::nullopt;
    if (modbus_receive_confirmation(ctx, answer) < 0)
        return std::nullopt;
    return answer[1] == 7 ? answer[2] : -(answer[2]);
}

// Reads until the condition holds or 30 s have passed; the last value read.
template <class Read, class Done>
auto pollUntil(Read read, Done done)
{
    using namespace std::chrono_literals;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    auto value = read();
    while (!done(value) && std::chrono::steady_clock::now() < deadline)
        value = read();
    return value;
}

} // namespace brenmo::sim::testing
