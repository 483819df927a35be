#pragma once
// A scripted BitBus device on the far end of a pty pair: it cuts the master's requests out of
// the line, records them and answers what the test's handler says (whole frames, stray bytes,
// or nothing).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "server/bitbus/bb_exchange.h"
#include "tests/support/test_waits.h"

namespace brenmo::srv::testing {

struct PeerRequest {
    uint8_t address = 0; // 0 on RS-232
    Bytes frame;         // [length][payload][checksum]
};

class BitBusTestPeer {
public:
    // Answers to one request: chunks written in order (empty: the device stays silent).
    using Handler = std::function<std::vector<Bytes>(const PeerRequest&)>;

    BitBusTestPeer(const std::string& devicePath, BBLinkType link) : link_(link)
    {
        port_.open(devicePath, SerialSettings{19200});
        port_.startReceiving([this](std::span<const uint8_t> chunk) { received(chunk); });
    }
    ~BitBusTestPeer() { port_.close(); }

    void setHandler(Handler h)
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(h);
    }

    std::vector<PeerRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    bool waitRequests(std::size_t count, std::chrono::milliseconds timeout = brenmo::testing::kEventWait) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }

    // The wire form of an answer carrying `data`: [address or 0][L][0][data][checksum].
    static Bytes answerFrame(uint8_t address, const Bytes& data)
    {
        Bytes f{static_cast<uint8_t>(data.size() + 3), 0};
        f.insert(f.end(), data.begin(), data.end());
        f.push_back(TBBExchange::CalcBBChecksum(f));
        f.insert(f.begin(), address);
        return f;
    }

    // A device text in DOS Cyrillic with its closing zero byte.
    static Bytes text(std::string_view utf8)
    {
        Bytes b = textToDos(utf8);
        b.push_back(0);
        return b;
    }

private:
    void received(std::span<const uint8_t> chunk)
    {
        pending_.insert(pending_.end(), chunk.begin(), chunk.end());
        for (;;) {
            std::size_t start = 0;
            uint8_t address = 0;
            if (link_ == BBLinkType::bbcRS232) {
                // Requests come after two zero bytes (a repeated one may come without them).
                while (start < pending_.size() && pending_[start] == 0)
                    ++start;
            } else {
                if (pending_.size() < 2)
                    return;
                address = pending_[0];
                start = 1;
            }
            if (start >= pending_.size())
                return;
            const std::size_t length = pending_[start];
            if (pending_.size() < start + length)
                return;
            PeerRequest r{address, Bytes(pending_.begin() + start, pending_.begin() + start + length)};
            pending_.erase(pending_.begin(), pending_.begin() + start + length);
            answer(r);
        }
    }

    void answer(const PeerRequest& r)
    {
        std::vector<Bytes> chunks;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
            if (handler_)
                chunks = handler_(r);
        }
        changed_.notify_all();
        for (const Bytes& c : chunks)
            port_.write(c, std::chrono::seconds(1));
    }

    const BBLinkType link_;
    SerialPort port_;
    Bytes pending_; // receive thread only
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Handler handler_;
    std::vector<PeerRequest> requests_;
};

} // namespace brenmo::srv::testing
