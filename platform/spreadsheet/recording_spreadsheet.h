#pragma once
// A spreadsheet for unit tests: records every call with its arguments and their types, answers
// macros with results set beforehand, fails on cue, and writes the recorded calls as the saved
// "report" (through the same replace-on-success save as the real backend).
//
// One SpreadsheetRecording is shared by the test and every spreadsheet it opens, so the test can
// read the calls after the code under test has quit its spreadsheet, from any thread.

#include "platform/spreadsheet.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brenmo::sheet {

struct SpreadsheetCall {
    enum class Op { AddWorkbook, SetCell, Cell, Run, SaveAs, Close, Quit };

    Op op;
    std::string name;         // template path, macro name or save path
    int sheet = 0, row = 0, column = 0;
    std::vector<Value> args;  // the macro's arguments, or the value written to a cell

    // e.g. "Run EVolume(double 1.5, int 3)", "SetCell 1 (1, 11) text \"4\"", "SaveAs /x/0.xls"
    std::string describe() const;
};

class SpreadsheetRecording : public std::enable_shared_from_this<SpreadsheetRecording> {
public:
    static std::shared_ptr<SpreadsheetRecording> create() { return std::shared_ptr<SpreadsheetRecording>(new SpreadsheetRecording); }

    // A new spreadsheet program recording here.
    std::unique_ptr<Spreadsheet> open();

    std::vector<SpreadsheetCall> calls() const;
    std::vector<std::string> described() const;
    // Only the macro calls, described.
    std::vector<std::string> macroCalls() const;
    void clear();

    // Every later call of that operation (and, when given, that macro or file name) throws: a
    // MacroError naming the macro for Run, a SpreadsheetError otherwise. The failing call is
    // recorded too. A failing SaveAs fails while writing, so an earlier file stays.
    void failOn(SpreadsheetCall::Op op, std::string name = {});
    void clearFailures();
    // What a macro returns (empty unless set).
    void setResult(const std::string& macro, Value result);
    void setSheetCount(int count);

private:
    SpreadsheetRecording() = default;
    friend class RecordingSpreadsheet;
    friend class RecordingWorkbook;

    // Records the call; true when it is cued to fail.
    bool append(const SpreadsheetCall& call);
    // Records the call; throws when it is cued to fail.
    void record(const SpreadsheetCall& call);
    bool cued(const SpreadsheetCall& call) const;
    Value resultOf(const std::string& macro) const;
    int sheetCount() const;

    mutable std::mutex mutex_;
    std::vector<SpreadsheetCall> calls_;
    std::vector<std::pair<SpreadsheetCall::Op, std::string>> failures_;
    std::map<std::string, Value> results_;
    int sheetCount_ = 1;
};

} // namespace brenmo::sheet
