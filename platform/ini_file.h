#pragma once
// The programs' settings file, in the classic ini form: [Section] lines and Key=Value lines.
// Sections and keys match without regard to letter case (ASCII and Cyrillic alike); values
// are kept raw (no quotes stripped, no escapes). The file is opened and closed around every
// read or write, never kept open, so a person may edit it while the program runs.
// It is written as UTF-8; an older file that is not valid UTF-8 is read as Windows-1251.
// A write changes its own line and nothing else: comments, blank lines, text before the first
// section and the order of sections and keys stay as the file had them.
//
// A missing file reads as empty. A file that exists but cannot be read also reads as empty
// (every value its default), but it is an error readError() reports, and from then on for the
// rest of the run nothing is written to it: the program's defaults must never replace settings
// it could not see.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brenmo {

class IniFile {
public:
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int readInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // A number: nonzero is true. Anything else gives the default.
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // '.' or ',' as the decimal separator; anything else gives the default.
    double readFloat(const std::string& section, const std::string& key, double defaultValue) const;

    bool sectionExists(const std::string& section) const;
    bool valueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> readSection(const std::string& section) const; // keys in file order
    std::vector<std::string> readSections() const;

    // "Не удалось прочитать <file>: <cause>" when the file exists and cannot be read, now or earlier in
    // this run; nothing otherwise.
    std::optional<std::string> readError() const;

    // Writes create the folder's file when missing. They throw std::runtime_error when the
    // file cannot be written. A file readError() refuses is left as it is.
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, int value);
    void writeBool(const std::string& section, const std::string& key, bool value); // "1"/"0"
    void writeFloat(const std::string& section, const std::string& key, double value);
    void eraseSection(const std::string& section);
    void deleteKey(const std::string& section, const std::string& key);

private:
    // The file's lines as they stand, without their '\n' (a '\r' before it stays on the line).
    struct Document {
        std::vector<std::string> lines;
        bool byteOrderMark = false;
        bool endsWithNewline = true;
    };
    struct Entry {
        std::string key;
        std::string value;
        size_t line = 0;
    };
    struct Section {
        std::string name;
        size_t header = 0; // its "[name]" line
        size_t end = 0;    // the next section's line, or the end of the file
        std::vector<Entry> entries;
    };

    // Empty for a missing file, and for one that cannot be read (which is then refused).
    Document load() const;
    // The file could not be read in this run: it must not be written.
    bool refused() const;
    void save(const Document& doc) const;
    static std::vector<Section> parse(const Document& doc);
    // Before a line is added after the last one: the last one gets its line end (CR too when
    // CR is "\r") if the file had none.
    static void endLastLine(Document& doc, const std::string& cr);
    std::optional<std::string> find(const std::string& section, const std::string& key) const;

    std::filesystem::path path_;
};

// Lower-cases ASCII and Cyrillic letters of a UTF-8 text; used for case-free matching.
std::string foldCase(const std::string& utf8);

} // namespace brenmo
