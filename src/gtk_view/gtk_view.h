// The console on screen, through GTK 3. A Session is the program's one
// instance on the desktop: created before the console is built, so a second
// launch hands over to the running one and builds nothing.
//
//   App app(appMetadata());
//   gtk_view::Session session(app);
//   if (!session.displayFailure().empty()) return 1;  // after saying so
//   if (session.handedOver()) return 0;
//   console::ConsoleModel model(app);
//   return session.run(model);
#pragma once

#include <memory>
#include <string>

#include "console/app.h"
#include "console/view_model.h"

namespace talvik::gtk_view {

struct SessionState;

// How the program was started: with its window; as a station in the
// background (the window comes at the first page or at the next launch, and
// closing it hides it); or to end the station running on this desktop.
enum class Launch { window, background, quit };

class Session {
public:
    explicit Session(console::App& app, Launch launch = Launch::window);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // True when Talvik already ran in this desktop session: that instance
    // was asked to bring its window forward (or, for Launch::quit, to end),
    // and this one has nothing to do.
    bool handedOver() const;

    // Why the display could not be opened ("cannot open display: :5"), or
    // empty when it is open. Without one, the session does nothing more.
    const std::string& displayFailure() const;

    // Shows the window (in the background: once it is called for) and runs
    // GLib's main loop until the window is closed (in the background it only
    // hides), the process is asked to end (SIGTERM, SIGINT, SIGHUP) or
    // `talvik --quit` asks; returns the process status.
    int run(console::ConsoleModel& model);

private:
    std::unique_ptr<SessionState> state_;
};

}  // namespace talvik::gtk_view
