// Generates the report templates from their text sources, at build time, with a headless office.
//
//   brenmo-template-maker SOURCE_ROOT OUTPUT_ROOT KIND/FILE...
//
// Each SOURCE_ROOT/KIND/FILE is a folder holding "layout.txt" (the first sheet's name and its
// fixed texts) and one Basic module per "*.bas" file (the module is named after the file). The
// templates of one kind that share macros keep them once, in SOURCE_ROOT/KIND/NAME.bas: it is
// the head of every module NAME.bas of that kind (which then holds only its own macros, without
// the module's options, and may use the shared part's private helpers). Macros that several
// kinds share live once below SOURCE_ROOT (in "common/"): a module line
//   '$INCLUDE: 'common/NAME.bas'
// stands for that file's text (one level: an included file includes nothing). The result is
// OUTPUT_ROOT/KIND/FILE, an ODF template whatever its extension: the office recognises ODF by
// content, and plain Basic macros would not survive in an Excel file.
//
// layout.txt: one item per line, "#" starts a comment line.
//   sheet NAME       the first sheet's name
//   B3 TEXT          TEXT (the rest of the line) in cell B3

#include "platform/spreadsheet/libreoffice_calc.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using brenmo::sheet::TemplateContent;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "B3" -> row 3, column 2; false when the text is no cell reference.
bool parseCellReference(const std::string& ref, int& row, int& column)
{
    std::size_t i = 0;
    column = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z')
        column = column * 26 + (ref[i++] - 'A' + 1);
    row = 0;
    const std::size_t digitsAt = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9')
        row = row * 10 + (ref[i++] - '0');
    return column > 0 && i > digitsAt && i == ref.size() && row > 0;
}

void readLayout(const fs::path& path, TemplateContent& content)
{
    std::istringstream lines(readFile(path));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t space = line.find(' ');
        const std::string head = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        int row = 0, column = 0;
        if (head == "sheet")
            content.sheetName = rest;
        else if (parseCellReference(head, row, column))
            content.cells.push_back({row, column, rest});
        else
            throw std::runtime_error(path.string() + ":" + std::to_string(number) + ": neither \"sheet\" nor a cell: " + head);
    }
}

// The module text with each include line replaced by the file it names.
std::string expandIncludes(const std::string& source, const fs::path& sourceRoot)
{
    static const std::string directive = "'$INCLUDE: '";
    std::istringstream lines(source);
    std::string expanded, line;
    while (std::getline(lines, line)) {
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r')
            bare.pop_back();
        if (bare.rfind(directive, 0) == 0 && bare.size() > directive.size() + 1 && bare.back() == '\'') {
            const std::string name = bare.substr(directive.size(), bare.size() - directive.size() - 1);
            const std::string included = readFile(sourceRoot / name);
            expanded += included;
            if (!included.empty() && included.back() != '\n')
                expanded += '\n';
        } else {
            expanded += line + '\n';
        }
    }
    return expanded;
}

TemplateContent readSource(const fs::path& folder, const fs::path& sourceRoot)
{
    TemplateContent content;
    readLayout(folder / "layout.txt", content);
    std::vector<fs::path> modules;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".bas")
            modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    for (const fs::path& module : modules) {
        const fs::path shared = folder.parent_path() / module.filename();
        std::string source = fs::exists(shared) ? readFile(shared) + "\n" : std::string();
        content.modules.emplace_back(module.stem().string(),
                                     expandIncludes(source + readFile(module), sourceRoot));
    }
    return content;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " SOURCE_ROOT OUTPUT_ROOT KIND/FILE...\n";
        return 2;
    }
    const fs::path sourceRoot = argv[1];
    const fs::path outputRoot = argv[2];
    try {
        brenmo::sheet::LibreOfficeCalc office;
        for (int i = 3; i < argc; ++i) {
            const fs::path output = outputRoot / argv[i];
            fs::create_directories(output.parent_path());
            office.makeTemplate(readSource(sourceRoot / argv[i], sourceRoot), output);
        }
        office.quit();
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
