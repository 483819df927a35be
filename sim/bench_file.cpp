#include "sim/bench_file.h"

#include <regex>
#include <set>

#include <fmt/format.h>

#include "sim/register_values.h"
#include "sim/registry.h"

namespace brenmo::sim {

BenchError::BenchError(int lineNo, const std::string& message)
    : std::runtime_error(fmt::format("line {}: {}", lineNo, message)), lineNo_(lineNo)
{
}

std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size())
                word.push_back(line[++i]);
            else if (c == '"')
                quoted = false;
            else
                word.push_back(c);
            continue;
        }
        if (c == '"') {
            quoted = inWord = true;
        } else if (c == '#') {
            break;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (quoted)
        throw std::invalid_argument("unterminated quote");
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

namespace {

bool parseFormat(std::string_view w, CharFormat& f)
{
    static const std::regex re("([5-8])([NOE])([12])");
    std::cmatch m;
    if (!std::regex_match(w.begin(), w.end(), m, re))
        return false;
    f.dataBits = m[1].str()[0] - '0';
    f.parity = m[2].str()[0];
    f.stopBits = m[3].str()[0] - '0';
    return true;
}

LineSpec parseLine(int lineNo, const std::vector<std::string>& w, const Registry& registry)
{
    if (w.size() < 2)
        throw BenchError(lineNo, "usage: line NAME [PROTOCOL] [BAUD] [FORMAT] [pace] [tty=PATH] [link=PATH]");
    LineSpec spec;
    spec.lineNo = lineNo;
    LineSettings& s = spec.settings;
    s.name = w[1];
    if (s.name.find(':') != std::string::npos)
        throw BenchError(lineNo, "a line name has no ':'");
    for (std::size_t i = 2; i < w.size(); ++i) {
        const std::string& word = w[i];
        std::string key = word.substr(0, word.find('='));
        std::string value = word.find('=') == std::string::npos ? std::string() : word.substr(word.find('=') + 1);
        if (registry.protocol(word)) {
            s.protocol = word;
        } else if (key == "protocol" && registry.protocol(value)) {
            s.protocol = value;
        } else if (auto baud = parseInteger(key == "baud" ? value : word, 50, 4'000'000)) {
            s.format.baud = static_cast<int>(*baud);
        } else if (parseFormat(key == "format" ? value : word, s.format)) {
        } else if (word == "pace") {
            s.pace = true;
        } else if (key == "tty" && !value.empty()) {
            s.tty = value;
        } else if (key == "link" && !value.empty()) {
            s.link = value;
        } else {
            throw BenchError(lineNo, fmt::format("unknown line option \"{}\"", word));
        }
    }
    return spec;
}

DeviceSpec parseDevice(int lineNo, const std::vector<std::string>& w, const LineSpec& line, const Registry& registry)
{
    if (w.size() < 2)
        throw BenchError(lineNo, "usage: device ADDRESS [TYPE] [name=TEXT] ...");
    DeviceSpec spec;
    spec.lineNo = lineNo;
    auto address = parseInteger(w[1], 1, 255);
    if (!address)
        throw BenchError(lineNo, fmt::format("bad device address \"{}\"", w[1]));
    spec.address = static_cast<int>(*address);
    // "type=" names the personality, unless a bare word did: then it is the device's own
    // setting (the 020's "nork020 type=7").
    bool typeNamed = false;
    for (std::size_t i = 2; i < w.size(); ++i) {
        const std::string& word = w[i];
        auto eq = word.find('=');
        if (eq == std::string::npos && registry.personality(word)) {
            spec.type = word;
            typeNamed = true;
        } else if (eq != std::string::npos && word.substr(0, eq) == "type" && !typeNamed)
            spec.type = word.substr(eq + 1);
        else if (eq != std::string::npos)
            spec.directives.push_back(Directive{lineNo, {word.substr(0, eq), word.substr(eq + 1)}});
        else
            throw BenchError(lineNo, fmt::format("unknown device option \"{}\"", word));
    }
    const PersonalityInfo* personality = registry.personality(spec.type);
    if (!personality)
        throw BenchError(lineNo, fmt::format("unknown device type \"{}\"", spec.type));
    const ProtocolInfo* protocol = registry.protocol(line.settings.protocol);
    if (protocol->family != personality->family)
        throw BenchError(lineNo, fmt::format("a {} device cannot sit on a {} line", spec.type, line.settings.protocol));
    for (const DeviceSpec& other : line.devices)
        if (other.address == spec.address)
            throw BenchError(lineNo, fmt::format("address {} is taken on line {}", spec.address, line.settings.name));
    return spec;
}

} // namespace

BenchSpec parseBench(std::string_view text)
{
    const Registry& registry = Registry::builtins();
    BenchSpec bench;
    std::set<std::string> names;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        std::vector<std::string> w;
        try {
            w = splitWords(raw);
        } catch (const std::invalid_argument& e) {
            throw BenchError(lineNo, e.what());
        }
        if (w.empty())
            continue;
        if (w[0] == "line") {
            bench.lines.push_back(parseLine(lineNo, w, registry));
            if (!names.insert(bench.lines.back().settings.name).second)
                throw BenchError(lineNo, fmt::format("line {} named twice", w[1]));
        } else if (w[0] == "device") {
            if (bench.lines.empty())
                throw BenchError(lineNo, "a device before any line");
            LineSpec& line = bench.lines.back();
            line.devices.push_back(parseDevice(lineNo, w, line, registry));
        } else if (w[0] == "source" || w[0] == "wire" || w[0] == "error") {
            bench.signals.push_back(Directive{lineNo, std::move(w)});
        } else {
            if (bench.lines.empty() || bench.lines.back().devices.empty())
                throw BenchError(lineNo, fmt::format("\"{}\" outside a device", w[0]));
            bench.lines.back().devices.back().directives.push_back(Directive{lineNo, std::move(w)});
        }
    }
    if (bench.lines.empty())
        throw BenchError(lineNo, "the bench has no line");
    // A scratch board finds the cabling's mistakes now, with their line numbers.
    SimClock clock;
    SignalBoard board(clock);
    buildSignals(bench, board);
    return bench;
}

