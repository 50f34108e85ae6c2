// Wires the ring cycle into the console: every accepted message goes to
// handleIncoming, and ACK ends the alert. The cycle reaches the widgets only
// through UI-thread operations bound here, posted through the application's
// queue; worker threads hold copies of widget pointers that only those
// tasks, on the UI thread, ever use.
#include <utility>

#include "alert/beep_other.h"
#include "alert/ring_cycle.h"
#include "console/console_window.h"

namespace talvik::console {

namespace {

alert::AlertView bindView(Console& c) {
    Label* statusLine = c.statusLine;
    Label* callerIdLabel = c.callerIdLabel;
    Button* ackButton = c.ackButton;
    FilledRect* alertPanel = c.alertPanel;
    Window* window = &c.window;
    Tabs* tabs = c.tabs;
    return alert::AlertView{
        .setStatus = [statusLine](const std::string& text) { statusLine->setText(text); },
        .setCallerId = [callerIdLabel](const std::string& text) { callerIdLabel->setText(text); },
        .setAckVisible =
            [ackButton](bool visible) {
                if (visible) {
                    ackButton->show();
                } else {
                    ackButton->hide();
                }
            },
        .setPanel =
            [alertPanel](alert::PanelColour colour) {
                alertPanel->setFill(colour == alert::PanelColour::AlertRed ? kAlertRed
                                                                           : kPanelDark);
            },
        // The alert is seen whichever tab was open: the RX tab, with the
        // flashing panel and ACK, comes forward with the window.
        .raiseWindow =
            [window, tabs] {
                tabs->selectTab(0);
                window->requestAttention();
            },
    };
}

}  // namespace

void attachRingCycle(Console& console) {
    const Poster poster = console.app.poster();
    App* app = &console.app;

    alert::RingBindings bindings;
    bindings.state = console.state;
    bindings.ackChannel = console.ackChannel;
    bindings.clock = console.options.clock;
    bindings.post = [poster](alert::UiTask task) { poster.post(std::move(task)); };
    bindings.postLatest = [poster](int slot, alert::UiTask task) {
        poster.postLatest(slot, std::move(task));
    };
    // Only enqueues for the notifier thread. handleIncoming runs on the
    // listening thread, which the console stops before the application goes.
    bindings.notify = [app](const std::string& title, const std::string& body) {
        app->sendNotification(title, body);
    };
    bindings.beep = console.options.beep ? console.options.beep : [] { alert::beep(); };
    // With no working player the real sound rings the display's bell and
    // tells the user once; both go through the UI thread's queue, which
    // runs nothing once the window is gone.
    if (!console.options.beep) {
        Window* bellWindow = &console.window;
        alert::programSound().setSilenceHooks(alert::SilenceHooks{
            .ringDisplayBell =
                [poster, bellWindow] { poster.post([bellWindow] { bellWindow->ringBell(); }); },
            .notify =
                [poster, app](const std::string& title, const std::string& body) {
                    poster.post([app, title, body] { app->sendNotification(title, body); });
                },
        });
    }
    bindings.view = std::make_shared<const alert::AlertView>(bindView(console));

    console.handleIncoming = [bindings](std::string_view message, const std::string& senderText) {
        alert::handleIncoming(bindings, message, senderText);
    };
    console.receiver->setIncomingHandler(console.handleIncoming);
    // Acknowledged in the window or from a bubble, the alert's bubbles go;
    // unless a page came that the window had not shown yet: it rings anew,
    // and its bubble stays.
    console.ackButton->onTapped([bindings, app] {
        if (alert::stopRinging(bindings) == alert::AckOutcome::Ended) app->closeNotifications();
    });
    // A bubble's ACK is the ACK button; the bubble clicked brings the window.
    Button* ackButton = console.ackButton;
    Window* window = &console.window;
    app->onNotificationAction(std::string(kAckAction), [ackButton] { ackButton->tap(); });
    app->onNotificationAction(std::string(kDefaultAction), [window] { window->requestAttention(); });
}

}  // namespace talvik::console
