/*
 * Keeps one atomic time scale, taken from the environment on first use, and applies it to
 * intervals and to wall-clock readings. Parser and setter both refuse zero, negative and
 * non-finite values, so ScaledMilliseconds can divide without a check.
 */
#include "bench/core/procedure_clock.h"

#include "bench/core/debug_out.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace brenmo::zeb {

namespace {

double ScaleFromEnvironment()
{
    const QByteArray text = qgetenv("BRENMO_TIME_SCALE");
    if (text.isEmpty())
        return 1.0;
    double scale = 1.0;
    if (!ParseTimeScale(QString::fromLocal8Bit(text), scale)) {
        DebugOutFmt("BRENMO_TIME_SCALE \"{}\" is not a positive number; using 1", text.toStdString());
        return 1.0;
    }
    return scale;
}

std::atomic<double>& Scale()
{
    // A function-local static is initialised once, even when threads race for the first call.
    static std::atomic<double> scale{ScaleFromEnvironment()};
    return scale;
}

} // namespace

bool ParseTimeScale(const QString& text, double& scale)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return false;
    scale = value;
    return true;
}

double ProcedureTimeScale()
{
    return Scale().load();
}

void SetProcedureTimeScale(double scale)
{
    if (std::isfinite(scale) && scale > 0)
        Scale().store(scale);
}

int ScaledMilliseconds(int nominalMs)
{
    const double real = nominalMs / ProcedureTimeScale();
    // At scale 60, 1000 ms becomes 16.67 and rounds to 17; 10 ms becomes 0.17 and is raised to 1.
    return std::max(1, static_cast<int>(std::lround(real)));
}

} // namespace brenmo::zeb

namespace brenmo::zeb {

QDateTime ScaledNow(const QDateTime& realNow)
{
    const double scale = ProcedureTimeScale();
    if (scale == 1.0)
        return realNow;
    // Real time since the first scaled reading runs SCALE times faster; before it, nothing moves.
    static std::once_flag started;
    static QElapsedTimer sinceStart;
    std::call_once(started, [] { sinceStart.start(); });
    // At scale 10, 2 s after the first reading add 18 s, so 20 s seem to have passed.
    const double gainedMs = double(sinceStart.elapsed()) * (scale - 1.0);
    return realNow.addMSecs(std::llround(gainedMs));
}

} // namespace brenmo::zeb
