/*
 * Takes calls from a page's script, hands them to the route and sends each answer back through the
 * resolved signal. Every invoke overload packs its values into an array for call, which reduces
 * them to simple JSON shapes, has read_invoke_call check them and passes the command on with the
 * window's label. The answer may come from another thread and is moved to the UI thread before it
 * is emitted. The first value serves as the id that ties an answer to its call.
 */
#include "qt/bridge.h"

#include <QPointer>

#include <cmath>

#include <nlohmann/json.hpp>

#include "qt/ui_thread.h"
#include "shell/invoke_call.h"

namespace kestro::qt {

namespace {

// Enough of a value to say what kind it is; arrays and objects are named, not walked.
nlohmann::json shape_of(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Bool: return v.toBool();
        case QJsonValue::Double: {
            const double d = v.toDouble();
            // Whole numbers become integers, so 3.0 turns into 3. The bound lies just below 2^63,
            // about 9.22e18, because casting a double beyond the range of int64_t is undefined.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
            return d;
        }
        case QJsonValue::String: return v.toString().toStdString();
        case QJsonValue::Array: return nlohmann::json::array();
        case QJsonValue::Object: return nlohmann::json::object();
        // Null and undefined both end up as JSON null.
        default: return nullptr;
    }
}

}  // namespace

Bridge::Bridge(QString label, Route route, QObject* parent)
    : QObject(parent), label_(std::move(label)), route_(std::move(route)) {}

void Bridge::call(const QJsonArray& values) {
    // A variant, not a JSON value: the channel sends a JSON value in a signal as an empty array.
    const QVariant id = values.isEmpty() ? QVariant() : values.first().toVariant();
    QPointer<Bridge> self(this);
    platform::Responder respond = [self, id](Result<std::string> result) {
        auto deliver = [self, id, result = std::move(result)] {
            // Tested at delivery, since the bridge can be destroyed while the answer is still
            // being made or waits in the queue; the answer is then dropped.
            if (!self) return;
            // A successful result goes out unchanged as the payload, while an error is plain text
            // and must first become a JSON string.
            if (result) {
                emit self->resolved(id, true, QString::fromStdString(*result));
            } else {
                // The replace handler turns invalid UTF-8 into U+FFFD; by default dump would throw
                // on it.
                const std::string text =
                    nlohmann::json(result.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                emit self->resolved(id, false, QString::fromStdString(text));
            }
        };
        if (on_ui_thread()) {
            deliver();
        } else {
            post_to_ui(std::move(deliver));
        }
    };
    nlohmann::json shapes = nlohmann::json::array();
    for (const QJsonValue& v : values) shapes.push_back(shape_of(v));
    auto call = shell::read_invoke_call(shapes);
    // A malformed call is answered here, under its id, and never reaches the route.
    if (!call) return respond(fail(call.error()));
    route_(label_, std::move(call->command), std::move(call->args_json), std::move(respond));
}

void Bridge::invoke(const QJsonValue& id, const QJsonValue& command, const QJsonValue& args_json) {
    call({id, command, args_json});
}
void Bridge::invoke() {
    // An empty array, so the answer carries an invalid QVariant as its id.
    call({});
}
void Bridge::invoke(const QJsonValue& a) {
    // The braces make a one-element array, even if the value is an array itself.
    call({a});
}
void Bridge::invoke(const QJsonValue& a, const QJsonValue& b) {
    call({a, b});
}
// This and the longer overloads only forward, so the message about a wrong count comes from one
// place.
void Bridge::invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d) {
    call({a, b, c, d});
}
void Bridge::invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                    const QJsonValue& e) {
    call({a, b, c, d, e});
}
void Bridge::invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                    const QJsonValue& e, const QJsonValue& f) {
    call({a, b, c, d, e, f});
}
void Bridge::invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                    const QJsonValue& e, const QJsonValue& f, const QJsonValue& g) {
    call({a, b, c, d, e, f, g});
}
void Bridge::invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                    const QJsonValue& e, const QJsonValue& f, const QJsonValue& g, const QJsonValue& h) {
    call({a, b, c, d, e, f, g, h});
}
void Bridge::invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                    const QJsonValue& e, const QJsonValue& f, const QJsonValue& g, const QJsonValue& h,
                    const QJsonValue& i) {
    call({a, b, c, d, e, f, g, h, i});
}
void Bridge::invoke(const QJsonValue& a, const QJsonValue& b, const QJsonValue& c, const QJsonValue& d,
                    const QJsonValue& e, const QJsonValue& f, const QJsonValue& g, const QJsonValue& h,
                    const QJsonValue& i, const QJsonValue& j) {
    call({a, b, c, d, e, f, g, h, i, j});
}

}  // namespace kestro::qt
