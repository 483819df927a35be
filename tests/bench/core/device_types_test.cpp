/*
 * Checks the lookups that turn a device's version text into a type number or module kind, and the
 * tables and combo box lists for measuring ranges. Most tests walk a table of cases through one
 * function and compare the result, with small helpers turning traces, box contents and exceptions
 * into plain values. The type numbers link the parts: the version test expects them as results,
 * and the channel lists are chosen by them.
 */
#include "bench/core/device_coll.h"
#include "bench/core/device_types.h"
#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"
#include "bench/shell/range_boxes.h"
#include "tests/bench/support/test_app.h"

#include <QComboBox>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace brenmo::zeb;

namespace {

// Collects the bench's debug traces while alive.
class DebugCapture {
public:
    // Qt takes a plain function as its handler, so the collected lines live in a static list
    // shared by all captures. Clearing it here gives each capture an empty start; nested captures
    // would wipe each other's lines.
    DebugCapture() { previous_ = qInstallMessageHandler(&DebugCapture::handle); lines().clear(); }
    ~DebugCapture() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    // Only the bench's own category is kept. Other messages are swallowed while the capture lives,
    // since nothing is passed on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext& ctx, const QString& msg)
    {
        if (QString(ctx.category) == "brenmo.zeb")
            lines().append(msg);
    }
    QtMessageHandler previous_;
};

QStringList itemsOf(const QComboBox& box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

// Gives the message of an EZebError, or an empty string when fn finishes normally. Exceptions of
// other types pass through and fail the test.
std::string errorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const EZebError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(DeviceTypeFromVersion, CaseTableOfVersionTexts)
{
    const QString unsupported = "Версия прошивки прибора не поддерживается\r";
    struct Case {
        const char* version;
        int type;
        bool reported; // the "not supported" trace
    };
    // The order of the tests inside the function matters when a text fits several: "62.10 and
    // 76.20" gives 1, not 4, and "TST 76.31" gives 10, not 8. For 76.10 the two characters after
    // the separator are compared as text with "05": "03" is below and gives 5, "07" gives 6.
    const Case cases[] = {
        {"НОРК 62.10.01", 1, false},
        {"НОРК 62.10.04", 7, false},
        {"v63.01.01 b", 2, false},
        {"v63.01.03", 3, false},
        {"010m 20.19.2", 0, false},
        {"76.20.01", 4, false},
        {"76.10.03", 5, false},
        {"76.10.07", 6, false},
        {"76.10 05", 6, false},
        {"76.10", 5, false},   // the text ends before the digits
        {"76.10.0", 5, false}, // one character: "0" is below "05"
        {"76.40.02", 6, false},
        {"76.30.01", 11, false},
        {"76.31.01", 10, false},
        {"TST 76.31", 10, false}, // an earlier test decides
        {"TST board", 8, false},
        {"82.01.07", 9, false},
        {"82.01.08 ZT", 3, true}, // unsupported LUM firmware: no further test
        {"ZT 1.0", 12, false},
        {"76.21.01", 13, false},
        {"76.11.01", 14, false},
        {"62.10 and 76.20", 1, false},
        {"Прибор не отвечает", 3, true},
        {"", 3, true},
    };
    for (const Case& c : cases) {
        DebugCapture capture;
        EXPECT_EQ(DeviceTypeFromVersion(QString::fromUtf8(c.version)), c.type) << c.version;
        // Type 3 is both a real result (v63.01.03) and the fallback for unknown texts, so only the
        // trace tells the two apart.
        const QStringList expectedTrace =
            c.reported ? QStringList{unsupported + QString::fromUtf8(c.version)} : QStringList{};
        EXPECT_EQ(DebugCapture::lines(), expectedTrace) << c.version;
    }
}

TEST(DeviceColl, ModuleKindsAreCountedPerKind)
{
    TDeviceColl coll;
    struct Case {
        const char* address;
        const char* version;
        TModuleKind kind;
    };
    // The fifth text contains two module numbers and counts as resistance, so 64.45 takes
    // precedence over 64.12 even though it stands later. The totals below follow from the rows: 1,
    // 2 and 5 are resistance, 3 is current, 4 is frequency, and 6 adds only to Count.
    const Case cases[] = {
        {"1", "ГРХ 64.45.01", mkResistance}, {"2", "64.13", mkResistance},
        {"3", "ГКХ 64.12.1", mkCurrent},     {"4", "ГИХ 64.11.2", mkFrequency},
        {"5", "64.12 64.45", mkResistance},  {"6", "Прибор не отвечает", mkOther},
    };
    for (const Case& c : cases) {
        const int id = coll.AddDevice(c.address, QString::fromUtf8(c.version));
        EXPECT_EQ(coll.Items().back().ID, id);
        EXPECT_EQ(coll.Items().back().Kind, c.kind) << c.version;
        EXPECT_EQ(coll.Items().back().Address, QString(c.address).toInt());
    }
    EXPECT_EQ(coll.GRXCount, 3);
    EXPECT_EQ(coll.GKXCount, 1);
    EXPECT_EQ(coll.GIXCount, 1);
    EXPECT_EQ(coll.Count(), 6);

    // An address that is not a whole number is refused before anything is added, so the count
    // stays at 6.
    EXPECT_THROW(coll.AddDevice("1a", "64.11"), EZebError);
    EXPECT_EQ(coll.Count(), 6);

    coll.ClearDevices();
    EXPECT_EQ(coll.Count(), 0);
    EXPECT_EQ(coll.GRXCount + coll.GKXCount + coll.GIXCount, 0);
    EXPECT_EQ(coll.AddDevice("7", "64.11"), 6); // IDs are never reused
}

TEST(MeasureRanges, CurrentsPressuresAndTheirErrors)
{
    struct Case {
        std::function<double()> run;
        double expected;
        const char* error;
    };
    // Rows with several bad arguments fix the order of the checks: (3, 2, 3) is wrong throughout
    // and reports AMin, correcting that reports AMax, and only then APP. Of the good rows, (1, 1,
    // 2) gives 14, halfway between the 4 of CurrencyFromMin(1) and the 24 of CurrencyFromMax(2).
    const Case cases[] = {
        {[] { return CurrencyFromPressure(2, 1, 1); }, 18.4, ""},
        {[] { return CurrencyFromPressure(0, 0, 0); }, 1.25, ""},
        {[] { return CurrencyFromPressure(1, 1, 2); }, 14, ""},
        {[] { return CurrencyFromPressure(3, 2, 3); }, 0, "CurrencyFromPressure - wrong AMin"},
        {[] { return CurrencyFromPressure(3, 1, 3); }, 0, "CurrencyFromPressure - wrong AMax"},
        {[] { return CurrencyFromPressure(3, 1, 2); }, 0, "CurrencyFromPressure - wrong APP"},
        {[] { return PressureFromMax(1, 7); }, 0.8, ""},
        {[] { return PressureFromMax(2, 12); }, 9, ""},
        {[] { return PressureFromMax(3, 13); }, 0, "PressureFromMax - wrong APP"},
        {[] { return PressureFromMax(0, 13); }, 0, "PressureFromMax - wrong ASensor"},
        {[] { return SensorMaxPressure(5); }, 0.63, ""},
        {[] { return SensorMaxPressure(13); }, 0, "PressureFromMax - wrong AValue"},
        {[] { return PressureFromPoint(2); }, double(0.9f), ""},
        {[] { return PressureFromPoint(3); }, 0, "PressureFromPoint - wrong AValue"},
        {[] { return CurrencyFromMax(2); }, 24, ""},
        {[] { return CurrencyFromMax(3); }, 0, "CurrencyFromMax - wrong AValue"},
        {[] { return CurrencyFromMin(1); }, 4, ""},
        {[] { return CurrencyFromMin(2); }, 0, "CurrencyFromMin - wrong AValue"},
    };
    for (const Case& c : cases) {
        // NAN compares near to nothing, so a row that expects a value cannot pass if the function
        // threw and left got unset. In error rows the expected 0 is never looked at.
        double got = NAN;
        const std::string error = errorOf([&] { got = c.run(); });
        EXPECT_EQ(error, c.error);
        if (!*c.error) {
            EXPECT_NEAR(got, c.expected, 1e-12) << c.expected;
        }
    }
    // The result is a float: 0.9f widened to double is about 2.4e-8 below 0.9, far more than the
    // 1e-12 allowed above, which is why the table writes double(0.9f).
    EXPECT_EQ(PressureFromPoint(2), 0.9f);
}

TEST(MeasureRanges, ChannelAndW100Lists)
{
    // A QComboBox is a widget and needs the application object to exist first.
    testing_support::ensureApp();
    QComboBox box;
    struct Case {
        int type;
        QStringList channels;
        QStringList pairs;
    };
    const QStringList six = {"1", "2", "3", "4", "5", "6"};
    const QStringList threePairs = {"1, 2", "3, 4", "5, 6"};
    // Type 0 has no channel 3, so its second pair is "4, 5". Type 12 pairs its odd third channel
    // with itself, while types 2 and 3 leave theirs unpaired.
    const Case cases[] = {
        {0, {"1", "2", "4", "5"}, {"1, 2", "4, 5"}},
        {2, {"1", "2", "3"}, {"1, 2"}},
        {3, {"1", "2", "3"}, {"1, 2"}},
        {9, {"1", "2"}, {"1, 2"}},
        {12, {"1", "2", "3"}, {"1, 2", "3, 3"}},
        {1, six, threePairs},  {4, six, threePairs},  {5, six, threePairs}, {6, six, threePairs},
        {7, six, threePairs},  {10, six, threePairs}, {11, six, threePairs},
    };
    for (const Case& c : cases) {
        // One box serves all rows, so each fill has to replace the previous list and select its
        // first entry again.
        FillcbChannel(&box, std::uint8_t(c.type));
        EXPECT_EQ(itemsOf(box), c.channels) << c.type;
        EXPECT_EQ(box.currentIndex(), 0);
        FillcbChannelPairs(&box, std::uint8_t(c.type));
        EXPECT_EQ(itemsOf(box), c.pairs) << c.type;
        EXPECT_EQ(box.currentIndex(), 0);
    }
    for (int type : {8, 13, 14, 255}) {
        EXPECT_EQ(errorOf([&] { FillcbChannel(&box, std::uint8_t(type)); }), "FillcbChannel - ver ?");
        EXPECT_EQ(errorOf([&] { FillcbChannelPairs(&box, std::uint8_t(type)); }), "FillcbChannel - ver ?");
    }

    QComboBox sensor;
    QComboBox w100;
    // The W100 list is chosen by position in this box, so the order matters: the platinum sensors
    // come first, copper starts at index 3.
    sensor.addItems({"Pt50", "Pt100", "Pt500", "Cu50", "Cu100"});
    const std::pair<int, QStringList> w100Cases[] = {
        {0, {"1.391", "1.385"}}, {2, {"1.391", "1.385"}}, {3, {"1.428", "1.426"}},
        {4, {"1.428", "1.426"}}, {-1, {}},
    };
    // The row with -1 comes last on purpose of order: the box still holds the copper values, and
    // with no sensor selected it must end up empty.
    for (const auto& [index, items] : w100Cases) {
        sensor.setCurrentIndex(index);
        FillcbW100(&sensor, &w100);
        EXPECT_EQ(itemsOf(w100), items) << index;
        EXPECT_EQ(w100.currentIndex(), items.isEmpty() ? -1 : 0);
    }
}
