#pragma once

#include <cstdlib>
#include <memory>

namespace lumora {

// xcb hands out replies, events and errors allocated with malloc: each is
// owned by one of these and freed once, whichever way the function leaves.
//
//     const XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookie, nullptr));
//     if (geometry) size = QSize(geometry->width, geometry->height);
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

}  // namespace lumora
