// The console window on screen: the widgets of pages.h bound to the
// view-model. The user's input becomes the model's intents (console_input.cpp);
// every change of the model's values comes back through refresh(), the one
// place where the widgets are set from the values (console_window.cpp).
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>
#include <memory>

#include "console/app.h"
#include "console/view_model.h"
#include "gtk_view/gobject_ref.h"
#include "gtk_view/page_list.h"
#include "gtk_view/pages.h"

namespace talvik::gtk_view {

class ConsoleWindow {
public:
    explicit ConsoleWindow(console::ConsoleModel& model);
    ~ConsoleWindow();
    ConsoleWindow(const ConsoleWindow&) = delete;
    ConsoleWindow& operator=(const ConsoleWindow&) = delete;

    GtkWindow* window() const { return GTK_WINDOW(w_.window); }
    console::ConsoleModel& model() const { return model_; }
    const ConsoleWidgets& widgets() const { return w_; }

    void show();
    // Gives the window its icon: the window manager takes it as well once
    // the window has shown, so it waits for the first frame. Idempotent.
    void showIcon();
    // Builds the TX and CFG pages, which wait so the window shows sooner; a
    // page turned to before then is built as it turns. Idempotent.
    void buildHiddenPages();
    // Brings the window forward.
    void raise();
    // Destroys the window and any dialog over it, whatever is open.
    void close();
    // The window was destroyed: the model's changes no longer reach it.
    void forgetWidgets();

    // Sets the widgets from the model's values; only what differs changes.
    void refresh();
    // The selector's pop-up: whether its choice changed the selection.
    bool changedSinceActivate = false;

private:
    // console_input.cpp
    void connectWindowInput();
    void connectHiddenPagesInput();
    void connectAboutInput(GtkWidget* dialog, GtkWidget* link);

    void turnPage(console::Tab tab);
    void showFrequencies(const console::ConsoleValues& v);
    void openAbout();
    void closeAbout();
    void focusRequested();
    void markAlertOnTab(bool alert);

    console::ConsoleModel& model_;
    ConsoleWidgets w_;
    Ref<GtkWidget> windowRef_;
    Ref<GtkWidget> about_;
    std::unique_ptr<PageList> pageList_;
    console::Rgba painted_;
    gulong frequencyChanged_ = 0;  // blocked while the list is filled
    int attentionSeen_ = 0;
    int bellsSeen_ = 0;
    std::vector<std::string> frequenciesShown_;
    int ackFocusSeen_ = 0;
    int payloadFocusSeen_ = 0;
    bool iconShown_ = false;
    // Destroyed by close(): the widgets are gone, nothing may touch them.
    bool closed_ = false;
};

}  // namespace talvik::gtk_view
