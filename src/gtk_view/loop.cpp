// The program's life on the desktop, in the order it happens:
//   1. identify:   program name (the application id, so the Wayland app id
//                  and WM_CLASS match the desktop entry), this launch's
//                  token, our theme, before GTK starts; the class once
//                  it has
//   1a. display:   opened, or the program says why not and ends
//   2. register:   one instance per desktop session (the session bus name);
//                  the station outlives the session bus
//   3. signals:    SIGTERM, SIGINT, SIGHUP and the "quit" action (talvik
//                  --quit) close the window
//   4. activate:   the window is built over the view-model and shown; a
//                  later launch only brings it forward. In the background
//                  the first page activates; closing then only hides
//   4b. settle:    after the first frame (or a moment, if it is not drawn),
//                  the pages not on show, the icon, then the notifier
//   5. wake/drain: posted tasks run in one idle source on the main context;
//                  nothing else runs while nothing happens
//   6. tear down:  the window is gone, the loop returns, posts are dropped
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "gtk_view/console_window.h"
#include "gtk_view/gobject_ref.h"
#include "gtk_view/gtk_view.h"
#include "gtk_view/instance.h"
#include "gtk_view/style.h"
#include "gtk_view/window_system.h"

namespace talvik::gtk_view {

namespace {

// How long start-up's second half waits for a first frame that does not come
// (a window mapped out of sight is not drawn).
constexpr guint kSettleAtLatestMs = 500;

// The least time between two drains of the task queue. A flood of pages
// would otherwise change the window's texts thousands of times a second,
// each change an event on the accessibility bus that a screen reader (and
// the bus) falls ever further behind on. A task after a quiet spell runs at
// once.
constexpr std::chrono::milliseconds kDrainGap{100};

// Shared with the waker, which worker threads call: it outlives the loop.
struct Wake {
    std::mutex mu;
    bool open = true;
    guint source = 0;  // the drain to come; 0: none
    std::chrono::steady_clock::time_point lastDrain;
};

}  // namespace

struct SessionState {
    console::App& app;
    Launch launch = Launch::window;
    Ref<GApplication> instance;
    GMainLoop* loop = nullptr;  // released by ~Session
    bool handedOver = false;
    std::string displayFailure;
    console::ConsoleModel* model = nullptr;
    std::unique_ptr<ConsoleWindow> view;
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();
    guint signalSources[3] = {0, 0, 0};
    guint settleSources[2] = {0, 0};
    bool settled = false;
    bool calledByPage = false;  // in the background: a page asked for the window

    SessionState(console::App& a, Launch l) : app(a), launch(l) {}
};

namespace {

// 1a. display: opened here rather than by GTK's own start-up, which would
// print GTK's warning and end the process. Returns what went wrong, empty if the
// display is open.
void dropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

std::string openDisplay() {
    // GTK's own complaint would be a second, differently worded line.
    const GLogFunc previous = g_log_set_default_handler(dropLogMessage, nullptr);
    const bool opened = gtk_init_check(nullptr, nullptr);
    g_log_set_default_handler(previous, nullptr);
    if (opened) return {};
    const char* name = g_getenv("DISPLAY");
    if (!name || !*name) name = g_getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return "no display (set DISPLAY)";
    return std::string("cannot open display: ") + name;
}

// GLib ends the process when the session bus connection closes; a station
// outlives its session bus instead: it keeps receiving and ringing, and says
// so once.
void onBusClosed(GDBusConnection*, gboolean, GError*, gpointer) {
    std::fputs("talvik: the session bus went away; pages still arrive and ring, without "
               "desktop notifications until a session bus is back\n",
               stderr);
}

void outliveTheBus(GApplication* app) {
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    if (!bus) return;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(onBusClosed), nullptr);
}

// 3. signals: the same way out as closing the window.
gboolean onQuitSignal(gpointer data) {
    auto* s = static_cast<SessionState*>(data);
    if (s->view) {
        // Destroyed rather than asked to close: while the modal About is
        // open, GTK drops a close request for the window under it (and a
        // background station's close only hides).
        s->view->close();
    } else if (s->loop) {
        g_main_loop_quit(s->loop);
    }
    return G_SOURCE_CONTINUE;
}

void onQuitAction(GSimpleAction*, GVariant*, gpointer data) { onQuitSignal(data); }

// The "quit" action that `talvik --quit` and the desktop entry's Quit
// activate over the bus. Added before registering, so a later launch sees
// it among the running instance's actions.
void addQuitAction(GApplication* app, SessionState& s) {
    Ref<GSimpleAction> quit(g_simple_action_new("quit", nullptr));
    g_signal_connect(quit.get(), "activate", G_CALLBACK(onQuitAction), &s);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit.get()));
}

