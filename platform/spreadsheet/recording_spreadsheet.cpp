#include "platform/spreadsheet/recording_spreadsheet.h"

#include "platform/spreadsheet/save_replacing.h"

#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <tuple>

namespace brenmo::sheet {

namespace {

const char* opName(SpreadsheetCall::Op op)
{
    switch (op) {
    case SpreadsheetCall::Op::AddWorkbook: return "AddWorkbook";
    case SpreadsheetCall::Op::SetCell: return "SetCell";
    case SpreadsheetCall::Op::Cell: return "Cell";
    case SpreadsheetCall::Op::Run: return "Run";
    case SpreadsheetCall::Op::SaveAs: return "SaveAs";
    case SpreadsheetCall::Op::Close: return "Close";
    case SpreadsheetCall::Op::Quit: return "Quit";
    }
    return "?";
}

} // namespace

std::string SpreadsheetCall::describe() const
{
    switch (op) {
    case Op::SetCell:
        return fmt::format("SetCell {} ({}, {}) {}", sheet, row, column, sheet::describe(args.at(0)));
    case Op::Cell:
        return fmt::format("Cell {} ({}, {})", sheet, row, column);
    case Op::Run: {
        std::string text = "Run " + name + "(";
        for (std::size_t i = 0; i < args.size(); ++i)
            text += (i ? ", " : "") + sheet::describe(args[i]);
        return text + ")";
    }
    case Op::Close:
    case Op::Quit:
        return opName(op);
    default:
        return std::string(opName(op)) + " " + name;
    }
}

class RecordingWorkbook : public Workbook {
public:
    RecordingWorkbook(std::shared_ptr<SpreadsheetRecording> recording, std::function<void()> onClose)
        : recording_(std::move(recording)), onClose_(std::move(onClose))
    {
    }

    int sheetCount() override { return recording_->sheetCount(); }

    Value run(const std::string& macro, const std::vector<Value>& args) override
    {
        recording_->record({SpreadsheetCall::Op::Run, macro, 0, 0, 0, args});
        return recording_->resultOf(macro);
    }

    void saveAs(const std::filesystem::path& path) override
    {
        const SpreadsheetCall call{SpreadsheetCall::Op::SaveAs, path.string()};
        const bool fail = recording_->append(call);
        saveFilterFor(path);
        const std::vector<std::string> lines = recording_->described();
        saveReplacing(path, [&](const std::filesystem::path& temporary) {
            std::ofstream out(temporary, std::ios::trunc);
            for (const std::string& line : lines)
                out << line << '\n';
            out.close();
            // A cued failure strikes after the temporary file was written, as a real failing
            // save would: the earlier file must survive it.
            if (fail)
                throw SpreadsheetError(call.describe() + " failed on cue");
            if (!out)
                throw SpreadsheetError("cannot write " + temporary.string());
        });
    }

    void close() override
    {
        recording_->record({SpreadsheetCall::Op::Close});
        onClose_(); // destroys this
    }

protected:
    void writeCell(int sheet, int row, int column, const Value& value) override
    {
        checkSheet(sheet);
        recording_->record({SpreadsheetCall::Op::SetCell, {}, sheet, row, column, {value}});
        cells_[{sheet, row, column}] = value;
    }

    Value readCell(int sheet, int row, int column) override
    {
        checkSheet(sheet);
        recording_->record({SpreadsheetCall::Op::Cell, {}, sheet, row, column});
        auto it = cells_.find({sheet, row, column});
        return it == cells_.end() ? Value{} : it->second;
    }

private:
    std::shared_ptr<SpreadsheetRecording> recording_;
    std::function<void()> onClose_;
    std::map<std::tuple<int, int, int>, Value> cells_;
};

class RecordingSpreadsheet : public Spreadsheet {
public:
    explicit RecordingSpreadsheet(std::shared_ptr<SpreadsheetRecording> recording) : recording_(std::move(recording)) {}

    Workbook& addWorkbook(const std::filesystem::path& templatePath) override
    {
        if (quit_)
            throw SpreadsheetError("the spreadsheet program has quit");
        if (workbook_)
            throw SpreadsheetError("a workbook is still open");
        recording_->record({SpreadsheetCall::Op::AddWorkbook, templatePath.string()});
        workbook_ = std::make_unique<RecordingWorkbook>(recording_, [this] { workbook_.reset(); });
        return *workbook_;
    }

    void quit() override
    {
        if (quit_)
            return;
        quit_ = true;
        workbook_.reset();
        recording_->record({SpreadsheetCall::Op::Quit});
    }

private:
    std::shared_ptr<SpreadsheetRecording> recording_;
    std::unique_ptr<RecordingWorkbook> workbook_;
    bool quit_ = false;
};

std::unique_ptr<Spreadsheet> SpreadsheetRecording::open()
{
    return std::make_unique<RecordingSpreadsheet>(shared_from_this());
}

std::vector<SpreadsheetCall> SpreadsheetRecording::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> SpreadsheetRecording::described() const
{
    std::vector<std::string> lines;
    for (const SpreadsheetCall& call : calls())
        lines.push_back(call.describe());
    return lines;
}

std::vector<std::string> SpreadsheetRecording::macroCalls() const
{
    std::vector<std::string> lines;
    for (const SpreadsheetCall& call : calls())
        if (call.op == SpreadsheetCall::Op::Run)
            lines.push_back(call.describe());
    return lines;
}

void SpreadsheetRecording::clear()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void SpreadsheetRecording::failOn(SpreadsheetCall::Op op, std::string name)
{
    std::lock_guard lock(mutex_);
    failures_.emplace_back(op, std::move(name));
}

void SpreadsheetRecording::clearFailures()
{
    std::lock_guard lock(mutex_);
    failures_.clear();
}

void SpreadsheetRecording::setResult(const std::string& macro, Value result)
{
    std::lock_guard lock(mutex_);
    results_[macro] = std::move(result);
}

void SpreadsheetRecording::setSheetCount(int count)
{
    std::lock_guard lock(mutex_);
    sheetCount_ = count;
}

bool SpreadsheetRecording::cued(const SpreadsheetCall& call) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [op, name] : failures_)
        if (op == call.op && (name.empty() || name == call.name))
            return true;
    return false;
}

bool SpreadsheetRecording::append(const SpreadsheetCall& call)
{
    const bool fail = cued(call);
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    return fail;
}

void SpreadsheetRecording::record(const SpreadsheetCall& call)
{
    if (!append(call))
        return;
    if (call.op == SpreadsheetCall::Op::Run)
        throw MacroError(call.name, 1, "failed on cue");
    throw SpreadsheetError(call.describe() + " failed on cue");
}

Value SpreadsheetRecording::resultOf(const std::string& macro) const
{
    std::lock_guard lock(mutex_);
    auto it = results_.find(macro);
    return it == results_.end() ? Value{} : it->second;
}

int SpreadsheetRecording::sheetCount() const
{
    std::lock_guard lock(mutex_);
    return sheetCount_;
}

} // namespace brenmo::sheet
