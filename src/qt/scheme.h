#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestro::qt {

inline constexpr const char* kScheme = "orvika";
inline constexpr const char* kHost = "localhost";

// Declares the pages' scheme; must run before the application object exists.
void register_page_scheme();

// The page origin's base address, "orvika://localhost/".
[[nodiscard]] QString page_origin();

// Finds an imported skin's file: (skin id, path inside the skin) -> the file,
// or nothing when it does not exist or would leave the skin's folder.
using SkinLookup = std::function<std::optional<std::filesystem::path>(const std::string& id, const std::string& rel)>;

// Serves the front-end files below `pages_root` (a resource prefix such as
// ":/kestro_web" or a folder), /skins/<id>/ from there and then from the skin
// lookup. Every HTML page gets the security policy as its first head element.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageSchemeHandler)

public:
    PageSchemeHandler(QString pages_root, QString csp, SkinLookup skins, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // What a path serves: content and MIME type, or nothing.
    [[nodiscard]] std::optional<std::pair<QByteArray, QByteArray>> resolve(const QString& path) const;

private:
    [[nodiscard]] std::optional<QByteArray> read_page_file(const QString& rel) const;

    QString root_;
    QString csp_;
    SkinLookup skins_;
};

// Inserts the policy as a meta element right after <head> (or first, when
// the page has no head element).
[[nodiscard]] QByteArray with_csp_meta(const QByteArray& html, const QString& csp);

[[nodiscard]] QByteArray mime_type_for(const QString& path);

}  // namespace kestro::qt
