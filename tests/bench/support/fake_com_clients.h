/*
 * Lets a test watch and steer a manager without a server. Each fake client shares a Recording with
 * the test through a shared_ptr, so the calls and the created and destroyed counts outlive the
 * client. The clients send nothing and raise no events themselves: Hook stores the manager's
 * handlers in events_, and the test calls them from there. RecordingListener stands at the
 * manager's other end and keeps its own list of what it is told.
 */
#pragma once
// Recording fakes of the managers' server clients: every setter and request becomes one line
// of text in call order; the test plays the server by calling the manager's event handlers.

#include "bench/comm/bb_com_client.h"
#include "bench/comm/mb_com_client.h"
#include "bench/comm/modbus_manager_answer.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

using brenmo::Variant;

// "17:255", "4:1.5", "bytes:80,0", "array:[2:1,18:2]".
inline std::string describe(const Variant& v)
{
    // Byte arrays are written without their type code; other values get the code, a colon and
    // their text.
    if (v.type() == brenmo::VarType::ArrayOfByte) {
        std::string out = "bytes:";
        // The comma goes before each byte but the first, and to_string writes a byte as a number,
        // so {80, 0} gives "bytes:80,0" and an empty array just "bytes:".
        for (std::size_t i = 0; i < v.asBytes().size(); ++i)
            out += (i ? "," : "") + std::to_string(v.asBytes()[i]);
        return out;
    }
    return fmt::format("{}:{}", v.typeCode(), v.toText());
}

// Several clients may share one Recording: their calls then land in a single list, and comparing
// created with destroyed shows whether clients are still alive.
struct Recording {
    std::vector<std::string> calls;
    bool openResult = true; // what the server's connect gives
    // ConnectError returns this text whatever openResult says, so a test for a failed open sets
    // both.
    QString openFailure;    // the server's reason when it does not open
    int created = 0;
    int destroyed = 0;
    void add(std::string call) { calls.push_back(std::move(call)); }
};

class FakeMBComClient final : public brenmo::zeb::IMBComClient {
public:
    // The pointer must not be null, as the body uses it at once. It has to go through rec_ because
    // rec has already been moved from.
    explicit FakeMBComClient(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) { ++rec_->created; }
    ~FakeMBComClient() override { ++rec_->destroyed; }

    void Hook(Events events) override { events_ = std::move(events); }
    void SetComPort(const QString& v) override { rec_->add("ComPort " + v.toStdString()); }
    void SetComSpeed(int v) override { rec_->add(fmt::format("ComSpeed {}", v)); }
    void SetLinkType(int v) override { rec_->add(fmt::format("LinkType {}", v)); }
    void SetMode(int v) override { rec_->add(fmt::format("Mode {}", v)); }
    void SetParity(int v) override { rec_->add(fmt::format("Parity {}", v)); }
    void SetRetries(int v) override { rec_->add(fmt::format("Retries {}", v)); }
    void SetAnswerDelay(int v) override { rec_->add(fmt::format("AnswerDelay {}", v)); }
    void SetInterByte(int v) override { rec_->add(fmt::format("InterByte {}", v)); }
    void SetDeviceAddres(int v) override { rec_->add(fmt::format("DeviceAddres {}", v)); }
    // fmt writes a bool as true or false, so the line reads "AdjustToWord true", not "AdjustToWord
    // 1".
    void SetAdjustToWord(bool v) override { rec_->add(fmt::format("AdjustToWord {}", v)); }
    // The result is the state after the call: openResult when connecting, false when
    // disconnecting. The call is recorded first, so a refused open leaves "Connected true" in the
    // list as well.
    bool SetConnected(bool v) override
    {
        rec_->add(fmt::format("Connected {}", v));
        return v && rec_->openResult;
    }
    QString ConnectError() override { return rec_->openFailure; }
    // Arguments appear in parameter order: qid 1, period 500, register 10, type ui2(2) and count 3
    // give "ReadHoldRegs 1 500 10 18:2 3".
    void ReadHoldRegs(int qid, int period, int reg, const Variant& type, int count) override
    {
        rec_->add(fmt::format("ReadHoldRegs {} {} {} {} {}", qid, period, reg, describe(type), count));
    }
    void ReadInputRegs(int qid, int period, int reg, const Variant& type, int count) override
    {
        rec_->add(fmt::format("ReadInputRegs {} {} {} {} {}", qid, period, reg, describe(type), count));
    }
    void WriteHoldRegs(int qid, int period, int reg, const Variant& value) override
    {
        rec_->add(fmt::format("WriteHoldRegs {} {} {} {}", qid, period, reg, describe(value)));
    }
    void GetDeviceName(int qid) override { rec_->add(fmt::format("GetDeviceName {}", qid)); }
    // There is no period here: the number after qid is num.
    void ReadIndexArch(int qid, int num, int count, int index, const Variant& type) override
    {
        rec_->add(fmt::format("ReadIndexArch {} {} {} {} {}", qid, num, count, index, describe(type)));
    }
    void ReadStatus(int qid, int period) override { rec_->add(fmt::format("ReadStatus {} {}", qid, period)); }
    // The fake holds no tasks, so this leaves only its line; the test can still call the handlers
    // afterwards, as a late answer would.
    void FreeAllTasks() override { rec_->add("FreeAllTasks"); }

