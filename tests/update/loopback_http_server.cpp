/*
 * Answers HTTP requests on the loopback address with prepared routes, including deliberately
 * broken ones. The constructor starts a thread and has the worker listen there; each connection
 * then collects its request head, looks up the route and writes the answer. The test's thread and
 * the server thread share the routes and request counters, guarded by one mutex. Sockets, timers
 * and the listening server belong to the server thread and are destroyed there before it ends.
 */
#include "update/loopback_http_server.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

class HttpServerWorker : public QObject {
public:
    explicit HttpServerWorker(LoopbackHttpServer &owner) : owner_(owner) {}

    quint16 listen()
    {
        // Created here and not in the constructor, so that the server belongs to the thread that
        // runs listen().
        server_ = new QTcpServer(this);
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = server_->nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system choose a free port; a result of 0 means that listening failed.
        return server_->listen(QHostAddress::LocalHost, 0) ? server_->serverPort() : 0;
    }

    // Runs in the server thread: nothing of it may outlive that thread.
    void stop()
    {
        // A QPointer turns null once its socket is deleted. The sockets go before the server,
        // which is their parent.
        for (const QPointer<QTcpSocket> &socket : sockets_) {
            if (socket)
                socket->abort();
            delete socket.data();
        }
        sockets_.clear();
        delete server_;
        server_ = nullptr;
    }

private:
    void serve(QTcpSocket *socket)
    {
        sockets_.emplace_back(socket);
        // Shared because a request head may arrive in several pieces, each with its own signal.
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            // Once the head is complete, further bytes are ignored, so a connection gets at most
            // one answer.
            if (request->contains("\r\n\r\n"))
                return;
            request->append(socket->readAll());
            if (request->contains("\r\n\r\n"))
                answer(*socket, *request);
        });
    }

    void answer(QTcpSocket &socket, const QByteArray &request)
    {
        // "GET /dl/get?id=9 HTTP/1.1" splits into three parts; the second, cut at the question
        // mark, gives the path "/dl/get".
        const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray target = first.size() > 1 ? first[1] : QByteArray("/");
        const QString path = QString::fromUtf8(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
        const LoopbackHttpServer::Route route = owner_.routeFor(path);
        if (route.no_answer)
            return;
        using Framing = LoopbackHttpServer::Route::Framing;
        const qint64 announced = route.announced >= 0 ? route.announced : route.body.size();
        const QByteArray body = route.send >= 0 ? route.body.left(route.send) : route.body;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\nConnection: close\r\n";
        if (route.framing == Framing::length || route.framing == Framing::chunked_length)
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        if (route.framing == Framing::chunked_length)
            head += "Transfer-Encoding: chunked\r\n";
        socket.write(head + "\r\n");
        if (route.framing == Framing::chunked_length) {
            // 2500 bytes become pieces of 1000, 1000 and 500, announced in hex as 3e8, 3e8 and
            // 1f4.
            for (qsizetype at = 0; at < body.size(); at += 1000) {
                const QByteArray piece = body.mid(at, 1000);
                socket.write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            }
            // The zero-size chunk marks the end of the body, so a stalling route leaves it out.
            if (!route.stall)
                socket.write("0\r\n\r\n");
        } else if (route.drip_bytes > 0) {
            return drip(socket, body, route);
        } else {
            socket.write(body);
        }
        // disconnectFromHost() first sends what is still buffered, then closes.
        if (!route.stall)
            socket.disconnectFromHost();
    }

    void drip(QTcpSocket &socket, const QByteArray &body, const LoopbackHttpServer::Route &route)
    {
        // As a child of the socket, the timer goes with it and cannot fire on a deleted one.
        auto *timer = new QTimer(&socket);
        auto sent = std::make_shared<qsizetype>(0);
        // body and route are copied because answer() has returned by the time this runs. With 25
        // bytes and a step of 10, the ticks send 10, 10 and 5.
        QObject::connect(timer, &QTimer::timeout, &socket, [&socket, timer, body, sent, route] {
            socket.write(body.mid(*sent, route.drip_bytes));
            *sent += route.drip_bytes;
            if (*sent >= body.size()) {
                timer->stop();
                if (!route.stall)
                    socket.disconnectFromHost();
            }
        });
        timer->start(route.drip_ms);
    }

    LoopbackHttpServer &owner_;
    QTcpServer *server_ = nullptr;
    std::vector<QPointer<QTcpSocket>> sockets_;
};

LoopbackHttpServer::LoopbackHttpServer() : thread_(std::make_unique<QThread>())
{
    worker_ = new HttpServerWorker(*this);
    worker_->moveToThread(thread_.get());
    thread_->start();
    // Blocks until the worker listens, so port_ is set before anyone can call url().
    QMetaObject::invokeMethod(worker_, [this] { port_ = worker_->listen(); }, Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The order matters: the worker cleans up while its event loop still runs, then the thread
    // ends, and only then is the worker deleted.
    QMetaObject::invokeMethod(worker_, [this] { worker_->stop(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
}

void LoopbackHttpServer::setRoute(const QString &path, Route route)
{
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

QString LoopbackHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

int LoopbackHttpServer::requests(const QString &path) const
{
    std::lock_guard lock(mutex_);
    const auto found = requests_.find(path);
    return found == requests_.end() ? 0 : found->second;
}

LoopbackHttpServer::Route LoopbackHttpServer::routeFor(const QString &path)
{
    std::lock_guard lock(mutex_);
    // Counts a request before the lookup, so paths without a route and routes that never answer
    // are counted too.
    ++requests_[path];
    const auto found = routes_.find(path);
    if (found != routes_.end())
        return found->second;
    Route missing;
    missing.status = 404;
    missing.body = "not here";
    return missing;
}
