#pragma once
// The bench line with the programmer unit (TProg) at address 9 on a recording fake of the
// server's client: writes are answered at once, status reads (function 7) from a script of
// results and status bytes; an empty script answers "busy" when `busyForever`, else as lost.

#include "bench/comm/modbus_manager.h"
#include "bench/core/message_pump.h"
#include "bench/devices/prog.h"
#include "tests/bench/support/fake_com_clients.h"

#include <QTimer>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// One answer of the unit to a status read: the manager's result and, for result 0, the status.
struct TStatusAnswer {
    int result;
    int status;
};

class ProgrammerLine {
public:
    // UNIT is bound here; without one the line makes its own, whose programming write ends the
    // wait on the unit's device flag.
    explicit ProgrammerLine(std::shared_ptr<brenmo::zeb::TProg> bound = nullptr)
        : manager(nullptr, [this] { return std::make_unique<FakeMBComClient>(rec); }),
          unit(bound ? std::move(bound) : std::make_shared<brenmo::zeb::TProg>())
    {
        using namespace brenmo::zeb;
        manager.SetComPort(QStringLiteral("COM6"));
        manager.Connect();
        unit->SetMBManager(&manager);
        unit->SetMBAddress(9);
        unit->RequestQID();
        if (!bound)
            unit->OnParamWritten = [this](std::uint8_t) { LowerWaitFlag(wfDevice, unit.get()); };
        QObject::connect(&loop, &QTimer::timeout, [this] { answerQueued(); });
        loop.start(0);
    }

    std::deque<TStatusAnswer> script;
    int statusReads = 0;
    int writes = 0;
    bool busyForever = false;
    std::shared_ptr<Recording> rec = std::make_shared<Recording>();
    brenmo::zeb::TModBusManager manager;
    std::shared_ptr<brenmo::zeb::TProg> unit;

private:
    void answerQueued()
    {
        const std::vector<std::string> calls = std::move(rec->calls);
        rec->calls.clear();
        for (const std::string& call : calls) {
            std::istringstream in(call);
            std::string verb;
            int qid = 0;
            in >> verb >> qid;
            if (verb == "WriteHoldRegs") {
                ++writes;
                manager.MBCMExchange(qid, 9, 16, {}, 0);
            } else if (verb == "ReadStatus") {
                answerStatus(qid);
            }
        }
    }

    void answerStatus(int qid)
    {
        ++statusReads;
        const TStatusAnswer answer = !script.empty() ? script.front() : busyForever ? TStatusAnswer{8, 0} : TStatusAnswer{1, 0};
        if (!script.empty())
            script.pop_front();
        manager.MBCMExchange(qid, 9, 7, brenmo::Variant::i4(answer.status), answer.result);
    }

    QTimer loop;
};

} // namespace testing_support
