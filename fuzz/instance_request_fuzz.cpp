// The running instance reads its request from any local process of the
// user: any bytes, in any amount, with the fields of a launch's tokens.

#include "session/instance_request.h"
#include "check.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView received(data, qsizetype(size));
    const InstanceRequest::Reading reading = InstanceRequest::read(received);
    const qsizetype end = received.indexOf('\n');
    switch (reading.state) {
    case InstanceRequest::Reading::State::incomplete:
        // Waiting for more only while a line could still fit.
        LUMORA_CHECK(end < 0 && received.size() <= InstanceRequest::maxBytes);
        break;
    case InstanceRequest::Reading::State::refused:
        LUMORA_CHECK(!reading.text.isEmpty());
        break;
    case InstanceRequest::Reading::State::command: {
        // The first word of exactly the first line, within the limit, and
        // nothing that could steer a terminal, a log or an X message.
        LUMORA_CHECK(end > 0 && end <= InstanceRequest::maxBytes);
        const QByteArrayView line = received.first(end);
        const QByteArray word = reading.text.toUtf8();
        LUMORA_CHECK(line.startsWith(word) && (line.size() == word.size() || line[word.size()] == ' '));
        LUMORA_CHECK(!reading.text.contains(QLatin1Char(' ')));
        LUMORA_CHECK(InstanceRequest::command(word) == reading.text);
        for (const QByteArray& token : {reading.activation.startupId, reading.activation.activationToken}) {
            LUMORA_CHECK(token.isEmpty() || InstanceRequest::sendable(token));
        }
        // What was read is sent again the same.
        const InstanceRequest::Reading again =
            InstanceRequest::read(InstanceRequest::encode(reading.text, reading.activation) + '\n');
        LUMORA_CHECK(again.state == InstanceRequest::Reading::State::command);
        LUMORA_CHECK(again.text == reading.text && again.activation == reading.activation);
        break;
    }
    }
    return 0;
}
