/*
 * Checks that the library tables, the D-Bus introspection data and the DISPID constants tell the
 * same story. The TypeLibrary tests search the tables for enumerations and classes. The BusApi
 * tests take an interface from those tables or by its bus name and compare its annotations,
 * signatures, member order and DISPIDs. No state is shared, so the tests can run in any order.
 */
#include "common/type_library.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "common/bus_names.h"
#include "common/dbus/bus_api.h"

using namespace brenmo;

TEST(TypeLibrary, EnumerationsKeepTheLibraryValuesAndOrder)
{
    EXPECT_EQ(mbcIDA, 11);
    const EnumInfo* r = findEnumeration("MBResult");
    // The asserts end the test here, because the lines below dereference r and index its members.
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->members.size(), 18u);
    EXPECT_EQ(r->members[5].name, "mbcIDA"); // declared sixth, valued after mbcMPE
    EXPECT_EQ(r->members[5].value, 11);
    EXPECT_EQ(enumHelpString("MBResult", mbcWrongType), "Невернвй тип данных");
    // The help text is an optional, so an undeclared value gives no text at all rather than an
    // empty one.
    EXPECT_FALSE(enumHelpString("MBResult", 18).has_value()); // reported, never declared
    EXPECT_EQ(enumerations().size(), 8u);
    // For mbcNo position and value are both 2; mbcIDA above, at position 5 with value 11, shows
    // that they need not agree.
    EXPECT_EQ(findEnumeration("MBParity")->members[2].value, mbcNo);
    EXPECT_EQ(mbcNo, 2);
    EXPECT_EQ(dtSingle, 4);
}

TEST(TypeLibrary, FindsAClassByNameOrByClsidInAnySpelling)
{
    // A CLSID is found with or without braces and in either letter case. The whole of it must
    // match: with its last digit missing it finds nothing, and neither do an empty text or bare
    // braces.
    const struct {
        const char* text;
        const char* coclass; // nullptr: unknown
    } cases[] = {
        {"MBComMaster", "MBComMaster"},
        {"{C27BF2DD-A2F2-4BBC-AA25-AB479944CF90}", "MBComMaster"},
        {"c27bf2dd-a2f2-4bbc-aa25-ab479944cf90", "MBComMaster"},
        {"{e036cc3d-a51a-4d06-97a9-d76d82be39ce}", "BBComMaster"},
        {"AnyTransport", "AnyTransport"},
        {"{1822BBA5-400D-4D9F-A40A-51558CCA579B}", "AnyMaster"},
        {"{C27BF2DD-A2F2-4BBC-AA25-AB479944CF9}", nullptr},
        {"", nullptr},
        {"{}", nullptr},
        {"Excel.Application", nullptr},
    };
    for (const auto& c : cases) {
        const CoclassInfo* found = findCoclass(c.text);
        if (!c.coclass) {
            EXPECT_EQ(found, nullptr) << c.text;
            // For an unknown text null is the right result, so the checks below, which dereference
            // found, must be skipped.
            continue;
        }
        ASSERT_NE(found, nullptr) << c.text;
        EXPECT_EQ(found->name, c.coclass) << c.text;
    }
}

// The introspection data and the constants are two spellings of one library: they must agree.
TEST(BusApi, IntrospectionAgreesWithTheLibrary)
{
    for (const CoclassInfo& c : coclasses()) {
        // Both the interface that clients call and the one that carries the events must have a
        // counterpart on the bus.
        for (const InterfaceInfo& i : {c.defaultInterface, c.defaultSource}) {
            const bus::BusInterface* b = bus::findInterface(QString::fromUtf8(bus::interfaceName(i.name).c_str()));
            ASSERT_NE(b, nullptr) << i.name;
            // A missing annotation reads as an empty string, so it shows up as a difference from
            // the library's value.
            EXPECT_EQ(b->annotations.value("org.brenmo.BrenmoSrv.Iid").toStdString(), i.iid);
            EXPECT_EQ(b->annotations.value("org.brenmo.BrenmoSrv.HelpString").toStdString(), i.helpString);
            EXPECT_EQ(b->annotations.value("org.brenmo.BrenmoSrv.Version"),
                      QString("%1.%2").arg(i.version.major).arg(i.version.minor));
        }
        // The CLSID belongs to the class, and on the bus its default interface carries it. The
        // loop above has already shown that this interface exists.
        const bus::BusInterface* dual =
            bus::findInterface(QString::fromStdString(bus::interfaceName(c.defaultInterface.name)));
        EXPECT_EQ(dual->annotations.value("org.brenmo.BrenmoSrv.Clsid").toStdString(), c.clsid);
    }
}

