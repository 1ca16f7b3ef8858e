/*
 * Runs one GET per BoundedGet object and hands the body to the caller in chunks, under limits on
 * size, time, rate and redirects. start sets the timers and hop sends a request; headers, data and
 * the end then arrive as signals of the current reply, so a running event loop is needed. A broken
 * limit goes through stop, which records the reason and aborts, and finished turns that reason
 * into the outcome. finish reports the outcome once and lets the object go.
 */
#include "qt/bounded_get.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace kestro::qt {

namespace {

// Qt reads no further ahead than this, so a fast server cannot fill memory between two reads.
constexpr qint64 kReadAhead = 256 << 10;

// Created on first use and owned by the application object, which should exist by then. A plain
// pointer leaves the deletion to that parent.
QNetworkAccessManager& network() {
    static auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Owns itself: created with new, it is deleted later by finish. Its parent, the network manager,
// takes any unfinished request down with it.
class BoundedGet final : public QObject {
public:
    BoundedGet(GetBounds limits, GetHandlers handlers)
        : QObject(&network()), limits_(limits), handlers_(std::move(handlers)) {
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this,
                [this] { stop("no complete answer within " + duration_text(limits_.deadline)); });
        connect(&stall_, &QTimer::timeout, this, [this] { check_rate(); });
    }

    // The deadline is set here and not in hop, so all redirects share it. The rate check needs
    // both a rate and a window.
    void start(const QUrl& url) {
        deadline_.start(limits_.deadline);
        if (limits_.min_bytes_per_second > 0 && limits_.stall_window.count() > 0) stall_.start(limits_.stall_window);
        hop(url);
    }

private:
    void hop(const QUrl& url) {
        QNetworkRequest request(url);
        // Followed here, not by Qt: each place is checked and counted, and a loop is named for what it is.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        redirecting_ = false;
        reply_ = network().get(request);
        reply_->setReadBufferSize(kReadAhead);
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { look_at_headers(); });
        connect(reply_, &QNetworkReply::readyRead, this, [this] { take(reply_); });
        connect(reply_, &QNetworkReply::finished, this, [this] { finished(); });
    }

    void look_at_headers() {
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect status without a target is not followed; it ends as an HTTP status error in
        // finished.
        redirecting_ = is_redirect(status) && reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
        if (redirecting_) return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        // An announced size over the limit stops the request before its body is read. The header
        // may be missing, so take counts the bytes as well.
        if (length.isValid() && length.toULongLong() > limits_.max_bytes) stop(too_large());
    }

    std::string too_large() const { return "the answer is larger than " + size_text(limits_.max_bytes); }

    void take(QNetworkReply* reply) {
        // A redirect's own body is nobody's business.
        if (redirecting_ || !reply) return;
        while (why_.empty() && reply->bytesAvailable() > 0) {
            // Reached only when there are bytes to read, so an answer with an empty body never
            // calls started.
            if (!started_) {
                started_ = true;
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (handlers_.started) {
                    handlers_.started(length.isValid() ? std::optional<int64_t>(length.toLongLong()) : std::nullopt);
                }
            }
            const QByteArray chunk = reply->read(kReadAhead);
            received_ += static_cast<uint64_t>(chunk.size());
            // Counted before the handler sees the chunk: with a limit of 10 bytes and two chunks
            // of 6, the first is delivered and the second stops the request at 12. Exactly 10
            // would pass.
            if (received_ > limits_.max_bytes) return stop(too_large());
            // body must be set; unlike started and done it is called without a test.
            if (auto taken = handlers_.body(chunk); !taken) return stop(taken.error());
        }
    }

    // Each window must bring its share; a transfer timeout that restarts with every byte lets a trickle through.
    void check_rate() {
        // Bytes that Qt has buffered but take has not read yet count as arrived; the body of a
        // redirect does not.
        const qint64 unread = reply_ && !redirecting_ ? std::max<qint64>(reply_->bytesAvailable(), 0) : 0;
        const uint64_t arrived = received_ + static_cast<uint64_t>(unread);
        // The window is in milliseconds: 1024 bytes/s over 1500 ms asks for 1536 bytes.
        const uint64_t wanted =
            limits_.min_bytes_per_second * static_cast<uint64_t>(limits_.stall_window.count()) / 1000;
        if (arrived - window_start_ < wanted) {
            return stop("slower than " + rate_text(limits_.min_bytes_per_second) + ": " +
                        std::to_string(arrived - window_start_) + " bytes in " + duration_text(limits_.stall_window));
        }
        // The next window starts from here, so a surplus in this one does not excuse a later
        // stall.
        window_start_ = arrived;
    }

    void stop(std::string why) {
        if (!why_.empty() || done_) return;
        // The first reason wins, and it must be stored before the abort, which can run finished()
        // before it returns.
        why_ = std::move(why);
        // Aborting answers through finished().
        if (reply_) reply_->abort();
    }

    void finished() {
        // Cleared first, so a stop during the last take only records its reason, and a repeated
        // signal returns at the next test.
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        if (!reply) return;
        reply->deleteLater();
        // Bytes that came with the end are read before the outcome is judged; they can still break
        // the size limit or be refused by the handler.
        if (why_.empty() && reply->error() == QNetworkReply::NoError) take(reply);
        // Our own reason goes before Qt's error, which after an abort would tell only of the
        // cancelling.
        if (!why_.empty()) return finish(fail(why_));
        if (reply->error() != QNetworkReply::NoError) return finish(fail(reply->errorString().toStdString()));
        if (redirecting_) {
            // With max_redirects at 3 the fourth redirect fails; at 0 the first one does.
            if (++redirects_ > limits_.max_redirects) {
                return finish(fail("too many redirects (more than " + std::to_string(limits_.max_redirects) + ")"));
            }
            // The target may be relative, so it is resolved against the address that sent it
            // before the address rule sees it.
            const QUrl to =
                reply->url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            if (auto allowed = limits_.check_address(to.toString().toStdString()); !allowed) {
                return finish(fail(allowed.error()));
            }
            return hop(to);
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            return finish(fail("the server answered with HTTP status " + std::to_string(status.toInt())));
        }
        finish({});
    }

    void finish(Result<void> outcome) {
        if (done_) return;
        done_ = true;
        // Both timers stop before the handler runs, so neither can fire if it takes long.
        // deleteLater keeps the object valid for the callers still on the stack.
        deadline_.stop();
        stall_.stop();
        if (handlers_.done) handlers_.done(std::move(outcome));
        deleteLater();
    }

    GetBounds limits_;
    GetHandlers handlers_;
    QNetworkReply* reply_ = nullptr;
    QTimer deadline_;
    QTimer stall_;
    std::string why_;
    int redirects_ = 0;
    uint64_t received_ = 0;
    uint64_t window_start_ = 0;
    bool redirecting_ = false;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace

void bounded_get(const std::string& url, const GetBounds& limits, GetHandlers handlers) {
    auto* get = new BoundedGet(limits, std::move(handlers));
    get->start(QUrl(QString::fromStdString(url)));
}

std::string size_text(uint64_t bytes) {
    // Only whole multiples are shortened, so the text stays exact: 1572864 is "1572864 bytes", not
    // a rounded MiB.
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

std::string rate_text(uint64_t bytes_per_second) {
    if (bytes_per_second >= 1024 && bytes_per_second % 1024 == 0)
        return std::to_string(bytes_per_second >> 10) + " KiB/s";
    return std::to_string(bytes_per_second) + " bytes/s";
}

}  // namespace kestro::qt
