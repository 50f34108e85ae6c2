// The view-model's values and intents. What reaches the link and the alert
// (tuning, sending, the ring cycle, the pager state) is in wiring.cpp.
#include "console/view_model.h"

#include <utility>

#include "addressing/capcode.h"
#include "console/identity.h"
#include "console/wiring.h"
#include "link/listen_socket.h"

namespace talvik::console {

namespace {

// Sets a value and reports whether it changed.
template <class T>
bool assign(T& value, T next) {
    if (value == next) return false;
    value = std::move(next);
    return true;
}

int indexOfAddress(const std::vector<std::string>& entries, const std::string& address) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (addressing::entryAddress(entries[i]) == address) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

AboutTexts aboutTexts() {
    AboutTexts t;
    t.heading = "TALVIK " + Version;
    t.domain = makerDomain();
    t.homePage = makerHomePage();
    return t;
}

std::string_view wholeCharacterPrefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t cut = maxBytes;
    // Back off continuation bytes (10xxxxxx): the cut then falls before the
    // lead byte of the character it would split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

ConsoleModel::ConsoleModel(App& app, ConsoleOptions options)
    : app_(app), options_(std::move(options)) {
    // Read again whenever the machine's addresses change (refreshAddresses).
    values_.frequencies = addressing::getInterfaceList(options_.interfaces);
    wiring_ = wireConsole(*this);
    state_ = wiring_->state;
    // The secret given at start is the CFG tab's; the options keep no copy.
    values_.secret = std::exchange(options_.secret, {});
    if (!values_.secret.empty()) wiring_->setSquelch(true, values_.secret);
    values_.squelchOn = wiring_->squelchOn();
    // Selecting tunes the receiver before the window shows.
    if (!values_.frequencies.empty()) tune(0);
}

ConsoleModel::~ConsoleModel() { wiring_->stop(); }

void ConsoleModel::changed() {
    if (listener_) listener_();
}

void ConsoleModel::transmit() {
    setStatus(wiring_->transmit(values_.destination, values_.payload));
}

bool ConsoleModel::ack() {
    if (!values_.ackShown) return false;
    wiring_->stopRinging();
    syncPages();
    return true;
}

bool ConsoleModel::tune(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= values_.frequencies.size()) return false;
    if (assign(values_.frequency, index)) changed();
    // The entry already shown is tuned again all the same.
    const std::string& entry = values_.frequencies[static_cast<std::size_t>(index)];
    tunedAddress_ = addressing::entryAddress(entry);
    tunedAddressGone_ = false;
    wiring_->tune(entry);
    return true;
}

void ConsoleModel::refreshAddresses() {
    std::vector<std::string> entries = addressing::getInterfaceList(options_.interfaces);
    const int index = indexOfAddress(entries, tunedAddress_);
    const bool a = assign(values_.frequencies, std::move(entries));
    const bool b = assign(values_.frequency, index);
    if (a || b) changed();
    if (tunedAddress_.empty()) return;
    if (tunedAddress_ == link::kAllAddresses) {
        // Listening everywhere already; only the outward address may be new.
        if (receiver().bound()) {
            const auto own = options_.outboundIp ? options_.outboundIp() : addressing::getOutboundIP();
            if (assign(values_.myCapcode, addressing::ipToPhoneNumber(own))) changed();
        }
    } else if (index < 0 && !tunedAddressGone_) {
        // Its socket can hear nothing now: the station says so, not STANDBY.
        tunedAddressGone_ = true;
        receiver().closeListener();
        setStatus(link::statusText(link::TuneOutcome::notLocal));
    } else if (index >= 0 && tunedAddressGone_) {
        tune(index);
    }
}

void ConsoleModel::setSquelch(bool on, std::string secret) {
    // The secret is kept while the squelch is off, so ticking it again
    // brings the same secret back.
    wiring_->setSquelch(on, secret);
    const bool a = assign(values_.squelchOn, on);
    const bool b = assign(values_.secret, std::move(secret));
    if (a || b) changed();
}

void ConsoleModel::setDestination(std::string text) {
    if (assign(values_.destination, std::move(text))) changed();
}

void ConsoleModel::setPayload(std::string text) {
    if (assign(values_.payload, std::move(text))) changed();
}

void ConsoleModel::selectTab(Tab tab) {
    if (assign(values_.tab, tab)) changed();
}

void ConsoleModel::openManual() { app_.openUrl(manualPage()); }

void ConsoleModel::openSite() { app_.openUrl(makerHomePage()); }

void ConsoleModel::showAbout() {
    if (assign(values_.aboutOpen, true)) changed();
}

void ConsoleModel::closeAbout() {
    if (assign(values_.aboutOpen, false)) changed();
}

void ConsoleModel::showPages() {
    if (assign(values_.pagesOpen, true)) changed();
}

void ConsoleModel::closePages() {
    if (assign(values_.pagesOpen, false)) changed();
}

bool ConsoleModel::reply(std::size_t index) {
    const std::vector<LoggedPage> log = pages();
    if (index >= log.size()) return false;
    values_.destination = log[index].caller;
    values_.tab = Tab::Tx;
    values_.pagesOpen = false;  // the reply is typed in the window
    ++values_.payloadFocusRequests;
    changed();
    return true;
}

void ConsoleModel::noteTyping() { lastTyped_ = options_.clock->now(); }

void ConsoleModel::stopTyping() { lastTyped_.reset(); }

bool ConsoleModel::typing() const {
    return lastTyped_ && options_.clock->now() - *lastTyped_ < kTypingPause;
}

std::vector<LoggedPage> ConsoleModel::pages() const { return wiring_->pages->pages(); }

void ConsoleModel::pageArrived() {
    if (!typing()) {
        values_.tab = Tab::Rx;
        ++values_.ackFocusRequests;
    }
    ++values_.attentionRequests;
    changed();
}

void ConsoleModel::syncPages() {
    if (assign(values_.pagesVersion, wiring_->pages->version())) changed();
}

std::size_t ConsoleModel::payloadByteLimit() const { return wiring_->payloadByteLimit(); }

std::string_view ConsoleModel::fittingPayload(std::size_t currentBytes,
                                              std::string_view insertion) const {
    const std::size_t limit = payloadByteLimit();
    const std::size_t room = currentBytes < limit ? limit - currentBytes : 0;
    return wholeCharacterPrefix(insertion, room);
}

void ConsoleModel::setStatus(std::string text) {
    if (assign(values_.status, std::move(text))) changed();
}

void ConsoleModel::setCallerId(std::string text) {
    if (assign(values_.callerId, std::move(text))) changed();
}

void ConsoleModel::showTuned(std::string capcode) {
    const bool a = assign(values_.myCapcode, std::move(capcode));
    const bool b = assign(values_.status, std::string(kStandby));
    if (a || b) changed();
}

void ConsoleModel::setAckShown(bool shown) {
    if (assign(values_.ackShown, shown)) changed();
}

void ConsoleModel::setPanel(Rgba colour) {
    if (assign(values_.panel, colour)) changed();
}

void ConsoleModel::requestAttention() {
    ++values_.attentionRequests;
    changed();
}

void ConsoleModel::ringBell() {
    ++values_.bellsRung;
    changed();
}

link::Receiver& ConsoleModel::receiver() const { return *wiring_->receiver; }

void ConsoleModel::handleIncoming(std::string_view message, const std::string& senderText) const {
    wiring_->handleIncoming(message, senderText);
}

}  // namespace talvik::console