    // Public so that a test can call the handlers; default-constructed until Hook has run.
    Events events_;

private:
    std::shared_ptr<Recording> rec_;
};

class FakeBBComClient final : public brenmo::zeb::IBBComClient {
public:
    explicit FakeBBComClient(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) { ++rec_->created; }
    ~FakeBBComClient() override { ++rec_->destroyed; }

    void Hook(Events events) override { events_ = std::move(events); }
    void SetComPort(const QString& v) override { rec_->add("ComPort " + v.toStdString()); }
    void SetComSpeed(int v) override { rec_->add(fmt::format("ComSpeed {}", v)); }
    void SetLinkType(int v) override { rec_->add(fmt::format("LinkType {}", v)); }
    void SetRetries(int v) override { rec_->add(fmt::format("Retries {}", v)); }
    void SetBefore(int v) override { rec_->add(fmt::format("Before {}", v)); }
    void SetBetween(int v) override { rec_->add(fmt::format("Between {}", v)); }
    void SetBetweens(int v) override { rec_->add(fmt::format("Betweens {}", v)); }
    // fmt prints std::uint8_t as a number and not as a character, so address 5 gives "BBAddress
    // 5".
    void SetBBAddress(std::uint8_t v) override { rec_->add(fmt::format("BBAddress {}", v)); }
    // Nothing is returned here, unlike in FakeMBComClient, so openResult has no effect on this
    // client.
    void SetConnected(bool v) override { rec_->add(fmt::format("Connected {}", v)); }
    QString ConnectError() override { return rec_->openFailure; }
    // The frame is spelled out byte by byte: qid 3, period 0 and bytes {80, 0} give "Exchange 3 0
    // bytes:80,0".
    void Exchange(int qid, int period, const Variant& bytes) override
    {
        rec_->add(fmt::format("Exchange {} {} {}", qid, period, describe(bytes)));
    }

    Events events_;

private:
    std::shared_ptr<Recording> rec_;
};

// A device model's listener that writes down what the manager tells it.
class RecordingListener final : public brenmo::zeb::IModBusManagerAnswer {
public:
    std::vector<std::string> events;
    // When set, ActionDone and TransactionDone throw after recording; AnswerData does not.
    bool throwing = false;

    // The value is left out of the line, so a test sees only which query was answered and with
    // what result.
    void AnswerData(int qid, const Variant&, int result) override
    {
        events.push_back(fmt::format("AnswerData {} {}", qid, result));
    }
    void ActionDone(int qid, int result, const QString& transName) override
    {
        events.push_back(fmt::format("ActionDone {} {} {}", qid, result, transName.toStdString()));
        // The event is stored before the throw, so the test can tell that the call arrived
        // whatever the manager does with the exception.
        if (throwing)
            throw std::runtime_error("listener failed");
    }
    void TransactionDone(int id) override
    {
        events.push_back(fmt::format("TransactionDone {}", id));
        if (throwing)
            throw std::runtime_error("listener failed");
    }
};

} // namespace testing_support
