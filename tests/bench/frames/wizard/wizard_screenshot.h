#pragma once
// What the picture programs of the wizards' views share: settings and report folders of their
// own, and the picture of a window once it has painted.

#include <QEventLoop>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <iostream>

namespace wizard_screenshot {

// Whether the program got its one argument, the picture's path; else how to call PROGRAM.
inline bool GotPicturePath(int argc, const char* program)
{
    if (argc == 2)
        return true;
    std::cerr << "usage: " << program << " OUTPUT.png\n";
    return false;
}

// The bench's settings and report folders in FOLDER: the picture changes nothing of the bench's.
inline void UseOwnFolders(const QTemporaryDir& folder)
{
    ::setenv("BRENMO_CONFIG_DIR", folder.path().toLocal8Bit().constData(), 1);
    ::setenv("BRENMO_PROGRAM_DIR", folder.path().toLocal8Bit().constData(), 1);
}

// Lets WINDOW paint, then saves its picture to PATH as PNG; the program's exit code (PROGRAM
// names it in the error line).
inline int SavePicture(QWidget& window, const char* path, const char* program)
{
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    if (!window.grab().save(QString::fromLocal8Bit(path), "PNG")) {
        std::cerr << program << ": cannot save the picture\n";
        return 1;
    }
    return 0;
}

} // namespace wizard_screenshot
