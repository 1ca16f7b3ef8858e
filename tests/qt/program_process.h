#pragma once

// The real program as its own process, in temporary home and data folders.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

#include "support/temp_dir.h"

namespace kestro::testing {

inline QCoreApplication& process_qapp() {
    static int argc = 1;
    static char name[] = "program_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class Program {
public:
    // The build's program unless another one is named.
    Program(const TempDir& tmp, int debug_port, std::filesystem::path program = KESTRO_BINARY_DIR "/kestro")
        : program_(QString::fromStdString(program.string())) {
        namespace fs = std::filesystem;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto dir = [&](const char* name) {
            fs::create_directories(tmp.path() / name);
            fs::permissions(tmp.path() / name, fs::perms::owner_all);
            return QString::fromStdString((tmp.path() / name).string());
        };
        env.insert("HOME", dir("home"));
        env.insert("XDG_DATA_HOME", dir("data"));
        env.insert("XDG_CONFIG_HOME", dir("config"));
        env.insert("XDG_CACHE_HOME", dir("cache"));
        env.insert("XDG_RUNTIME_DIR", dir("run"));
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (debug_port > 0) env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString::number(debug_port));
        env_ = env;
    }

    void set(const QString& name, const QString& value) { env_.insert(name, value); }
    void unset(const QString& name) { env_.remove(name); }

    void start(QProcess& p, const QStringList& args = {}) const {
        p.setProcessEnvironment(env_);
        p.setProgram(program_);
        p.setArguments(args);
        p.start();
    }

private:
    QString program_;
    QProcessEnvironment env_;
};

// Reads the process's standard error into `seen` until it holds `text`;
// false when the process ends or the time runs out first.
inline bool wait_for_output(QProcess& p, QByteArray& seen, const QByteArray& text, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout_ms) {
        p.waitForReadyRead(100);
        seen += p.readAllStandardError();
        if (seen.contains(text)) return true;
        if (p.state() == QProcess::NotRunning) return false;
    }
    return false;
}

}  // namespace kestro::testing
