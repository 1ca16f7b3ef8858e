#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

namespace kestro::qt {

// Keeps a window on its own page: every other navigation (frames included),
// new windows and permission requests are refused.
class WebPage final : public QWebEnginePage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPage)

public:
    using ConsoleSink = std::function<void(const QString& label, int level, const QString& message)>;

    WebPage(QString label, QWebEngineProfile* profile, QObject* parent = nullptr);
    void set_console_sink(ConsoleSink sink) { console_ = std::move(sink); }
    // The one document this window may show; set before it is loaded.
    void set_own_page(const QUrl& url) { own_page_ = url.adjusted(QUrl::RemoveFragment); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    QString label_;
    QUrl own_page_;
    ConsoleSink console_;
};

}  // namespace kestro::qt
