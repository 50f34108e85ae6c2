// The PAGES dialog: the pages of this run over the console window, newest
// first, each one item for screen readers, its whole message wrapped,
// selectable and copyable, with REPLY.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "console/view_model.h"
#include "gtk_view/gobject_ref.h"

namespace talvik::gtk_view {

class PageList {
public:
    // Builds the dialog over `parent` and shows it.
    PageList(GtkWindow* parent, console::ConsoleModel& model);
    ~PageList();  // destroys the dialog
    PageList(const PageList&) = delete;
    PageList& operator=(const PageList&) = delete;

    // Redraws the list when the log changed since it was drawn.
    void refresh();
    console::ConsoleModel& model() const { return model_; }
    GtkListBox* list() const { return GTK_LIST_BOX(list_); }

private:
    console::ConsoleModel& model_;
    Ref<GtkWidget> dialog_;
    GtkWidget* list_ = nullptr;
    GtkWidget* reply_ = nullptr;
    std::uint64_t drawn_ = 0;
};

}  // namespace talvik::gtk_view
