#include "sim/simulator.h"

#include <fmt/format.h>

#include <optional>

#include "sim/register_values.h"
#include "sim/registry.h"

namespace brenmo::sim {
namespace {

const char* kHelp =
    "ok commands: lines | devices | quit | scale [N] | get DEV SPACE ADDR [COUNT] [TYPE] | "
    "set DEV SPACE ADDR[..END] VALUES... | fault DEV [KIND [ARG] [times=N]] | delay DEV MS | "
    "name DEV TEXT | status DEV [BYTE] | record DEV ARCHIVE VALUES... | stats DEV | requests DEV [clear] | "
    "state DEV | deviation DEV CHANNEL K [OHM] | deviation DEV CHANNEL [gain=G] [offset=MA] | "
    "reference DEV CHANNEL [OHM] | transit DEV [on|off] | protection-fault DEV [none|latch|stuck] | "
    "release DEV [SECONDS] | program-status DEV [BITS] | program-time DEV [SECONDS] | flash DEV [TEXT] | "
    "mode DEV [N] | pi-delay DEV [SECONDS] | pi-fault DEV [BITS] | "
    "get SIGNAL | set SOURCE VALUE [count=N] [off] | set SOURCE on|off | error INPUT [add=X] [mul=Y] [quad=Z] "
    "| jumper DEV N | eeprom-fault DEV on|off | clear-time DEV SECONDS | clock-offset DEV SECONDS | value DEV READ POINT "
    "| fuse DEV [ok|blown] | discrete DEV OUTPUT [INPUT|set|clear|ok] "
    "(DEV is LINE:ADDRESS, or ADDRESS when the bench has one line; SIGNAL is a source's name or "
    "a device's port LINE:ADDRESS.PORT; an input reads add + mul x signal + quad x signal²)";

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

} // namespace

Simulator::Simulator(Reactor& reactor, bool tracing, double timeScale)
    : reactor_(reactor), tracing_(tracing), clock_(timeScale)
{
}

Simulator::~Simulator() { close(); }

void Simulator::load(const BenchSpec& bench)
{
    const Registry& registry = Registry::builtins();
    for (const LineSpec& spec : bench.lines) {
        auto line = std::make_unique<Line>(reactor_, spec.settings, tracing_);
        line->setProtocol(registry.protocol(spec.settings.protocol)->make(*line));
        for (const DeviceSpec& ds : spec.devices) {
            std::unique_ptr<Device> device = registry.personality(ds.type)->make(ds.address);
            device->attach({&clock_, &signals_, fmt::format("{}:{}", spec.settings.name, ds.address)});
            for (const Directive& d : ds.directives) {
                std::string error;
                if (!device->configure(d, error))
                    throw BenchError(d.lineNo, error);
            }
            line->addDevice(std::move(device));
        }
        lines_.push_back(std::move(line));
    }
    buildSignals(bench, signals_);
    for (auto& line : lines_)
        for (Device* d : line->devices())
            signals_.bindDevice(d->context().ref, d);
    for (auto& line : lines_)
        line->open();
    for (auto& line : lines_)
        for (Device* d : line->devices())
            d->start(reactor_);
}

void Simulator::close()
{
    for (auto& line : lines_)
        line->close();
}

Device* Simulator::findDevice(const std::string& ref, std::string& error) const
{
    auto colon = ref.rfind(':');
    const Line* line = nullptr;
    if (colon == std::string::npos) {
        if (lines_.size() != 1) {
            error = "name the line: LINE:ADDRESS";
            return nullptr;
        }
        line = lines_.front().get();
    } else {
        for (const auto& l : lines_)
            if (l->settings().name == ref.substr(0, colon))
                line = l.get();
        if (!line) {
            error = fmt::format("no line \"{}\"", ref.substr(0, colon));
            return nullptr;
        }
    }
    auto address = parseInteger(colon == std::string::npos ? ref : ref.substr(colon + 1), 0, 255);
    Device* device = address ? line->deviceAt(static_cast<int>(*address)) : nullptr;
    if (!device)
        error = fmt::format("no device \"{}\"", ref);
    return device;
}

std::string Simulator::scaleCommand(const std::vector<std::string>& w)
{
    if (w.size() == 1)
        return fmt::format("ok {}", clock_.scale());
    std::string error;
    const std::optional<double> scale = w[1].empty() ? std::nullopt : timeScaleFromText(w[1].c_str(), error);
    if (w.size() > 2 || !scale)
        return "error usage: scale [N], N a positive number";
    clock_.setScale(*scale);
    return fmt::format("ok {}", *scale);
}

std::string Simulator::command(const std::string& text)
{
    std::vector<std::string> w;
    try {
        w = splitWords(text);
    } catch (const std::invalid_argument& e) {
        return fmt::format("error {}", e.what());
    }
    if (w.empty())
        return "error empty command";
    if (w[0] == "help")
        return kHelp;
    if (w[0] == "quit" || w[0] == "stop") {
        reactor_.stop();
        return "ok";
    }
    if (w[0] == "lines") {
        std::string out = "ok";
        for (const auto& l : lines_)
            out += fmt::format(" {} {}", l->settings().name, l->path());
        return out;
    }
    if (w[0] == "scale")
        return scaleCommand(w);
    if (w[0] == "devices") {
        std::string out = "ok";
        for (const auto& l : lines_)
            for (Device* d : l->devices())
                out += fmt::format(" {}:{} {}", l->settings().name, d->address(), quoted(d->name()));
        return out;
    }
    if (auto reply = signals_.command(w))
        return *reply;
    if (w.size() < 2)
        return fmt::format("error usage: {} DEVICE ...", w[0]);
    std::string error;
    Device* device = findDevice(w[1], error);
    if (!device)
        return "error " + error;
    std::vector<std::string> args{w[0]};
    args.insert(args.end(), w.begin() + 2, w.end());
    if (auto reply = device->control(args))
        return *reply;
    return fmt::format("error unknown command \"{}\"", w[0]);
}

} // namespace brenmo::sim
