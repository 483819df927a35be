#include "platform/ini_file.h"

#include "platform/text_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace brenmo {
namespace {

std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

bool sameName(const std::string& a, const std::string& b)
{
    return foldCase(a) == foldCase(b);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The files that could not be read in this run, with the error, by path: shared by every
// IniFile of the process, since each one opens the file anew.
struct Refusals {
    std::mutex mutex;
    std::map<std::string, std::string> byPath;
};

// Never destroyed: settings may still be written while the process's statics go.
Refusals& refusals()
{
    static auto* const all = new Refusals;
    return *all;
}

std::string refusalKey(const std::filesystem::path& path)
{
    return path.lexically_normal().string();
}

void refuse(const std::filesystem::path& path, const std::string& error)
{
    Refusals& r = refusals();
    const std::lock_guard lock(r.mutex);
    r.byPath.emplace(refusalKey(path), error); // the first error is the one the operator was shown
}

std::optional<std::string> refusalOf(const std::filesystem::path& path)
{
    Refusals& r = refusals();
    const std::lock_guard lock(r.mutex);
    const auto found = r.byPath.find(refusalKey(path));
    if (found == r.byPath.end())
        return std::nullopt;
    return found->second;
}

// The whole file; nothing for a missing one. ERROR is set (errno) when it exists but cannot be
// opened or read.
std::optional<std::string> readAll(const std::filesystem::path& path, int& error)
{
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            error = errno;
        return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    ::close(fd);
    if (error != 0)
        return std::nullopt;
    return content;
}

// "\r" for a file whose lines end in CR LF (as its first line does), so new lines match.
std::string lineEnd(const std::vector<std::string>& lines)
{
    return !lines.empty() && !lines.front().empty() && lines.front().back() == '\r' ? "\r" : "";
}

} // namespace

std::string foldCase(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < s.size()) {
            const auto n = static_cast<unsigned char>(s[i + 1]);
            ++i;
            if (n >= 0x90 && n <= 0x9F) { // А..П -> а..п
                out += '\xD0';
                out += static_cast<char>(n + 0x20);
            } else if (n >= 0xA0 && n <= 0xAF) { // Р..Я -> р..я
                out += '\xD1';
                out += static_cast<char>(n - 0x20);
            } else if (n >= 0x80 && n <= 0x8F) { // Ѐ..Џ (Ё among them) -> ѐ..џ
                out += '\xD1';
                out += static_cast<char>(n + 0x10);
            } else {
                out += static_cast<char>(c);
                out += static_cast<char>(n);
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

IniFile::Document IniFile::load() const
{
    Document doc;
    int error = 0;
    std::optional<std::string> content = readAll(path_, error);
    if (error != 0) {
        refuse(path_, fmt::format("Не удалось прочитать {}: {}", path_.string(), std::generic_category().message(error)));
        return doc;
    }
    if (!content)
        return doc;
    if (content->rfind(kByteOrderMark, 0) == 0) {
        content->erase(0, kByteOrderMark.size());
        doc.byteOrderMark = true;
    }
    if (!text::isValidUtf8(*content))
        content = text::cp1251ToUtf8(*content);
    if (content->empty())
        return doc;
    doc.endsWithNewline = content->back() == '\n';
    if (doc.endsWithNewline)
        content->pop_back();
    size_t from = 0;
    for (;;) {
        const size_t nl = content->find('\n', from);
        doc.lines.push_back(content->substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos)
            break;
        from = nl + 1;
    }
    return doc;
}

std::vector<IniFile::Section> IniFile::parse(const Document& doc)
{
    std::vector<Section> sections;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string& line = doc.lines[i];
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            if (!sections.empty())
                sections.back().end = i;
            sections.push_back({trim(std::string_view(t).substr(1, t.size() - 2)), i, doc.lines.size(), {}});
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || sections.empty())
            continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        sections.back().entries.push_back({trim(std::string_view(line).substr(0, eq)), value, i});
    }
    return sections;
}

void IniFile::endLastLine(Document& doc, const std::string& cr)
{
    if (!doc.endsWithNewline && !doc.lines.empty())
        doc.lines.back() += cr;
    doc.endsWithNewline = true;
}

bool IniFile::refused() const
{
    return refusalOf(path_).has_value();
}

std::optional<std::string> IniFile::readError() const
{
    load();
    return refusalOf(path_);
}

void IniFile::save(const Document& doc) const
{
    std::string out = doc.byteOrderMark ? std::string(kByteOrderMark) : std::string();
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        out += doc.lines[i];
        if (i + 1 < doc.lines.size() || doc.endsWithNewline)
            out += '\n';
    }
    // Write beside and rename, so a reader never sees half a file.
    const auto tmp = path_.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            throw std::runtime_error(fmt::format("Не удалось записать {}", path_.string()));
        f << out;
        if (!f.flush())
            throw std::runtime_error(fmt::format("Не удалось записать {}", path_.string()));
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path_, ec);
    if (ec)
        throw std::runtime_error(fmt::format("Не удалось записать {}: {}", path_.string(), ec.message()));
}

