#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "platform/builder.h"

namespace kestro::qt {

// The object each page reaches through its web channel as `bridge`.
class Bridge final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Bridge)

public:
    using Route = std::function<void(const QString& window, std::string command, std::string args_json,
                                     platform::Responder respond)>;

    Bridge(QString label, Route route, QObject* parent = nullptr);

    // Answers through resolved(id, ...), possibly later and from the pool.
    Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);

signals:
    void resolved(int id, bool ok, const QString& payload_json);
    void event(const QString& name, const QString& payload_json);

private:
    QString label_;
    Route route_;
};

}  // namespace kestro::qt
