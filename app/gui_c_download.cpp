#include "app/gui_c.h"

#include "ui/ui_mainwindow.h"

// Download: filled in by its own change.
void GUI_C::read_log_thread_starter(int, int) {}
void GUI_C::download_finished(bool) {}
