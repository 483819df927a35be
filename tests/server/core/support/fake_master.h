#pragma once
// A master without a protocol, for tests: it sends raw bytes through its transport and reports
// what comes back.
//   task array:   [QID, request bytes (ArrayOfByte or array of numbers), period ms = 0,
//                  answer expected = true]
//   answer array: [QID, answer bytes (ArrayOfByte), result]; result 0 answered, 1 no answer,
//                 15 task array not understood, 18 no transport (or it refused the task)
// It follows the framework's rules for a master: periodic requests wait for their due time,
// answers are matched to the earliest sent request of the same QID, cancelled requests raise
// nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "server/core/base_master.h"
#include "tests/support/test_waits.h"

namespace brenmo::srv::testing {

struct TFakeMasterTask : TBaseMasterTask {
    ~TFakeMasterTask() override;
    std::vector<uint8_t> Request;
    int32_t Period = 0;
    bool AnswerExpected = true;
    bool Bad = false;
    std::chrono::steady_clock::time_point Due{};
    TBaseTransportTask* TransportTask = nullptr; // answer tasks: the task handed back
};

class TFakeMaster : public TBaseMaster {
public:
    TFakeMaster();
    ~TFakeMaster() override;

    void ProcessTask(TBaseMasterTask* task) override;
    void TransportAnswer(TBaseTransportTask* task) override;
    void SetProps(const Variant& props) override;
    void AddTask(const Variant& task) override;
    Variant AddInplaceTask(const Variant& task, int timeoutMs) override;

    // The worker waits before its next step until Release(); tasks queued meanwhile line up.
    void Hold();
    void Release();
    // Waits until the worker is held at a step; false on time-out.
    bool WaitHeld(std::chrono::milliseconds timeout = brenmo::testing::kEventWait);
    // Waits until n steps have been completed (a request is on its transport's queue once
    // its step is counted); false on time-out.
    bool WaitSteps(size_t n, std::chrono::milliseconds timeout = brenmo::testing::kEventWait);

    // QIDs in the order the worker took them up (requests as sent, answers as taken).
    struct Step {
        int32_t QID;
        int32_t OrderKey;
    };
    std::vector<Step> Steps();
    Variant LastProps();

private:
    TFakeMasterTask* Parse(const Variant& task);
    void Send(TFakeMasterTask* task);
    void Answer(TFakeMasterTask* answer);
    void Report(TFakeMasterTask* task, std::vector<uint8_t> bytes, int32_t result);

    std::mutex testMutex_;
    std::condition_variable holdCv_;
    bool held_ = false;
    bool waitingInHold_ = false;
    std::condition_variable stepCv_;
    std::vector<Step> steps_;
    Variant props_;
};

// Collects a master's answers (give Callback() to SetCallback/CreateMaster) and waits for them.
class TAnswerCollector {
public:
    TBaseMaster::TCallback Callback();
    std::vector<Variant> Answers();
    bool WaitCount(size_t n, std::chrono::milliseconds timeout = brenmo::testing::kEventWait);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Variant> answers_;
};

// Task and answer arrays of the fake master.
Variant FakeTaskArray(int32_t qid, std::vector<uint8_t> request, int32_t periodMs = 0, bool answerExpected = true);
int32_t AnswerQID(const Variant& answer);
std::vector<uint8_t> AnswerBytes(const Variant& answer);
int32_t AnswerResult(const Variant& answer);

} // namespace brenmo::srv::testing
