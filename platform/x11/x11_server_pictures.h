#pragma once

#include "platform/server_pictures.h"

#include "platform/x11/xcb_reply.h"

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace lumora {

// Pictures through the RENDER extension on Qt's own connection, so that they
// reach the window in order with what Qt paints and sends there.
class X11ServerPictures final : public ServerPictures {
public:
    explicit X11ServerPictures(xcb_connection_t* qtConnection);

    std::unique_ptr<PictureCanvas> canvas(QWindow& window) override;

private:
    xcb_connection_t* qt_;
    // The server's picture formats; null when RENDER is missing.
    XcbReply<xcb_render_query_pict_formats_reply_t> formats_;
    xcb_render_pictformat_t argb32_ = 0;  // 0 when there is no such format
};

}  // namespace lumora
