#pragma once
// TGIX, the driver of the bench's frequency/pulse generator module: four output channels, each
// a square wave of a set frequency or, in pulse mode, a train of a set number of pulses.
// Channel index 0 means all four channels at once (joint work), 1..4 one channel.
//
// Every request goes out through the bench manager's module slots and returns at once; the
// answers come back on the main thread through ProcessAnswer and end in the events below.
// A channel counts as started only when every write of its start succeeded; a status read
// reports only when all three of its parts came back. Failures end in OnFailure.
//
// Holding registers: output states 3-6, load 7, mode 8, stop commands 9-12, pulse counts
// 0x8002.. (u32 each), remaining-pulse counters 0x800A.. (u32, two per pulse), frequencies
// 0xC000.. (float each).

#include "bench/modules/module_driver.h"

#include <array>
#include <cstdint>

namespace brenmo::zeb {

class TGIX : public TModuleDriver {
    Q_OBJECT
public:
    static constexpr int kIndexes = 5;  // joint work and channels 1..4
    static constexpr int kSlots = 12;
    static constexpr double kMinFrequency = 0.001;
    static constexpr double kMaxFrequency = 3000;
    static constexpr int kMaxImpNum = 1000000;

    explicit TGIX(QObject* owner = nullptr);
    ~TGIX() override;

    void ProcessAnswer(int qid, const Variant& value, int result) override;
    void RequestQID() override;

    int GetQIDArray(int index, int slot) const;
    void SetQIDArray(int index, int slot, int qid);

    // Stored values; index 0 stores for all channels. Start sends them.
    void SetFrequency(int index, double value);
    double GetFrequency(int index) const;
    void SetImpNum(int index, int value);
    int GetImpNum(int index) const;
    // Pulses already produced: pulse count minus remaining pulses.
    int GetImpCnt(int index) const;

    std::uint8_t Mode() const { return mode_; }
    void SetMode(std::uint8_t value);
    std::uint8_t DeviceLoad() const { return deviceLoad_; }
    void SetDeviceLoad(std::uint8_t value);
    std::uint8_t OutputState(int channel) const;

    bool GetStarted(int index) const;
    // The way callers start (Start) and stop (Stop) a channel.
    void SetStarted(int index, bool value);

    void Start(int index);
    void Stop(int index);
    void ReadStatus();
    // True while a status read waits for one of its parts.
    bool StatusReadOpen() const { return statusRecord_.received < statusRecord_.expected; }

    static int GetModeRegAddress() { return 8; }
    static int GetDeviceLoadRegAddress() { return 7; }
    int GetStopRegAddress(int index) const;
    int GetFreqRegAddress(int index) const;
    int GetImpNumRegAddress(int index) const;

signals:
    void OnReadStatus();
    void OnChangeOutput(int channel);
    void OnChangeMode();
    void OnChangeDeviceLoad();
    void OnStart(int channel);
    void OnStop(int channel);

private:
    // Answers expected and received for one request made of several answers.
    struct TAnswerRecord {
        int expected = 0;
        int received = 0;
        int failedResult = 0; // result of the first failed answer, 0 while all succeeded
        void Reset(int count)
        {
            expected = count;
            received = 0;
            failedResult = 0;
        }
        // Counts one answer; true when it was the last one expected.
        bool Count(int result);
    };

    void checkIndex(int index, const char* method) const;
    void setStartedFlag(int index, bool value);
    void markStopped(int channel);
    void startAnswered(int index, int result);
    void stopAnswered(int index, int result);
    void statusAnswered(int slot, const Variant& value, int result);
    void takeStatusOutputs(const Variant& value);
    void takeStatusCounts(const Variant& value);
    void takeStatusFrequencies(const Variant& value);
    void dispatch(int qid, const Variant& value, int result);

    std::array<std::array<int, kSlots>, kIndexes> qid_{};
    std::array<double, kIndexes> frequency_{};
    std::array<int, kIndexes> impNum_{};
    std::array<int, kIndexes> impRemaining_{};
    std::array<bool, kIndexes> started_{};
    std::array<std::uint8_t, kIndexes> outputState_{};
    std::array<TAnswerRecord, kIndexes> startRecord_{};
    TAnswerRecord statusRecord_;
    std::uint8_t mode_ = 0;
    std::uint8_t deviceLoad_ = 0;
    // Mode and load writes not yet answered: a status read that the module answered
    // before the write must not undo the operator's choice.
    int modeWrites_ = 0;
    int loadWrites_ = 0;
};

} // namespace brenmo::zeb
