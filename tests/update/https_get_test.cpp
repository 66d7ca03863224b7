// Cancelling a request never waits for libcurl's resolver: a DNS server that
// takes the query and never answers, in a network namespace of the test's own.

#include "update/https_get.h"

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace lumora {
namespace {

constexpr const char* kChild = "LUMORA_SILENT_RESOLVER_CHILD";

// Inside the namespaces `unshare` made: loopback up, /etc/resolv.conf
// naming 127.0.0.1 with the longest waits glibc takes, and a UDP socket
// there that reads nothing. Empty when all is set, else what failed.
QString silentResolver(const QString& folder, int& server)
{
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mount private";
    const QString conf = folder + "/resolv.conf";
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly) || file.write("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n") < 0) {
        return "write resolv.conf";
    }
    file.close();
    if (::mount(QFile::encodeName(conf).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        return "bind resolv.conf";
    }
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    const bool up = control >= 0 && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    if (control >= 0) ::close(control);
    if (!up) return "loopback up";
    server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return "bind port 53";
    }
    return {};
}

// Runs only as the child below, in its own network and mount namespaces.
TEST(HttpsGet, SilentResolverChild)
{
    if (qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP() << "runs inside HttpsGet.CancellingDoesNotWaitForTheResolver";
    QTemporaryDir folder;
    int server = -1;
    const QString failed = silentResolver(folder.path(), server);
    ASSERT_EQ(failed, QString()) << "cannot set up the silent resolver";
    {
        HttpsGet get(QUrl("https://update.lumora.invalid/version.json"), {}, [](HttpsGet::Answer) {});
        // The query has reached the server: the resolver's thread waits for its answer.
        pollfd query{server, POLLIN, 0};
        ASSERT_EQ(::poll(&query, 1, 30000), 1) << "no DNS query came";
        const auto start = std::chrono::steady_clock::now();
        // Cancelled here, as quitting does.
        struct Timed {
            std::chrono::steady_clock::time_point start;
            ~Timed()
            {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                std::printf("cancelled after %lld ms\n", static_cast<long long>(ms.count()));
            }
        } timed{start};
    }
}

TEST(HttpsGet, CancellingDoesNotWaitForTheResolver)
{
    if (!qEnvironmentVariableIsEmpty(kChild)) GTEST_SKIP();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChild, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("unshare", {"--mount", "--net", QCoreApplication::applicationFilePath(),
                            "--gtest_filter=HttpsGet.SilentResolverChild"});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = test::eventually([&] { return child.state() == QProcess::NotRunning; }, 60);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains("cannot set up the silent resolver") || output.contains("unshare failed")) {
        GTEST_SKIP() << "no namespaces here: " << output.toStdString();
    }
    EXPECT_TRUE(ended) << "cancelling waited for the resolver";
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("cancelled after")) << output.toStdString();
    std::printf("%s", qPrintable(output.section('\n', 0, -1).split('\n').filter("cancelled after").join('\n') + '\n'));
}

}  // namespace
}  // namespace lumora
