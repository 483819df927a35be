#pragma once
// The server's type library as shared definitions: the enumerations with their values, the
// identifiers (LIBID, CLSIDs, IIDs), versions, DISPIDs and help strings. Clients created their
// interface code from this library, so the values are fixed: for instance mbcIDA is 11 although
// it is declared sixth, and DISPIDs do not follow the member order.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brenmo {

// ---- enumerations -------------------------------------------------------------------------

// Result of a Modbus request. The server also reports 18 (the master's transport no longer
// exists) and 19 (an archive record's time differs from the requested time), which the library
// does not declare: clients accept any integer as a result.
enum MBResult : int32_t {
    mbcOK = 0,
    mbcNoAnswer = 1,
    mbcCheckSumError = 2,
    mbcERC = 3,
    mbcIFN = 4,
    mbcIDA = 11,
    mbcIDV = 5,
    mbcSDF = 6,
    mbcACK = 7,
    mbcSDB = 8,
    mbcNACK = 9,
    mbcMPE = 10,
    mbcWrongAddr = 12,
    mbcWrongFunNumber = 13,
    mbcUnknownError = 14,
    mbcWrongType = 15,
    mbcNotEnoughData = 16,
    mbcWrongFloat = 17,
};
constexpr int32_t kMBResultNoTransport = 18;
constexpr int32_t kMBResultArchiveTimeMismatch = 19;

// Data types of Modbus values: the variant type codes of the value read or written.
enum MBDataType : int32_t {
    dtSignedByte = 16,
    dtUnsignedByte = 17,
    dtSignedWord = 2,
    dtUnsignedWord = 18,
    dtSignedDoubleWord = 3,
    dtUnsignedDoubleWord = 19,
    dtSingle = 4,
    dtOneByte = 20,   // declared, refused by the server
    dtThreeByte = 21, // declared, refused by the server
};

enum MBLinkType : int32_t { mbcRS232_422 = 0, mbcRS485 = 1 };
enum MBMode : int32_t { mbcRTU = 0, mbcASCII = 1 };
enum MBParity : int32_t { mbcEven = 0, mbcOdd = 1, mbcNo = 2 };

enum BBResult : int32_t { bbcOK = 0, bbcNO = 1, bbcERL = 2, bbcERD = 3, bbcERC = 4 };
enum BBLinkType : int32_t { bbcRS232 = 0, bbcRS422 = 1, bbcRS485 = 2 };
enum BBBetweens : int32_t { bbcSmallBetween = 0, bbcBigBetween = 1 };

struct EnumMember {
    std::string_view name;
    int32_t value;
    std::string_view helpString; // empty when the library has none
};

struct EnumInfo {
    std::string_view name;
    std::string_view guid;
    std::string_view helpString;
    std::span<const EnumMember> members; // in declaration order
};

// The eight enumerations in library order (all of version 1.4).
std::span<const EnumInfo> enumerations();
const EnumInfo* findEnumeration(std::string_view name);
// The member's help string, e.g. the text of an MBResult; nullopt for undeclared values.
std::optional<std::string_view> enumHelpString(std::string_view enumName, int32_t value);

// ---- library, classes, interfaces ---------------------------------------------------------

struct Version {
    int major;
    int minor;
};

namespace typelib {
constexpr std::string_view kName = "BrenmoSrv";
constexpr std::string_view kLibId = "{A235CCEB-E121-456C-A667-285F72B9FD71}";
constexpr Version kVersion{2, 0};
constexpr int kLocale = 0x409;
constexpr std::string_view kHelpString = "BrenmoSrv Library";
} // namespace typelib

struct InterfaceInfo {
    std::string_view name;
    std::string_view iid;
    Version version;
    std::string_view helpString;
};

struct CoclassInfo {
    std::string_view name;
    std::string_view clsid;
    Version version;
    std::string_view helpString;
    InterfaceInfo defaultInterface;
    InterfaceInfo defaultSource; // the event interface
};

