#include "sound/sound_player.h"

#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <optional>
#include <string_view>

namespace lumora {

namespace {

struct Pcm {
    QAudioFormat format;
    QByteArray samples;
};

uint16_t u16(std::span<const uint8_t> bytes, size_t at) { return qFromLittleEndian<quint16>(bytes.data() + at); }
uint32_t u32(std::span<const uint8_t> bytes, size_t at) { return qFromLittleEndian<quint32>(bytes.data() + at); }

bool tag(std::span<const uint8_t> bytes, size_t at, std::string_view name)
{
    return std::equal(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The "fmt " chunk's body; only what the output can take as it is.
std::optional<QAudioFormat> parseFormat(std::span<const uint8_t> body)
{
    if (body.size() < 16) return {};
    const uint16_t encoding = u16(body, 0);  // 1: integer PCM
    const uint16_t channels = u16(body, 2);
    const uint32_t rate = u32(body, 4);  // frames per second
    const uint16_t blockAlign = u16(body, 12);
    const uint16_t bits = u16(body, 14);
    if (encoding != 1 || (channels != 1 && channels != 2) || bits != 16) return {};
    if (rate == 0 || rate > 192000 || blockAlign != channels * 2) return {};
    QAudioFormat format;
    format.setSampleRate(int(rate));
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Walks the RIFF chunks: "fmt " first, then "data"; other chunks are
// skipped. A chunk that runs past the file means a cut-off file.
std::optional<Pcm> parseWav(std::span<const uint8_t> wav)
{
    if (wav.size() < 12 || !tag(wav, 0, "RIFF") || !tag(wav, 8, "WAVE")) return {};
    const uint64_t end = 8 + uint64_t(u32(wav, 4));
    if (end < 12 || end > wav.size()) return {};
    std::optional<QAudioFormat> format;
    for (uint64_t at = 12; at + 8 <= end;) {
        const uint64_t body = at + 8;
        const uint64_t size = u32(wav, at + 4);
        if (body + size > end) return {};
        if (tag(wav, at, "fmt ")) {
            format = parseFormat(wav.subspan(body, size));
            if (!format) return {};
        } else if (tag(wav, at, "data")) {
            if (!format) return {};
            // A last partial frame cannot be played.
            const uint64_t bytes = size - size % uint64_t(format->bytesPerFrame());
            if (bytes == 0) return {};
            return Pcm{*format, QByteArray(reinterpret_cast<const char*>(wav.data() + body), qsizetype(bytes))};
        }
        at = body + size + (size & 1);  // chunks keep an even length
    }
    return {};
}

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::make(std::span<const uint8_t> wav)
{
    std::optional<Pcm> pcm = parseWav(wav);
    if (!pcm) return nullptr;
    return std::unique_ptr<SoundPlayer>(new SoundPlayer(pcm->format, std::move(pcm->samples)));
}

SoundPlayer::SoundPlayer(const QAudioFormat& format, QByteArray pcm) : format_(format), pcm_(std::move(pcm)) {}

SoundPlayer::~SoundPlayer()
{
    // A sink runs the event loop as it dies: nothing may reach this player
    // through it, nor find a sink half gone.
    sink_ = nullptr;
    source_ = nullptr;
    QList<QPointer<QAudioSink>> sinks;
    for (QAudioSink* sink : findChildren<QAudioSink*>(Qt::FindDirectChildrenOnly)) {
        sink->disconnect(this);
        sinks.append(sink);
    }
    for (const QPointer<QAudioSink>& sink : sinks) delete sink.data();
}

void SoundPlayer::play()
{
    if (isPlaying()) return;
    // Asked each time: the output may have changed, gone or come back.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        dropSink();
        return;
    }
    // A sink that failed (its server went away) is not used again.
    if (!sink_ || device != device_ || sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError ||
        sink_->error() == QAudio::IOError) {
        makeSink(device);
    }
    ++plays_;
    source_->seek(0);
    sink_->start(source_);
}

void SoundPlayer::stop()
{
    if (!sink_) return;
    sink_->stop();
    source_->seek(0);
}

void SoundPlayer::setVolume(double volume)
{
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (sink_) sink_->setVolume(volume_);
}

bool SoundPlayer::isPlaying() const { return sink_ && sink_->state() == QAudio::ActiveState; }

qint64 SoundPlayer::position() const { return source_ ? source_->pos() : 0; }

void SoundPlayer::makeSink(const QAudioDevice& device)
{
    dropSink();
    device_ = device;
    sink_ = new QAudioSink(device, format_, this);
    sink_->setVolume(volume_);
    // The sink reads its source until it is destroyed, so the source goes with it.
    source_ = new QBuffer(sink_);
    source_->setData(pcm_);
    source_->open(QIODevice::ReadOnly);
    // Queued: the end of the sound is reported from the sound server's thread.
    connect(sink_, &QAudioSink::stateChanged, this, &SoundPlayer::sinkChanged, Qt::QueuedConnection);
}

void SoundPlayer::dropSink()
{
    if (!sink_) return;
    sink_->disconnect(this);
    sink_->stop();
    // Not deleted here: a dying sink runs the event loop, which must not
    // re-enter whoever called play().
    sink_->deleteLater();
    sink_ = nullptr;
    source_ = nullptr;
    device_ = {};
}

// The state now, not the one reported: a report may be overtaken by play().
void SoundPlayer::sinkChanged()
{
    if (!sink_) return;
    switch (sink_->state()) {
    case QAudio::IdleState:
        // An underrun with samples left is a hiccup; the sink goes on.
        if (!source_->atEnd()) break;
        // Everything was played: let go of the stream until the next play().
        sink_->stop();
        source_->seek(0);
        break;
    case QAudio::StoppedState:
        source_->seek(0);
        break;
    default:
        break;
    }
}

}  // namespace lumora
