/*
 * Drives a four-channel generator over Modbus by keeping the wanted values in arrays and sending
 * them when a request is made. SetFrequency and SetImpNum fill the store and Start sends it; Stop
 * and ReadStatus send requests of their own, and none of them waits. The answer comes back through
 * ProcessAnswer, where dispatch finds its request by comparing the qid with the qid_ table, so the
 * table has to be filled before the first request. Pulse-mode starts and status reads span several
 * answers, which TAnswerRecord gathers until the last one decides between an event and a failure.
 */
#include "bench/modules/gix.h"

#include "bench/core/last_err.h"
#include "bench/modules/module_registers.h"

#include <algorithm>
#include <cmath>

namespace brenmo::zeb {

namespace {

// Registers per channel index (0 joint work, 1..4 channels): a joint write starts at the
// first channel's register and carries one value per channel.
constexpr std::array<int, TGIX::kIndexes> kOutputStateReg{3, 3, 4, 5, 6};
constexpr std::array<int, TGIX::kIndexes> kStopReg{9, 9, 10, 11, 12};
constexpr std::array<int, TGIX::kIndexes> kImpNumReg{0x8002, 0x8002, 0x8004, 0x8006, 0x8008};
constexpr std::array<int, TGIX::kIndexes> kCounterReg{0x800A, 0x800A, 0x800C, 0x800E, 0x8010};
constexpr std::array<int, TGIX::kIndexes> kFreqReg{0xC000, 0xC000, 0xC002, 0xC004, 0xC006};

constexpr int kChannels = 4;

// Slots: 0-4 one per channel index, 5-11 one for the whole module.
enum Slot {
    sOutput = 0,
    sFrequency = 1,
    sImpNum = 2,
    sUnused3 = 3,
    sStop = 4,
    sStray = 5,
    sMode = 6,
    sLoad = 7,
    sUnused8 = 8,
    sStatusOutputs = 9,
    sStatusCounts = 10,
    sStatusFrequencies = 11,
};
constexpr int kPerIndexSlots = 5;

QString channelText(int index)
{
    return index == 0 ? QStringLiteral("все каналы") : QStringLiteral("канал %1").arg(index);
}

// The module counts down by two per pulse; halves go to the even neighbour.
int remainingPulses(std::int64_t counter)
{
    // Integer division cuts the half off and the odd case is corrected below: a counter of 7 gives
    // 3 and becomes 4, 5 gives 2 and stays 2, and 1 gives 0, which counts as run out.
    std::int64_t half = counter / 2;
    if (counter % 2 != 0 && half % 2 != 0)
        ++half;
    return int(half);
}

} // namespace

bool TGIX::TAnswerRecord::Count(int result)
{
    if (received >= expected)
        return false; // nothing outstanding: an answer of a request given up
    // A failed answer counts like a good one, or the record would never close. Only the first
    // failure is kept, so the result reported at the end is the earliest one.
    ++received;
    if (result != 0 && failedResult == 0)
        failedResult = result;
    return received == expected;
}

TGIX::TGIX(QObject* owner) : TModuleDriver(owner)
{
    // -1 marks a slot with no qid, which requireQID refuses; the zeros of the array's own
    // initialisation would pass that check.
    for (auto& row : qid_)
        row.fill(-1);
}

TGIX::~TGIX() = default;

void TGIX::checkIndex(int index, const char* method) const
{
    // Callers index their arrays straight after this, so they depend on RaiseFmt not returning.
    if (index < 0 || index >= kIndexes)
        LastErr.RaiseFmt("TGIX.{} wrong AIndex", method);
}

int TGIX::GetQIDArray(int index, int slot) const
{
    if (index < 0 || index >= kIndexes || slot < 0 || slot >= kSlots)
        LastErr.Raise("TGIX.GetQIDArray wrong AIndex");
    return qid_[std::size_t(index)][std::size_t(slot)];
}

void TGIX::SetQIDArray(int index, int slot, int qid)
{
    if (index < 0 || index >= kIndexes || slot < 0 || slot >= kSlots)
        LastErr.Raise("TGIX.SetQIDArray wrong AIndex");
    qid_[std::size_t(index)][std::size_t(slot)] = qid;
}

void TGIX::RequestQID()
{
    if (!FMBManager || FQIDRequested)
        return;
    // Slots below kPerIndexSlots are filled for every index, the rest once; dispatch looks for
    // those single ones in row 0.
    TakeQIDs(0, kIndexes - 1, kPerIndexSlots, kSlots,
             [this](int index, int slot, int qid) { SetQIDArray(index, slot, qid); });
}

int TGIX::GetStopRegAddress(int index) const
{
    checkIndex(index, "GetStopRegAddress");
    return kStopReg[std::size_t(index)];
}

int TGIX::GetFreqRegAddress(int index) const
{
    checkIndex(index, "GetFreqRegAddress");
    return kFreqReg[std::size_t(index)];
}

int TGIX::GetImpNumRegAddress(int index) const
{
    checkIndex(index, "GetImpNumRegAddress");
    return kImpNumReg[std::size_t(index)];
}

void TGIX::SetFrequency(int index, double value)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value >= kMinFrequency && value <= kMaxFrequency))
        LastErr.Raise("TGIX.SetFrequency - Value out of range");
    checkIndex(index, "SetFrequency");
    // fill also sets element 0, the value Start(0) sends to all four channels; setting one channel
    // leaves element 0 as it was.
    if (index == 0)
        frequency_.fill(value);
    else
        frequency_[std::size_t(index)] = value;
}

