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
void postStatus(const Poster& poster, Label* statusLine, std::string text) {
    poster.post([statusLine, text = std::move(text)] { statusLine->setText(text); });
}

}  // namespace

std::unique_ptr<link::Receiver> makeReceiver(Console& console) {
    // The console closes the receiver before the state and the widgets go,
    // so the listening thread may use them through plain pointers.
    alert::PagerState* state = console.state.get();
    const Poster poster = console.app.poster();
    Label* statusLine = console.statusLine;
    Label* myCapcodeLabel = console.myCapcodeLabel;

    link::ReceiverBindings bindings;
    bindings.readSquelch = [state] { return state->readSquelch(); };
    bindings.report = [poster, statusLine](link::TuneOutcome outcome, int) {
        postStatus(poster, statusLine, link::statusText(outcome));
    };
    bindings.showTuned = [poster, statusLine, myCapcodeLabel](std::string capcode) {
        poster.post([statusLine, myCapcodeLabel, capcode = std::move(capcode)] {
            myCapcodeLabel->setText(capcode);
            statusLine->setText(link::statusText(link::TuneOutcome::bound));
        });
    };
    bindings.outboundIp = console.options.outboundIp;
    bindings.port = console.options.port;
    return std::make_unique<link::Receiver>(std::move(bindings));
}

void attachReceiver(Console& console) {
    link::Receiver* receiver = console.receiver.get();
    const auto tune = console.options.tune;
    console.frequencySelect->onSelected([receiver, tune](const std::string& entry) {
        if (tune) {
            tune(*receiver, entry);
        } else {
            receiver->tuneFrequency(entry);
        }
    });
}

void attachTransmitter(Console& console) {
    // Sending threads are detached and may outlive the console: they keep
    // the state alive through their own copy of the bindings.
    link::TransmitBindings bindings;
    bindings.readSquelch = [state = console.state] { return state->readSquelch(); };
    bindings.report = [poster = console.app.poster(), statusLine = console.statusLine](
                          link::SendOutcome outcome, const std::string& destination,
                          const std::string&) {
        postStatus(poster, statusLine, link::statusText(outcome, destination));
    };
    bindings.sleep = console.options.transmitSleep;
    bindings.port = console.options.port;

    Entry* capcodeEntry = console.capcodeEntry;
    Entry* payloadEntry = console.payloadEntry;
    Label* statusLine = console.statusLine;
    console.transmitButton->onTapped(
        [bindings = std::move(bindings), capcodeEntry, payloadEntry, statusLine] {
            statusLine->setText(link::statusText(
                link::transmitPage(bindings, capcodeEntry->text(), payloadEntry->text())));
        });
}

}  // namespace talvik::console
