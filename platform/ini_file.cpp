#include "platform/ini_file.h"

#include "platform/text_codec.h"

#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return doc;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string content = buffer.str();
    if (content.rfind("\xEF\xBB\xBF", 0) == 0)
        content.erase(0, 3);
    if (!text::isValidUtf8(content))
        content = text::cp1251ToUtf8(content);

    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            doc.push_back({trim(std::string_view(t).substr(1, t.size() - 2)), {}});
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || doc.empty())
            continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        doc.back().entries.push_back({trim(std::string_view(line).substr(0, eq)), value});
    }
    return doc;
}

void IniFile::save(const Document& doc) const
{
    std::string out;
    for (const Section& s : doc) {
        out += '[' + s.name + "]\n";
        for (const Entry& e : s.entries)
            out += e.key + '=' + e.value + '\n';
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
    for (const Section& s : load()) {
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
    for (const Section& s : load())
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
    for (const Section& s : load())
        if (sameName(s.name, section))
            for (const Entry& e : s.entries)
                keys.push_back(e.key);
    return keys;
}

std::vector<std::string> IniFile::readSections() const
{
    std::vector<std::string> names;
    for (const Section& s : load())
        names.push_back(s.name);
    return names;
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    Document doc = load();
    Section* target = nullptr;
    for (Section& s : doc)
        if (sameName(s.name, section)) {
            target = &s;
            break;
        }
    if (!target) {
        doc.push_back({section, {}});
        target = &doc.back();
    }
    for (Entry& e : target->entries)
        if (sameName(e.key, key)) {
            e.value = value;
            save(doc);
            return;
        }
    target->entries.push_back({key, value});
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
    std::erase_if(doc, [&](const Section& s) { return sameName(s.name, section); });
    save(doc);
}

void IniFile::deleteKey(const std::string& section, const std::string& key)
{
    Document doc = load();
    for (Section& s : doc)
        if (sameName(s.name, section))
            std::erase_if(s.entries, [&](const Entry& e) { return sameName(e.key, key); });
    save(doc);
}

} // namespace brenmo