double TGIX::GetFrequency(int index) const
{
    checkIndex(index, "GetFrequency");
    return frequency_[std::size_t(index)];
}

void TGIX::SetImpNum(int index, int value)
{
    if (value <= 0 || value > kMaxImpNum)
        LastErr.Raise("TGIX.SetImpNum wrong Value");
    checkIndex(index, "SetImpNum");
    if (index == 0)
        impNum_.fill(value);
    else
        impNum_[std::size_t(index)] = value;
}

int TGIX::GetImpNum(int index) const
{
    checkIndex(index, "GetImpNum");
    return impNum_[std::size_t(index)];
}

int TGIX::GetImpCnt(int index) const
{
    checkIndex(index, "GetImpCnt");
    // With 1000 pulses asked for and 400 remaining this gives 600. The remaining number is as old
    // as the last status read.
    return impNum_[std::size_t(index)] - impRemaining_[std::size_t(index)];
}

std::uint8_t TGIX::OutputState(int channel) const
{
    checkIndex(channel, "OutputState");
    return outputState_[std::size_t(channel)];
}

bool TGIX::GetStarted(int index) const
{
    checkIndex(index, "GetStarted");
    return started_[std::size_t(index)];
}

void TGIX::SetStarted(int index, bool value)
{
    checkIndex(index, "GetStarted");
    if (value)
        Start(index);
    else
        Stop(index);
}

// A request on a slot the driver does not hold would come back as the answer of something
// else on the line.
static int requireQID(int qid, const char* method)
{
    if (qid < 0)
        LastErr.RaiseFmt("TGIX.{} qid - ?", method);
    return qid;
}

void TGIX::SetMode(std::uint8_t value)
{
    TModBusManager& manager = RequireManager("TGIX.SetMode");
    const int qid = requireQID(qid_[0][sMode], "SetMode");
    // Stored before the answer arrives but after both checks, so a call that raises there changes
    // nothing.
    mode_ = value;
    manager.SetDeviceAddress(FMBAddress);
    manager.WriteZEBRegs(qid, 0, GetModeRegAddress(), Variant::ui1(value));
    // Paired with the decrement in dispatch; while it is above zero, takeStatusOutputs leaves
    // mode_ alone.
    ++modeWrites_;
}

void TGIX::SetDeviceLoad(std::uint8_t value)
{
    TModBusManager& manager = RequireManager("TGIX.SetDeviceLoad");
    const int qid = requireQID(qid_[0][sLoad], "SetDeviceLoad");
    deviceLoad_ = value;
    manager.SetDeviceAddress(FMBAddress);
    manager.WriteZEBRegs(qid, 0, GetDeviceLoadRegAddress(), Variant::ui1(value));
    ++loadWrites_;
}

void TGIX::setStartedFlag(int index, bool value)
{
    if (index == 0)
        started_.fill(value);
    else
        started_[std::size_t(index)] = value;
}

