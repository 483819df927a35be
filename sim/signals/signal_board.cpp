#include "sim/signals/signal_board.h"

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "sim/register_values.h"

namespace brenmo::sim {
namespace {

std::optional<double> finite(std::string_view text)
{
    auto v = parseReal(text);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

} // namespace

bool isSourceName(const std::string& name)
{
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    return true;
}

bool looksLikePort(const std::string& ref)
{
    auto colon = ref.find(':');
    auto dot = ref.rfind('.');
    return colon != std::string::npos && dot != std::string::npos && colon > 0 && dot > colon + 1 && dot + 1 < ref.size();
}

bool applySourceSetting(SignalOutput& out, const std::vector<std::string>& words, double now, std::string& error)
{
    if (words.empty()) {
        error = "value missing";
        return false;
    }
    if (words.size() == 1 && (words[0] == "on" || words[0] == "off")) {
        if (words[0] == "on")
            out.switchOn(now);
        else
            out.switchOff();
        return true;
    }
    auto value = finite(words[0]);
    if (!value || (*value < 0 && out.kind() != SignalKind::Current)) {
        error = fmt::format("bad {} \"{}\"", signalKindName(out.kind()), words[0]);
        return false;
    }
    std::optional<std::uint64_t> count;
    bool leaveOff = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "off") {
            leaveOff = true;
        } else if (w.rfind("count=", 0) == 0 && out.kind() == SignalKind::Frequency) {
            auto n = parseInteger(std::string_view(w).substr(6), 0, 1LL << 53);
            if (!n) {
                error = fmt::format("bad pulse count \"{}\"", w);
                return false;
            }
            count = static_cast<std::uint64_t>(*n);
        } else {
            error = fmt::format("unknown option \"{}\"", w);
            return false;
        }
    }
    if (out.kind() == SignalKind::Frequency)
        out.startPulses(*value, count, now);
    else
        out.setLevel(*value);
    if (leaveOff)
        out.switchOff();
    return true;
}

// " add=X mul=Y", and " quad=Z" when there is a quadratic term.
std::string describeError(const InputError& e)
{
    std::string text = fmt::format(" add={} mul={}", e.add, e.mul);
    return e.quad == 0 ? text : text + fmt::format(" quad={}", e.quad);
}

bool parseInputError(const std::vector<std::string>& words, InputError& e, std::string& error)
{
    for (const std::string& w : words) {
        auto eq = w.find('=');
        std::string key = w.substr(0, eq);
        auto v = eq == std::string::npos ? std::nullopt : finite(std::string_view(w).substr(eq + 1));
        if ((key != "add" && key != "mul" && key != "quad") || !v) {
            error = fmt::format("bad error \"{}\" (add=X mul=Y quad=Z)", w);
            return false;
        }
        (key == "add" ? e.add : key == "mul" ? e.mul : e.quad) = *v;
    }
    return true;
}

bool SignalBoard::addOutput(const std::string& ref, SignalKind kind, std::string& error)
{
    if (outputs_.count(ref) || inputs_.count(ref)) {
        error = fmt::format("\"{}\" named twice", ref);
        return false;
    }
    outputs_.emplace(ref, std::make_unique<SignalOutput>(kind));
    return true;
}

bool SignalBoard::addInput(const std::string& ref, SignalKind kind, std::string& error)
{
    if (outputs_.count(ref) || inputs_.count(ref)) {
        error = fmt::format("\"{}\" named twice", ref);
        return false;
    }
    inputs_.emplace(ref, Input{kind, {}, {}});
    return true;
}

bool SignalBoard::addSource(const std::string& name, SignalKind kind, std::string& error)
{
    if (!isSourceName(name)) {
        error = fmt::format("bad source name \"{}\" (a letter, then letters, digits, _ or -)", name);
        return false;
    }
    if (!addOutput(name, kind, error))
        return false;
    sources_.insert(name);
    return true;
}

bool SignalBoard::wire(const std::string& from, const std::string& to, std::string& error)
{
    auto out = outputs_.find(from);
    if (out == outputs_.end()) {
        error = fmt::format("no output \"{}\"", from);
        return false;
    }
    if (out->second->kind() == SignalKind::Link)
        return wireLink(from, to, error);
    auto in = inputs_.find(to);
    if (in == inputs_.end()) {
        error = fmt::format("no input \"{}\"", to);
        return false;
    }
    if (out->second->kind() != in->second.kind) {
        error = fmt::format("a {} output cannot feed the {} input \"{}\"", signalKindName(out->second->kind()),
                            signalKindName(in->second.kind), to);
        return false;
    }
    if (!in->second.from.empty()) {
        error = fmt::format("\"{}\" is wired to \"{}\" already", to, in->second.from);
        return false;
    }
    in->second.from = from;
    return true;
}

