// lumivale-catalog: serves a folder of wallpaper videos as a Lumivale
// catalogue (`serve`), and describes the folder's videos for it (`scan`).

#include "catalogueserver.h"
#include "scanner.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace Qt::StringLiterals;
using namespace lumivale;

namespace {

const char kUsage[] =
    "usage: lumivale-catalog serve --library DIR [--listen HOST:PORT] [--db URL]\n"
    "                              [--video-base-url URL] [--likes-per-second N]\n"
    "                              [--threads N] [--trusted-proxy ADDRESS] [--quiet]\n"
    "       lumivale-catalog scan DIR\n"
    "\n"
    "serve  answers GET /manifest.json?deviceId=..., GET /videos/FILE, POST /likes and\n"
    "       GET /healthz (default --listen 127.0.0.1:8765). Likes live in --db:\n"
    "       sqlite:/path/file.sqlite (default: likes.sqlite in DIR) or\n"
    "       postgres://user:password@host:port/database. SIGTERM stops it after the\n"
    "       requests in flight.\n"
    "scan   writes DIR/library.json from the videos in DIR, keeping the names and\n"
    "       categories already written there.\n";

int fail(const Error &error)
{
    std::fprintf(stderr, "lumivale-catalog: %s\n", qPrintable(error.description()));
    return 1;
}

int scan(const QString &folder)
{
    const Result<service::ScanResult> result = service::scanLibrary(folder);
    if (!result)
        return fail(result.error());
    for (const QString &skipped : result->skipped)
        logLine(u"scan: skipped "_s + skipped);
    logLine(u"scan: %1 videos in %2"_s.arg(result->entries.size()).arg(folder));
    return 0;
}

int serve(const QStringList &arguments)
{
    const Result<service::ServeOptions> options = service::parseServeArguments(arguments);
    if (!options)
        return fail(options.error());
    // SIGTERM and SIGINT are taken by this thread alone, with sigwait, so
    // that the workers serve undisturbed until the drain.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    service::CatalogueServer server(*options);
    if (const Result<> bound = server.bind(); !bound)
        return fail(bound.error());
    logLine(u"lumivale-catalog: serving %1 on http://%2:%3/"_s
                .arg(options->libraryFolder, options->host)
                .arg(server.port()));
    server.start();
    int signal = 0;
    sigwait(&stopSignals, &signal);
    logLine(u"lumivale-catalog: stopping"_s);
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == u"serve")
        return serve(arguments);
    if (command == u"scan" && arguments.size() == 1)
        return scan(arguments.first());
    std::fputs(kUsage, command == u"--help" || command == u"-h" ? stdout : stderr);
    return command == u"--help" || command == u"-h" ? 0 : 2;
}
