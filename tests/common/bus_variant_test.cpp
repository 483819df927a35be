/*
 * Sends variants over a real session bus and checks what returns after encoding and decoding at
 * both ends. The suite shares one Echo object, living on its own thread and connection, through
 * static members. The send helper makes a blocking call to it from the default session connection,
 * and roundTrip adds toBus before and fromBus after. RawPair bypasses toBus, so that pairs whose
 * code and value disagree can reach the decoder.
 */
#include "common/dbus/bus_variant.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <cfloat>

#include <gtest/gtest.h>

#include "bus_test_support.h"
#include "tests/support/test_waits.h"

using namespace brenmo;

namespace {

// Reads each (qv) argument and sends it back as the server would: a real trip through the bus,
// decoding and encoding on both ends.
class Echo : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Path, interface and member are not looked at: whatever call reaches the object gets its
    // arguments echoed.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override
    {
        // fromBus throws on an argument it cannot take. The exception must not escape into Qt, and
        // the error reply lets the caller see the refusal at once instead of waiting for its
        // time-out.
        try {
            QVariantList out;
            for (const QVariant& a : m.arguments())
                out << toBus(fromBus(a));
            c.send(m.createReply(out));
        } catch (const std::exception& e) {
            c.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), e.what()));
        }
        // True tells Qt that the message was handled, so it sends no error reply of its own.
        return true;
    }
};

// A (qv) written by hand, to send what a careless client might.
struct RawPair {
    // A ushort travels as q and a QDBusVariant as v, which gives the structure the signature (qv).
    ushort code;
    QDBusVariant value;
};

} // namespace

Q_DECLARE_METATYPE(RawPair)
QDBusArgument& operator<<(QDBusArgument& a, const RawPair& p)
{
    // Without the structure marks the two fields would travel as two separate arguments instead of
    // one pair.
    a.beginStructure();
    a << p.code << p.value;
    a.endStructure();
    return a;
}
// Registering the type with Qt needs both operators, although these tests only send a RawPair.
const QDBusArgument& operator>>(const QDBusArgument& a, RawPair& p)
{
    a.beginStructure();
    a >> p.code >> p.value;
    a.endStructure();
    return a;
}

class BusVariantTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::app();
        // Both registrations must come before the first send, as Qt cannot marshal a custom type
        // it does not know.
        registerBusTypes();
        qDBusRegisterMetaType<RawPair>();
        thread_ = new QThread;
        thread_->start();
        echo_ = new Echo;
        // The test thread blocks inside send, so an Echo living there could not answer. It is
        // moved before it is registered, so that its messages are handled on thread_ from the
        // start.
        echo_->moveToThread(thread_);
        server_ = new QDBusConnection(test::otherConnection("echo"));
        ASSERT_TRUE(server_->registerVirtualObject("/echo", echo_));
    }
    static void TearDownTestSuite()
    {
        // The order matters: first no more messages, then the thread is ended and waited for, and
        // only then are the objects deleted. Destroying a QThread that still runs aborts the
        // program.
        server_->unregisterObject("/echo");
        thread_->quit();
        thread_->wait();
        delete echo_;
        delete thread_;
        delete server_;
    }

    static QDBusMessage send(const QVariant& arg)
    {
        // The call goes to the connection's unique bus name, so the server need not claim a name.
        QDBusMessage m = QDBusMessage::createMethodCall(server_->baseService(), "/echo", "t.Echo", "Echo");
        m << arg;
        return QDBusConnection::sessionBus().call(m, QDBus::Block, brenmo::testing::kEventWaitMs);
    }

    static Variant roundTrip(const Variant& v)
    {
        const QDBusMessage reply = send(toBus(v));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.signature(), "(qv)");
        // A reply without arguments gives an empty Variant, since at(0) on an empty list is not
        // allowed.
        return reply.arguments().isEmpty() ? Variant() : fromBus(reply.arguments().at(0));
    }

    static QThread* thread_;
    static Echo* echo_;
    static QDBusConnection* server_;
};