bool SignalBoard::wireLink(const std::string& from, const std::string& to, std::string& error)
{
    if (!devices_.count(to)) {
        error = fmt::format("no device \"{}\" for the link \"{}\"", to, from);
        return false;
    }
    if (links_.count(from)) {
        error = fmt::format("\"{}\" is wired to \"{}\" already", from, links_[from]);
        return false;
    }
    links_[from] = to;
    return true;
}

void SignalBoard::addDevice(const std::string& ref) { devices_.emplace(ref, nullptr); }

void SignalBoard::bindDevice(const std::string& ref, Device* device) { devices_[ref] = device; }

Device* SignalBoard::linked(const std::string& output) const
{
    auto link = links_.find(output);
    if (link == links_.end())
        return nullptr;
    auto device = devices_.find(link->second);
    return device == devices_.end() ? nullptr : device->second;
}

bool SignalBoard::setError(const std::string& input, InputError e, std::string& error)
{
    auto in = inputs_.find(input);
    if (in == inputs_.end()) {
        error = fmt::format("no input \"{}\"", input);
        return false;
    }
    in->second.error = e;
    return true;
}

SignalOutput* SignalBoard::output(const std::string& ref)
{
    auto it = outputs_.find(ref);
    return it == outputs_.end() ? nullptr : it->second.get();
}

SignalReading SignalBoard::read(const std::string& input) const
{
    SignalReading r;
    auto in = inputs_.find(input);
    if (in == inputs_.end() || in->second.from.empty())
        return r;
    const SignalOutput& out = *outputs_.at(in->second.from);
    if (!out.isOn()) {
        r.state = SignalReading::State::Open;
        return r;
    }
    const InputError& e = in->second.error;
    double now = clock_.now();
    r.state = SignalReading::State::Live;
    r.train = out.train();
    if (out.kind() == SignalKind::Frequency) {
        r.value = e.apply(out.frequencyAt(now));
        r.pulses = e.apply(static_cast<double>(out.pulsesAt(now)));
    } else {
        r.value = e.apply(out.value());
    }
    return r;
}

std::string SignalBoard::describeOutput(const SignalOutput& out) const
{
    if (out.kind() == SignalKind::Link)
        return "ok link";
    std::string text = fmt::format("ok {} {}", signalKindName(out.kind()), out.value());
    if (out.kind() == SignalKind::Frequency) {
        text += fmt::format(" pulses={}", out.pulsesAt(clock_.now()));
        if (out.pulseCount())
            text += fmt::format(" count={}", *out.pulseCount());
    }
    return out.isOn() ? text : text + " off";
}

std::string SignalBoard::describeInput(const Input& in, const std::string& ref) const
{
    SignalReading r = read(ref);
    std::string text = fmt::format("ok {} ", signalKindName(in.kind));
    switch (r.state) {
    case SignalReading::State::Unwired: text += "unwired"; break;
    case SignalReading::State::Open: text += "open"; break;
    case SignalReading::State::Live:
        text += fmt::format("{}", r.value);
        if (in.kind == SignalKind::Frequency)
            text += fmt::format(" pulses={}", r.pulses);
        break;
    }
    if (!in.from.empty())
        text += " from=" + in.from;
    return text + describeError(in.error);
}

std::string SignalBoard::setSource(const std::vector<std::string>& w)
{
    std::string error;
    if (!applySourceSetting(*outputs_.at(w[1]), {w.begin() + 2, w.end()}, clock_.now(), error))
        return "error " + error;
    return "ok";
}

std::string SignalBoard::setInputError(const std::vector<std::string>& w)
{
    auto in = inputs_.find(w[1]);
    if (in == inputs_.end())
        return fmt::format("error no input \"{}\"", w[1]);
    std::string error;
    InputError e = in->second.error;
    if (!parseInputError({w.begin() + 2, w.end()}, e, error))
        return "error " + error;
    in->second.error = e;
    return "ok" + describeError(e);
}

std::optional<std::string> SignalBoard::command(const std::vector<std::string>& w)
{
    if (w.size() < 2 || (w[0] != "get" && w[0] != "set" && w[0] != "error"))
        return std::nullopt;
    const std::string& ref = w[1];
    if (!isSource(ref) && !looksLikePort(ref))
        return std::nullopt; // a device's command
    if (w[0] == "get") {
        if (w.size() != 2)
            return std::string("error usage: get SIGNAL");
        if (auto out = outputs_.find(ref); out != outputs_.end())
            return describeOutput(*out->second);
        if (auto in = inputs_.find(ref); in != inputs_.end())
            return describeInput(in->second, ref);
        return fmt::format("error no signal \"{}\"", ref);
    }
    if (w[0] == "set") {
        if (!isSource(ref))
            return fmt::format("error \"{}\" is not a source of the bench file", ref);
        return setSource(w);
    }
    return setInputError(w);
}

} // namespace brenmo::sim
