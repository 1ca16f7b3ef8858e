#include "qt/web_page.h"

#include <cstdio>
#include <utility>

#include "qt/scheme.h"

namespace kestro::qt {

WebPage::WebPage(QString label, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), label_(std::move(label)) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    return url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String(kHost);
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