void TGIX::Start(int index)
{
    if (!FMBManager)
        return;
    // Fetched first because it checks the index, which subscripts qid_ on the next line.
    const int freqReg = GetFreqRegAddress(index);
    const int qid = requireQID(qid_[std::size_t(index)][sFrequency], "Start");
    const auto i = std::size_t(index);
    // The flag falls here and rises again only in startAnswered, so a channel being restarted
    // reads as not started until the module has confirmed.
    setStartedFlag(index, false);
    const bool pulses = mode_ == 1;
    // Mode 1 sends frequency and pulse count, hence two answers; otherwise the frequency alone is
    // the start. Reset comes before the writes because Count ignores answers once the record is
    // full.
    startRecord_[i].Reset(pulses ? 2 : 1);
    FMBManager->SetDeviceAddress(FMBAddress);
    const Variant frequency = Variant::r4(float(frequency_[i]));
    FMBManager->WriteZEBRegs(qid, 0, freqReg, index == 0 ? Repeated(frequency, kChannels) : frequency);
    if (!pulses)
        return;
    const Variant count = Variant::ui4(std::uint32_t(impNum_[i]));
    FMBManager->WriteZEBRegs(qid_[i][sImpNum], 0, GetImpNumRegAddress(index),
                             index == 0 ? Repeated(count, kChannels) : count);
}

void TGIX::Stop(int index)
{
    if (!FMBManager)
        return;
    const int stopReg = GetStopRegAddress(index);
    const int qid = requireQID(qid_[std::size_t(index)][sStop], "Stop");
    FMBManager->SetDeviceAddress(FMBAddress);
    const Variant stop = Variant::ui1(1);
    // started_ is left alone here, so GetStarted stays true until an answer shows that the channel
    // has stopped.
    FMBManager->WriteZEBRegs(qid, 0, stopReg, index == 0 ? Repeated(stop, kChannels) : stop);
}

void TGIX::ReadStatus()
{
    if (!FMBManager)
        return;
    requireQID(qid_[0][sStatusOutputs], "ReadStatus");
    statusRecord_.Reset(3);
    FMBManager->SetDeviceAddress(FMBAddress);
    FMBManager->ReadZEBRegs(qid_[0][sStatusOutputs], 0, kOutputStateReg[1], RegTypeByte(), 6);
    // Eight u32 values from 0x8002: the four counts end at 0x8009 and the four counters follow
    // directly at 0x800A, so one read covers both.
    FMBManager->ReadZEBRegs(qid_[0][sStatusCounts], 0, kImpNumReg[1], RegTypeUInt32(), 2 * kChannels);
    FMBManager->ReadZEBRegs(qid_[0][sStatusFrequencies], 0, kFreqReg[1], RegTypeFloat(), kChannels);
}

void TGIX::markStopped(int channel)
{
    setStartedFlag(channel, false);
    // The joint flag outlives single stops: after a joint start, channel 2 stopping leaves
    // started_[0] true until 1, 3 and 4 have stopped too.
    bool anyRunning = false;
    for (int c = 1; c <= kChannels; ++c)
        anyRunning = anyRunning || started_[std::size_t(c)];
    if (!anyRunning)
        started_[0] = false;
    emit OnStop(channel);
}

void TGIX::startAnswered(int index, int result)
{
    TAnswerRecord& record = startRecord_[std::size_t(index)];
    if (!record.Count(result))
        return;
    // A channel whose frequency or pulse count did not arrive does not run as asked.
    if (record.failedResult != 0) {
        FailAnswer(index, QStringLiteral("ГИХ - не удалось запустить ") + channelText(index), record.failedResult);
        return;
    }
    setStartedFlag(index, true);
    emit OnStart(index);
}

void TGIX::stopAnswered(int index, int result)
{
    // A failed stop keeps the started flag, since the channel may still be running.
    if (result != 0) {
        FailAnswer(index, QStringLiteral("ГИХ - не удалось остановить ") + channelText(index), result);
        return;
    }
    markStopped(index);
}

void TGIX::takeStatusOutputs(const Variant& value)
{
    const auto items = AnswerElements(value, 6);
    if (!items)
        return;
    for (int c = 1; c <= kChannels; ++c)
        outputState_[std::size_t(c)] = std::uint8_t((*items)[std::size_t(c - 1)].asInteger());
    if (loadWrites_ == 0)
        deviceLoad_ = std::uint8_t((*items)[4].asInteger());
    if (modeWrites_ == 0)
        mode_ = std::uint8_t((*items)[5].asInteger());
}

