#include "tests/server/core/support/fake_transport.h"

#include <algorithm>

#include "server/core/server_factory.h"

namespace brenmo::srv::testing {

TFakeTransport::TFakeTransport(int32_t kind, Behaviour behaviour)
    : TBaseTransport(kind), behaviour_(std::move(behaviour))
{
    Start();
}

TFakeTransport::~TFakeTransport()
{
    StopWorker();
}

bool TFakeTransport::Exchange(TBaseTransportTask& task)
{
    std::optional<Bytes> answer;
    {
        std::lock_guard lock(mutex_);
        Bytes request(task.Data.begin(), task.Data.begin() + std::clamp(task.Len, 0, kTaskDataSize));
        sent_.push_back(request);
        if (script_.empty()) {
            answer = request;
        } else {
            answer = std::move(script_.front());
            script_.pop_front();
        }
    }
    sentCv_.notify_all();
    if (behaviour_.gate)
        behaviour_.gate->wait(brenmo::testing::kEventWait);
    if (!task.AnswerExpected)
        return true;
    if (!answer)
        return false;
    FAnswerLen = static_cast<int32_t>(std::min<size_t>(answer->size(), FAnswer.size()));
    std::copy_n(answer->begin(), FAnswerLen, FAnswer.begin());
    return true;
}

void TFakeTransport::SetProps(const Variant& props)
{
    std::lock_guard lock(Mutex());
    std::lock_guard own(mutex_);
    props_ = props;
    const auto items = elementsOf(props);
    lineName_ = items.size() > 1 ? items[1].toText() : std::string();
}

bool TFakeTransport::Connect(Event* abortHandle)
{
    SetAbortHandle(abortHandle);
    for (int32_t state : behaviour_.connectStates)
        ServerFactory().NotifyTransportState(GetID(), state);
    bool result = behaviour_.connectResult;
    if (behaviour_.connectWaitMs > 0) {
        try {
            WaitOrAbort(nullptr, behaviour_.connectWaitMs, true);
        } catch (const EAbort&) {
            result = false;
        }
    }
    SetAbortHandle(nullptr);
    return result;
}

void TFakeTransport::Disconnect()
{
    std::lock_guard lock(mutex_);
    ++disconnects_;
}

bool TFakeTransport::IsSameProps(const Variant& props)
{
    const auto items = elementsOf(props);
    std::lock_guard lock(mutex_);
    return items.size() > 1 && items[0].asInteger() == Kind() && items[1].toText() == lineName_;
}

void TFakeTransport::ScriptAnswer(std::optional<Bytes> answer)
{
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
}

std::vector<TFakeTransport::Bytes> TFakeTransport::SentRequests()
{
    std::lock_guard lock(mutex_);
    return sent_;
}

int TFakeTransport::DisconnectCount()
{
    std::lock_guard lock(mutex_);
    return disconnects_;
}

std::string TFakeTransport::LineName()
{
    std::lock_guard lock(mutex_);
    return lineName_;
}

Variant TFakeTransport::Props()
{
    std::lock_guard lock(mutex_);
    return props_;
}

bool TFakeTransport::WaitSent(size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return sentCv_.wait_for(lock, timeout, [&] { return sent_.size() >= n; });
}

} // namespace brenmo::srv::testing
