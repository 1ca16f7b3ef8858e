// Qt's own translations for the dialogs the shell opens, in the language the pages show.

#include "qt/qt_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSet>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace kestro::qt {

namespace {

struct Installed {
    QString tag;
    std::unique_ptr<QTranslator> translator;
};

Installed& installed() {
    static Installed state;
    return state;
}

}  // namespace

void use_qt_language(const QString& tag) {
    Installed& now = installed();
    const QString wanted = tag.trimmed().toLower();
    if (wanted == now.tag) return;
    now.tag = wanted;
    if (now.translator) {
        QCoreApplication::removeTranslator(now.translator.get());
        now.translator.reset();
    }
    if (wanted.isEmpty() || wanted == "c" || wanted.startsWith("en")) return;
    const QLocale locale(wanted);
    if (locale.language() == QLocale::C) return;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(locale, "qtbase", "_", folder)) {
        // Said once per language: the dialogs stay in English until the translations are installed.
        static QSet<QString> reported;
        if (!reported.contains(wanted)) {
            reported.insert(wanted);
            std::fprintf(stderr, "dialog: no Qt translations for %s in %s\n", qUtf8Printable(locale.name()),
                         qUtf8Printable(folder));
        }
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    now.translator = std::move(translator);
}

}  // namespace kestro::qt
