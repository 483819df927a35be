// Figures of the server on the bus (a program, not a test; machines are noisy):
//  1. back-to-back ReadHoldRegs of 10 registers through D-Bus against the simulator, its answers
//     paced to the line's baud rate, at 19200 and 115200 Bd: transactions per second and the ratio
//     to the line's ceiling computed from the serial transport's own timing rules;
//  2. the median latency the D-Bus path adds over the in-process engine (same master, transport
//     and simulated line, called directly);
//  3. the bench program's path: a transaction reading 10 registers through TModBusManager
//     (request, OnExchange, the manager's answer handling, transaction done), against the same
//     ceiling;
//  4. the median breakdown of one request along its way (the server's request timeline: bus
//     call, master, transport, line, gap, answer, signal), beside what the line's rules take;
//  5. the CPU use of server and simulator while idle with four connected objects, over ten seconds.
// Usage: bus_benchmark [seconds per speed, default 3]

#include <QDBusConnection>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/comm/mb_com_client.h"
#include "bench/comm/modbus_manager.h"
#include "benchmarks/bus/timeline_breakdown.h"
#include "common/dbus/mb_com_master_proxy.h"
#include "server/core/request_timeline.h"
#include "server/core/server_factory.h"
#include "server/modbus/modbus_master.h"
#include "server/objects/mb_com_master.h"
#include "server/transports/com_timing.h"
#include "server/transports/com_transport.h"
#include "sim/testing/sim_process.h"
#include "tests/e2e/bus/server_process.h"

using namespace brenmo;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kRegisters = 10;
constexpr int kRequestBytes = 8;                       // address, function, start, count, CRC
constexpr int kAnswerBytes = 5 + 2 * kRegisters;       // address, function, byte count, data, CRC
constexpr int kBitsPerChar = 10;                       // 8N1, as TenBitsForAll sends

// One device on each line (a device belongs to the line above it).
const char* kBench = R"(
line slow rtu 19200 pace
device 1
  holding 0..9 = 1 2 3 4 5 6 7 8 9 10
line fast rtu 115200 pace
device 1
  holding 0..9 = 1 2 3 4 5 6 7 8 9 10
line direct rtu 115200 pace
device 1
  holding 0..9 = 1 2 3 4 5 6 7 8 9 10
line managed rtu 115200 pace
device 1
  holding 0..9 = 1 2 3 4 5 6 7 8 9 10
)";

// One transaction's time on the line by the transport's rules: the settle delay before each
// exchange, the request and answer characters, and the silence that ends an answer (the
// inter-byte gap, at least the 3.5-character time, times the byte time-out multiplier).
constexpr double kSettleMs = 2.0;

double lineCharsMs(int baud)
{
    return static_cast<double>(kRequestBytes + kAnswerBytes) * kBitsPerChar * 1000.0 / baud;
}

double byteTimeoutMs(int baud)
{
    return srv::ComByteTimeout(srv::ComInterByteGap(0, srv::MBSpeedCode(baud)), 5);
}

double ceilingMs(int baud)
{
    return kSettleMs + lineCharsMs(baud) + byteTimeoutMs(baud);
}

using bench::Median;
using bench::TMark;

struct Run {
    int count = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;
    std::vector<bench::TRequestWindow> windows;
};

void addRequest(Run& run, int64_t called, int64_t answered)
{
    run.windows.push_back({called, answered});
    run.latenciesMs.push_back(static_cast<double>(answered - called) / 1e6);
    ++run.count;
}

