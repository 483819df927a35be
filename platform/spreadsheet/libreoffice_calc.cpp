#include "platform/spreadsheet/libreoffice_calc.h"

#include "platform/spreadsheet/macro_wrapper.h"
#include "platform/spreadsheet/office_process.h"
#include "platform/spreadsheet/save_replacing.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XEmbeddedScripts.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/script/XLibraryContainer.hpp>
#include <com/sun/star/script/provider/XScript.hpp>
#include <com/sun/star/script/provider/XScriptProvider.hpp>
#include <com/sun/star/script/provider/XScriptProviderSupplier.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <thread>

namespace brenmo::sheet {

namespace fs = std::filesystem;
namespace uno = css::uno;
using rtl::OString;
using rtl::OUString;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

// The library of the call wrappers; removed before every save.
constexpr char kWrapperLibrary[] = "BrenmoCall";
// A fresh profile makes the office set it up and end with this code; it must be started again.
constexpr int kExitAfterProfileSetup = 81;
constexpr int kMaxStarts = 4;
constexpr auto kConnectRetry = std::chrono::milliseconds(100);

OUString toOu(const std::string& text)
{
    return OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

std::string fromOu(const OUString& text)
{
    const OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
    return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

OUString urlOf(const fs::path& path)
{
    return toOu(fileUrl(fs::absolute(path)));
}

css::beans::PropertyValue property(const char* name, const uno::Any& value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// Runs f; an exception of the office (a crashed office, a refused call) becomes a SpreadsheetError
// that says what we were doing.
template <class F>
auto guarded(const std::string& what, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const uno::Exception& e) {
        throw SpreadsheetError(fmt::format("{}: {}", what, fromOu(e.Message)));
    }
}

// The in-process UNO runtime, bootstrapped once per program from the office's own settings.
Reference<uno::XComponentContext> localContext()
{
    static std::once_flag once;
    static Reference<uno::XComponentContext> context;
    static std::string failure;
    std::call_once(once, [] {
        try {
            // The runtime finds its type and service libraries through the office's settings
            // (set once, before any UNO thread exists).
            ::setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:/usr/lib/libreoffice/program/fundamentalrc", 0);
            context = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const uno::Exception& e) {
            failure = fromOu(e.Message);
        }
    });
    if (!context.is())
        throw SpreadsheetError("Не удалось запустить среду UNO: " + failure);
    return context;
}

uno::Any toAny(const Value& value)
{
    switch (value.index()) {
    case 1: // the wrapper converts with CDbl: send every number as a double
        return uno::Any(static_cast<double>(std::get<std::int64_t>(value)));
    case 2:
        return uno::Any(std::get<double>(value));
    case 3:
        return uno::Any(toOu(std::get<std::string>(value)));
    case 4:
        return uno::Any(std::get<bool>(value));
    case 5: // a double serial converts with CDate; date structs do not
        return uno::Any(std::get<Date>(value).serial);
    default:
        return uno::Any();
    }
}

Value fromAny(const uno::Any& any)
{
    switch (any.getValueTypeClass()) {
    case uno::TypeClass_BOOLEAN:
        return any.get<bool>();
    // Basic hands a whole Double over as an integer type: every number comes back as a double.
    case uno::TypeClass_BYTE:
    case uno::TypeClass_SHORT:
    case uno::TypeClass_UNSIGNED_SHORT:
    case uno::TypeClass_LONG:
    case uno::TypeClass_UNSIGNED_LONG:
    case uno::TypeClass_HYPER:
    case uno::TypeClass_FLOAT:
    case uno::TypeClass_DOUBLE:
        return any.get<double>();
    case uno::TypeClass_STRING:
        return fromOu(any.get<OUString>());
    default:
        return {};
    }
}

class OfficeWorkbook : public Workbook {
public:
    OfficeWorkbook(Reference<css::lang::XComponent> document, std::function<void()> onClose)
        : document_(std::move(document)), onClose_(std::move(onClose))
    {
    }

    ~OfficeWorkbook() override { closeDocument(); }

    int sheetCount() override
    {
        return guarded("Не удалось сосчитать листы книги", [&] { return static_cast<int>(sheets()->getCount()); });
    }

    Value run(const std::string& macro, const std::vector<Value>& args) override
    {
        const MacroWrapper wrapper = makeMacroWrapper(macro, args);
        uno::Any answer = guarded(fmt::format("Не удалось выполнить макрос \"{}\"", macro), [&] {
            Reference<css::script::provider::XScript> script = wrapperScript(wrapper);
            uno::Sequence<uno::Any> params(static_cast<sal_Int32>(args.size()));
            for (std::size_t i = 0; i < args.size(); ++i)
                params.getArray()[i] = toAny(args[i]);
            uno::Sequence<sal_Int16> outIndex;
            uno::Sequence<uno::Any> outArgs;
            return script->invoke(params, outIndex, outArgs);
        });
        return wrapperResult(macro, answer);
    }

    void saveAs(const fs::path& path) override { storeAs(path, saveFilterFor(path)); }

    void storeAs(const fs::path& path, const std::string& filter)
    {
        guarded("Не удалось удалить библиотеку вызова макросов", [&] { removeWrappers(); });
        saveReplacing(path, [&](const fs::path& temporary) {
            guarded("Не удалось сохранить " + path.string(), [&] {
                Reference<css::frame::XStorable> storable(document_, UNO_QUERY_THROW);
                const css::beans::PropertyValue props[] = {property("FilterName", uno::Any(toOu(filter))),
                                                           property("Overwrite", uno::Any(true))};
                storable->storeToURL(urlOf(temporary), uno::Sequence<css::beans::PropertyValue>(props, 2));
            });
        });
    }

    void close() override
    {
        closeDocument();
        onClose_(); // destroys this
    }

protected:
    void writeCell(int sheet, int row, int column, const Value& value) override
    {
        checkSheet(sheet);
        guarded(fmt::format("Не удалось записать ячейку ({}, {})", row, column), [&] {
            Reference<css::table::XCell> c = cellAt(sheet, row, column);
            switch (value.index()) {
            case 1: c->setValue(static_cast<double>(std::get<std::int64_t>(value))); break;
            case 2: c->setValue(std::get<double>(value)); break;
            case 3: Reference<css::text::XText>(c, UNO_QUERY_THROW)->setString(toOu(std::get<std::string>(value))); break;
            case 4: c->setFormula(OUString::createFromAscii(std::get<bool>(value) ? "=TRUE()" : "=FALSE()")); break;
            case 5: c->setValue(std::get<Date>(value).serial); break;
            default: c->setFormula(""); break;
            }
        });
    }

    Value readCell(int sheet, int row, int column) override
    {
        checkSheet(sheet);
        return guarded(fmt::format("Не удалось прочитать ячейку ({}, {})", row, column), [&]() -> Value {
            Reference<css::table::XCell> c = cellAt(sheet, row, column);
            const auto text = [&] { return fromOu(Reference<css::text::XText>(c, UNO_QUERY_THROW)->getString()); };
            switch (c->getType()) {
            case css::table::CellContentType_EMPTY: return {};
            case css::table::CellContentType_VALUE: return c->getValue();
            case css::table::CellContentType_TEXT: return text();
            default: {
                // A formula: its result, text or number.
                Reference<css::beans::XPropertySet> props(c, UNO_QUERY_THROW);
                constexpr sal_Int32 kTextResult = 2;
                if (props->getPropertyValue("FormulaResultType2").get<sal_Int32>() == kTextResult)
                    return text();
                return c->getValue();
            }
            }
        });
    }

private:
    Reference<css::container::XIndexAccess> sheets()
    {
        Reference<css::sheet::XSpreadsheetDocument> doc(document_, UNO_QUERY_THROW);
        return Reference<css::container::XIndexAccess>(doc->getSheets(), UNO_QUERY_THROW);
    }

    Reference<css::table::XCell> cellAt(int sheet, int row, int column)
    {
        Reference<css::sheet::XSpreadsheet> s(sheets()->getByIndex(sheet - 1), UNO_QUERY_THROW);
        return s->getCellByPosition(column - 1, row - 1);
    }

    Reference<css::script::XLibraryContainer> basicLibraries()
    {
        Reference<css::document::XEmbeddedScripts> scripts(document_, UNO_QUERY_THROW);
        return Reference<css::script::XLibraryContainer>(scripts->getBasicLibraries(), UNO_QUERY_THROW);
    }

    // The wrapper's script, its module added to the wrapper library the first time it is needed.
    // Each wrapper has a module of its own: adding one never recompiles the others.
    Reference<css::script::provider::XScript> wrapperScript(const MacroWrapper& wrapper)
    {
        auto it = wrapperModules_.find(wrapper.function);
        if (it == wrapperModules_.end()) {
            Reference<css::script::XLibraryContainer> libs = basicLibraries();
            if (!libs->hasByName(kWrapperLibrary))
                libs->createLibrary(kWrapperLibrary);
            libs->loadLibrary(kWrapperLibrary);
            Reference<css::container::XNameContainer> library(libs->getByName(kWrapperLibrary), UNO_QUERY_THROW);
            const std::string module = fmt::format("Call{}", wrapperModules_.size() + 1);
            library->insertByName(toOu(module), uno::Any(toOu(wrapper.source)));
            it = wrapperModules_.emplace(wrapper.function, module).first;
        }
        Reference<css::script::provider::XScriptProviderSupplier> supplier(document_, UNO_QUERY_THROW);
        const std::string url = fmt::format("vnd.sun.star.script:{}.{}.{}?language=Basic&location=document",
                                            kWrapperLibrary, it->second, wrapper.function);
        return supplier->getScriptProvider()->getScript(toOu(url));
    }

    void removeWrappers()
    {
        Reference<css::script::XLibraryContainer> libs = basicLibraries();
        if (libs->hasByName(kWrapperLibrary))
            libs->removeLibrary(kWrapperLibrary);
        wrapperModules_.clear();
    }

    static Value wrapperResult(const std::string& macro, const uno::Any& answer)
    {
        uno::Sequence<uno::Any> parts;
        if (!(answer >>= parts) || parts.getLength() < 1)
            throw MacroError(macro, 0, "вызов макроса не выполнен (ошибка компиляции обертки вызова?)");
        const std::string status = fromOu(parts[0].get<OUString>());
        if (status == "OK")
            return parts.getLength() > 1 ? fromAny(parts[1]) : Value{};
        sal_Int32 number = 0, line = 0;
        OUString text;
        if (parts.getLength() > 1)
            parts[1] >>= number;
        if (parts.getLength() > 2)
            parts[2] >>= text;
        if (parts.getLength() > 3)
            parts[3] >>= line;
        throw MacroError(macro, number, fromOu(text), line);
    }

    void closeDocument()
    {
        if (!document_.is())
            return;
        try {
            Reference<css::util::XModifiable> modifiable(document_, UNO_QUERY);
            if (modifiable.is())
                modifiable->setModified(false);
            Reference<css::util::XCloseable> closeable(document_, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            else
                document_->dispose();
        } catch (const uno::Exception&) {
            // A crashed office or a vetoed close: the document goes with the office at quit.
        }
        document_.clear();
    }

    Reference<css::lang::XComponent> document_;
    std::function<void()> onClose_;
    std::map<std::string, std::string> wrapperModules_; // wrapper function -> its module
};

} // namespace

struct LibreOfficeCalc::Impl {
    LibreOfficeOptions options;
    std::unique_ptr<OfficeProcess> process;
    Reference<css::frame::XDesktop2> desktop;
    std::unique_ptr<OfficeWorkbook> workbook;

    void connect()
    {
        Reference<uno::XComponentContext> local = localContext();
        Reference<css::bridge::XUnoUrlResolver> resolver = guarded("Нет связи с LibreOffice", [&] {
            return css::bridge::UnoUrlResolver::create(local);
        });
        const auto deadline = std::chrono::steady_clock::now() + options.startTimeout;
        int starts = 1;
        for (;;) {
            try {
                Reference<uno::XComponentContext> remote(resolver->resolve(toOu(process->connectUrl())), UNO_QUERY_THROW);
                desktop = css::frame::Desktop::create(remote);
                return;
            } catch (const css::connection::NoConnectException&) {
                // not listening yet
            } catch (const uno::Exception& e) {
                throw SpreadsheetError("Нет связи с LibreOffice: " + fromOu(e.Message));
            }
            if (const auto code = process->exitCode()) {
                if (*code != kExitAfterProfileSetup || starts >= kMaxStarts)
                    throw SpreadsheetError(fmt::format("LibreOffice завершился при запуске с кодом {}", *code));
                process->restart();
                ++starts;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                throw SpreadsheetError("LibreOffice не запустился за отведенное время");
            std::this_thread::sleep_for(kConnectRetry);
        }
    }

    Reference<css::lang::XComponent> load(const OUString& url, bool asTemplate)
    {
        const css::beans::PropertyValue props[] = {
            // Without Hidden a headless office has crashed on loading.
            property("Hidden", uno::Any(true)),
            property("AsTemplate", uno::Any(asTemplate)),
            // Always run the document's macros, without asking anyone.
            property("MacroExecutionMode", uno::Any(sal_Int16(4))),
        };
        return desktop->loadComponentFromURL(url, "_blank", 0, uno::Sequence<css::beans::PropertyValue>(props, 3));
    }

    void requireRunning() const
    {
        if (!desktop.is())
            throw SpreadsheetError("LibreOffice завершил работу");
    }
};

LibreOfficeCalc::LibreOfficeCalc(LibreOfficeOptions options) : impl_(std::make_unique<Impl>())
{
    impl_->options = std::move(options);
    impl_->process = std::make_unique<OfficeProcess>(impl_->options.program, impl_->options.workDir);
    try {
        impl_->connect();
    } catch (...) {
        impl_->process.reset(); // kills it and removes the profile
        throw;
    }
}

LibreOfficeCalc::~LibreOfficeCalc()
{
    quit();
}

Workbook& LibreOfficeCalc::addWorkbook(const fs::path& templatePath)
{
    impl_->requireRunning();
    if (impl_->workbook)
        throw SpreadsheetError("Предыдущая книга еще открыта");
    if (!fs::is_regular_file(templatePath))
        throw SpreadsheetError("Шаблон не найден: " + templatePath.string());
    Reference<css::lang::XComponent> document = guarded("Не удалось открыть шаблон " + templatePath.string(), [&] {
        return impl_->load(urlOf(templatePath), true);
    });
    if (!document.is())
        throw SpreadsheetError("Не удалось открыть шаблон " + templatePath.string());
    impl_->workbook = std::make_unique<OfficeWorkbook>(document, [this] { impl_->workbook.reset(); });
    return *impl_->workbook;
}

void LibreOfficeCalc::quit()
{
    if (!impl_->process)
        return;
    impl_->workbook.reset();
    if (impl_->desktop.is()) {
        try {
            impl_->desktop->terminate();
        } catch (const uno::Exception&) {
            // The bridge goes down with the office, sometimes before terminate answers.
        }
        impl_->desktop.clear();
    }
    if (!impl_->process->waitExit(impl_->options.quitTimeout))
        impl_->process->kill();
    impl_->process.reset(); // removes the profile
}

pid_t LibreOfficeCalc::officePid() const
{
    return impl_->process ? impl_->process->pid() : -1;
}

fs::path LibreOfficeCalc::profileDir() const
{
    return impl_->process ? impl_->process->profileDir() : fs::path();
}

void LibreOfficeCalc::makeTemplate(const TemplateContent& content, const fs::path& output)
{
    impl_->requireRunning();
    if (impl_->workbook)
        throw SpreadsheetError("Предыдущая книга еще открыта");
    Reference<css::lang::XComponent> document = guarded("Не удалось создать новую таблицу", [&] {
        return impl_->load("private:factory/scalc", false);
    });
    OfficeWorkbook workbook(document, [] {});
    Sheet first = workbook.sheet(1);
    for (const TemplateContent::Text& cell : content.cells)
        first.setCell(cell.row, cell.column, cell.text);
    guarded("Не удалось оформить " + output.string(), [&] {
        Reference<css::sheet::XSpreadsheetDocument> doc(document, UNO_QUERY_THROW);
        Reference<css::container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
        if (!content.sheetName.empty())
            Reference<css::container::XNamed>(sheets->getByIndex(0), UNO_QUERY_THROW)->setName(toOu(content.sheetName));
        Reference<css::document::XEmbeddedScripts> scripts(document, UNO_QUERY_THROW);
        Reference<css::script::XLibraryContainer> libs(scripts->getBasicLibraries(), UNO_QUERY_THROW);
        if (!libs->hasByName("Standard"))
            libs->createLibrary("Standard");
        libs->loadLibrary("Standard");
        Reference<css::container::XNameContainer> standard(libs->getByName("Standard"), UNO_QUERY_THROW);
        for (const auto& [name, source] : content.modules) {
            if (standard->hasByName(toOu(name)))
                standard->replaceByName(toOu(name), uno::Any(toOu(source)));
            else
                standard->insertByName(toOu(name), uno::Any(toOu(source)));
        }
    });
    // ODF whatever the name says: plain Basic survives only in ODF.
    workbook.storeAs(output, "calc8_template");
}

} // namespace brenmo::sheet
