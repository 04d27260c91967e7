#pragma once
// The desktop window's icon: the skull mark, bone on ink with phosphor-green eyes.
#include <gtk/gtk.h>

namespace window::ui {

// A new 64 by 64 picture; the caller owns it.
GdkPixbuf* skull_icon();

}  // namespace window::ui
