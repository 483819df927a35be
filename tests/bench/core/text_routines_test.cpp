// The text routines under both decimal separators of the Qt locale.

#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"
#include "bench/shell/edit_routines.h"
#include "tests/bench/support/test_app.h"

#include <QLineEdit>
#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

using namespace brenmo::zeb;

namespace {

// Sets Qt's default locale for as long as it lives. The destructor goes back to the C locale, not
// to the one that was active before, so nesting two scopes would leave the outer one without its
// locale.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

// One row of the table. The routine is held as a function so that it runs under the locale the
// loop has set, not while the table is being built.
struct Case {
    char separator;                            // the locale's decimal separator
    std::function<QString()> run;              // the routine, its result as text
    QString expected;                          // result, or the error text raised
};

// QString::number ignores the default locale, so numeric results have a dot even in the comma
// rows. Seventeen significant digits are enough to tell any two doubles apart, while exact values
// stay short: 1.5 gives "1.5".
QString num(double v)
{
    return QString::number(v, 'g', 17);
}

} // namespace

TEST(TextRoutines, CaseTableUnderBothSeparators)
{
    const QLocale comma(QLocale::Russian, QLocale::Russia);
    // The comma rows depend on Qt's Russian locale data, so the test stops here if the separator
    // is a different one.
    ASSERT_EQ(comma.decimalPoint(), QString(","));
    // The expected errors show which separator was swapped before parsing: under the comma locale
    // "1.5.0" is quoted as '1,5.0', with only its first dot changed, and under the dot locale
    // "1,5,0" becomes '1.5,0'.
    const Case cases[] = {
        // StrToFloatAny reads both separators and ignores blanks around the number.
        {',', [] { return num(StrToFloatAny("1,5")); }, "1.5"},
        {',', [] { return num(StrToFloatAny("1.5")); }, "1.5"},
        {',', [] { return num(StrToFloatAny("  -1,5\t")); }, "-1.5"},
        {',', [] { return num(StrToFloatAny("2,5e3")); }, "2500"},
        {',', [] { return num(StrToFloatAny("1,5,0")); }, "'1,5,0' - не вещественное число"},
        {',', [] { return num(StrToFloatAny("1.5.0")); }, "'1,5.0' - не вещественное число"},
        {',', [] { return num(StrToFloatAny("")); }, "'' - не вещественное число"},
        {',', [] { return num(StrToFloatAny("inf")); }, "'inf' - не вещественное число"},
        {'.', [] { return num(StrToFloatAny("1,5")); }, "1.5"},
        {'.', [] { return num(StrToFloatAny("1.5")); }, "1.5"},
        {'.', [] { return num(StrToFloatAny(" +1.5 ")); }, "1.5"},
        {'.', [] { return num(StrToFloatAny("1,5,0")); }, "'1.5,0' - не вещественное число"},
        {'.', [] { return num(StrToFloatAny("1 5")); }, "'1 5' - не вещественное число"},
        // StrToIntTrim quotes the text as given.
        {',', [] { return num(StrToIntTrim(" 12 ")); }, "12"},
        {'.', [] { return num(StrToIntTrim("-7")); }, "-7"},
        {'.', [] { return num(StrToIntTrim("12a")); }, " '12a' - не целое число"},
        {'.', [] { return num(StrToIntTrim(" 1,5")); }, " ' 1,5' - не целое число"},
        {'.', [] { return num(StrToIntTrim("99999999999")); }, " '99999999999' - не целое число"},
        // FloatToStrFixed writes the locale's separator and no group separators.
        {',', [] { return FloatToStrFixed(2.5, 6); }, "2,500000"},
        {'.', [] { return FloatToStrFixed(2.5, 6); }, "2.500000"},
        {',', [] { return FloatToStrFixed(-12345.678, 2); }, "-12345,68"},
        {'.', [] { return FloatToStrFixed(7, 0); }, "7"},
        // ReplaceChar: the first occurrence only.
        {'.', [] { QString s = "1,2,3"; ReplaceChar(s, ',', ';'); return s; }, "1;2,3"},
        {'.', [] { QString s = "123"; ReplaceChar(s, ',', '.'); return s; }, "123"},
    };
    for (const Case& c : cases) {
        // Must be in place before the row runs, and ends with the row so that the next one starts
        // from the C locale.
        LocaleScope scope(c.separator == ',' ? comma : QLocale::c());
        QString got;
        try {
            got = c.run();
        } catch (const EZebError& e) {
            // The error text takes the place of the result. A row that expects a number therefore
            // fails with the message in view, and a row that expects an error fails if the routine
            // returns normally.
            got = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(got, c.expected) << "separator " << c.separator << ", expected "
                                   << c.expected.toStdString();
    }
}

TEST(TextRoutines, ClearAndFocusFocusesOnlyAVisibleEdit)
{
    testing_support::ensureApp();
    // Never shown, so this edit covers the path where the text is cleared but there is nothing
    // visible to focus.
    QLineEdit hidden("text");
    ClearAndFocus(&hidden);
    EXPECT_TRUE(hidden.text().isEmpty());

    QWidget window;
    auto* edit = new QLineEdit("text", &window);
    window.show();
    window.activateWindow();
    ClearAndFocus(edit);
    EXPECT_TRUE(edit->text().isEmpty());
    // Asks the window which child holds its focus, which does not depend on the window system
    // having really activated the window.
    EXPECT_EQ(window.focusWidget(), edit);
}

TEST(TextRoutines, FreeAndNilObjClearsTheVariableBeforeFreeing)
{
    // Holds a reference to the pointer variable that owns it, so its destructor can report whether
    // that variable was already null when destruction began.
    struct Watched {
        Watched*& variable;
        bool& nilledFirst;
        ~Watched() { nilledFirst = variable == nullptr; }
    };
    Watched* object = nullptr;
    bool nilledFirst = false;
    // The object refers to the variable that is still being assigned. This works because the
    // reference is only read in the destructor, long after the assignment.
    object = new Watched{object, nilledFirst};
    FreeAndNilObj(object);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(nilledFirst);
}
