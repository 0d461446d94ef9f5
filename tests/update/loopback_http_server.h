#pragma once

// An HTTP server on 127.0.0.1 for tests: it runs in a thread of its own,
// answers each request by the route of its path and misbehaves when a route
// says so. Stopped and joined when destroyed.

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

class QThread;
class HttpServerWorker;

class LoopbackHttpServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        enum class Framing {
            length,          // Content-Length of announced (default: the body's size)
            none,            // no length at all: the body ends when the connection closes
            chunked_length,  // chunked, with a Content-Length of announced beside it
        } framing = Framing::length;
        qint64 announced = -1;
        qint64 send = -1;    // send only this many body bytes (default: all) ...
        bool stall = false;  // ... then keep the connection open and silent instead of closing it
        bool no_answer = false;  // read the request, never answer
        // Sends the body drip_bytes at a time, one piece every drip_ms (0: all at once).
        int drip_bytes = 0;
        int drip_ms = 0;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // Unknown paths get a 404.
    void setRoute(const QString &path, Route route);
    QString url(const QString &path) const;
    // How many requests asked for path.
    int requests(const QString &path) const;

    // For the worker thread.
    Route routeFor(const QString &path);

private:
    mutable std::mutex mutex_;
    std::map<QString, Route> routes_;
    std::map<QString, int> requests_;
    std::unique_ptr<QThread> thread_;
    HttpServerWorker *worker_ = nullptr;
    quint16 port_ = 0;
};
