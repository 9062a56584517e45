// The machine's own addresses: the adapter filter, the gateway lookup and the default choice.

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "net/local_adapters.h"

namespace {

// Checks how the machine's addresses are filtered, described and ranked. Most tests use hand-made
// input: address lists, LocalInterfaceAddress entries and the text of a routing table, so they do
// not depend on the host. The last one reads the real interfaces and can therefore only check
// properties that hold on any machine. Adapter records go into arrays the caller provides, and the
// returned count tells how many of them are filled.
TEST(ChooseDefaultAddress, ClosestToTheReferenceNetworkWins)
{
    struct Case {
        const char* pName;
        std::vector<std::string> vecAddresses;
        int nExpectedResult;
        const char* pExpected;
    };
    const Case cases[] = {
        {"three octets beat two and none", {"10.0.0.5", "192.168.0.7", "192.168.1.42"}, 1, "192.168.1.42"},
        {"equal scores keep the earlier", {"192.168.1.10", "192.168.1.11"}, 1, "192.168.1.10"},
        {"no octet in common: the first", {"172.16.0.2", "10.1.1.1"}, 1, "172.16.0.2"},
        {"exact match scores four", {"192.168.1.5", "192.168.1.0"}, 1, "192.168.1.0"},
        {"a later better score replaces", {"192.10.1.1", "192.168.5.5"}, 1, "192.168.5.5"},
        {"octets compare as text", {"192.168.01.3", "192.168.1.9"}, 1, "192.168.1.9"},
        {"only a leading run counts", {"192.167.1.0", "192.168.2.0"}, 1, "192.168.2.0"},
        {"single address", {"10.9.8.7"}, 1, "10.9.8.7"},
        {"empty list leaves the output", {}, 0, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        std::string out = "unchanged";
        EXPECT_EQ(ChooseDefaultAddress(c.vecAddresses, out), c.nExpectedResult);
        EXPECT_EQ(out, c.pExpected);
    }
}

// Builds an entry that passes the adapter filter, so a test can spoil one property and know what
// caused the rejection.
LocalInterfaceAddress Ethernet(const std::string& name, const std::string& address, int prefix = 24)
{
    LocalInterfaceAddress entry;
    entry.strName = name;
    entry.nType = 1;
    entry.bUp = true;
    entry.strAddress = address;
    entry.nPrefix = prefix;
    entry.vecHardware = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    return entry;
}

std::vector<std::string> Addresses(const LocalAdapterInfo* records, int count)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i)
        addresses.emplace_back(records[i].strAddress);
    return addresses;
}

TEST(FillLocalAdapters, OnlyRunningEthernetOrWirelessAddressesCount)
{
    LocalInterfaceAddress down = Ethernet("eth1", "192.168.1.50");
    down.bUp = false;
    LocalInterfaceAddress loopback = Ethernet("lo", "127.0.0.1", 8);
    loopback.nType = 772;
    loopback.bLoopback = true;
    // Keeps the type of an accepted adapter, so only the loopback flag can exclude it.
    LocalInterfaceAddress loopbackFlagOnly = Ethernet("lo2", "127.0.0.2", 8);
    loopbackFlagOnly.bLoopback = true;
    LocalInterfaceAddress tunnel = Ethernet("tun0", "10.8.0.2", 32);
    tunnel.nType = 65534;
    LocalInterfaceAddress wireless = Ethernet("wlan0", "192.168.1.77");
    wireless.nType = 801;
    wireless.bWireless = true;
    LocalInterfaceAddress zero = Ethernet("eth2", "0.0.0.0");
    // Has the address of eth0 under another name. Duplicates are judged by address, not by
    // interface: this entry is dropped, while the second eth0 address gets a record of its own.
    LocalInterfaceAddress duplicate = Ethernet("eth3", "10.0.0.5");

    const std::vector<LocalInterfaceAddress> entries = {
        Ethernet("eth0", "10.0.0.5"), down, loopback, loopbackFlagOnly, tunnel,
        Ethernet("eth0", "10.0.0.6"), wireless, zero, duplicate};
    LocalAdapterInfo records[kMaxLocalAdapters] = {};
    const int count = FillLocalAdapters(entries, records);
    EXPECT_EQ(Addresses(records, count),
              (std::vector<std::string>{"10.0.0.5", "10.0.0.6", "192.168.1.77"}));
}

