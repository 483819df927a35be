#pragma once
// A folder of the test's own for the bench ini file (BRENMO_CONFIG_DIR), removed afterwards,
// so that tests running side by side never share a settings file.

#include "bench/core/bench_ini.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class IniSandbox {
public:
    IniSandbox()
    {
        const char* old = std::getenv("BRENMO_CONFIG_DIR");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        ::setenv("BRENMO_CONFIG_DIR", dir_.path().toLocal8Bit().constData(), 1);
    }
    ~IniSandbox()
    {
        if (hadOld_)
            ::setenv("BRENMO_CONFIG_DIR", old_.c_str(), 1);
        else
            ::unsetenv("BRENMO_CONFIG_DIR");
    }

    QString dir() const { return dir_.path(); }
    brenmo::zeb::TBenchIni ini() const { return brenmo::zeb::TBenchIni(); }
    std::filesystem::path path() const { return ini().Path(); }
    // Replaces the ini file's text.
    void write(const std::string& text) const { std::ofstream(path()) << text; }
    std::string text() const
    {
        std::ifstream in(path());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    QTemporaryDir dir_;
    bool hadOld_ = false;
    std::string old_;
};

} // namespace testing_support
