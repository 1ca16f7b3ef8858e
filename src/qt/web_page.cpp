#include "qt/web_page.h"

#include <cstdio>
#include <utility>

namespace kestro::qt {

WebPage::WebPage(QString label, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), label_(std::move(label)) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    // about:blank commits without asking acceptNavigationRequest; such a document is replaced by our page at once.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!own_page_.isEmpty() && !url.isEmpty() && url.adjusted(QUrl::RemoveFragment) != own_page_) load(own_page_);
    });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    // Our pages hold no frames, and any other document in the window would be handed the command bridge.
    if (!is_main_frame || own_page_.isEmpty()) return false;
    return url.adjusted(QUrl::RemoveFragment) == own_page_;
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    return nullptr;
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
    if (console_) {
        console_(label_, static_cast<int>(level), message);
        return;
    }
    if (level == ErrorMessageLevel) {
        QString text = message;
        text.replace('\n', ' ');
        std::fprintf(stderr, "page: %s: %s (%s:%d)\n", qPrintable(label_), qPrintable(text), qPrintable(source), line);
    }
}

}  // namespace kestro::qt