// 2. register: a GApplication, the bus name and activation alone, with the
// launch tokens GtkApplication would carry (instance.h). GtkApplication
// itself would add session-manager and portal look-ups, a score of
// synchronous round trips to the bus before the window exists, for features
// the console does not use.
//
// Registers on the session bus under the application's identifier. Without
// a usable bus the program still runs, as an instance of its own.
Ref<GApplication> registerInstance(const console::AppMetadata& metadata, SessionState& s) {
    const char* id = metadata.id.c_str();
    Ref<GApplication> app(newInstance(id, G_APPLICATION_DEFAULT_FLAGS));
    addQuitAction(app.get(), s);
    GError* error = nullptr;
    if (g_application_register(app.get(), nullptr, &error)) return app;
    g_clear_error(&error);
    app.reset(newInstance(id, G_APPLICATION_NON_UNIQUE));
    addQuitAction(app.get(), s);
    g_application_register(app.get(), nullptr, nullptr);
    return app;
}

void installSignalHandlers(SessionState& s) {
    const int signals[3] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) s.signalSources[i] = g_unix_signal_add(signals[i], onQuitSignal, &s);
}

// 5. drain: every task posted so far, in order; the window follows each
// change of the model as it happens.
gboolean drainTasks(gpointer data) {
    auto* s = static_cast<SessionState*>(data);
    {
        std::lock_guard lock(s->wake->mu);
        s->wake->source = 0;
        s->wake->lastDrain = std::chrono::steady_clock::now();
    }
    s->app.queue().runPending();
    return G_SOURCE_REMOVE;
}

// Under the wake's lock: one drain source at a time, no sooner than the
// gap after the last drain.
void scheduleDrain(Wake& wake, SessionState* state) {
    if (!wake.open || wake.source) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        wake.lastDrain + kDrainGap - std::chrono::steady_clock::now());
    wake.source = wait.count() > 0
                      ? g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
                                           drainTasks, state, nullptr)
                      : g_idle_add_full(G_PRIORITY_DEFAULT, drainTasks, state, nullptr);
}

// 5. wake: from any thread.
void installWaker(SessionState& s) {
    std::shared_ptr<Wake> wake = s.wake;
    SessionState* state = &s;
    s.app.queue().setWaker([wake, state] {
        std::lock_guard lock(wake->mu);
        scheduleDrain(*wake, state);
    });
    // Tasks posted before the loop (the first tuning's) run as it starts.
    std::lock_guard lock(wake->mu);
    scheduleDrain(*wake, state);
}

// 4b. settle: the hidden pages, the icon and the notifier's start would hold
// the first frame back.
gboolean settle(gpointer data) {
    auto* s = static_cast<SessionState*>(data);
    for (guint& id : s->settleSources) {
        if (id) g_source_remove(id);
        id = 0;
    }
    if (s->settled) return G_SOURCE_REMOVE;
    s->settled = true;
    if (s->view) {
        s->view->buildHiddenPages();
        s->view->showIcon();
    }
    // The first page's notification does not wait for the bus or the icon.
    s->app.startNotifier();
    return G_SOURCE_REMOVE;
}

gboolean onFirstDraw(GtkWidget* window, cairo_t*, gpointer data) {
    auto* s = static_cast<SessionState*>(data);
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(onFirstDraw), data);
    // Low priority: the frame is put on the screen first.
    if (!s->settled) s->settleSources[1] = g_idle_add_full(G_PRIORITY_LOW, settle, s, nullptr);
    return FALSE;
}

void settleAfterFirstFrame(SessionState& s) {
    g_signal_connect_after(s.view->window(), "draw", G_CALLBACK(onFirstDraw), &s);
    s.settleSources[0] = g_timeout_add(kSettleAtLatestMs, settle, &s);
}

void onWindowDestroyed(GtkWidget*, gpointer data) {
    auto* s = static_cast<SessionState*>(data);
    // The window went (closed, or a quit signal): the loop ends.
    g_main_loop_quit(s->loop);
}