namespace clsid {
constexpr std::string_view BBComMaster = "{E036CC3D-A51A-4D06-97A9-D76D82BE39CE}";
constexpr std::string_view MBComMaster = "{C27BF2DD-A2F2-4BBC-AA25-AB479944CF90}";
constexpr std::string_view AnyMaster = "{1822BBA5-400D-4D9F-A40A-51558CCA579B}";
constexpr std::string_view AnyTransport = "{2CB01CCC-62E2-43F5-8F92-FD059A69BF98}";
} // namespace clsid

namespace iid {
constexpr std::string_view IBBComMaster = "{A006077D-95C7-4CB9-B69B-3093D003CD58}";
constexpr std::string_view IBBComMasterEvents = "{CC77E3FF-AE90-4F79-AE35-A310D2154031}";
constexpr std::string_view IMBComMaster = "{722B4201-33FD-4071-8B86-EC10A0847448}";
constexpr std::string_view IMBComMasterEvents = "{964CB064-2D03-458E-B1EC-72F954B95783}";
constexpr std::string_view IAnyMaster = "{B6CC5256-D2D0-4ADA-A9A7-E3B3F05558AE}";
constexpr std::string_view IAnyMasterEvents = "{10141B77-A3E5-459A-92E9-1BD0987428B9}";
constexpr std::string_view IAnyTransport = "{5909ACE1-B040-4A06-87EB-5F8C6D3A2CBF}";
constexpr std::string_view IAnyTransportEvents = "{C1778017-5563-42B8-8A6C-F710BAF567CA}";
} // namespace iid

// The four creatable classes in library order.
std::span<const CoclassInfo> coclasses();
// Finds a class by its coclass name or by its CLSID text (braces optional, any letter case).
const CoclassInfo* findCoclass(std::string_view nameOrClsid);

// ---- DISPIDs --------------------------------------------------------------------------------

namespace dispid {
namespace IMBComMaster {
constexpr int ComPort = 1, ComSpeed = 2, Connected = 3, LinkType = 4, Mode = 5, Parity = 6,
              Exchange = 7, FreeAllTasks = 8, FreeTask = 9, DeviceAddres = 10, Retries = 11,
              AnswerDelay = 12, ReadInputRegs = 13, ReadHoldRegs = 14, WriteHoldRegs = 15,
              OptimalUseFunction = 16, GetDeviceName = 17, TestDevice = 18, ReadInputBins = 19,
              ReadHoldBins = 20, WriteHoldBins = 21, AdjustToWord = 22, InterByte = 23,
              ResetDeviceCOMOption = 24, ReadTimeArch = 25, ReadIndexArch = 26, ReadStatus = 27,
              ConnectError = 28;
}
namespace IMBComMasterEvents {
constexpr int OnChangeConnected = 1, OnExchange = 2;
}
namespace IBBComMaster {
constexpr int ComPort = 1, ComSpeed = 2, Connected = 3, FreeAllTasks = 4, FreeTask = 5,
              LinkType = 6, ReadInt = 7, ReadFloat = 8, ReadStr = 9, ReadMem = 10, WriteInt = 11,
              WriteFloat = 12, WriteStr = 13, WriteMem = 14, Run = 15, BBAddress = 16, Init = 17,
              Exchange = 18, ReadArchiv = 19, Before = 20, Retries = 21, Between = 22,
              Betweens = 23, ConnectError = 24;
}
namespace IBBComMasterEvents {
constexpr int OnChangeConnected = 1, OnExchange = 2, OnReadInt = 6, OnReadFloat = 7,
              OnReadStr = 8, OnReadMem = 9, OnWriteInt = 10, OnWriteFloat = 11, OnWriteStr = 12,
              OnWriteMem = 13, OnRun = 14;
}
namespace IAnyMaster {
constexpr int AddTask = 1, SetProps = 2, SetTransportID = 3, FreeTask = 4, FreeAllTasks = 5,
              AddInplaceTask = 6;
}
namespace IAnyMasterEvents {
constexpr int OnExchange = 1;
}
namespace IAnyTransport {
constexpr int SetProps = 1, Connected = 2, GetID = 3, AddTask = 4;
}
namespace IAnyTransportEvents {
constexpr int OnStateChanged = 1;
}
} // namespace dispid

} // namespace brenmo
