#pragma once
// The spreadsheet program: a headless LibreOffice Calc of our own, driven over C++ UNO.
//
// Each LibreOfficeCalc starts one office process (private profile, unique pipe) and keeps at
// most one document open in it: the templates' VBA code refers to "the active workbook", which
// is whichever document the office loaded last. Templates are opened hidden, as templates (a new
// untitled document) and with macros allowed without asking. Macros are called through generated
// Basic wrappers (see macro_wrapper.h) kept in a library of their own that is removed before
// every save, so no report carries them.
//
// Not thread-safe: one report worker owns one LibreOfficeCalc and calls it from its thread.

#include "platform/spreadsheet.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace brenmo::sheet {

struct LibreOfficeOptions {
    std::filesystem::path program = "/usr/lib/libreoffice/program/soffice.bin";
    // Where the private profile folder is made; the temporary folder when empty.
    std::filesystem::path workDir;
    std::chrono::milliseconds startTimeout = std::chrono::seconds(90);
    std::chrono::milliseconds quitTimeout = std::chrono::seconds(30);
};

// What a template is made of, for the build step that generates the templates.
struct TemplateContent {
    struct Text {
        int row, column; // from 1
        std::string text;
    };
    std::string sheetName;                                   // of the first sheet; kept when empty
    std::vector<Text> cells;
    std::vector<std::pair<std::string, std::string>> modules; // Basic module name, source
};

class LibreOfficeCalc : public Spreadsheet {
public:
    // Starts the office and connects to it; throws SpreadsheetError when it does not come up.
    explicit LibreOfficeCalc(LibreOfficeOptions options = {});
    ~LibreOfficeCalc() override; // quits when still running
    LibreOfficeCalc(const LibreOfficeCalc&) = delete;
    LibreOfficeCalc& operator=(const LibreOfficeCalc&) = delete;

    Workbook& addWorkbook(const std::filesystem::path& templatePath) override;
    // Closes an open document, terminates the office, waits for its pid (killing it when it
    // does not end in time) and removes the profile folder.
    void quit() override;

    pid_t officePid() const;
    std::filesystem::path profileDir() const;

    // Writes an ODF spreadsheet template (any file name: the office recognises ODF by content)
    // holding the cells and the Basic modules, in the library "Standard".
    void makeTemplate(const TemplateContent& content, const std::filesystem::path& output);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brenmo::sheet
