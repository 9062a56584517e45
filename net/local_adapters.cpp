/*
 * Lists the machine's IPv4 addresses with their adapter details and picks one as the default
 * server address. EnumLocalAdapters gathers raw entries from getifaddrs, /sys/class/net and
 * /proc/net/route, and FillLocalAdapters filters them into fixed-size records.
 * GetDefaultLocalAddress passes the remaining addresses to ChooseDefaultAddress, which scores them
 * against a reference network, and DefaultSettingsAddress adds a fixed fallback. The filter, the
 * route parser and the choice work on their arguments alone, without asking the system.
 */
#include "net/local_adapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <iterator>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/stat.h>

#include "config/default_settings.h"
#include "config/hex_text.h"
#include "config/str_list.h"
#include "config/white_space.h"
#include "net/net_limits.h"

namespace {

// The reference network whose addresses are preferred as the default server address.
constexpr const char* kReferenceAddress = "192.168.1.0";
// Octets compared with the reference.
constexpr int kScoredOctets = 4;
// Link type of Ethernet (and of most wireless interfaces) in /sys/class/net/<name>/type.
constexpr int kLinkTypeEthernet = 1;
// Hardware bytes kept per record, and the bytes a MAC text needs.
constexpr size_t kMaxHardwareBytes = 8;
constexpr size_t kMacBytes = 6;
// Routing-table flags: the route is up and goes through a gateway.
constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteGateway = 0x0002;

// Copies text into a fixed record field, always NUL-terminated.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text)
{
    // One byte is kept for the NUL, so a longer text is cut to N - 1 characters.
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

std::string MaskFromPrefix(int prefix)
{
    prefix = std::clamp(prefix, 0, 32);
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 needs its own case. Prefix 24 shifts
    // by 8 and gives 0xFFFFFF00, that is 255.255.255.0.
    const uint32_t mask = prefix == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>((mask >> 24) & 0xFF),
                  static_cast<int>((mask >> 16) & 0xFF), static_cast<int>((mask >> 8) & 0xFF),
                  static_cast<int>(mask & 0xFF));
    return text;
}

int PrefixFromMask(const sockaddr* netmask)
{
    if (netmask == nullptr || netmask->sa_family != AF_INET)
        return 0;
    uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr.s_addr);
    int prefix = 0;
    while (prefix < 32 && (mask & 0x80000000u) != 0) {
        ++prefix;
        mask <<= 1;
    }
    return prefix;
}

// Reads a small system file whole; empty when it cannot be read.
std::string ReadSystemFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::string();
    std::string text;
    char chunk[4096];
    // The last read usually comes up short and sets the fail state, so gcount decides whether
    // there is data, not the stream's state. The limit is tested before each chunk, so the text
    // can pass it by less than one chunk.
    while (text.size() < kMaxSystemFileBytes && file.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<size_t>(file.gcount()));
    return text;
}

// "aa:bb:cc:dd:ee:ff" (any number of bytes) into bytes; empty for anything else.
std::vector<uint8_t> ParseHardwareAddress(const std::string& text)
{
    std::vector<uint8_t> bytes;
    CStrList parts;
    const int count = parts.Split(text, ":");
    for (int i = 0; i < count; ++i) {
        // One malformed part drops the whole address, so no caller gets a partly read one. At most
        // two hex digits per part also means that each value fits a byte.
        const std::string& part = parts.GetAt(i);
        if (part.empty() || part.size() > 2 ||
            part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return {};
        bytes.push_back(static_cast<uint8_t>(std::strtoul(part.c_str(), nullptr, 16)));
    }
    return bytes;
}

// Interface names come from the kernel, but they go into a path: refuse anything odd.
bool IsSafeInterfaceName(const std::string& name)
{
    // IF_NAMESIZE counts the closing NUL, hence the strict comparison. A slash, "." or ".." would
    // make the path point outside the interface's own folder.
    return !name.empty() && name.size() < IF_NAMESIZE && name != "." && name != ".." &&
           name.find('/') == std::string::npos;
}

bool PathExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string DeviceNameOfLabel(const std::string& label)
{
    // Without a colon find returns npos, and substr then keeps the whole name.
    return label.substr(0, label.find(':'));
}

// The first matching route in table order wins. The metric is not compared; it is read only to
// reach the mask behind it.
std::string FindDefaultGateway(const std::string& routeTable, const std::string& interfaceName)
{
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        if (name != interfaceName)
            continue;
        char* end = nullptr;
        // The table's numbers are hex without a prefix, so base 16 is given. Each *end test skips
        // a line whose field has anything left after the digits.
        const unsigned long destinationValue = std::strtoul(destination.c_str(), &end, 16);
        if (*end != '\0')
            continue;
        const unsigned long maskValue = std::strtoul(mask.c_str(), &end, 16);
        if (*end != '\0')
            continue;
        const unsigned long flagValue = std::strtoul(flags.c_str(), &end, 16);
        if (*end != '\0')
            continue;
        const unsigned long gatewayValue = std::strtoul(gateway.c_str(), &end, 16);
        // unsigned long can have 64 bits, so the range is checked before the value is cut to 32
        // bits below.
        if (*end != '\0' || gatewayValue > 0xFFFFFFFFul)
            continue;
        // A default route has both destination and mask 0. Its flags must show it as up and
        // through a gateway: flags 0003 pass, 0001 do not.
        if (destinationValue != 0 || maskValue != 0 || (flagValue & kRouteUp) == 0 ||
            (flagValue & kRouteGateway) == 0 || gatewayValue == 0)
            continue;
        // The kernel prints the address as the 32-bit word it stores in network order.
        in_addr address{};
        // Stored without htonl, since the word already has the memory layout s_addr wants. On a
        // little-endian machine "0101A8C0" gives 192.168.1.1.
        address.s_addr = static_cast<uint32_t>(gatewayValue);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr)
            return text;
    }
    return std::string();
}

