// Plugins that reach the desktop: opener, dialog, launch at login and relaunch.

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <filesystem>
#include <fstream>

#include "qt/plugins.h"
#include "qt/qt_app.h"
#include "qt/qt_language.h"
#include "qt/web_window.h"
#include "shell/args.h"
#include "shell/autostart.h"
#include "shell/capability.h"
#include "shell/program_place.h"

namespace kestro::qt {

using nlohmann::json;
using shell::ArgReader;
namespace fs = std::filesystem;

namespace {

// The first capability that lists the window decides, and a window that none lists gets null,
// which open_url answers with a refusal. The pointer leads into the app's manifest and is not
// owned by the caller.
const shell::Scope* opener_scope(const QtApp& app, const std::string& window) {
    for (const auto& cap : app.manifest().capabilities) {
        if (std::find(cap.windows.begin(), cap.windows.end(), window) != cap.windows.end()) return &cap.opener;
    }
    return nullptr;
}

}  // namespace

void register_opener_plugin(PluginRegistry& r) {
    r.add_sync("opener", "open_url", [](PluginCall& call) -> Result<json> {
        auto url = ArgReader(call.command, call.args).required<std::string>("url");
        if (!url) return fail(url.error());
        const shell::Scope* scope = opener_scope(call.app, call.window);
        // A window without a scope and a URL outside it get the same error, so the page cannot
        // tell the two apart.
        if (!scope || !shell::url_in_scope(*scope, *url)) return fail("Not allowed to open url " + *url);
        // StrictMode makes a malformed URL invalid, where Qt's default mode would try to correct
        // it and could open something other than the text just checked against the scope.
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(*url), QUrl::StrictMode))) {
            return fail("Failed to open url " + *url);
        }
        return nullptr;
    });
    r.add_sync("opener", "reveal_item_in_dir", [](PluginCall& call) -> Result<json> {
        auto path = ArgReader(call.command, call.args).required<std::string>("path");
        if (!path) return fail(path.error());
        // Only the program's own folders (its skins among them) are shown, and nothing is said about any other path.
        auto p = shell::path_under_roots({call.app.paths().app_data}, fs::path(*path));
        if (!p) return fail(p.error());
        std::error_code ec;
        // With an error code exists() does not throw, so a path that cannot be examined is
        // answered as not found.
        if (!fs::exists(*p, ec)) return fail("path not found: " + *path);
        // The desktop is asked to open a folder, never the file itself: skins/cat.png under the
        // data folder opens skins, while the path skins opens as it is.
        const fs::path folder = fs::is_directory(*p, ec) ? *p : p->parent_path();
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())))) {
            return fail("Failed to reveal " + *path);
        }
        return nullptr;
    });
}

namespace {

// Returns as soon as the dialog is on screen; the answer goes out later through respond. The page
// gets an array of paths for several files, one path string for a single file or a folder, and
// null when nothing was chosen.
void show_file_dialog(QWidget* parent, const json& options, std::shared_ptr<platform::Responder> respond) {
    auto* dialog = new QFileDialog(parent);
    // The dialog frees itself once closed, which matters most when parent is null and no other
    // object owns it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (auto t = options.find("title"); t != options.end() && t->is_string()) {
        dialog->setWindowTitle(QString::fromStdString(t->get<std::string>()));
    }
    if (auto d = options.find("defaultPath"); d != options.end() && d->is_string()) {
        dialog->setDirectory(QString::fromStdString(d->get<std::string>()));
    }
    const bool directory = options.value("directory", false) == true;
    const bool multiple = options.value("multiple", false) == true;
    if (directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        // The directory option wins over multiple: with both set the dialog picks folders and the
        // answer is one string, not an array.
        dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (auto f = options.find("filters"); f != options.end() && f->is_array()) {
        QStringList filters;
        for (const auto& filter : *f) {
            if (!filter.is_object()) continue;
            QStringList patterns;
            for (const auto& ext : filter.value("extensions", json::array())) {
                // A filter with name "Images" and extensions png and jpg becomes "Images (*.png
                // *.jpg)", the form Qt parses patterns from. Extensions are therefore given
                // without a dot.
                if (ext.is_string()) patterns << "*." + QString::fromStdString(ext.get<std::string>());
            }
            const std::string name = filter.value("name", std::string());
            filters << QString::fromStdString(name) + " (" + patterns.join(' ') + ")";
        }
        if (!filters.isEmpty()) dialog->setNameFilters(filters);
    }
    // An accepted dialog emits both filesSelected and finished, a cancelled one only finished.
    // Both slots share this flag, so whichever runs first answers and the page gets exactly one
    // reply.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [respond, answered, multiple, directory](const QStringList& files) {
                         if (*answered) return;
                         *answered = true;
                         if (multiple && !directory) {
                             json out = json::array();
                             for (const auto& f : files) out.push_back(f.toStdString());
                             (*respond)(json_text(out));
                         } else {
                             (*respond)(files.isEmpty() ? std::string("null") : json_text(files.first().toStdString()));
                         }
                     });
    QObject::connect(dialog, &QDialog::finished, dialog, [respond, answered](int) {
        if (*answered) return;
        *answered = true;
        (*respond)(std::string("null"));
    });
    // open() does not block, unlike exec(), so the event loop that also serves the web pages is
    // not nested inside this call.
    dialog->open();
}

}  // namespace

