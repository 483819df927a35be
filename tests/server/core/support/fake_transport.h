#pragma once
// A transport without a line, for tests of the framework and of everything built on it.
// Props array: [kind, line name, ...]; two props name the same line when kind and name match.
// Each exchange records the request and answers from a script (default: echo the request).

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "server/core/base_transport.h"
#include "tests/support/test_waits.h"

namespace brenmo::srv::testing {

// What the fake does; set before it is used (the maker given to the factory can set it).
struct TFakeBehaviour {
    bool connectResult = true;
    // Connect waits (abortably) this long before answering; an abort makes it fail.
    int connectWaitMs = 0;
    // States reported through TServerFactory::NotifyTransportState while connecting.
    std::vector<int32_t> connectStates;
    // When set, every exchange, once its request is recorded, waits for it (up to the tests'
    // bound for an event) before it answers.
    Event* gate = nullptr;
};

class TFakeTransport : public TBaseTransport {
public:
    using Bytes = std::vector<uint8_t>;

    using Behaviour = TFakeBehaviour;

    explicit TFakeTransport(int32_t kind = tkRS232, TFakeBehaviour behaviour = TFakeBehaviour());
    ~TFakeTransport() override;

    bool Exchange(TBaseTransportTask& task) override;
    void SetProps(const Variant& props) override;
    bool Connect(Event* abortHandle) override;
    void Disconnect() override;
    bool IsSameProps(const Variant& props) override;

    // The next answers, in order; nullopt = no answer (the exchange fails).
    void ScriptAnswer(std::optional<Bytes> answer);

    // What happened, in order.
    std::vector<Bytes> SentRequests();
    int DisconnectCount();
    std::string LineName();
    Variant Props();
    // Waits until n exchanges have begun; false on time-out.
    bool WaitSent(size_t n, std::chrono::milliseconds timeout = brenmo::testing::kEventWait);

private:
    Behaviour behaviour_;
    std::mutex mutex_;
    std::condition_variable sentCv_;
    std::deque<std::optional<Bytes>> script_;
    std::vector<Bytes> sent_;
    int disconnects_ = 0;
    Variant props_;
    std::string lineName_;
};

} // namespace brenmo::srv::testing
