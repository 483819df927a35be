#pragma once
// Message boxes and beeps of the desktop behind one interface. The programs call dialogs();
// tests install a ScriptedDialogService in its place, so no test ever blocks on a modal box.
// The interface needs no widget library, so code without windows may show a box; the real
// boxes (QtDialogService, platform/qt/widgets) are installed by the program that has windows.
// Main thread only.

#include <QString>

class QWidget;

namespace brenmo {

class DialogService {
public:
    enum class Icon { None, Information, Warning, Error, Question };
    // The buttons of a box, as a set; the answer is one of them.
    enum Button : unsigned { Ok = 1, Cancel = 2, Yes = 4, No = 8, Abort = 16, Retry = 32 };
    // The system sounds the programs use: the plain beep and the sounds of the error
    // ("hand"), information ("asterisk"), warning ("exclamation") and question kinds.
    enum class Sound { Plain, Error, Information, Warning, Question };

    virtual ~DialogService() = default;

    // Shows a modal box over AParent (the application's active window when null) and
    // returns the button pressed; closing the box answers Cancel, No, Abort or Ok, in that
    // order of preference, among the buttons offered (never Retry: a box nobody can answer
    // must not repeat its step for ever).
    virtual Button messageBox(QWidget* parent, const QString& text, const QString& caption,
                              Icon icon, unsigned buttons) = 0;
    virtual void beep(Sound sound) = 0;

    // A box with only OK and the application's name as caption.
    void showMessage(const QString& text);

    // What closing a box without pressing a button answers among BUTTONS.
    static Button closingAnswer(unsigned buttons);
};

// The service in use: the one a test installed, else the program's desktop service (see
// setDesktopDialogService), else one that only logs each box and answers as closing it would.
DialogService& dialogs();
// Installs ASERVICE (not owned) and returns the previous one; null restores the desktop service.
DialogService* setDialogService(DialogService* service);
// The program's real boxes (not owned), installed once at start by a program with windows.
void setDesktopDialogService(DialogService* service);

// Installs a service for the lifetime of the guard and puts the previous one back.
class ScopedDialogService {
public:
    explicit ScopedDialogService(DialogService& service) : previous_(setDialogService(&service)) {}
    ~ScopedDialogService() { setDialogService(previous_); }
    ScopedDialogService(const ScopedDialogService&) = delete;
    ScopedDialogService& operator=(const ScopedDialogService&) = delete;

private:
    DialogService* previous_;
};

} // namespace brenmo