TEST(BusApi, MembersKeepTheLibraryOrderAndDispIds)
{
    namespace d = dispid::IMBComMaster;
    // The order of the rows is part of the test: row k must be entry k of memberOrder. A new
    // member therefore has to be added here at its place, not just at the end.
    const struct {
        const char* name;
        int dispId;
    } mb[] = {
        {"ComPort", d::ComPort}, {"ComSpeed", d::ComSpeed}, {"Connected", d::Connected},
        {"LinkType", d::LinkType}, {"Mode", d::Mode}, {"Parity", d::Parity}, {"Exchange", d::Exchange},
        {"FreeAllTasks", d::FreeAllTasks}, {"FreeTask", d::FreeTask}, {"DeviceAddres", d::DeviceAddres},
        {"Retries", d::Retries}, {"AnswerDelay", d::AnswerDelay}, {"ReadInputRegs", d::ReadInputRegs},
        {"ReadHoldRegs", d::ReadHoldRegs}, {"WriteHoldRegs", d::WriteHoldRegs},
        {"GetDeviceName", d::GetDeviceName}, {"TestDevice", d::TestDevice},
        {"ReadInputBins", d::ReadInputBins}, {"ReadHoldBins", d::ReadHoldBins},
        {"WriteHoldBins", d::WriteHoldBins}, {"OptimalUseFunction", 16}, {"ReadTimeArch", d::ReadTimeArch},
        {"ReadIndexArch", d::ReadIndexArch}, {"ResetDeviceCOMOption", d::ResetDeviceCOMOption},
        {"AdjustToWord", d::AdjustToWord}, {"InterByte", d::InterByte}, {"ReadStatus", d::ReadStatus},
        {"ConnectError", d::ConnectError},
    };
    const bus::BusInterface* i = bus::findInterface("org.brenmo.BrenmoSrv.IMBComMaster");
    ASSERT_NE(i, nullptr);
    // The lengths must agree before the loop uses one index for both lists.
    ASSERT_EQ(i->memberOrder.size(), static_cast<qsizetype>(std::size(mb)));
    for (size_t k = 0; k < std::size(mb); ++k) {
        EXPECT_EQ(i->memberOrder[k], mb[k].name);
        const auto* m = i->method(mb[k].name);
        const auto* p = i->property(mb[k].name);
        // A name is looked up as a method first, then as a property. If it is neither, -1 is
        // compared, which fails because DISPIDs are positive.
        EXPECT_EQ(m ? m->dispId : p ? p->dispId : -1, mb[k].dispId) << mb[k].name;
    }
    // Three integers for qid, period and register, then the type as a code and value pair, then
    // the count.
    EXPECT_EQ(i->method("ReadHoldRegs")->inSignature(), "iii(qv)i");
    // A D-Bus signature cannot mark an argument as optional, so an annotation does it.
    EXPECT_EQ(i->method("ReadTimeArch")->args.last().annotations.value("org.brenmo.BrenmoSrv.Optional"), "true");

    const bus::BusInterface* ev = bus::findInterface("org.brenmo.BrenmoSrv.IMBComMasterEvents");
    EXPECT_EQ(ev->signal("OnExchange")->inSignature(), "iii(qv)i");
    EXPECT_EQ(ev->signal("OnChangeConnected")->dispId, dispid::IMBComMasterEvents::OnChangeConnected);

    // Every member of every library interface carries a DISPID; the BitBus ones spot-checked.
    for (const bus::BusInterface& iface : bus::apiInterfaces()) {
        // Interfaces without an Iid do not come from the library and need no DISPIDs.
        if (!iface.annotations.contains("org.brenmo.BrenmoSrv.Iid"))
            continue;
        for (const auto& m : iface.methods)
            EXPECT_GT(m.dispId, 0) << iface.name.toStdString() << "." << m.name.toStdString();
        for (const auto& p : iface.properties)
            EXPECT_GT(p.dispId, 0) << iface.name.toStdString() << "." << p.name.toStdString();
        for (const auto& s : iface.signals_)
            EXPECT_GT(s.dispId, 0) << iface.name.toStdString() << "." << s.name.toStdString();
    }
    const bus::BusInterface* bb = bus::findInterface("org.brenmo.BrenmoSrv.IBBComMaster");
    EXPECT_EQ(bb->memberOrder.size(), 24); // 32 slots and ConnectError, properties counted once
    EXPECT_EQ(bb->property("ConnectError")->dispId, dispid::IBBComMaster::ConnectError);
    // Clients can read the reason for a failed connect but not set it.
    EXPECT_FALSE(bb->property("ConnectError")->writable);
    EXPECT_EQ(bb->method("ReadArchiv")->dispId, dispid::IBBComMaster::ReadArchiv);
    // The D-Bus type y is a single unsigned byte, so an address above 255 cannot even be sent.
    EXPECT_EQ(bb->property("BBAddress")->type, "y");
    EXPECT_EQ(bus::findInterface("org.brenmo.BrenmoSrv.IAnyMaster")->method("AddInplaceTask")->outSignature(),
              "(qv)");
    EXPECT_EQ(bus::findInterface("org.brenmo.BrenmoSrv.IBBComMasterEvents")->signals_.first().name, "OnReadInt");
}

TEST(BusApi, IntrospectionOfANodeListsItsInterfacesAndChildren)
{
    // The first list names the node's interfaces, the second its child nodes.
    const QString xml = bus::introspectNode({"org.brenmo.BrenmoSrv.Object", "org.brenmo.BrenmoSrv.IMBComMaster"},
                                            {"MBComMaster"});
    EXPECT_TRUE(xml.contains("<interface name=\"org.brenmo.BrenmoSrv.IMBComMaster\">"));
    // The standard Properties interface was not in the list passed in, yet it must appear.
    EXPECT_TRUE(xml.contains("org.freedesktop.DBus.Properties"));
    EXPECT_TRUE(xml.contains("<node name=\"MBComMaster\"/>"));
    // IMBComMaster does not contain this text, so a hit would mean that an interface nobody asked
    // for was listed.
    EXPECT_FALSE(xml.contains("IBBComMaster"));
}
