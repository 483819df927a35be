// brenmo-sim: the bench simulator program. Loads a bench description, opens its lines, prints
// where clients find them and serves until SIGTERM, SIGINT, "quit", or the end of standard
// input when commands come from there.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <sys/signalfd.h>
#include <poll.h>
#include <unistd.h>

#include "brenmo_version.h"
#include "sim/bench_file.h"
#include "sim/control_channel.h"
#include "sim/reactor.h"
#include "sim/registry.h"
#include "sim/sim_clock.h"
#include "sim/simulator.h"

using namespace brenmo::sim;

namespace {

const char* kUsage =
    "usage: brenmo-sim [options] BENCH-FILE\n"
    "       brenmo-sim [options] -e BENCH-TEXT\n"
    "Simulated bench devices on pty lines (or given ttys).\n"
    "  -e, --bench-text TEXT  the bench description itself instead of a file\n"
    "  --control PATH         serve control commands on a local socket\n"
    "  --stdin                read control commands from standard input (replies on standard\n"
    "                         output); the end of input stops the simulator\n"
    "  --paths-file FILE      write \"NAME PATH\" of every line to FILE once ready\n"
    "  -v, --verbose          trace every frame on standard error\n"
    "  --list                 list the line protocols and device types\n"
    "  --version, -h/--help\n"
    "Once the lines are open it prints \"line NAME PATH\" for each and then \"ready\".\n"
    "BRENMO_TIME_SCALE (default 1) runs the simulated time (device clocks, measuring, pulse\n"
    "trains) that many times faster than real time; line timing stays real. The control\n"
    "command \"scale N\" changes it while the bench runs.\n";

struct Options {
    std::string benchFile, benchText, controlPath, pathsFile;
    bool useStdin = false, verbose = false;
};

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

void printPorts(const char* what, const std::vector<PortGroup>& groups)
{
    if (groups.empty())
        return;
    std::string text;
    for (const PortGroup& g : groups)
        text += (text.empty() ? "" : ", ") + describePorts(g);
    std::printf("  %-12s   %s: %s\n", "", what, text.c_str());
}

void listRegistry()
{
    const Registry& r = Registry::builtins();
    std::printf("line protocols:\n");
    for (const auto& [name, p] : r.protocols())
        std::printf("  %-12s %s (family %s)\n", name.c_str(), p.help.c_str(), p.family.c_str());
    std::printf("device types:\n");
    for (const auto& [name, p] : r.personalities()) {
        std::printf("  %-12s %s (family %s)\n", name.c_str(), p.help.c_str(), p.family.c_str());
        printPorts("outputs", p.outputs);
        printPorts("inputs", p.inputs);
    }
}

// Written whole under a temporary name and renamed, so a reader never sees half of it.
void writePathsFile(const std::string& file, const Simulator& sim)
{
    std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& line : sim.lines())
            out << line->settings().name << ' ' << line->path() << '\n';
        if (!out)
            throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0)
        throw std::runtime_error("cannot write " + file + ": " + std::strerror(errno));
}

int run(const Options& opt)
{
    std::string text = opt.benchText;
    if (opt.benchText.empty() && !readFile(opt.benchFile, text)) {
        std::fprintf(stderr, "brenmo-sim: cannot read %s: %s\n", opt.benchFile.c_str(), std::strerror(errno));
        return 2;
    }
    BenchSpec bench;
    try {
        bench = parseBench(text);
    } catch (const BenchError& e) {
        std::fprintf(stderr, "brenmo-sim: %s: %s\n", opt.benchText.empty() ? opt.benchFile.c_str() : "bench", e.what());
        return 2;
    }

    std::string scaleError;
    std::optional<double> timeScale = timeScaleFromEnvironment(scaleError);
    if (!timeScale) {
        std::fprintf(stderr, "brenmo-sim: %s\n", scaleError.c_str());
        return 2;
    }

    // Signals arrive as a readable descriptor, so a stop request is one more event of the loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    Reactor reactor;
    reactor.watch(sigFd, POLLIN, [&](short) {
        signalfd_siginfo info{};
        if (::read(sigFd, &info, sizeof info) == sizeof info && opt.verbose)
            std::fprintf(stderr, "brenmo-sim: stopping on signal %u\n", info.ssi_signo);
        reactor.stop();
    });
    Simulator sim(reactor, opt.verbose, *timeScale);
    ControlChannel control(reactor, [&](const std::string& cmd) { return sim.command(cmd); });
    try {
        sim.load(bench);
        if (!opt.controlPath.empty())
            control.listen(opt.controlPath);
        if (!opt.pathsFile.empty())
            writePathsFile(opt.pathsFile, sim);
    } catch (const BenchError& e) {
        std::fprintf(stderr, "brenmo-sim: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenmo-sim: %s\n", e.what());
        return 1;
    }
    for (const auto& line : sim.lines())
        std::printf("line %s %s\n", line->settings().name.c_str(), line->path().c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    if (opt.useStdin)
        control.serveStdin();

    reactor.run();

    control.close();
    sim.close();
    if (!opt.pathsFile.empty())
        std::remove(opt.pathsFile.c_str());
    ::close(sigFd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "brenmo-sim: %s needs a value\n%s", what, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("brenmo-sim %s\n", BRENMO_VERSION_TEXT);
            return 0;
        } else if (a == "--list") {
            listRegistry();
            return 0;
        } else if (a == "-e" || a == "--bench-text") {
            opt.benchText = value("--bench-text");
        } else if (a == "--control") {
            opt.controlPath = value("--control");
        } else if (a == "--paths-file") {
            opt.pathsFile = value("--paths-file");
        } else if (a == "--stdin") {
            opt.useStdin = true;
        } else if (a == "-v" || a == "--verbose") {
            opt.verbose = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "brenmo-sim: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else if (opt.benchFile.empty()) {
            opt.benchFile = a;
        } else {
            std::fprintf(stderr, "brenmo-sim: one bench file only\n");
            return 2;
        }
    }
    if (opt.benchFile.empty() == opt.benchText.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        return run(opt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenmo-sim: %s\n", e.what());
        return 1;
    }
}
