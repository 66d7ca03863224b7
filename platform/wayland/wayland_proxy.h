#pragma once

#include <memory>

namespace lumora {

// A protocol object of ours, destroyed with its own request once, when its
// owner goes or it is replaced.
//
//     WaylandProxy<wl_surface> surface{wl_compositor_create_surface(compositor), wl_surface_destroy};
template <typename T>
using WaylandProxy = std::unique_ptr<T, void (*)(T*)>;

// One that holds nothing yet.
template <typename T>
WaylandProxy<T> noProxy()
{
    return WaylandProxy<T>(nullptr, nullptr);
}

}  // namespace lumora
