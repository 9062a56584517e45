#pragma once
// The machine's own IPv4 addresses and the choice of a default server address.

#include <cstdint>
#include <string>
#include <vector>

#include "net/net_limits.h"

// One distinct local IPv4 address with its adapter's details; texts are NUL-terminated.
struct LocalAdapterInfo {
    char strAddress[16];
    char strMask[16];
    char strGateway[16];
    char strMac[18];            // "%02x-%02x-..." of the first six hardware bytes, or empty
    uint8_t vecHardware[20];    // the hardware address as reported (at most 8 bytes used)
};

// Fills up to kMaxLocalAdapters records (the caller zeroes them) with the IPv4 addresses of
// interfaces that are up and of type Ethernet or wireless; loopback never counts. Addresses are
// distinct and never empty or 0.0.0.0. Returns the count, or -1 when the list cannot be had.
int EnumLocalAdapters(LocalAdapterInfo* records);

// Picks the address closest to 192.168.1.0 among the given dotted addresses (the machine's
// own, in enumeration order) and stores it in out. Returns 1 when one was chosen, 0 (out
// unchanged) for an empty list.
int ChooseDefaultAddress(const std::vector<std::string>& addresses, std::string& out);

// One IPv4 address of one interface as the system reports it: the input of FillLocalAdapters,
// kept apart from the system calls so the filter can be checked with made-up interfaces.
struct LocalInterfaceAddress {
    std::string strName;           // interface name; stands in for the adapter's description
    int nType = 0;                 // link type of /sys/class/net/<name>/type (1: Ethernet)
    bool bWireless = false;        // /sys/class/net/<name>/wireless exists (802.11)
    bool bUp = false;              // operational state is "up"
    bool bLoopback = false;        // the interface is a loopback
    std::string strAddress;        // dotted IPv4 address
    int nPrefix = 0;               // on-link prefix length, 0..32
    std::string strGateway;        // the interface's first default gateway, or empty
    std::vector<uint8_t> vecHardware; // hardware address bytes as reported
};

// Fills records (the caller zeroes kMaxLocalAdapters of them) from the entries in order: only
// interfaces that are up, not loopback, and Ethernet or wireless count; each distinct address
// (not empty, not 0.0.0.0) once, at most kMaxLocalAdapters. Returns the count.
int FillLocalAdapters(const std::vector<LocalInterfaceAddress>& entries, LocalAdapterInfo* records);

// The first default gateway of the interface in a routing table in the layout of
// /proc/net/route (a header line, then "Iface Destination Gateway Flags ... Mask ..." with hex
// addresses); empty when the interface has none.
std::string FindDefaultGateway(const std::string& routeTable, const std::string& interfaceName);

// The network device an address entry belongs to. An address given a label of its own is listed
// under that label ("eth0:1"); the device's type, state and routes are kept under "eth0".
std::string DeviceNameOfLabel(const std::string& label);

// ChooseDefaultAddress over EnumLocalAdapters: 1 with the address in out, 0 when the machine
// has none (callers then use "192.168.1.203").
int GetDefaultLocalAddress(std::string& out);

// The address a new settings file proposes for every peer: GetDefaultLocalAddress's choice, or
// kFallbackSettingsAddress (192.168.1.203) when the machine has none. Any thread.
std::string DefaultSettingsAddress();
