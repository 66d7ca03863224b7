// The running instance reads its request from any local process of the
// user: any bytes, in any amount.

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
        // Exactly the first line, within the limit, and nothing that could
        // steer a terminal or a log.
        LUMORA_CHECK(end > 0 && end <= InstanceRequest::maxBytes);
        LUMORA_CHECK(reading.text.toUtf8() == received.first(end));
        for (const QChar c : reading.text) {
            LUMORA_CHECK(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format);
        }
        LUMORA_CHECK(InstanceRequest::command(received.first(end)) == reading.text);
        break;
    }
    }
    return 0;
}
