// Kept apart: the X headers name types (Window, Screen) that the driver uses as plain names.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

unsigned long X11WindowId(GtkWidget* Toplevel) {
    GdkWindow* Native = gtk_widget_get_window(Toplevel);
    return Native && GDK_IS_X11_WINDOW(Native) ? gdk_x11_window_get_xid(Native) : 0;
}
