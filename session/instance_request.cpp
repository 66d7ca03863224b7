/*
 * Turns a command and its launch tokens into one request line and reads such a line back from
 * bytes that may still be arriving. Reading finds the line break, checks the whole line as text,
 * splits it at spaces, then decodes the value of each field. Both directions apply the same token
 * test, so a token that was written passes it again when read. Nothing is kept between calls: the
 * caller passes the bytes from the start of the request each time.
 */
#include "session/instance_request.h"

#include <QList>
#include <QStringDecoder>

namespace lumora::InstanceRequest {

namespace {

constexpr QByteArrayView startupIdField = "startup-id";
constexpr QByteArrayView activationTokenField = "activation-token";

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of a field, strictly: QByteArray::fromPercentEncoding keeps
// whatever it cannot read, which would let a broken value through.
std::optional<QByteArray> decode(QByteArrayView value)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (unreserved(c)) {
            bytes += c;
            continue;
        }
        // A % needs two more bytes: in "%4" at i = 0, 2 >= 2 refuses the value before anything
        // past its end is read.
        if (c != '%' || i + 2 >= value.size()) return std::nullopt;
        const int high = hexDigit(value[i + 1]), low = hexDigit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    // Tested after decoding, because %0A looks harmless in the line but becomes a line break here.
    // An empty value fails too.
    if (!sendable(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

bool sendable(QByteArrayView token)
{
    return !token.isEmpty() && token.size() <= maxTokenBytes && command(token).has_value();
}

std::optional<QString> command(QByteArrayView line)
{
    if (line.isEmpty() || line.size() > maxBytes) return std::nullopt;
    // Stateless makes a UTF-8 sequence cut off at the end an error instead of holding it for a
    // later call.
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
    // One byte beyond maxBytes is searched, so a line of exactly 1024 bytes still finds its break
    // at index 1024.
    const qsizetype end = received.first(std::min(received.size(), maxBytes + 1)).indexOf('\n');
    if (end < 0) {
        if (received.size() <= maxBytes) return {};
        return {Reading::State::refused, QStringLiteral("The request is longer than %1 bytes.").arg(maxBytes), {}};
    }
    const QByteArrayView line = received.first(end);
    if (!command(line)) return {Reading::State::refused, QStringLiteral("The request is not one line of text."), {}};
    QList<QByteArrayView> parts;
    for (qsizetype from = 0;;) {
        const qsizetype space = line.indexOf(' ', from);
        parts.append(line.sliced(from, (space < 0 ? line.size() : space) - from));
        if (space < 0) break;
        from = space + 1;
    }
    // The whole line has already passed, so this fails only for an empty name, as when the line
    // starts with a space.
    const auto name = command(parts.front());
    if (!name) return {Reading::State::refused, QStringLiteral("The request names no command."), {}};
    Reading reading{Reading::State::command, *name, {}};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArrayView field = parts[i];
        const qsizetype equals = field.indexOf('=');
        // Fields of unknown names must decode too. A doubled or trailing space gives an empty
        // field, which is refused.
        const auto value = equals > 0 ? decode(field.sliced(equals + 1)) : std::nullopt;
        if (!value) {
            return {Reading::State::refused, QStringLiteral("The request's field %1 is not name=value.").arg(i), {}};
        }
        const QByteArrayView key = field.first(equals);
        if (key == startupIdField) {
            reading.activation.startupId = *value;
        } else if (key == activationTokenField) {
            reading.activation.activationToken = *value;
        }
    }
    return reading;
}

QByteArray encode(const QString& name, const Activation& activation)
{
    QByteArray line = name.toUtf8();
    const auto add = [&line](QByteArrayView key, const QByteArray& token) {
        if (!sendable(token)) return;
        const QByteArray field = ' ' + key.toByteArray() + '=' + token.toPercentEncoding();
        // A field goes in whole or not at all. Two 256-byte tokens can grow to 768 bytes each when
        // encoded, so the second may be dropped.
        if (line.size() + field.size() <= maxBytes) line += field;
    };
    add(startupIdField, activation.startupId);
    add(activationTokenField, activation.activationToken);
    return line;
}

}  // namespace lumora::InstanceRequest
