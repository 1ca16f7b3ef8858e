#pragma once

// Qt's own translations for the dialogs the shell opens, in the language the pages show.

#include <QString>

namespace kestro::qt {

// Installs Qt's catalogue for a page language tag ("zh-CN", "en"); English, empty or
// unknown tags leave Qt's built-in English texts.
void use_qt_language(const QString& tag);

}  // namespace kestro::qt
