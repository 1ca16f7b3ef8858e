#include "qt/bridge.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include "qt/ui_thread.h"

namespace kestro::qt {

Bridge::Bridge(QString label, Route route, QObject* parent)
    : QObject(parent), label_(std::move(label)), route_(std::move(route)) {}

void Bridge::invoke(int id, const QString& command, const QString& args_json) {
    QPointer<Bridge> self(this);
    platform::Responder respond = [self, id](Result<std::string> result) {
        auto deliver = [self, id, result = std::move(result)] {
            if (!self) return;
            if (result) {
                emit self->resolved(id, true, QString::fromStdString(*result));
            } else {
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
    route_(label_, command.toStdString(), args_json.toStdString(), std::move(respond));
}

}  // namespace kestro::qt