void TGIX::takeStatusCounts(const Variant& value)
{
    const auto items = AnswerElements(value, 2 * kChannels);
    if (!items)
        return;
    for (int c = 1; c <= kChannels; ++c)
        impNum_[std::size_t(c)] = int((*items)[std::size_t(c - 1)].asInteger());
    for (int c = 1; c <= kChannels; ++c) {
        // The counters come after the four counts in the answer, so channel 2's is element 5.
        const int remaining = remainingPulses((*items)[std::size_t(kChannels + c - 1)].asInteger());
        impRemaining_[std::size_t(c)] = remaining;
        // A pulse train that has run out stops by itself.
        if (remaining == 0 && mode_ == 1 && started_[std::size_t(c)])
            markStopped(c);
    }
}

void TGIX::takeStatusFrequencies(const Variant& value)
{
    const auto items = AnswerElements(value, kChannels);
    if (!items)
        return;
    for (int c = 1; c <= kChannels; ++c)
        frequency_[std::size_t(c)] = (*items)[std::size_t(c - 1)].asDouble();
}

void TGIX::statusAnswered(int slot, const Variant& value, int result)
{
    // Values are stored before the answer is counted, so that a handler of OnReadStatus finds the
    // last part already in place.
    if (result == 0) {
        if (slot == sStatusOutputs)
            takeStatusOutputs(value);
        else if (slot == sStatusCounts)
            takeStatusCounts(value);
        else
            takeStatusFrequencies(value);
    }
    if (!statusRecord_.Count(result))
        return;
    // Values of a failed part would be stale: the read as a whole has failed.
    if (statusRecord_.failedResult != 0) {
        FailAnswer(0, QStringLiteral("ГИХ - не удалось прочитать состояние"), statusRecord_.failedResult);
        return;
    }
    emit OnReadStatus();
}

void TGIX::ProcessAnswer(int qid, const Variant& value, int result)
{
    // A raise inside dispatch, such as the one for a failed mode write, has to end in the guard
    // and not in the code that delivers the answer.
    GuardAnswer(0, [&] { dispatch(qid, value, result); });
}

void TGIX::dispatch(int qid, const Variant& value, int result)
{
    // Row 0 serves twice: its slots 5 to 11 belong to the whole module, its slots 0 to 4 to joint
    // work.
    const auto& shared = qid_[0];
    if (qid == shared[sStray]) {
        if (FMBManager)
            FMBManager->SetErrorText(QStringLiteral("Отправлен неверный QID."));
        return;
    }
    if (qid == shared[sStatusOutputs] || qid == shared[sStatusCounts] || qid == shared[sStatusFrequencies]) {
        const int slot = qid == shared[sStatusOutputs] ? sStatusOutputs
                         : qid == shared[sStatusCounts] ? sStatusCounts
                                                        : sStatusFrequencies;
        statusAnswered(slot, value, result);
        return;
    }
    for (int index = 0; index < kIndexes; ++index) {
        if (qid != qid_[std::size_t(index)][sOutput])
            continue;
        if (result != 0)
            LastErr.Raise("ГИХ - не удалось измененить выход");
        emit OnChangeOutput(index);
        return;
    }
    if (qid == shared[sLoad]) {
        // Taken back before the result is looked at, so a failed write also lets status reads
        // update the load again; max keeps an answer that was not counted from driving the number
        // below zero.
        loadWrites_ = std::max(0, loadWrites_ - 1);
        if (result != 0)
            FailAnswer(0, QStringLiteral("ГИХ - не удалось установить нагрузку"), result);
        else
            emit OnChangeDeviceLoad();
        return;
    }
    if (qid == shared[sMode]) {
        // Has to precede the Raise below, or a failed write would go on blocking the mode in
        // status reads.
        modeWrites_ = std::max(0, modeWrites_ - 1);
        if (result != 0)
            LastErr.Raise("ГИХ - не удалось установить режим");
        emit OnChangeMode();
        return;
    }
    for (int index = 0; index < kIndexes; ++index) {
        const auto& row = qid_[std::size_t(index)];
        // Both writes of a start feed the same record, so their order of arrival does not matter.
        if (qid == row[sFrequency] || qid == row[sImpNum]) {
            startAnswered(index, result);
            return;
        }
        if (qid == row[sUnused3])
            return;
    }
    // A qid that matches no slot falls out of this last loop and is ignored.
    for (int index = 0; index < kIndexes; ++index)
        if (qid == qid_[std::size_t(index)][sStop]) {
            stopAnswered(index, result);
            return;
        }
}

} // namespace brenmo::zeb
