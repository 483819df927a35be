#pragma once
// The test side of a simulated line: opens the pty raw, writes request bytes and reads answer
// bytes with bounded waits. Deliberately dumb: the bytes a test expects are written out in the
// test itself.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_waits.h"

namespace brenmo::sim::testing {

class SerialTestClient {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Opens the tty raw (8 data bits, no echo); throws std::runtime_error.
    explicit SerialTestClient(const std::string& path);
    SerialTestClient(const SerialTestClient&) = delete;
    SerialTestClient& operator=(const SerialTestClient&) = delete;
    ~SerialTestClient();

    void send(std::span<const std::uint8_t> bytes);
    void send(std::string_view text);
    // Address and PDU with the CRC appended.
    void sendRtu(std::span<const std::uint8_t> body);

    // Reads until `count` bytes have come or the time-out passed; returns what came.
    Bytes read(std::size_t count, std::chrono::milliseconds timeout = brenmo::testing::kEventWait);
    // Reads up to and including a line feed (an ASCII frame); what came when the time-out passed.
    std::string readLine(std::chrono::milliseconds timeout = brenmo::testing::kEventWait);
    // What is waiting now, without waiting.
    Bytes available();

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace brenmo::sim::testing