std::optional<std::string> IniFile::find(const std::string& section, const std::string& key) const
{
    for (const Section& s : parse(load())) {
        if (!sameName(s.name, section))
            continue;
        for (const Entry& e : s.entries)
            if (sameName(e.key, key))
                return e.value;
    }
    return std::nullopt;
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const
{
    return find(section, key).value_or(defaultValue);
}

int IniFile::readInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    const auto raw = find(section, key);
    if (!raw)
        return defaultValue;
    std::string t = trim(*raw);
    int base = 10;
    bool negative = false;
    std::string_view digits(t);
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits[0] == '$') {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size())
        return defaultValue;
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > (base == 16 ? static_cast<long long>(UINT32_MAX) : INT32_MAX))
        return defaultValue;
    return static_cast<int>(static_cast<int64_t>(value));
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double IniFile::readFloat(const std::string& section, const std::string& key, double defaultValue) const
{
    const auto raw = find(section, key);
    if (!raw)
        return defaultValue;
    std::string t = trim(*raw);
    for (char& c : t)
        if (c == ',')
            c = '.';
    double value = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
        return defaultValue;
    return value;
}

bool IniFile::sectionExists(const std::string& section) const
{
    for (const Section& s : parse(load()))
        if (sameName(s.name, section))
            return true;
    return false;
}

bool IniFile::valueExists(const std::string& section, const std::string& key) const
{
    return find(section, key).has_value();
}

std::vector<std::string> IniFile::readSection(const std::string& section) const
{
    std::vector<std::string> keys;
    for (const Section& s : parse(load()))
        if (sameName(s.name, section))
            for (const Entry& e : s.entries)
                keys.push_back(e.key);
    return keys;
}

std::vector<std::string> IniFile::readSections() const
{
    std::vector<std::string> names;
    for (const Section& s : parse(load()))
        names.push_back(s.name);
    return names;
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    Document doc = load();
    if (refused())
        return;
    const std::vector<Section> sections = parse(doc);
    const std::string cr = lineEnd(doc.lines);
    const auto target = std::find_if(sections.begin(), sections.end(),
                                     [&](const Section& s) { return sameName(s.name, section); });
    if (target == sections.end()) {
        endLastLine(doc, cr);
        if (!doc.lines.empty() && !trim(doc.lines.back()).empty())
            doc.lines.push_back(cr);
        doc.lines.push_back('[' + section + ']' + cr);
        doc.lines.push_back(key + '=' + value + cr);
        save(doc);
        return;
    }
    for (const Entry& e : target->entries)
        if (sameName(e.key, key)) {
            std::string& line = doc.lines[e.line];
            const bool crlf = line.back() == '\r';
            line = line.substr(0, line.find('=') + 1) + value + (crlf ? "\r" : "");
            save(doc);
            return;
        }
    const size_t at = target->entries.empty() ? target->header + 1 : target->entries.back().line + 1;
    if (at == doc.lines.size())
        endLastLine(doc, cr);
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), key + '=' + value + cr);
    save(doc);
}

void IniFile::writeInteger(const std::string& section, const std::string& key, int value)
{
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

void IniFile::writeFloat(const std::string& section, const std::string& key, double value)
{
    writeString(section, key, fmt::format("{}", value));
}

void IniFile::eraseSection(const std::string& section)
{
    Document doc = load();
    if (refused())
        return;
    const std::vector<Section> sections = parse(doc);
    for (auto s = sections.rbegin(); s != sections.rend(); ++s)
        if (sameName(s->name, section))
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(s->header),
                            doc.lines.begin() + static_cast<std::ptrdiff_t>(s->end));
    save(doc);
}

void IniFile::deleteKey(const std::string& section, const std::string& key)
{
    Document doc = load();
    if (refused())
        return;
    const std::vector<Section> sections = parse(doc);
    for (auto s = sections.rbegin(); s != sections.rend(); ++s) {
        if (!sameName(s->name, section))
            continue;
        for (auto e = s->entries.rbegin(); e != s->entries.rend(); ++e)
            if (sameName(e->key, key))
                doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(e->line));
    }
    save(doc);
}

} // namespace brenmo
