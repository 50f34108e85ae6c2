// Tells when the machine's IPv4 addresses or routes change (a DHCP renewal,
// a Wi-Fi roam, a VPN coming up), so the frequency list and the own capcode
// can follow. Link events are left out: a wireless card sends them while
// it scans. A thread of its own waits in poll on a routing netlink socket
// and costs nothing while nothing changes.
#pragma once

#include <functional>
#include <memory>

namespace talvik::addressing {

// A running watch; watching stops when the last handle goes.
using AddressWatch = std::shared_ptr<void>;

// Starts watching: changed runs on the watching thread once per burst of
// changes (events closer than a short pause are one burst). None when the
// system gives no netlink socket or thread: the addresses are then read
// only at start, as before.
AddressWatch watchSystemAddresses(std::function<void()> changed);

}  // namespace talvik::addressing
