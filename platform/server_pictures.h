#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <memory>

class QWindow;

namespace lumora {

// Pictures kept in the display server and composited there into one window:
// showing a picture again costs neither drawing nor sending its pixels.
class PictureCanvas {
public:
    virtual ~PictureCanvas() = default;

    // Keeps `image` (premultiplied ARGB) in the server; its handle, or -1
    // when the server refused it.
    virtual int upload(const QImage& image) = 0;
    // Replaces the window's pixels from device pixel `to` on with `source`
    // (pixels of picture `id`), alpha included.
    virtual void copy(int id, const QRect& source, QPoint to) = 0;
    // Lays `source` of picture `id` over the window's pixels at `to`.
    virtual void blend(int id, const QRect& source, QPoint to) = 0;
    // Confines the copies and blends that follow to `region` (device pixels
    // of the window).
    virtual void clip(const QRegion& region) = 0;
    // Sends the requests so far to the server.
    virtual void flush() = 0;
};

// Makes canvases where the display server can hold pictures.
class ServerPictures {
public:
    virtual ~ServerPictures() = default;

    // A canvas on `window`, whose platform window must exist; null when the
    // server cannot composite (no X11, no RENDER extension). The canvas must
    // go before the platform window does.
    virtual std::unique_ptr<PictureCanvas> canvas(QWindow& window) = 0;
};

// Off X11: every picture is drawn and sent by the client.
class NullServerPictures final : public ServerPictures {
public:
    std::unique_ptr<PictureCanvas> canvas(QWindow&) override { return nullptr; }
};

}  // namespace lumora
