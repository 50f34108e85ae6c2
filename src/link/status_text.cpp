/*
 * Turns outcome values into status line texts through overloads picked by the enum's type; they
 * keep no state, so calls may come in any order.
 */
#include "link/status_text.h"

namespace talvik::link {

std::string statusText(TuneOutcome outcome) {
    switch (outcome) {
        case TuneOutcome::bound:
            return std::string(kStandby);
        case TuneOutcome::portBusy:
            return "ERR: PORT BUSY";
        case TuneOutcome::addressUnresolved:
        case TuneOutcome::notLocal:
        case TuneOutcome::listenFailed:
            break;
    }
    // Three failures share this text. The switch has no default, so compilers can warn when a new
    // enumerator is left out.
    return "ERR: BIND FAIL";
}

std::string statusText(SendOutcome outcome, std::string_view destination) {
    switch (outcome) {
        case SendOutcome::transmitting:
            return "TRANSMITTING...";
        case SendOutcome::invalidTarget:
            return "ERR: INVALID TARGET";
        case SendOutcome::sent:
            return "SENT -> " + std::string(destination);
        case SendOutcome::standby:
            return std::string(kStandby);
        case SendOutcome::netFail:
            break;
    }
    return "ERR: NET FAIL";
}

std::string statusText(AlertOutcome outcome) {
    if (outcome == AlertOutcome::standby) return std::string(kStandby);
    // Any value but standby ends here.
    return "ERR: ALERT FAIL";
}

}  // namespace talvik::link
