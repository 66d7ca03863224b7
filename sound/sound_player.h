#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <memory>
#include <span>

class QAudioSink;
class QBuffer;

namespace lumora {

// One sound held in memory, played through the default audio output.
//
// Without an output, or when the sound server goes away, the sound is
// silent and nothing fails; every play() asks for the default output
// again. Qt 6.4 connects to the sound server again only once, three
// seconds after losing it, and never when none answered at the first use.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    // A player of `wav`, a RIFF/WAVE file of 16-bit integer PCM, mono or
    // stereo; null for anything else.
    static std::unique_ptr<SoundPlayer> make(std::span<const uint8_t> wav);
    ~SoundPlayer() override;

    // Sounds from the current position, which is the beginning unless the
    // sound is playing; does nothing while it plays.
    void play();
    // Halts the sound and rewinds it.
    void stop();
    // Linear, 0 (silent) to 1 (as recorded).
    void setVolume(double volume);

    bool isPlaying() const;
    double volume() const { return volume_; }
    const QAudioFormat& format() const { return format_; }
    // The samples kept for playing.
    qsizetype pcmBytes() const { return pcm_.size(); }
    // Bytes of the samples handed to the output since the sound began; 0 when rewound.
    qint64 position() const;
    // How many times play() set the sound going.
    int plays() const { return plays_; }

private:
    SoundPlayer(const QAudioFormat& format, QByteArray pcm);
    void makeSink(const QAudioDevice& device);
    void dropSink();
    void sinkChanged();

    QAudioFormat format_;
    QByteArray pcm_;
    double volume_ = 1;
    int plays_ = 0;
    QAudioDevice device_;          // the output sink_ plays to
    QAudioSink* sink_ = nullptr;   // child of this
    QBuffer* source_ = nullptr;    // child of sink_, which reads it to its end
};

}  // namespace lumora
