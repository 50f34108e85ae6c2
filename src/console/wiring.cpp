// The console wired to the link and the alert. Every task posted from a
// worker thread holds the shared target, not the model: after the model is
// gone (stop()), a task that still runs changes nothing.
#include "console/wiring.h"

#include <utility>

#include "addressing/capcode.h"
#include "addressing/ip_address.h"
#include "alert/beep_other.h"
#include "console/view_model.h"
#include "link/datagram.h"
#include "base/untrusted_text.h"
#include "link/status_text.h"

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

// The posting slot of the page log's refresh: a flood of pages leaves one
// refresh queued, not one per page.
constexpr int kPageLogSlot = 7;

// On the listening thread: every accepted page goes into the log, then to
// the ring cycle, and the window's list is told.
link::IncomingHandler incomingHandler(const Wiring& w, const Poster& poster) {
    return [ring = w.ring, pages = w.pages, target = w.target, poster](
               std::string_view message, const std::string& senderText) {
        const std::string caller =
            addressing::ipToPhoneNumber(addressing::parseIpAddress(senderText));
        pages->add(LoggedPage{timeOfDayNow(), caller, std::string(message), true});
        alert::handleIncoming(ring, message, senderText);
        poster.postLatest(kPageLogSlot, [target] {
            if (*target) (*target)->syncPages();
        });
    };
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
        .raiseWindow = [target] {
            if (*target) (*target)->pageArrived();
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

link::ReceiverBindings receiverBindings(const Wiring& w, const ConsoleModel& model,
                                        const Poster& poster) {
    // The wiring closes the receiver before the state goes, so the listening
    // thread may use the state through a plain pointer.
    alert::PagerState* state = w.state.get();
    const Target target = w.target;
    link::ReceiverBindings b;
    b.port = model.options().port;
    b.readSquelch = [state] { return state->readSquelch(); };
    b.report = [poster, target](link::TuneOutcome outcome, int) {
        postToModel(poster, target,
                    [text = link::statusText(outcome)](ConsoleModel& m) { m.setStatus(text); });
    };
    b.showTuned = [poster, target](std::string capcode) {
        postToModel(poster, target, [capcode](ConsoleModel& m) { m.showTuned(capcode); });
    };
    b.outboundIp = model.options().outboundIp;
    return b;
}

// With no working player the program's sound rings the display's bell
// through the UI thread's queue, and tells the user once, in a notice of
// its own: the page's bubble keeps the page's words.
void bindSilence(const Target& target, const Poster& poster) {
    alert::programSound().setSilenceHooks(alert::SilenceHooks{
        .ringDisplayBell =
            [poster, target] { postToModel(poster, target, [](ConsoleModel& m) { m.ringBell(); }); },
        // Through the UI thread too: a sound thread late at exit finds the
        // model gone and tells no one.
        .notify =
            [poster, target](const std::string& title, const std::string& body) {
                postToModel(poster, target, [title, body](ConsoleModel& m) {
                    m.app().sendNotice(title, body);
                });
            },
    });
}

}  // namespace

std::string shownText(std::string_view bytes) { return base::displayText(bytes); }

std::unique_ptr<Wiring> wireConsole(ConsoleModel& model) {
    auto w = std::make_unique<Wiring>();
    const Poster poster = model.app().poster();
    w->target = std::make_shared<ConsoleModel*>(&model);
    // The acknowledgement queue, room for one.
    w->ackChannel = std::make_shared<alert::AckChannel>(*model.options().clock);
    w->ring = ringBindings(*w, model);
    if (!model.options().beep) bindSilence(w->target, poster);
    w->receiver = std::make_unique<link::Receiver>(receiverBindings(*w, model, poster));
    w->incoming = incomingHandler(*w, poster);
    w->receiver->setIncomingHandler(w->incoming);
    w->tuneWith = model.options().tune ? model.options().tune
                                       : [](link::Receiver& r, const std::string& entry) {
                                             r.tuneFrequency(entry);
                                         };

    // Sending threads are detached and may outlive the model: they keep the
    // state alive through their own copy of the bindings.
    w->transmitter.port = model.options().port;
    w->transmitter.readSquelch = [state = w->state] { return state->readSquelch(); };
    w->transmitter.report = [poster, target = w->target](link::SendOutcome outcome,
                                                         const std::string& destination,
                                                         const std::string&) {
        postToModel(poster, target, [text = link::statusText(outcome, destination)](
                                        ConsoleModel& m) { m.setStatus(text); });
    };
    w->transmitter.sleep = model.options().transmitSleep;

    const auto watch = model.options().watchAddresses ? model.options().watchAddresses
                                                      : addressing::watchSystemAddresses;
    w->addressWatch = watch([poster, target = w->target] {
        postToModel(poster, target, [](ConsoleModel& m) { m.refreshAddresses(); });
    });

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
    incoming(message, senderText);
}

void Wiring::tune(const std::string& entry) const { tuneWith(*receiver, entry); }

std::string Wiring::transmit(const std::string& destination, const std::string& payload) const {
    return link::statusText(link::transmitPage(transmitter, destination, payload));
}

void Wiring::stopRinging() const {
    // Acknowledged in the window or from a bubble, the alert's bubbles go;
    // unless a page came that the window had not shown yet: it rings anew,
    // and its bubble stays.
    const alert::AckOutcome outcome = alert::stopRinging(ring);
    if (outcome == alert::AckOutcome::NothingRinging) return;
    pages->acknowledge(outcome == alert::AckOutcome::NewPageRinging);
    if (outcome != alert::AckOutcome::Ended) return;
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
    // Stop watching and listening before the values their threads post to go.
    addressWatch.reset();
    receiver->closeListener();
    *target = nullptr;
}

}  // namespace talvik::console
