// The console window, built in the start-up order: window, scheme, links,
// acknowledgement queue, RX, TX and CFG tabs, attachments, first tuning.
#include "console/console_window.h"

#include "console/about.h"
#include "link/datagram.h"
#include "link/status_text.h"
#include "console/identity.h"

namespace talvik::console {

namespace {

constexpr TextStyle kMono{.bold = false, .monospace = true};
constexpr TextStyle kBoldMono{.bold = true, .monospace = true};

std::unique_ptr<Widget> buildRxTab(Console& c) {
    auto stack = std::make_unique<Stack>();
    c.alertPanel = &stack->make<FilledRect>(kPanelDark);
    auto& box = stack->make<VBox>();
    box.addSpacer();
    box.make<Label>("MY CAPCODE", Align::Center, kMono);
    c.myCapcodeLabel = &box.make<Label>("...", Align::Center, kBoldMono);
    c.myCapcodeLabel->setSelectable(true);
    box.addSpacer();
    box.make<Label>("CALLER ID", Align::Center, kMono);
    c.callerIdLabel = &box.make<Label>("NO SIGNAL", Align::Center, kMono);
    c.callerIdLabel->setSelectable(true);
    box.addSpacer();
    Label& tuning = box.make<Label>("TUNING");
    c.frequencySelect = &box.make<Select>();
    tuning.setLabelFor(c.frequencySelect);
    box.addSpacer();
    c.ackButton = &box.make<Button>("ACK", Importance::High);
    c.ackButton->hide();
    c.statusLine = &box.make<Label>(std::string(link::kStandby), Align::Center, kMono);
    c.statusLine->setAnnouncesChanges(true);
    box.addSpacer();
    return stack;
}

// A TX entry under the label that names it; Enter in it taps TRANSMIT.
Entry& txEntry(VBox& box, const char* name, const char* placeholder) {
    Label& label = box.make<Label>(name);
    Entry& entry = box.make<Entry>();
    label.setLabelFor(&entry);
    entry.setPlaceholder(placeholder);
    entry.setMonospace(true);
    entry.setActivatesDefault(true);
    return entry;
}

std::unique_ptr<Widget> buildTxTab(Console& c) {
    auto box = std::make_unique<VBox>();
    box->addSpacer();
    c.capcodeEntry = &txEntry(*box, "CAPCODE", "(XXX) XXX-XXXX or IP addr");
    c.payloadEntry = &txEntry(*box, "PAYLOAD", "MESSAGE (DEFAULT: PING)");
    // A receiver reads 1,024 bytes of a datagram: the message stops growing
    // where the datagram, with the squelch's framing, would pass them.
    c.payloadEntry->setByteLimit(
        [state = c.state] { return link::maxMessageBytes(state->readSquelch()); });
    box->addSpacer();
    c.transmitButton = &box->make<Button>("TRANSMIT");
    c.window.setDefaultButton(c.transmitButton);
    box->addSpacer();
    return box;
}

std::unique_ptr<Widget> buildCfgTab(Console& c, const std::string& siteUrl,
                                    const std::string& manualUrl) {
    auto box = std::make_unique<VBox>();
    box->addSpacer();
    box->make<Label>("SECURITY SETTINGS");
    c.squelchCheck = &box->make<Check>("ENABLE SQUELCH (FILTER)");
    c.secretEntry = &box->make<Entry>();
    c.secretEntry->setPlaceholder("SHARED SECRET KEY");
    c.secretEntry->setMasked(true);
    box->addSpacer();
    c.versionLabel = &box->make<Label>(Version + " // BRUTALIST", Align::Center, kMono);
    c.makerLabel = &box->make<Label>("by ORVANE", Align::Center, kMono);
    c.siteLink = &box->make<Hyperlink>(makerDomain(), siteUrl, c.app.linkOpener(), Align::Center);
    c.manualLink = &box->make<Hyperlink>("USER MANUAL", manualUrl, c.app.linkOpener(), Align::Center);
    c.aboutButton = &box->make<Button>("ABOUT");

    // The secret is stored whole on every change; disabling the entry keeps
    // it, so ticking the squelch again brings the same secret back.
    auto state = c.state;
    c.secretEntry->onChanged([state](const std::string& text) { state->setSharedSecret(text); });
    if (!state->readSquelch().enabled) c.secretEntry->disable();
    Entry* secret = c.secretEntry;
    c.squelchCheck->onChanged([state, secret](bool on) {
        state->setSquelch(on);
        if (on) {
            secret->enable();
        } else {
            secret->disable();
        }
    });
    // Setting the box runs the handler only on a change; on its own it
    // starts cleared, so the initial "on" runs it once.
    c.squelchCheck->setChecked(state->readSquelch().enabled);

    App& app = c.app;
    Window& window = c.window;
    c.aboutButton->onTapped([&app, &window] { showAbout(app, window); });
    return box;
}

}  // namespace

Console::~Console() {
    // Stop listening before the widgets the listening thread posts to go.
    if (receiver) receiver->closeListener();
}

std::unique_ptr<Console> buildConsole(App& app, ConsoleOptions options) {
    // Window with its title, fixed size.
    Window& window = app.newWindow("TALVIK");
    window.resize(kWindowWidth, kWindowHeight);
    window.setFixedSize(true);
    // The two link targets.
    const std::string siteUrl = makerHomePage();
    const std::string manualUrl = manualPage();

    auto console = std::make_unique<Console>(app, window, std::move(options));
    Console& c = *console;
    // The acknowledgement queue, room for one.
    c.ackChannel = std::make_shared<alert::AckChannel>(*c.options.clock);

    auto tabs = std::make_unique<Tabs>();
    tabs->addTab("RX", buildRxTab(c));
    // The frequency list is read once; it is not refreshed later.
    c.frequencySelect->setOptions(addressing::getInterfaceList(c.options.interfaces));
    c.frequencySelect->setPlaceholder("SELECT FREQUENCY");
    tabs->addTab("TX", buildTxTab(c));
    tabs->addTab("CFG", buildCfgTab(c, siteUrl, manualUrl));
    c.tabs = &window.setContent(std::move(tabs));

    c.receiver = makeReceiver(c);
    attachRingCycle(c);
    attachReceiver(c);
    attachTransmitter(c);

    // Selecting runs tuneFrequency, so the receiver is tuned before the
    // window shows.
    if (!c.frequencySelect->options().empty()) c.frequencySelect->select(0);
    return console;
}

}  // namespace talvik::console
