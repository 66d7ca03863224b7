/*
 * Splits off and checks one request: read() looks for the line break in the bytes so far and
 * passes what precedes it to command().
 */
#include "session/instance_request.h"

#include <QStringDecoder>

namespace lumora::InstanceRequest {

std::optional<QString> command(QByteArrayView line)
{
    if (line.isEmpty() || line.size() > maxBytes) return std::nullopt;
    // Stateless makes a character cut off at the line's end an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(line);
    if (decoder.hasError()) return std::nullopt;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return std::nullopt;
    }
    return text;
}

Reading read(QByteArrayView received)
{
    // With maxBytes 1024, the longest line has its break at index 1024, so 1025 bytes are
    // searched; without one there, 1025 bytes are refused.
    const qsizetype end = received.first(std::min(received.size(), maxBytes + 1)).indexOf('\n');
    if (end < 0) {
        if (received.size() <= maxBytes) return {};
        return {Reading::State::refused, QStringLiteral("The request is longer than %1 bytes.").arg(maxBytes)};
    }
    if (const auto text = command(received.first(end))) return {Reading::State::command, *text};
    return {Reading::State::refused, QStringLiteral("The request is not one line of text.")};
}

}  // namespace lumora::InstanceRequest
