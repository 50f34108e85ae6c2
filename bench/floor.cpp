// The platform's floor for the start-up bench: the least a GTK 3 program does
// before its window shows (start GTK with the default theme, create a
// 360x340 window with one label, show it), with nothing of Talvik's own: no
// application, no bus name, no style sheet, no icon.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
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