// 4. activate
void onActivate(GApplication*, gpointer data) {
    auto* s = static_cast<SessionState*>(data);
    if (s->view) {
        // Launched again: the running window comes forward.
        s->view->raise();
        return;
    }
    if (!s->model) return;
    s->view = std::make_unique<ConsoleWindow>(*s->model);
    g_signal_connect(s->view->window(), "destroy", G_CALLBACK(onWindowDestroyed), s);
    if (s->launch == Launch::background) {
        // The station outlives its window: closing only hides it.
        g_signal_connect(s->view->window(), "delete-event", G_CALLBACK(gtk_widget_hide_on_delete),
                         nullptr);
    }
    settleAfterFirstFrame(*s);
    s->view->show();
}

// In the background, the first page brings the window: built from an idle
// source, as the model's listener is replaced by the window's own.
gboolean showForPage(gpointer data) {
    auto* s = static_cast<SessionState*>(data);
    g_application_activate(s->instance.get());
    if (s->view) s->view->raise();
    return G_SOURCE_REMOVE;
}

void showAtFirstPage(SessionState& s) {
    const int seen = s.model->values().attentionRequests;
    s.model->onChanged([&s, seen] {
        if (s.calledByPage || s.model->values().attentionRequests == seen) return;
        s.calledByPage = true;
        g_idle_add(showForPage, &s);
    });
}

}  // namespace

// 1. identify, 2. register, 3. signals
Session::Session(console::App& app, Launch launch)
    : state_(std::make_unique<SessionState>(app, launch)) {
    setProgramIdentity(app.metadata().id.c_str(), app.metadata().name.c_str());
    takeLaunchToken();
    keepOwnTheme();
    state_->displayFailure = openDisplay();
    if (!state_->displayFailure.empty()) return;
    setProgramClass(app.metadata().id.c_str());
    offerLaunchTokenToDisplay();
    state_->instance = registerInstance(app.metadata(), *state_);
    GApplication* gapp = state_->instance.get();
    g_signal_connect(gapp, "activate", G_CALLBACK(onActivate), state_.get());
    if (g_application_get_is_remote(gapp)) {
        // Another Talvik owns the name: ask it to come forward, or to end.
        // A second background start leaves it as it is.
        if (launch == Launch::quit) {
            g_action_group_activate_action(G_ACTION_GROUP(gapp), "quit", nullptr);
        } else if (launch == Launch::window) {
            g_application_activate(gapp);
        } else {
            endLaunch();
        }
        if (GDBusConnection* bus = g_application_get_dbus_connection(gapp)) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        state_->handedOver = true;
        return;
    }
    if (launch == Launch::quit) {
        endLaunch();  // no station runs: nothing to end
        return;
    }
    if (launch == Launch::background) endLaunch();  // no window to show for it
    outliveTheBus(gapp);
    // Creating GTK's font map starts fontconfig's load of its configuration
    // and font list on a thread of Pango's own: created now, it loads while
    // this thread reads the theme, instead of holding up the first label.
    pango_cairo_font_map_get_default();
    applyStyle();
    installSignalHandlers(*state_);
}

Session::~Session() {
    for (guint& id : state_->signalSources) {
        if (id) g_source_remove(id);
    }
    for (guint& id : state_->settleSources) {
        if (id) g_source_remove(id);
    }
    if (state_->loop) g_main_loop_unref(state_->loop);
    // An instance that handed over registered on the bus but never ran, and
    // GApplication warns when such an object goes; the process ends anyway.
    if (state_->handedOver) static_cast<void>(state_->instance.release());
}

bool Session::handedOver() const { return state_->handedOver; }

const std::string& Session::displayFailure() const { return state_->displayFailure; }

int Session::run(console::ConsoleModel& model) {
    if (state_->handedOver) return 0;
    if (!state_->displayFailure.empty()) return 1;
    if (state_->launch == Launch::quit) return 1;
    state_->model = &model;
    state_->loop = g_main_loop_new(nullptr, FALSE);
    installWaker(*state_);
    // A later launch's activation arrives over the bus while the loop runs.
    if (state_->launch == Launch::background) {
        showAtFirstPage(*state_);
    } else {
        g_application_activate(state_->instance.get());
    }
    const bool running = state_->view || state_->launch == Launch::background;
    if (running) g_main_loop_run(state_->loop);
    const int status = running ? 0 : 1;

    // 6. tear down
    {
        std::lock_guard lock(state_->wake->mu);
        state_->wake->open = false;
        if (state_->wake->source) g_source_remove(std::exchange(state_->wake->source, 0));
    }
    state_->app.queue().setWaker(nullptr);
    state_->app.queue().close();
    state_->view.reset();
    return status;
}

}  // namespace talvik::gtk_view
