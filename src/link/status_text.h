// What tuning, sending and alerting come to, as values, and the one place
// they become the status line's texts. The window and the command line both
// show these texts; the command line decides on the values, never the texts.
#pragma once

#include <string>
#include <string_view>

namespace talvik::link {

// The status line at rest: at start, after a bind, after a send, on ACK.
inline constexpr std::string_view kStandby = "STATUS: STANDBY";

enum class TuneOutcome {
    bound,              // listening; the own capcode is shown with it
    addressUnresolved,  // the entry's address is no IPv4 address
    notLocal,           // an address, but not one of this machine's
    portBusy,           // the port is bound there already, or cannot be
    listenFailed,       // bound, then the socket failed for good
};

enum class SendOutcome {
    transmitting,   // a sending thread took the page
    invalidTarget,  // nothing in the destination to send to
    sent,           // at least one copy left
    netFail,        // no socket, no thread, or not one copy left
    standby,        // the SENT text has been shown long enough
};

enum class AlertOutcome {
    standby,       // acknowledged
    noRingThread,  // the alert could not start its ring thread
};

std::string statusText(TuneOutcome outcome);
// sent reads "SENT -> " and the destination.
std::string statusText(SendOutcome outcome, std::string_view destination = {});
std::string statusText(AlertOutcome outcome);

}  // namespace talvik::link
