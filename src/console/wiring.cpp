// The console wired to the link and the alert. Every task posted from a
// worker thread holds the shared target, not the model: after the model is
// gone (stop()), a task that still runs changes nothing.
#include "console/wiring.h"

#include <utility>

#include "alert/beep_other.h"
#include "console/view_model.h"
#include "link/datagram.h"
#include "link/untrusted_text.h"

namespace talvik::console {

namespace {

using Target = std::shared_ptr<ConsoleModel*>;
using ModelTask = std::function<void(ConsoleModel&)>;

// Posts a change of the model to the UI thread; it runs only while the
// model is there.
void postToModel(const Poster& poster, const Target& target, ModelTask task) {
    poster.post([target, task = std::move(task)] {
        if (*target) task(**target);
    });
}

// The ring cycle's operations on the window, each run on the UI thread.
alert::AlertView alertView(const Target& target) {
    return alert::AlertView{
        .setStatus = [target](const std::string& text) {
            if (*target) (*target)->setStatus(text);
        },
        .setCallerId = [target](const std::string& text) {
            if (*target) (*target)->setCallerId(text);
        },
        .setAckVisible = [target](bool shown) {
            if (*target) (*target)->setAckShown(shown);
        },
        .setPanel = [target](alert::PanelColour colour) {
            if (*target) {
                (*target)->setPanel(colour == alert::PanelColour::AlertRed ? kAlertRed
                                                                             : kPanelDark);
            }
        },
        // The alert is seen whichever tab was open: the RX tab, with the
        // flashing panel and ACK, comes forward with the window.
        .raiseWindow = [target] {
            if (!*target) return;
            (*target)->selectTab(Tab::Rx);
            (*target)->requestAttention();
        },
    };
}

alert::RingBindings ringBindings(const Wiring& w, ConsoleModel& model) {
    const Poster poster = model.app().poster();
    App* app = &model.app();
    alert::RingBindings b;
    b.state = w.state;
    b.ackChannel = w.ackChannel;
    b.clock = model.options().clock;
    b.post = [poster](alert::UiTask task) { poster.post(std::move(task)); };
    b.postLatest = [poster](int slot, alert::UiTask task) {
        poster.postLatest(slot, std::move(task));
    };
    // Only enqueues for the notifier thread. handleIncoming runs on the
    // listening thread, which the model stops before the application goes.
    b.notify = [app](const std::string& title, const std::string& body) {
        app->sendNotification(title, body);
    };
    b.beep = model.options().beep ? model.options().beep : [] { alert::beep(); };
    b.view = std::make_shared<const alert::AlertView>(alertView(w.target));
    return b;
}

link::ReceiverBindings receiverBindings(const Wiring& w, const Poster& poster) {
    // The state owns the listener and joins its thread before it goes, so
    // the listening thread may use the state through a plain pointer.
    alert::PagerState* state = w.state.get();
    const Target target = w.target;
    const alert::RingBindings ring = w.ring;
    link::ReceiverBindings b;
    b.readSquelch = [state] { return state->readSquelch(); };
    b.handleIncoming = [ring](std::string_view message, const std::string& senderText) {
        alert::handleIncoming(ring, message, senderText);
    };
    b.setStatus = [poster, target](std::string text) {
        postToModel(poster, target, [text](ConsoleModel& m) { m.setStatus(text); });
    };
    b.showTuned = [poster, target](std::string capcode) {
        postToModel(poster, target, [capcode](ConsoleModel& m) { m.showTuned(capcode); });
    };
    b.takeListener = [state] { return state->takeListener(); };
    b.recordListener = [state](link::ListenerHandle listener) {
        state->recordListener(std::move(listener));
    };
    return b;
}

}  // namespace

std::string shownText(std::string_view bytes) { return link::displayText(bytes); }

std::unique_ptr<Wiring> wireConsole(ConsoleModel& model) {
    auto w = std::make_unique<Wiring>();
    const Poster poster = model.app().poster();
    w->target = std::make_shared<ConsoleModel*>(&model);
    // The acknowledgement queue, room for one.
    w->ackChannel = std::make_shared<alert::AckChannel>(*model.options().clock);
    w->ring = ringBindings(*w, model);
    w->receiver = receiverBindings(*w, poster);
    w->receiver.outboundIp = model.options().outboundIp;
    w->tuneWith = model.options().tune ? model.options().tune : link::tuneFrequency;

    // Sending threads are detached and may outlive the model: they keep the
    // state alive through their own copy of the bindings.
    w->transmitter.readSquelch = [state = w->state] { return state->readSquelch(); };
    w->transmitter.setStatus = [poster, target = w->target](std::string text) {
        postToModel(poster, target, [text](ConsoleModel& m) { m.setStatus(text); });
    };
    w->transmitter.sleep = model.options().transmitSleep;

    // A bubble's ACK is the ACK button; the bubble clicked brings the window.
    const Target target = w->target;
    model.app().onNotificationAction(std::string(kAckAction), [target] {
        if (*target) (*target)->ack();
    });
    model.app().onNotificationAction(std::string(kDefaultAction), [target] {
        if (*target) (*target)->requestAttention();
    });
    return w;
}

void Wiring::handleIncoming(std::string_view message, const std::string& senderText) const {
    receiver.handleIncoming(message, senderText);
}

void Wiring::tune(const std::string& entry) const { tuneWith(receiver, entry); }

std::string Wiring::transmit(const std::string& destination, const std::string& payload) const {
    return link::transmitPage(transmitter, destination, payload);
}

void Wiring::stopRinging() const {
    alert::stopRinging(ring);
    // Acknowledged in the window or from a bubble, the alert's bubbles go.
    if (*target) (*target)->app().closeNotifications();
}

void Wiring::setSquelch(bool on, const std::string& secret) const {
    state->setSquelch(on);
    state->setSharedSecret(secret);
}

bool Wiring::squelchOn() const { return state->readSquelch().enabled; }

std::size_t Wiring::payloadByteLimit() const {
    return link::maxMessageBytes(state->readSquelch());
}

void Wiring::stop() {
    // Stop listening before the values the listening thread posts to go.
    state->closeListener();
    *target = nullptr;
}

}  // namespace talvik::console