TEST(FillLocalAdapters, RecordFieldsAreFilledFromTheEntry)
{
    struct Case {
        const char* pName;
        int nPrefix;
        std::vector<uint8_t> vecHardware;
        const char* pGateway;
        const char* pMask;
        const char* pMac;
    };
    // The text form needs at least six hardware bytes and shows the first six; two bytes give an
    // empty text but are still stored raw. A prefix of 20 is 8 + 8 + 4 bits, which makes the third
    // mask octet 240. Prefixes 0 and 32 are the ends of the range, where shifting a 32-bit mask by
    // its full width would be undefined.
    const Case cases[] = {
        {"class C", 24, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, "192.168.1.1", "255.255.255.0", "00-1a-2b-3c-4d-5e"},
        {"odd prefix", 20, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33}, "", "255.255.240.0", "aa-bb-cc-dd-ee-ff"},
        {"host route", 32, {0x01, 0x02}, "", "255.255.255.255", ""},
        {"no prefix", 0, {}, "", "0.0.0.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        LocalInterfaceAddress entry = Ethernet("eth0", "192.168.1.20", c.nPrefix);
        entry.vecHardware = c.vecHardware;
        entry.strGateway = c.pGateway;
        LocalAdapterInfo records[kMaxLocalAdapters] = {};
        ASSERT_EQ(FillLocalAdapters({entry}, records), 1);
        EXPECT_STREQ(records[0].strAddress, "192.168.1.20");
        EXPECT_STREQ(records[0].strMask, c.pMask);
        EXPECT_STREQ(records[0].strGateway, c.pGateway);
        EXPECT_STREQ(records[0].strMac, c.pMac);
        // The record keeps at most eight raw bytes, so the ninth byte of the second row is
        // dropped.
        const size_t kept = std::min<size_t>(c.vecHardware.size(), 8);
        for (size_t i = 0; i < kept; ++i)
            EXPECT_EQ(records[0].vecHardware[i], c.vecHardware[i]) << "byte " << i;
        // Bytes beyond the supplied ones must stay zero, as the array was initialised.
        for (size_t i = kept; i < sizeof records[0].vecHardware; ++i)
            EXPECT_EQ(records[0].vecHardware[i], 0) << "byte " << i;
    }
}

TEST(FillLocalAdapters, StopsAtThirtyRecords)
{
    std::vector<LocalInterfaceAddress> entries;
    for (int i = 1; i <= 40; ++i)
        entries.push_back(Ethernet("eth0", "10.0.0." + std::to_string(i)));
    // One record more than the limit, marked below, so that a write past the thirtieth shows up as
    // a changed guard.
    LocalAdapterInfo records[kMaxLocalAdapters + 1] = {};
    std::strcpy(records[kMaxLocalAdapters].strAddress, "guard");
    EXPECT_EQ(FillLocalAdapters(entries, records), kMaxLocalAdapters);
    EXPECT_STREQ(records[kMaxLocalAdapters - 1].strAddress, "10.0.0.30");
    EXPECT_STREQ(records[kMaxLocalAdapters].strAddress, "guard");
}

TEST(FindDefaultGateway, FirstDefaultRouteOfTheInterface)
{
    // Addresses are hex with the bytes reversed: 0101A8C0 reads C0.A8.01.01 backwards, which is
    // 192.168.1.1. In the flags, bit 1 means the route is up and bit 2 that it has a gateway, so
    // 0003 has both and 0002 is not up. Of the two usable default routes of eth0, the first listed
    // wins.
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth1\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"   // on-link, no gateway
        "eth0\t0000A8C0\t0101A8C0\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"   // not a default route
        "eth0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"   // default without gateway
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" // 192.168.1.1
        "eth0\t00000000\t FE01A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t0100000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"  // route not up
        "garbage line\n";
    struct Case {
        const char* pName;
        const char* pExpected;
    };
    // "eth" must find nothing: the interface name is compared whole, not as a prefix.
    const Case cases[] = {{"eth0", "192.168.1.1"}, {"eth1", ""}, {"wlan0", ""}, {"eth", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(FindDefaultGateway(table, c.pName), c.pExpected);
    }
    EXPECT_EQ(FindDefaultGateway("", "eth0"), "");
}

TEST(DeviceNameOfLabel, LabelledAddressesBelongToTheirDevice)
{
    struct Case {
        const char* pLabel;
        const char* pDevice;
    };
    // The device name ends at the colon; a label without one is returned unchanged.
    const Case cases[] = {{"eth0:1", "eth0"}, {"wlan0:home", "wlan0"}, {"eth0", "eth0"}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(DeviceNameOfLabel(c.pLabel), c.pDevice) << c.pLabel;
}

TEST(EnumLocalAdapters, MachineAddressesAreDistinctAndNeverLoopback)
{
    LocalAdapterInfo records[kMaxLocalAdapters] = {};
    const int count = EnumLocalAdapters(records);
    // No usable adapter is a valid outcome, so a machine with only loopback still passes.
    ASSERT_GE(count, 0);
    ASSERT_LE(count, kMaxLocalAdapters);
    std::set<std::string> seen;
    for (int i = 0; i < count; ++i) {
        const std::string address = records[i].strAddress;
        SCOPED_TRACE(address);
        EXPECT_FALSE(address.empty());
        EXPECT_NE(address, "0.0.0.0");
        // Searching backwards from position 0 can only match at the start, so a result of 0 would
        // mean a loopback address.
        EXPECT_NE(address.rfind("127.", 0), 0u);
        EXPECT_TRUE(seen.insert(address).second);
        EXPECT_NE(std::string(records[i].strMask), "");
    }
    std::string chosen;
    // Returns 1 when an address was chosen and 0 when there was none, in step with the count
    // above.
    EXPECT_EQ(GetDefaultLocalAddress(chosen), count > 0 ? 1 : 0);
    if (count > 0) {
        // The default must be one of the enumerated addresses, not one found by another route.
        EXPECT_EQ(seen.count(chosen), 1u);
    }
}

} // namespace