// Sequential requests through the bus: the next one leaves when the answer of the last is in.
Run runOverBus(MBComMasterProxy& proxy, std::chrono::seconds length)
{
    Run run;
    int answered = 0;
    int64_t answeredAt = 0;
    const auto connection =
        QObject::connect(&proxy, &MBComMasterProxy::OnExchange, [&](int, int, int, const Variant&, int) {
            answeredAt = srv::TimelineNow();
            ++answered;
        });
    const Variant words = Variant::i4(dtUnsignedWord);
    const auto ask = [&](int qid) {
        const int64_t called = srv::TimelineNow();
        proxy.ReadHoldRegs(qid, 0, 0, words, kRegisters);
        const int target = answered + 1;
        test::processUntil([&] { return answered >= target; }, 5s);
        return std::pair{called, answeredAt};
    };
    for (int i = 0; i < 5; ++i) // warm-up
        ask(i);
    const auto start = Clock::now();
    while (Clock::now() - start < length) {
        const auto [called, at] = ask(100 + run.count);
        addRequest(run, called, at);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    QObject::disconnect(connection);
    return run;
}

// A device model's part: it learns when its transaction is done.
class TransactionWatch final : public zeb::IModBusManagerAnswer {
public:
    int done = 0;
    int64_t doneAt = 0;
    void AnswerData(int, const Variant&, int) override {}
    void ActionDone(int, int, const QString&) override {}
    void TransactionDone(int) override
    {
        doneAt = srv::TimelineNow();
        ++done;
    }
};

// The bench program's way: one transaction of one read action (a register of 10 words), run
// again as soon as it is done.
Run runThroughManager(const QDBusConnection& bus, const std::string& port, int baud, std::chrono::seconds length)
{
    zeb::TModBusManager manager(nullptr, [&bus] { return zeb::NewMBComBusClient(bus); });
    manager.SetComPort(QString::fromStdString(port));
    manager.SetComSpeed(baud);
    manager.SetRetries(1);
    // The line of the other runs: RS-232 (the manager's default, RS-485, holds the driver for
    // the 3.5-character turn-around after each frame) with the 3.5-character gap.
    manager.SetLinkType(0);
    manager.SetInterByte(0);
    manager.SetConnected(true);
    if (!manager.Connected())
        throw std::runtime_error("the manager cannot connect " + port);
    auto watch = std::make_shared<TransactionWatch>();
    manager.SetDeviceAddress(1);
    manager.SetAnswer(watch);
    const int regs = manager.Registers().AddHoldWord(QStringLiteral("R"), 0, Variant::i4(0), Variant::i4(1), kRegisters);
    zeb::TTransactionItem& transaction = manager.Transactions().AddTransaction(QStringLiteral("T"));
    transaction.Actions.AddAction(regs, zeb::akRead);
    const auto runOnce = [&] {
        const int64_t called = srv::TimelineNow();
        const int target = watch->done + 1;
        manager.Transactions().Execute(transaction.ID);
        test::processUntil([&] { return watch->done >= target; }, 5s);
        return std::pair{called, watch->doneAt};
    };
    for (int i = 0; i < 5; ++i)
        runOnce();
    Run run;
    const auto start = Clock::now();
    while (Clock::now() - start < length) {
        const auto [called, at] = runOnce();
        addRequest(run, called, at);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    manager.SetConnected(false);
    return run;
}

// The same requests to the engine in this process: factory, master, serial transport.
Run runInProcess(const std::string& port, std::chrono::seconds length)
{
    srv::TServerFactory factory;
    srv::RegisterComTransports(factory);
    srv::RegisterModbusMaster(factory);
    std::mutex m;
    std::condition_variable cv;
    int answered = 0;
    int64_t answeredAt = 0;
    const int32_t transport = factory.CreateTransport(Variant::array(
        {Variant::i4(0), Variant::str(port), Variant::i4(7), Variant::i4(0), Variant::i4(500), Variant::ui4(0),
         Variant::i4(1)}));
    if (transport < 0)
        throw std::runtime_error("cannot open " + port);
    const int32_t master = factory.CreateMaster(
        Variant::array({Variant::i4(0), Variant::i4(1), Variant::i4(0), Variant::i4(0), Variant::i4(1),
                        Variant::boolean(true), Variant::boolean(true)}),
        [&](void*, const Variant&) {
            std::lock_guard l(m);
            answeredAt = srv::TimelineNow();
            ++answered;
            cv.notify_all();
        },
        nullptr);
    factory.GetMaster(master)->SetTransportID(transport);
    Run run;
    const auto ask = [&](int qid) {
        const int64_t called = srv::TimelineNow();
        int target;
        {
            std::lock_guard l(m);
            target = answered + 1;
        }
        factory.GetMaster(master)->AddTask(Variant::array({Variant::ui1(2), Variant::i4(qid), Variant::i4(0),
                                                           Variant::i4(0), Variant::i4(dtUnsignedWord),
                                                           Variant::i4(kRegisters)}));
        std::unique_lock l(m);
        cv.wait_for(l, 5s, [&] { return answered >= target; });
        return std::pair{called, answeredAt};
    };
    for (int i = 0; i < 5; ++i)
        ask(i);
    const auto start = Clock::now();
    while (Clock::now() - start < length) {
        const auto [called, at] = ask(100 + run.count);
        addRequest(run, called, at);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    factory.FreeMaster(master);
    factory.ReleaseTransport(transport);
    factory.WaitIdle(5s);
    return run;
}

long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
}

// One column of the breakdown: a run and the line's rules at its speed.
struct Column {
    std::string title;
    bench::TBreakdown breakdown;
    int baud;
};

// What the line's rules take of a step (the settle delay, the characters, the closing silence).
double ruleMs(TMark from, TMark to, int baud)
{
    if (from == TMark::TransportPicked && to == TMark::SendStarted)
        return kSettleMs;
    if (from == TMark::Sent && to == TMark::FirstBytes)
        return lineCharsMs(baud);
    if (from == TMark::LastBytes && to == TMark::GapDetected)
        return byteTimeoutMs(baud);
    return 0;
}

void printBreakdown(const std::vector<Column>& columns)
{
    std::vector<std::pair<TMark, TMark>> steps;
    for (const Column& c : columns)
        for (const bench::TStep& s : c.breakdown.Steps)
            if (std::find(steps.begin(), steps.end(), std::pair{s.From, s.To}) == steps.end())
                steps.emplace_back(s.From, s.To);
    std::sort(steps.begin(), steps.end());
    std::printf("\nmedian breakdown of one request, ms (rule: what the line's rules take of the step)\n");
    std::printf("%-66s", "step");
    for (const Column& c : columns)
        std::printf(" %14s %6s", c.title.c_str(), "rule");
    std::printf("\n");
    for (const auto& [from, to] : steps) {
        std::printf("%-66s", bench::StepName({from, to}).c_str());
        for (const Column& c : columns) {
            const double m = bench::StepMedian(c.breakdown, from, to);
            if (m < 0)
                std::printf(" %14s %6s", "-", "");
            else
                std::printf(" %14.3f %6.2f", m, ruleMs(from, to, c.baud));
        }
        std::printf("\n");
    }
    std::printf("%-66s", "total (median of the whole request)");
    for (const Column& c : columns)
        std::printf(" %14.3f %6.2f", c.breakdown.TotalMedianMs, ceilingMs(c.baud));
    std::printf("\n");
}

double idleCpuPercent(long ticks, double seconds)
{
    return 100.0 * static_cast<double>(ticks) / (seconds * static_cast<double>(sysconf(_SC_CLK_TCK)));
}

} // namespace

int main(int argc, char** argv)
{
    const auto length = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3);
    test::app();
    sim::testing::SimProcess sim(kBench);
    test::ServerHome home;
    std::ofstream(home.configDir() / "BrenmoSrv.ini") << "[LogKeeper]\nKeepLog=0\nLogDir=" << home.logDir().string() << "\n";
    brenmo::testing::PrivateBus bus(home.dir() / "bus", home.serviceDir(), home.env());
    const auto serverTimeline = home.dir() / "server.timeline";
    const auto ownTimeline = home.dir() / "engine.timeline";
    const pid_t server = home.start(
        {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"BRENMO_TIMELINE", serverTimeline.string()}});
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "bench");
    if (!test::waitServerName(client, true)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }

    std::printf("ReadHoldRegs of %d registers, back to back, answers paced to the baud rate\n", kRegisters);
    std::printf("%8s %10s %12s %12s %8s %14s\n", "baud", "requests", "trans/s", "ceiling/s", "ratio",
                "median ms");
    double busMedianFast = 0;
    double roundTripMs = 0;
    std::vector<std::pair<Run, int>> busRuns;
    for (const auto& [line, baud] : {std::pair<std::string, int>{"slow", 19200}, {"fast", 115200}}) {
        MBComMasterProxy proxy(client);
        proxy.Advise();
        proxy.setComPort(QString::fromStdString(sim.path(line)));
        proxy.setComSpeed(baud);
        proxy.setRetries(1);
        if (!proxy.setConnected(true)) {
            std::fprintf(stderr, "cannot connect %s\n", line.c_str());
            return 1;
        }
        if (baud == 115200) {
            const auto t0 = Clock::now();
            for (int i = 0; i < 200; ++i)
                proxy.Retries();
            roundTripMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 200;
        }
        Run run = runOverBus(proxy, length);
        const double tps = run.count / run.seconds;
        const double ceiling = 1000.0 / ceilingMs(baud);
        const double med = Median(run.latenciesMs);
        if (baud == 115200)
            busMedianFast = med;
        std::printf("%8d %10d %12.1f %12.1f %8.2f %14.2f\n", baud, run.count, tps, ceiling, tps / ceiling, med);
        proxy.setConnected(false);
        busRuns.emplace_back(std::move(run), baud);
    }

    const Run managed = runThroughManager(client, sim.path("managed"), 115200, length);
    {
        const double tps = managed.count / managed.seconds;
        const double ceiling = 1000.0 / ceilingMs(115200);
        double sum = 0;
        for (double ms : managed.latenciesMs)
            sum += ms;
        std::printf("\nbench program's path (a transaction of %d registers through TModBusManager), 115200 Bd:\n"
                    "%d transactions, %.1f per second, ratio to the ceiling %.2f, median %.2f ms; on average "
                    "%.2f ms a transaction, %.2f ms of it from Execute to TransactionDone\n",
                    kRegisters, managed.count, tps, tps / ceiling, Median(managed.latenciesMs),
                    1000.0 * managed.seconds / managed.count, sum / managed.count);
    }

    srv::OpenRequestTimeline(ownTimeline);
    const Run direct = runInProcess(sim.path("direct"), length);
    const double directMedian = Median(direct.latenciesMs);
    std::printf("\nmedian latency at 115200 Bd: in-process engine %.2f ms (ceiling %.2f ms), through D-Bus %.2f ms, "
                "added %.2f ms\n",
                directMedian, ceilingMs(115200), busMedianFast, busMedianFast - directMedian);
    std::printf("bus round trip of a property read: %.3f ms\n", roundTripMs);

    const auto serverRecords = srv::ReadRequestTimeline(serverTimeline);
    std::vector<Column> columns;
    for (const auto& [run, baud] : busRuns)
        columns.push_back({"bus " + std::to_string(baud), bench::MakeBreakdown(run.windows, serverRecords), baud});
    columns.push_back({"manager 115200", bench::MakeBreakdown(managed.windows, serverRecords), 115200});
    columns.push_back({"engine 115200", bench::MakeBreakdown(direct.windows, srv::ReadRequestTimeline(ownTimeline)),
                       115200});
    printBreakdown(columns);

    {
        std::vector<std::unique_ptr<MBComMasterProxy>> idle;
        for (int i = 0; i < 4; ++i) {
            idle.push_back(std::make_unique<MBComMasterProxy>(client));
            idle.back()->setComPort(QString::fromStdString(sim.path(i % 2 ? "fast" : "slow")));
            idle.back()->setComSpeed(i % 2 ? 115200 : 19200);
            idle.back()->setConnected(true);
        }
        const long serverBefore = cpuTicks(server);
        const long simBefore = cpuTicks(sim.pid());
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(10s); // the quantity measured is idleness itself
        const long serverTicks = cpuTicks(server) - serverBefore;
        const long simTicks = cpuTicks(sim.pid()) - simBefore;
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("\nCPU while idle with 4 connected objects over %.1f s: server %.3f%% of one core (%ld ticks), "
                    "simulator %.3f%% (%ld ticks)\n",
                    seconds, idleCpuPercent(serverTicks, seconds), serverTicks, idleCpuPercent(simTicks, seconds),
                    simTicks);
    }

    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    QDBusConnection::disconnectFromBus("bench");
    return 0;
}