QThread* BusVariantTest::thread_;
Echo* BusVariantTest::echo_;
QDBusConnection* BusVariantTest::server_;

TEST_F(BusVariantTest, EveryTypeCodeSurvivesTheBus)
{
    // Integers are taken at or near the limits of their types. The empty byte array and the empty
    // array must keep their type with no element to show it.
    const Variant cases[] = {
        Variant(), Variant::null(), Variant::i1(-128), Variant::ui1(255), Variant::i2(-32768),
        Variant::ui2(65535), Variant::i4(INT32_MIN), Variant::ui4(4000000000u), Variant::r4(1.5f),
        Variant::r8(-2.25e300), Variant::date(45000.75), Variant::str("Бренмо"), Variant::boolean(true),
        Variant::missing(), Variant::bytes({0, 1, 0xFF}), Variant::bytes({}),
        Variant::array({Variant::ui1(3), Variant::array({Variant::r4(-0.5f), Variant::str("")}, 1)}, 0),
        Variant::array({}, 0),
    };
    for (const Variant& v : cases)
        EXPECT_EQ(roundTrip(v), v) << "type " << v.typeCode() << " " << v.toText();
}

TEST_F(BusVariantTest, PlainIntegersAreTakenWhenTheyFitTheirCode)
{
    // The code says which type is wanted, the value is what the client really sent. An integer
    // passes if it is in range: 5 fits code 18, but 70000 is above 65535, and -1 does not fit the
    // unsigned code 17. Code 4 takes the integer 2 but not 1e300, which is beyond a float. Texts
    // and fractions are not turned into integers.
    const struct {
        ushort code;
        QVariant value;
        bool accepted;
        Variant expected;
    } cases[] = {
        {18, QVariant::fromValue(int(5)), true, Variant::ui2(5)},
        {18, QVariant::fromValue(int(70000)), false, {}},
        {17, QVariant::fromValue(qlonglong(-1)), false, {}},
        {16, QVariant::fromValue(short(-5)), true, Variant::i1(-5)},
        {3, QVariant::fromValue(uint(7)), true, Variant::i4(7)},
        {4, QVariant::fromValue(int(2)), true, Variant::r4(2.0f)},
        {4, QVariant::fromValue(double(1e300)), false, {}},
        {11, QVariant::fromValue(int(1)), true, Variant::boolean(true)},
        {8, QVariant::fromValue(int(1)), false, {}},
        {3, QVariant::fromValue(QString("12")), false, {}},
        {3, QVariant::fromValue(1.5), false, {}},
        {99, QVariant::fromValue(int(1)), false, {}},
        {0x200C, QVariant::fromValue(int(1)), false, {}},
        {0x2011, QVariant::fromValue(QString("ab")), false, {}},
    };
    for (const auto& c : cases) {
        const QDBusMessage reply = send(QVariant::fromValue(RawPair{c.code, QDBusVariant(c.value)}));
        EXPECT_EQ(reply.type() == QDBusMessage::ReplyMessage, c.accepted)
            << c.code << " " << reply.errorMessage().toStdString();
        // A case that was wrongly refused has already failed above; its error reply holds no pair
        // to decode.
        if (c.accepted && reply.type() == QDBusMessage::ReplyMessage) {
            EXPECT_EQ(fromBus(reply.arguments().at(0)), c.expected) << c.code;
        }
    }
}

TEST_F(BusVariantTest, AValueThatIsNoVariantIsRefused)
{
    // A bare integer is not a (qv) pair, so the server's fromBus throws and an error reply comes
    // back.
    EXPECT_EQ(send(QVariant::fromValue(int(3))).type(), QDBusMessage::ErrorMessage);
    EXPECT_THROW(fromBus(QVariant::fromValue(QString("x"))), BusTypeError);
}
