// The console window: built over the view-model, shown, brought forward and
// closed; refresh() is the one place where the widgets are set from the
// model's values. The input side is console_input.cpp.
#include "gtk_view/console_window.h"

#include <cstring>
#include <string>
#include <utility>

#include "gtk_view/cut_label.h"
#include "gtk_view/window_system.h"

namespace talvik::gtk_view {

using console::ConsoleModel;
using console::Tab;

ConsoleWindow::ConsoleWindow(ConsoleModel& model)
    : model_(model), w_(buildConsoleWidgets(model.values())) {
    windowRef_ = addRef(w_.window);
    painted_ = model.values().panel;
    attentionSeen_ = model.values().attentionRequests;
    bellsSeen_ = model.values().bellsRung;
    frequenciesShown_ = model.values().frequencies;
    ackFocusSeen_ = model.values().ackFocusRequests;
    payloadFocusSeen_ = model.values().payloadFocusRequests;
    connectWindowInput();
    model_.onChanged([this] { refresh(); });
    refresh();
}

ConsoleWindow::~ConsoleWindow() {
    model_.onChanged(nullptr);
    pageList_.reset();
    closeAbout();
    if (windowRef_) gtk_widget_destroy(w_.window);
}

void ConsoleWindow::show() { gtk_widget_show(w_.window); }

void ConsoleWindow::showIcon() {
    if (iconShown_ || closed_) return;
    iconShown_ = true;
    setWindowIcon(window(), model_.app().metadata().smallIcon);
}

void ConsoleWindow::buildHiddenPages() {
    if (closed_) return;
    // Built from the values as they are now; later changes come by refresh().
    if (gtk_view::buildHiddenPages(w_, model_.values())) connectHiddenPagesInput();
}

void ConsoleWindow::raise() {
    if (!closed_) raiseWindow(window());
}

void ConsoleWindow::close() {
    if (closed_) return;
    pageList_.reset();
    closeAbout();
    gtk_widget_destroy(w_.window);
}

void ConsoleWindow::forgetWidgets() {
    // Changes of the model that come before the loop ends (a page, a task
    // still queued) must not reach widgets that are gone.
    closed_ = true;
    model_.onChanged(nullptr);
}

void ConsoleWindow::refresh() {
    const console::ConsoleValues& v = model_.values();
    setCutText(w_.status, console::shownText(v.status));
    setCutText(w_.callerId, console::shownText(v.callerId));
    setCutText(w_.myCapcode, console::shownText(v.myCapcode));
    if (gtk_widget_get_visible(w_.ack) != v.ackShown) gtk_widget_set_visible(w_.ack, v.ackShown);
    if (v.panel != painted_) {
        painted_ = v.panel;
        gtk_widget_queue_draw(w_.panel);
    }
    showFrequencies(v);
    const std::string tip = v.frequency < 0
                                ? std::string("SELECT FREQUENCY")
                                : console::shownText(v.frequencies[static_cast<std::size_t>(v.frequency)]);
    // Set only when it changes: each new tooltip makes GTK ask the X server
    // where the pointer is, which a flood of pages would make constant.
    gchar* shownTip = gtk_widget_get_tooltip_text(w_.frequency);
    if (!shownTip || tip != shownTip) gtk_widget_set_tooltip_text(w_.frequency, tip.c_str());
    g_free(shownTip);
    if (w_.secret && gtk_widget_get_sensitive(w_.secret) != v.squelchOn) {
        gtk_widget_set_sensitive(w_.secret, v.squelchOn);
    }
    markAlertOnTab(v.ackShown && v.tab != Tab::Rx);
    turnPage(v.tab);
    // A reply addresses CAPCODE (the TX page is built by turning to it).
    if (w_.destination && gtk_entry_get_text(GTK_ENTRY(w_.destination)) != v.destination) {
        gtk_entry_set_text(GTK_ENTRY(w_.destination), v.destination.c_str());
    }
    focusRequested();
    if (v.pagesOpen != static_cast<bool>(pageList_)) {
        if (v.pagesOpen) {
            pageList_ = std::make_unique<PageList>(window(), model_);
        } else {
            pageList_.reset();
        }
    }
    if (pageList_) pageList_->refresh();
    if (v.aboutOpen != static_cast<bool>(about_)) {
        if (v.aboutOpen) {
            openAbout();
        } else {
            closeAbout();
        }
    }
    if (v.attentionRequests != attentionSeen_) {
        attentionSeen_ = v.attentionRequests;
        raise();
    }
    if (v.bellsRung != bellsSeen_) {
        bellsSeen_ = v.bellsRung;
        gdk_display_beep(gtk_widget_get_display(w_.window));
    }
}

// The list follows the machine's addresses; filling it is no choice of the
// user's, so it tunes nothing.
void ConsoleWindow::showFrequencies(const console::ConsoleValues& v) {
    GtkComboBox* combo = GTK_COMBO_BOX(w_.frequency);
    const bool listChanged = v.frequencies != frequenciesShown_;
    if (!listChanged && gtk_combo_box_get_active(combo) == v.frequency) return;
    g_signal_handler_block(combo, frequencyChanged_);
    if (listChanged) {
        frequenciesShown_ = v.frequencies;
        fillFrequencySelector(w_.frequency, v);
    } else {
        gtk_combo_box_set_active(combo, v.frequency);
    }
    g_signal_handler_unblock(combo, frequencyChanged_);
}

void ConsoleWindow::turnPage(Tab tab) {
    GtkNotebook* notebook = GTK_NOTEBOOK(w_.notebook);
    const int page = static_cast<int>(tab);
    if (gtk_notebook_get_current_page(notebook) == page) return;
    // The program turned the page (an alert, Alt+N): the keyboard focus goes
    // to the tab row, not to the new page's first control, so keys typed for
    // the page that went press nothing by surprise.
    GtkWidget* focus = gtk_window_get_focus(window());
    const bool focusInside = focus && gtk_widget_is_ancestor(focus, w_.notebook);
    gtk_notebook_set_current_page(notebook, page);
    if (focusInside) gtk_widget_grab_focus(w_.notebook);
}

// A page while the user was not typing puts the focus on ACK; a reply puts
// it in PAYLOAD.
void ConsoleWindow::focusRequested() {
    const console::ConsoleValues& v = model_.values();
    if (v.ackFocusRequests != ackFocusSeen_) {
        ackFocusSeen_ = v.ackFocusRequests;
        if (gtk_widget_get_visible(w_.ack)) gtk_widget_grab_focus(w_.ack);
    }
    if (v.payloadFocusRequests != payloadFocusSeen_) {
        payloadFocusSeen_ = v.payloadFocusRequests;
        buildHiddenPages();
        focusAtEnd(w_.payload);
    }
}

// Until ACK the RX tab's title shows the alert while another tab is open
// (the user was typing there when the page came); on RX the panel shows it.
void ConsoleWindow::markAlertOnTab(bool alert) {
    GtkWidget* title = gtk_notebook_get_tab_label(GTK_NOTEBOOK(w_.notebook), w_.panel);
    const char* text = alert ? "RX \u2022" : "RX";
    if (std::strcmp(gtk_label_get_text(GTK_LABEL(title)), text) == 0) return;
    gtk_label_set_text(GTK_LABEL(title), text);
}

// A modal dialog over the window with its one dismiss button; Escape and
// the window manager's close dismiss it too.
void ConsoleWindow::openAbout() {
    const console::AboutTexts texts = console::aboutTexts();
    GtkWidget* g = gtk_dialog_new_with_buttons(
        texts.title.c_str(), window(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        texts.dismiss.c_str(), GTK_RESPONSE_CLOSE, nullptr);
    about_ = addRef(g);
    gtk_window_set_resizable(GTK_WINDOW(g), FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(g), GTK_RESPONSE_CLOSE);
    GtkWidget* link = nullptr;
    GtkWidget* content = buildAboutContent(texts, &link);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(g))), content);
    connectAboutInput(g, link);
    gtk_window_present(GTK_WINDOW(g));
    // The focus on Close, so Enter or Space closes it as Escape does.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(g), GTK_RESPONSE_CLOSE));
}

void ConsoleWindow::closeAbout() {
    if (!about_) return;
    Ref<GtkWidget> dialog = std::move(about_);
    gtk_widget_destroy(dialog.get());
}

}  // namespace talvik::gtk_view