int FillLocalAdapters(const std::vector<LocalInterfaceAddress>& entries, LocalAdapterInfo* records)
{
    int count = 0;
    for (const LocalInterfaceAddress& entry : entries) {
        // records has room for kMaxLocalAdapters entries, so this must stop the loop before
        // another one is written.
        if (count >= kMaxLocalAdapters)
            break;
        if (!entry.bUp || entry.bLoopback)
            continue;
        // A wireless interface passes whatever its link type is.
        if (entry.nType != kLinkTypeEthernet && !entry.bWireless)
            continue;
        if (entry.strAddress.empty() || entry.strAddress == "0.0.0.0")
            continue;
        // Searches only the records filled so far. The first entry with an address wins, and its
        // mask, gateway and hardware address are the ones kept.
        const bool seen = std::any_of(records, records + count, [&](const LocalAdapterInfo& record) {
            return entry.strAddress == record.strAddress;
        });
        if (seen)
            continue;

        LocalAdapterInfo& record = records[count];
        // Clears the record so that fields left unset below, such as strMac for a short hardware
        // address, read as empty.
        record = LocalAdapterInfo{};
        CopyField(record.strAddress, entry.strAddress);
        CopyField(record.strMask, MaskFromPrefix(entry.nPrefix));
        CopyField(record.strGateway, entry.strGateway);
        const size_t hardwareBytes = std::min(entry.vecHardware.size(), kMaxHardwareBytes);
        std::copy_n(entry.vecHardware.begin(), hardwareBytes, record.vecHardware);
        // Six bytes make 12 hex digits and 5 dashes, which with the NUL exactly fill the 18
        // characters of strMac. With fewer bytes the text stays empty.
        if (entry.vecHardware.size() >= kMacBytes)
            CopyField(record.strMac,
                      HexEncode(entry.vecHardware.data(), kMacBytes, EHexCase::Lower, '-'));
        ++count;
    }
    return count;
}

int EnumLocalAdapters(LocalAdapterInfo* records)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return -1;

    // Read once before the loop, so every interface is looked up in the same state of the table.
    const std::string routeTable = ReadSystemFile("/proc/net/route");
    std::vector<LocalInterfaceAddress> entries;
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        // getifaddrs also lists entries of other families and entries with no address at all, so
        // the pointer is tested before the family. The cast to sockaddr_in further down relies on
        // this check.
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET ||
            item->ifa_name == nullptr)
            continue;
        LocalInterfaceAddress entry;
        entry.strName = item->ifa_name;
        const std::string device = DeviceNameOfLabel(entry.strName);
        if (!IsSafeInterfaceName(device))
            continue;
        const std::string folder = "/sys/class/net/" + device + "/";
        entry.bLoopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        // An unreadable file gives an empty text and so type 0, which is not Ethernet. An
        // unreadable operstate likewise does not count as up.
        entry.nType = std::atoi(ReadSystemFile(folder + "type").c_str());
        entry.bWireless = PathExists(folder + "wireless");
        // "unknown" is what drivers without carrier reporting and virtual links say; only a
        // link the kernel knows to be up counts as a running adapter.
        entry.bUp = TrimWhiteSpace(ReadSystemFile(folder + "operstate")) == "up";
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr)
            continue;
        entry.strAddress = text;
        entry.nPrefix = PrefixFromMask(item->ifa_netmask);
        entry.strGateway = FindDefaultGateway(routeTable, device);
        entry.vecHardware = ParseHardwareAddress(TrimWhiteSpace(ReadSystemFile(folder + "address")));
        entries.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    // The entries hold their own copies of the texts, so they stay valid after the list is freed.
    return FillLocalAdapters(entries, records);
}

int ChooseDefaultAddress(const std::vector<std::string>& addresses, std::string& out)
{
    if (addresses.empty())
        return 0;
    CStrList reference;
    reference.Split(kReferenceAddress, ".");
    std::string chosen;
    int bestScore = 0;
    for (const std::string& address : addresses) {
        CStrList octets;
        octets.Split(address, ".");
        int score = 0;
        while (score < kScoredOctets && octets.GetAt(score) == reference.GetAt(score))
            ++score;
        // Strictly greater, so the earlier of two equally close addresses stays chosen.
        if (score > bestScore) {
            chosen = address;
            bestScore = score;
        } else if (chosen.empty()) {
            // Keeps the first address as the choice for when none shares even the first octet with
            // the reference.
            chosen = address;
        }
    }
    out = chosen;
    return 1;
}

int GetDefaultLocalAddress(std::string& out)
{
    // Zeroed here because EnumLocalAdapters leaves that to its caller.
    LocalAdapterInfo records[kMaxLocalAdapters] = {};
    const int count = EnumLocalAdapters(records);
    // A failed listing (-1) and a machine without a suitable address (0) are treated alike, and
    // out stays unchanged.
    if (count <= 0)
        return 0;
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i)
        addresses.emplace_back(records[i].strAddress);
    return ChooseDefaultAddress(addresses, out);
}

std::string DefaultSettingsAddress()
{
    std::string address;
    if (GetDefaultLocalAddress(address) == 1 && !address.empty())
        return address;
    return kFallbackSettingsAddress;
}
