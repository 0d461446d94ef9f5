#pragma once

#include "config/face_config.h"
#include "fun/function.h"
#include "kestrel/hid_backend_registry.h"
#include "kestrel/kestrel2_control.h"
#include "language/language_ctrl.h"
#include "project/mac_state_store.h"
#include "project/project.h"
#include "res/res_control.h"
#include "version/version.h"
#include "vkr386x/chip_type.h"
#include "vkr386x/rate.h"

#include <QCoreApplication>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// The process-wide application context. The application creates exactly one;
// tests and tools build their own. Members are created in declaration order and
// never rebuilt. The windows (main_dlg) belong to the GUI and live outside it.
class Gol {
public:
    // The devices registry must be configured (link sockets, simulator) before
    // the first programmer search.
    Gol(QCoreApplication *app, std::shared_ptr<HidBackendRegistry> devices);
    Gol(const Gol &) = delete;
    Gol &operator=(const Gol &) = delete;

    // Loads the built-in catalogue, rate list and chip list, stopping at the first failure.
    bool init_load();

    // The start-up load: the built-in tables, then the settings file (missing or
    // broken keeps the defaults), the language, the current chip, the edit
    // project and the project file named by cfg_file (cleared when it fails).
    bool loadStartup(const QString &settings_path);
    // Stores the edit project in the settings and writes the settings file.
    bool saveSettings(const QString &settings_path);
    // The settings file in the working directory.
    QString settingsPath() const;
    // Keeps the current project's MAC where the next start reads it: the
    // settings file for the edit project (the one loaded at start, else the
    // working directory's), the loaded project file for the file project.
    // A project file that cannot be written (marked read-only, or in a
    // folder that is) has its next MAC kept in the user's state file
    // instead, and every later run takes it from there.
    bool keepCurrentMac(QString &error);

    // After the file project was loaded from file: where its next MAC is kept
    // from now on, with the value kept there taken over. The state file when
    // it is used, else empty (the project file keeps it).
    QString placeFileProjectMac(const QString &file);
    // The state file keeping the file project's next MAC; empty when none does.
    QString keptMacStore() const;
    // Before a run: the value kept there, should another window have moved it
    // on. True when the file project's MAC changed.
    bool refreshKeptMac();
    // The state file used for project files that cannot be written.
    QString mac_state_path = MacStateStore::defaultPath();

    QCoreApplication *const main_app;
    Function fun;
    Version version;
    ResControl res;
    LanguageControl language;
    ChipType chip;
    Rate rate;
    FaceConfig face_cfg;
    Project edit_project;
    Project cfg_project;
    Project *cur_project;
    const std::shared_ptr<HidBackendRegistry> devices;
    Kestrel2Control kestrel;

private:
    struct KeptMac {
        QString key;
        QString file;
        Bytes last;  // what this window last took from or gave to the store
    };

    QString settings_file_;
    // Worker and interface thread: a run keeps the value, a load places it.
    mutable std::mutex kept_mac_mutex_;
    std::optional<KeptMac> kept_mac_;
    // The next MAC the loaded project file holds, as this window last read or
    // wrote it: a run moves it on only from there, so that a run of another
    // process on the same file meanwhile is never repeated.
    std::optional<Bytes> file_mac_;
};

inline constexpr const char *EDIT_PROJECT_NAME = "VKR38xx Project";
