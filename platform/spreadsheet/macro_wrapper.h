#pragma once
// The Basic function through which every macro is called. Calling a macro directly over UNO
// loses arguments (an integer reaching an "As Double" parameter arrives as 0, dates do not
// convert) and swallows its errors. The wrapper receives the arguments untyped, converts each
// one explicitly (CDbl, CStr, CBool, CDate) by the type it had on our side, calls the macro
// under "On Error GoTo" and returns Array("OK", result) or Array("ERR", number, text, line).

#include "platform/spreadsheet.h"

#include <string>
#include <vector>

namespace brenmo::sheet {

struct MacroWrapper {
    std::string function; // name of the wrapper function, unique per macro and argument types
    std::string source;   // its Basic source
};

// Throws SpreadsheetError when the macro name is not a plain Basic identifier: the name is put
// into generated source and must not be able to add code of its own.
MacroWrapper makeMacroWrapper(const std::string& macro, const std::vector<Value>& args);

} // namespace brenmo::sheet
