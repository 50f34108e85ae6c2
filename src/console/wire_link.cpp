// Wires the paging link into the console: the frequency selector tunes the
// receiver, TRANSMIT sends a page, and both report on the RX status line.
// Worker threads get copies of what they need (the poster, widget pointers,
// the pager state's pointer), never the Console itself.
#include <string>
#include <utility>

#include "link/receiver.h"
#include "link/transmitter.h"
#include "console/console_window.h"

namespace talvik::console {

namespace {

// setStatus for worker threads: the text is shown by a task on the UI thread.
std::function<void(std::string)> postingStatus(Poster poster, Label* statusLine) {
    return [poster, statusLine](std::string text) {
        poster.post([statusLine, text = std::move(text)] { statusLine->setText(text); });
    };
}

}  // namespace

void attachReceiver(Console& console) {
    // The state owns the listener and joins its thread before it goes, so
    // the listening thread may use the state through a plain pointer.
    alert::PagerState* state = console.state.get();
    const Poster poster = console.app.poster();
    Label* statusLine = console.statusLine;
    Label* myCapcodeLabel = console.myCapcodeLabel;

    link::ReceiverBindings bindings;
    bindings.readSquelch = [state] { return state->readSquelch(); };
    bindings.handleIncoming = console.handleIncoming;  // may be empty: nothing to call
    bindings.setStatus = postingStatus(poster, statusLine);
    bindings.showTuned = [poster, statusLine, myCapcodeLabel](std::string capcode) {
        poster.post([statusLine, myCapcodeLabel, capcode = std::move(capcode)] {
            myCapcodeLabel->setText(capcode);
            statusLine->setText("STATUS: STANDBY");
        });
    };
    bindings.outboundIp = console.options.outboundIp;
    bindings.takeListener = [state] { return state->takeListener(); };
    bindings.recordListener = [state](link::ListenerHandle listener) {
        state->recordListener(std::move(listener));
    };

    const auto tune = console.options.tune ? console.options.tune : link::tuneFrequency;
    console.frequencySelect->onSelected([bindings = std::move(bindings), tune](
                                            const std::string& entry) { tune(bindings, entry); });
}

void attachTransmitter(Console& console) {
    // Sending threads are detached and may outlive the console: they keep
    // the state alive through their own copy of the bindings.
    link::TransmitBindings bindings;
    bindings.readSquelch = [state = console.state] { return state->readSquelch(); };
    bindings.setStatus = postingStatus(console.app.poster(), console.statusLine);
    bindings.sleep = console.options.transmitSleep;

    Entry* capcodeEntry = console.capcodeEntry;
    Entry* payloadEntry = console.payloadEntry;
    Label* statusLine = console.statusLine;
    console.transmitButton->onTapped(
        [bindings = std::move(bindings), capcodeEntry, payloadEntry, statusLine] {
            statusLine->setText(
                link::transmitPage(bindings, capcodeEntry->text(), payloadEntry->text()));
        });
}

}  // namespace talvik::console
