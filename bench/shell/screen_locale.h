#pragma once
// The forms the bench's screens show dates and numbers in. The operators read the Russian forms
// (18.12.2026, a decimal comma) whatever language the system runs in, so the program's locale is
// the Russian one; what it reads typed numbers with accepts a comma and a point alike. Ini
// values, report names and the values the reports' macros and the statistics database read are
// written in fixed forms of their own and never follow it.

namespace brenmo::zeb {

// Makes the Russian forms the program's locale; called before any window is built, since the
// date fields take their form when they are made.
void InstallScreenLocale();

} // namespace brenmo::zeb