void register_dialog_plugin(PluginRegistry& r) {
    // Registered with add, not add_sync, because the answer comes only after this handler has
    // returned.
    r.add("dialog", "open", [](PluginCall& call) {
        json options = call.args.value("options", json::object());
        if (!options.is_object()) options = json::object();
        // The responder is moved out of call because it must outlive this handler, and is shared
        // because two slots of the dialog hold it. After this line call.respond must not be used.
        auto respond = std::make_shared<platform::Responder>(std::move(call.respond));
        // The window may be destroyed while the script runs. The QPointer then turns null, and the
        // dialog opens without a parent.
        QPointer<WebWindow> parent = call.app.web_window(call.window);
        if (!parent) {
            show_file_dialog(nullptr, options, respond);
            return;
        }
        // The dialog speaks the language of the page that asked for it, which the page keeps on its root element.
        parent->page()->runJavaScript(QStringLiteral("document.documentElement.lang"),
                                      QWebEngineScript::ApplicationWorld,
                                      [parent, options, respond](const QVariant& lang) {
                                          // The language is set before the dialog is made, so that
                                          // its own texts are built in that language.
                                          use_qt_language(lang.toString());
                                          show_file_dialog(parent, options, respond);
                                      });
    });
}

// The three commands compute the entry's path with the same lambda, from the config folder and the
// manifest's identifier, so disable and is_enabled look at the very file that enable writes.
void register_autostart_plugin(PluginRegistry& r) {
    auto entry = [](PluginCall& call) {
        return shell::autostart_entry_path(call.app.paths().config_home, call.app.manifest().identifier);
    };
    r.add_sync("autostart", "enable", [entry](PluginCall& call) -> Result<json> {
        const AppPaths& paths = call.app.paths();
        // What starts at login is chosen by login_program, which also weighs the installed program
        // and its copies, so it need not be the executable running now.
        const auto login = shell::login_program(paths.program, paths.installed, paths.installed_copies,
                                                paths.resources / "icons" / (std::string(shell::kDesktopId) + ".png"));
        auto done = shell::enable_autostart(entry(call), call.app.manifest().product_name, login.program, login.icon);
        if (!done) return fail(done.error());
        return nullptr;
    });
    r.add_sync("autostart", "disable", [entry](PluginCall& call) -> Result<json> {
        auto done = shell::disable_autostart(entry(call));
        if (!done) return fail(done.error());
        return nullptr;
    });
    r.add_sync("autostart", "is_enabled",
               [entry](PluginCall& call) -> Result<json> { return shell::is_autostart_enabled(entry(call)); });
}

void register_process_plugin(PluginRegistry& r) {
    r.add("process", "restart", [](PluginCall& call) {
        // The new process must find no primary instance, so ours lets go first.
        QtApp& app = call.app;
        app.release_single_instance();
        // The argument list is empty, so options given to this process do not carry over to the
        // new one.
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {})) {
            call.respond(fail("failed to relaunch the program"));
            return;
        }
        // A successful restart sends no reply, since the page that asked goes away with this
        // process.
        app.exit(0);
    });
}

}  // namespace kestro::qt
