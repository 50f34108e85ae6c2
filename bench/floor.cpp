// The platform's floor for the start-up bench: the least a GTK 3 program does
// before its window shows (start GTK, create and map a 360x340 window, draw
// one frame), with nothing of Talvik's own.
#include <gtk/gtk.h>

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 340;

// Light, so the bench sees the frame.
gboolean drawFrame(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_paint(cr);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "TALVIK");
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    gtk_widget_set_size_request(window, kWidth, kHeight);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(drawFrame), nullptr);
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