namespace {

void addSource(const Directive& d, SignalBoard& board)
{
    const auto& w = d.words;
    std::optional<SignalKind> kind = w.size() >= 4 ? parseSignalKind(w[2]) : std::nullopt;
    if (!kind)
        throw BenchError(d.lineNo, "usage: source NAME resistance|current|frequency VALUE [count=N] [off]");
    std::string error;
    if (!board.addSource(w[1], *kind, error)
        || !applySourceSetting(*board.output(w[1]), {w.begin() + 3, w.end()}, board.clock().now(), error))
        throw BenchError(d.lineNo, error);
}

void addWire(const Directive& d, SignalBoard& board)
{
    const auto& w = d.words;
    if (w.size() != 4 || w[2] != "->")
        throw BenchError(d.lineNo, "usage: wire OUTPUT -> INPUT");
    std::string error;
    if (!board.wire(w[1], w[3], error))
        throw BenchError(d.lineNo, error);
}

void addError(const Directive& d, SignalBoard& board)
{
    const auto& w = d.words;
    if (w.size() < 3)
        throw BenchError(d.lineNo, "usage: error INPUT [add=X] [mul=Y] [quad=Z]");
    InputError e;
    std::string error;
    if (!parseInputError({w.begin() + 2, w.end()}, e, error) || !board.setError(w[1], e, error))
        throw BenchError(d.lineNo, error);
}

} // namespace

void buildSignals(const BenchSpec& bench, SignalBoard& board)
{
    const Registry& registry = Registry::builtins();
    for (const LineSpec& line : bench.lines)
        for (const DeviceSpec& device : line.devices) {
            const PersonalityInfo* type = registry.personality(device.type);
            std::string ref = fmt::format("{}:{}", line.settings.name, device.address);
            std::string error;
            board.addDevice(ref);
            for (const PortGroup& group : type->outputs)
                for (const std::string& port : portNames(group))
                    if (!board.addOutput(ref + "." + port, group.kind, error))
                        throw BenchError(device.lineNo, error);
            for (const PortGroup& group : type->inputs)
                for (const std::string& port : portNames(group))
                    if (!board.addInput(ref + "." + port, group.kind, error))
                        throw BenchError(device.lineNo, error);
        }
    for (const Directive& d : bench.signals)
        if (d.words[0] == "source")
            addSource(d, board);
    for (const Directive& d : bench.signals) {
        if (d.words[0] == "wire")
            addWire(d, board);
        else if (d.words[0] == "error")
            addError(d, board);
    }
}

} // namespace brenmo::sim
