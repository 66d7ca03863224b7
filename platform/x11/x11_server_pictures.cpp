/*
 * Draws images into a window on the X server through RENDER, so pixels travel once and later draws
 * are small requests. The factory first fetches the server's picture formats and finds the 32-bit
 * one that uploads use; a canvas is then made for a window whose visual has a format too. On the
 * canvas, upload() returns an id that copy() and blend() take, and clip() limits both. Requests
 * may wait in xcb's buffer until flush() or the canvas's end.
 */
#include "platform/x11/x11_server_pictures.h"

#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lumora {

namespace {

template <typename T>
std::unique_ptr<T, void (*)(void*)> owned(T* reply)
{
    return {reply, &std::free};
}

// The RENDER format of 32-bit premultiplied ARGB (QImage's
// Format_ARGB32_Premultiplied byte for byte on a little-endian client).
xcb_render_pictformat_t findArgb32(const xcb_render_query_pict_formats_reply_t& formats)
{
    for (auto it = xcb_render_query_pict_formats_formats_iterator(&formats); it.rem; xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        // The masks are unshifted: alpha_mask 0xff with alpha_shift 24 means the bits 0xff000000
        // of a pixel.
        const xcb_render_directformat_t& d = f.direct;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && d.alpha_mask == 0xff && d.alpha_shift == 24 &&
            d.red_mask == 0xff && d.red_shift == 16 && d.green_mask == 0xff && d.green_shift == 8 &&
            d.blue_mask == 0xff && d.blue_shift == 0)
            return f.id;
    }
    return 0;
}

// The format of the pictures of windows with `visual`.
xcb_render_pictformat_t formatOf(const xcb_render_query_pict_formats_reply_t& formats, xcb_visualid_t visual)
{
    // Visuals are listed per screen and then per depth; 0 tells the caller that this one has no
    // format.
    for (auto s = xcb_render_query_pict_formats_screens_iterator(&formats); s.rem; xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v)) {
                if (v.data->visual == visual) return v.data->format;
            }
        }
    }
    return 0;
}

class X11PictureCanvas final : public PictureCanvas {
public:
    X11PictureCanvas(xcb_connection_t* c, xcb_render_pictformat_t argb32, xcb_window_t window,
                     xcb_render_pictformat_t windowFormat)
        : c_(c), argb32_(argb32), target_(xcb_generate_id(c))
    {
        xcb_render_create_picture(c_, target_, window, windowFormat, 0, nullptr);
    }

    ~X11PictureCanvas() override
    {
        // Freeing is a request as well, so the flush below sends it even if nothing else follows
        // on the connection.
        for (xcb_render_picture_t picture : pictures_) xcb_render_free_picture(c_, picture);
        xcb_render_free_picture(c_, target_);
        xcb_flush(c_);
    }

    int upload(const QImage& source) override
    {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The limit keeps sizes and row offsets within the signed 16-bit coordinates of X
        // requests. A null or larger image gives -1, an id that composite() ignores.
        if (image.isNull() || image.width() > 32767 || image.height() > 32767) return -1;
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_create_pixmap(c_, 32, pixmap, root, uint16_t(image.width()), uint16_t(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        // A graphics context works only with drawables of the depth it was made for, hence the
        // pixmap here and not the root.
        xcb_create_gc(c_, gc, pixmap, 0, nullptr);
        // Rows in requests well under the server's limit (in 4-byte units).
        const size_t limit = std::min<size_t>(xcb_get_maximum_request_length(c_) * 4 - 64, 1 << 20);
        const size_t rowBytes = size_t(image.width()) * 4;
        // Where the 1 MiB cap applies, a 1920x1080 image has rows of 7680 bytes, so 136 rows fit
        // in a request and 8 requests carry it, the last with 128 rows. The minimum of one row
        // keeps the loop moving.
        const int rowsPerRequest = int(std::max<size_t>(limit / rowBytes, 1));
        for (int y = 0; y < image.height(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, image.height() - y);
            std::vector<uint8_t> bytes(rowBytes * size_t(rows));
            // A QImage may have padding between scan lines while the request wants them packed, so
            // rows are copied one by one.
            for (int r = 0; r < rows; ++r)
                std::copy_n(image.constScanLine(y + r), rowBytes, bytes.data() + rowBytes * size_t(r));
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width()), uint16_t(rows), 0,
                          int16_t(y), 0, 32, uint32_t(bytes.size()), bytes.data());
        }
        xcb_free_gc(c_, gc);
        const xcb_render_picture_t picture = xcb_generate_id(c_);
        xcb_render_create_picture(c_, picture, pixmap, argb32_, 0, nullptr);
        // The picture keeps the pixmap's pixels alive.
        xcb_free_pixmap(c_, pixmap);
        // Nothing is removed before the destructor, so an index stays valid as an id for the
        // canvas's life.
        pictures_.push_back(picture);
        return int(pictures_.size()) - 1;
    }

    void copy(int id, const QRect& source, QPoint to) override { composite(XCB_RENDER_PICT_OP_SRC, id, source, to); }
    void blend(int id, const QRect& source, QPoint to) override { composite(XCB_RENDER_PICT_OP_OVER, id, source, to); }
    void flush() override { xcb_flush(c_); }

    void clip(const QRegion& region) override
    {
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(size_t(region.rectCount()));
        for (const QRect& r : region) {
            rects.push_back({int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        }
        // Replaces the former clip rather than narrowing it; an empty region leaves no rectangles,
        // so nothing is drawn.
        xcb_render_set_picture_clip_rectangles(c_, target_, 0, 0, uint32_t(rects.size()), rects.data());
    }

private:
    void composite(uint8_t op, int id, const QRect& source, QPoint to)
    {
        if (id < 0 || size_t(id) >= pictures_.size() || source.isEmpty()) return;
        xcb_render_composite(c_, op, pictures_[size_t(id)], XCB_NONE, target_, int16_t(source.x()),
                             int16_t(source.y()), 0, 0, int16_t(to.x()), int16_t(to.y()), uint16_t(source.width()),
                             uint16_t(source.height()));
    }

    xcb_connection_t* c_;
    xcb_render_pictformat_t argb32_;
    xcb_render_picture_t target_;
    std::vector<xcb_render_picture_t> pictures_;
};

}  // namespace

X11ServerPictures::X11ServerPictures(xcb_connection_t* qtConnection) : qt_(qtConnection)
{
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(qt_, &xcb_render_id);
    if (!render || !render->present) return;
    formats_.reset(xcb_render_query_pict_formats_reply(qt_, xcb_render_query_pict_formats(qt_), nullptr));
    if (formats_) argb32_ = findArgb32(*formats_);
}

std::unique_ptr<PictureCanvas> X11ServerPictures::canvas(QWindow& window)
{
    // winId() would create a native window where there is none, so handle() is checked first. A
    // nonzero argb32_ also proves that formats_ is set, which the dereference below relies on.
    if (!argb32_ || !window.handle()) return nullptr;
    const auto id = static_cast<xcb_window_t>(window.winId());
    auto attributes = owned(xcb_get_window_attributes_reply(qt_, xcb_get_window_attributes(qt_, id), nullptr));
    if (!attributes) return nullptr;
    const xcb_render_pictformat_t format = formatOf(*formats_, attributes->visual);
    if (!format) return nullptr;
    return std::make_unique<X11PictureCanvas>(qt_, argb32_, id, format);
}

}  // namespace lumora
