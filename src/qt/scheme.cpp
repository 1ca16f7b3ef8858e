/*
 * Serves the front end's files to the web engine under a URL scheme of their own. A request enters
 * at requestStarted, which turns away other methods and hosts, and resolve then maps the decoded
 * path to bytes and a MIME type. Files below the page root win over those the skin lookup finds,
 * and HTML gets the policy element on its way out. Nothing is cached between requests, so a file
 * is read anew each time.
 */
#include "qt/scheme.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtGlobal>

#include <algorithm>
#include <iterator>

namespace kestro::qt {

void register_page_scheme() {
    QWebEngineUrlScheme scheme(kScheme);
    // Host syntax gives the URLs a host but no port, so scheme and host alone make up the origin.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString page_origin() {
    return QString("%1://%2/").arg(kScheme, kHost);
}

QByteArray mime_type_for(const QString& path) {
    static const std::pair<const char*, const char*> types[] = {
        {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},         {"json", "application/json"},
        {"png", "image/png"},         {"gif", "image/gif"},        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"webp", "image/webp"},      {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},      {"woff", "font/woff"},       {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},         {"txt", "text/plain"},
        {"wasm", "application/wasm"}, {"map", "application/json"},
    };
    // Only the text after the last dot counts, in lower case: "app.min.JS" gives "js".
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const auto& [ext, type] : types) {
        if (suffix == QLatin1String(ext)) return type;
    }
    return "application/octet-stream";
}

QByteArray with_csp_meta(const QByteArray& html, const QString& csp) {
    const QByteArray meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + csp.toHtmlEscaped().toUtf8() + "\">";
    // Byte search, so a page that is not valid UTF-8 is left as it is around the insertion.
    const QByteArray lower = html.toLower();
    qsizetype at = lower.indexOf("<head");
    while (at >= 0) {
        // "<head" also begins "<header", so the tag counts only when '>' or white space follows.
        // In "<header><head>" the hit at 0 is followed by 'e', and the search goes on to the one
        // at 8. The '\0' stands for the end of the data.
        const char next = at + 5 < lower.size() ? lower[at + 5] : '\0';
        if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') break;
        at = lower.indexOf("<head", at + 1);
    }
    if (at < 0) return meta + html;
    // Lower-casing keeps the length of the bytes, so an offset found in the copy holds in the
    // original.
    const qsizetype end = html.indexOf('>', at);
    if (end < 0) return meta + html;
    QByteArray out = html;
    out.insert(end + 1, meta);
    return out;
}

PageSchemeHandler::PageSchemeHandler(QString pages_root, QString csp, SkinLookup skins, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      root_(std::move(pages_root)),
      csp_(std::move(csp)),
      skins_(std::move(skins)) {}

namespace {

// A relative path of plain components: no "..", ".", empty parts or backslashes.
bool is_plain_relative(const QString& rel) {
    if (rel.isEmpty() || rel.contains('\\') || rel.contains(QChar(0))) return false;
    const auto parts = rel.split('/');
    for (const auto& p : parts) {
        // Empty parts come from doubled or trailing slashes, so "a//b" and "skins/" are refused
        // just as "../a" is.
        if (p.isEmpty() || p == "." || p == "..") return false;
    }
    return true;
}

// What skins are drawn from: pictures and JSON (manifests, animations). Anything else in a skin
// folder, a document or script above all, is not served, so it can never run as one of our pages.
bool is_skin_file_type(const QString& rel) {
    static const char* const types[] = {"png", "jpg", "jpeg", "webp", "gif", "json"};
    const QString suffix = QFileInfo(rel).suffix().toLower();
    return std::any_of(std::begin(types), std::end(types), [&](const char* t) { return suffix == QLatin1String(t); });
}

}  // namespace

std::optional<QByteArray> PageSchemeHandler::read_page_file(const QString& rel) const {
    // The joined name stays below the root only when rel is made of plain parts, so the check is
    // made here too and not left to the caller.
    if (!is_plain_relative(rel)) return std::nullopt;
    QFile file(root_ + "/" + rel);
    QFileInfo info(file);
    if (!info.exists() || !info.isFile()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

std::optional<std::pair<QByteArray, QByteArray>> PageSchemeHandler::resolve(const QString& url_path) const {
    QString rel = url_path;
    while (rel.startsWith('/')) rel.remove(0, 1);
    if (rel.isEmpty()) rel = "index.html";
    if (!is_plain_relative(rel)) return std::nullopt;
    const bool skin_file = rel.startsWith("skins/");
    // This covers skins below the page root as well as imported ones: "skins/cat/a.svg" ends here,
    // although mime_type_for knows svg.
    if (skin_file && !is_skin_file_type(rel)) return std::nullopt;

    std::optional<QByteArray> data = read_page_file(rel);
    if (!data && skin_file && skins_) {
        // The prefix "skins/" is six characters long. For "skins/cat/run/1.png" the rest is
        // "cat/run/1.png" with its slash at 3, so the lookup gets "cat" and "run/1.png". Without a
        // second slash there is no skin id to ask for.
        const QString inner = rel.mid(6);
        const qsizetype slash = inner.indexOf('/');
        if (slash > 0) {
            auto file = skins_(inner.left(slash).toStdString(), inner.mid(slash + 1).toStdString());
            if (file) {
                QFile f(QString::fromStdString(file->string()));
                if (f.open(QIODevice::ReadOnly)) data = f.readAll();
            }
        }
    }
    if (!data) return std::nullopt;
    QByteArray type = mime_type_for(rel);
    if (type == "text/html") return std::pair{with_csp_meta(*data, csp_), type};
    return std::pair{std::move(*data), type};
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (url.host() != kHost) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Decoding comes before the checks in resolve, so an escaped "%5C" is seen there as the
    // backslash it stands for.
    auto served = resolve(url.path(QUrl::FullyDecoded));
    if (!served) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the buffer after this function has returned. As a child of the job it lives
    // until then and is deleted with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(served->first);
    buffer->open(QIODevice::ReadOnly);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    job->setAdditionalResponseHeaders({{"X-Content-Type-Options", "nosniff"}});
#endif
    job->reply(served->second, buffer);
}

}  // namespace kestro::qt
