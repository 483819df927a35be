#include "platform/spreadsheet/macro_wrapper.h"

#include <fmt/format.h>

namespace brenmo::sheet {

namespace {

bool isBasicIdentifier(const std::string& name)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.empty() || name.size() > 200 || !letter(name.front()))
        return false;
    for (char c : name)
        if (!letter(c) && !digit(c) && c != '_')
            return false;
    return true;
}

// One letter per argument type: it names the wrapper, since the conversions differ.
char typeLetter(const Value& v)
{
    static constexpr char letters[] = {'e', 'n', 'n', 't', 'b', 'd'};
    return letters[v.index()];
}

std::string converted(const Value& v, std::size_t i)
{
    const std::string name = fmt::format("a{}", i + 1);
    switch (v.index()) {
    case 1:
    case 2:
        return "CDbl(" + name + ")";
    case 3:
        return "CStr(" + name + ")";
    case 4:
        return "CBool(" + name + ")";
    case 5:
        return "CDate(" + name + ")";
    default:
        return name; // empty stays empty
    }
}

} // namespace

MacroWrapper makeMacroWrapper(const std::string& macro, const std::vector<Value>& args)
{
    if (!isBasicIdentifier(macro))
        throw SpreadsheetError("Недопустимое имя макроса: \"" + macro + "\"");
    std::string letters;
    std::string params;
    std::string call;
    for (std::size_t i = 0; i < args.size(); ++i) {
        letters += typeLetter(args[i]);
        params += fmt::format("{}a{}", i ? ", " : "", i + 1);
        call += (i ? ", " : "") + converted(args[i], i);
    }
    MacroWrapper w;
    w.function = fmt::format("Call_{}_{}", macro, letters.empty() ? "0" : letters);
    w.source = fmt::format("Function {0}({1})\n"
                           "  On Error GoTo Failed\n"
                           "  Dim result\n"
                           "  result = {2}({3})\n"
                           "  {0} = Array(\"OK\", result)\n"
                           "  Exit Function\n"
                           "Failed:\n"
                           "  {0} = Array(\"ERR\", Err, Error$, Erl)\n"
                           "End Function\n",
                           w.function, params, macro, call);
    return w;
}

} // namespace brenmo::sheet
