// The console model on screen: one GTK widget per model widget, kept in step
// both ways. Model -> GTK: sync() copies what changed (texts, visibility,
// sensitivity, selection, fill colour, the dialog) and runs after each batch
// of posted tasks and after each input handler. GTK -> model: input calls the
// same model methods the headless tests call (tap, setText, select,
// setChecked); while sync() writes into GTK, the handlers ignore the echo.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "console/app.h"
#include "console/widgets.h"
#include "gtk_view/gobject_ref.h"

namespace talvik::gtk_view {

class ConsoleView {
public:
    ConsoleView(console::App& app, console::Window& model);
    ~ConsoleView();
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
    console::Window& model() const { return model_; }

    // Copies the model's changed state into the GTK widgets.
    void sync();
    // Builds the tab pages that were not on show when the window opened.
    // They wait so the window shows sooner; a page turned to before then is
    // built as it turns. Idempotent.
    void buildPendingPages();
    // Gives the window its icon: the window manager takes it as well once
    // the window has shown, so it waits for the first frame. Idempotent.
    void showIcon();
    // Brings the window forward (the model's raiseAndFocus).
    void raise();
    // Destroys the window and any dialog over it, whatever is open.
    void close();

    // For the signal handlers: true while sync() is writing into GTK.
    bool echoing() const { return echoing_ > 0; }
    // Called by every input handler after it changed the model.
    void afterInput() { sync(); }
    console::App& app() const { return app_; }

private:
    // A deque: a page built during a sync appends its steps while the sync
    // walks the list, and the step that is running must stay where it is.
    using Syncers = std::deque<std::function<void()>>;
    struct Built {
        Syncers* syncers;
        std::map<const console::Widget*, GtkWidget*>* widgets;
        bool fixedWidth;  // inside the fixed-size window: long texts ellipsize
    };
    GtkWidget* build(console::Widget& w, const Built& into);
    GtkWidget* buildLabel(console::Label& l, const Built& into);
    GtkWidget* buildEntry(console::Entry& e, const Built& into);
    GtkWidget* buildSelect(console::Select& s, const Built& into);
    GtkWidget* buildCheck(console::Check& c, const Built& into);
    GtkWidget* buildButton(console::Button& b, const Built& into);
    GtkWidget* buildHyperlink(console::Hyperlink& h, const Built& into);
    GtkWidget* buildBox(console::VBox& v, const Built& into);
    GtkWidget* buildStack(console::Stack& s, const Built& into);
    GtkWidget* buildTabs(console::Tabs& t, const Built& into);
    void relateLabels(const std::map<const console::Widget*, GtkWidget*>& widgets);
    void setDefaultButton();
    void syncDialog();
    void closeDialog();

    console::App& app_;
    console::Window& model_;
    Ref<GtkWidget> window_;
    Syncers syncers_;
    std::map<const console::Widget*, GtkWidget*> widgets_;
    console::Tabs* tabs_ = nullptr;  // the window's tabs, for Alt+1/2/3
    struct PendingPage {
        GtkWidget* holder;  // the notebook's page, empty until built
        console::Widget* content;
    };
    std::vector<PendingPage> pendingPages_;

    const console::Dialog* dialogModel_ = nullptr;
    Ref<GtkWidget> dialog_;
    Syncers dialogSyncers_;
    std::map<const console::Widget*, GtkWidget*> dialogWidgets_;

    int echoing_ = 0;
    bool inSync_ = false;
    bool iconShown_ = false;
};

}  // namespace talvik::gtk_view
