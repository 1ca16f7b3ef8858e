#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariant>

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

    // invoke(id, cmd, argsJson): answers through resolved(id, ...), possibly later and from the pool.
    // The channel picks the overload by the number of values a script passed; every other count, and
    // values of the wrong kind, are answered at once with what is wrong, under the first value passed.
    Q_INVOKABLE void invoke(const QJsonValue& id, const QJsonValue& command, const QJsonValue& args_json);
    Q_INVOKABLE void invoke();
    Q_INVOKABLE void invoke(const QJsonValue& a);
    Q_INVOKABLE void invoke(const QJsonValue& a, const QJsonValue& b);
    Q_INVOKABLE void invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d);
    Q_INVOKABLE void invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                            const QJsonValue& e);
    Q_INVOKABLE void invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                            const QJsonValue& e, const QJsonValue& f);
    Q_INVOKABLE void invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                            const QJsonValue& e, const QJsonValue& f, const QJsonValue& g);
    Q_INVOKABLE void invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                            const QJsonValue& e, const QJsonValue& f, const QJsonValue& g, const QJsonValue& h);
    Q_INVOKABLE void invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                            const QJsonValue& e, const QJsonValue& f, const QJsonValue& g, const QJsonValue& h,
                            const QJsonValue& i);
    Q_INVOKABLE void invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                            const QJsonValue& e, const QJsonValue& f, const QJsonValue& g, const QJsonValue& h,
                            const QJsonValue& i, const QJsonValue& j);

signals:
    void resolved(const QVariant& id, bool ok, const QString& payload_json);
    void event(const QString& name, const QString& payload_json);

private:
    void call(const QJsonArray& values);

    QString label_;
    Route route_;
};

}  // namespace kestro::qt
