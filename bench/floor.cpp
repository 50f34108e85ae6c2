// The platform's floor for the start-up bench: a bare GTK 3 window in the
// same stock Adwaita dark as Talvik (start GTK, create a 360x340 window with
// one label, show it), with nothing of Talvik's own: no application, no bus
// name, no style sheet, no icon.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    // As Talvik does: the dark Adwaita whatever the desktop prefers, loaded
    // once as GTK starts.
    g_setenv("GTK_THEME", "Adwaita:dark", TRUE);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "TALVIK");
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 340);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new("TALVIK"));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
