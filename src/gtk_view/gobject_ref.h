// One owned reference to a GObject, released when the holder goes.
#pragma once

#include <glib-object.h>

#include <memory>

namespace talvik::gtk_view {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Takes over a reference the caller already owns (a "transfer full" result).
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

// Adds a reference of our own to an object someone else owns.
template <class T>
Ref<T> addRef(T* object) {
    return Ref<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace talvik::gtk_view
