#include "gol.h"

#include "language/language.h"
#include "project/json_project.h"

#include <QDir>
#include <QFileInfo>

Gol::Gol(QCoreApplication *app, std::shared_ptr<HidBackendRegistry> devices_)
    : main_app(app), cur_project(&edit_project), devices(std::move(devices_)), kestrel(devices)
{
    edit_project.name.setName(EDIT_PROJECT_NAME);
}

bool Gol::init_load()
{
    return language.load(languageStringTable()) && rate.load(communication_rates())
           && chip.load(vkr386x_types());
}

QString Gol::settingsPath() const
{
    return QDir::current().filePath(FaceConfig::fileName(version.name));
}

bool Gol::loadStartup(const QString &settings_path)
{
    if (!init_load())
        return false;
    settings_file_ = settings_path;
    face_cfg.loadFromFile(settings_path);

    // Only a whole number names a language; anything else keeps the first one.
    const FaceConfig::Json mode = face_cfg.getConfigValue("language");
    if (mode.is_number_integer())
        language.setMode(mode.get<int>());
    chip.setNameOfChip(QString::fromStdString(face_cfg.value<std::string>("cur_chip", "")));
    // Only a saved MAC is read again against the chip's wider ranges; the
    // built-in project's MAC at the chip's INFO 0xC00 would overlap triad slot
    // 0, so a first start keeps it where the range before the chip puts it.
    const FaceConfig::Json project = face_cfg.getConfigValue("project");
    if (project == FaceConfig::defaults()["project"]) {
        // A first start skips chips that are encrypted already: the defaults'
        // false is what the file holds, not anyone's choice.
        FaceConfig::Json first = project;
        first["encrypt"].erase("hv_ignore");
        edit_project.setProjectDict(first);
        edit_project.setChip(chip.chip_ctrl);
    } else {
        edit_project.setProjectDictForChip(project, chip.chip_ctrl);
    }

    // A project file that cannot be loaded, or a name that is no text, is forgotten.
    const FaceConfig::Json cfg_file = face_cfg.getConfigValue("cfg_file");
    const bool named = cfg_file.is_string() && !cfg_file.get<std::string>().empty();
    if ((named && !cfg_project.loadFromConfigFileForChip(QString::fromStdString(cfg_file.get<std::string>()), chip))
        || (!named && !cfg_file.is_string()))
        face_cfg.setConfig("cfg_file", "");
    else if (named)
        placeFileProjectMac(Function::getAbsPath(QString::fromStdString(cfg_file.get<std::string>())));
    return true;
}

namespace {

// The file cannot take the value: marked read-only, or in a folder where no
// new file can replace it.
bool refusesMacWrites(const QString &file)
{
    const QFileDevice::Permissions writable{QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther};
    const QFileInfo info(file);
    return !(info.permissions() & writable) || !QFileInfo(info.absolutePath()).isWritable();
}

} // namespace

QString Gol::placeFileProjectMac(const QString &file)
{
    std::lock_guard lock(kept_mac_mutex_);
    kept_mac_.reset();
    file_mac_.reset();
    if (file.isEmpty() || !cfg_project.mac.isSelect() || !cfg_project.mac.isEnable())
        return {};
    MacStateStore store(mac_state_path);
    KeptMac kept{MacStateStore::projectKey(file, cfg_project), QFileInfo(file).absoluteFilePath(),
                 cfg_project.mac.getData()};
    QString error;
    // A value kept there is ahead of the file's: the file never took it.
    const std::optional<Bytes> value = store.value(kept.key, error);
    if (value && cfg_project.mac.setData(*value))
        kept.last = *value;
    if (!refusesMacWrites(file)) {
        // Written again, the file takes the value over.
        if (!value) {
            file_mac_ = cfg_project.mac.getData();
            return {};
        }
        if (storeMacValue(file, *value, error) && store.forget(kept.key, *value, error)) {
            file_mac_ = *value;
            return {};
        }
    }
    kept_mac_ = kept;
    return mac_state_path;
}

QString Gol::keptMacStore() const
{
    std::lock_guard lock(kept_mac_mutex_);
    return kept_mac_ ? mac_state_path : QString();
}

bool Gol::refreshKeptMac()
{
    std::lock_guard lock(kept_mac_mutex_);
    if (!kept_mac_)
        return false;
    QString error;
    const std::optional<Bytes> value = MacStateStore(mac_state_path).value(kept_mac_->key, error);
    if (!value || *value == kept_mac_->last || !cfg_project.mac.setData(*value))
        return false;
    kept_mac_->last = *value;
    return true;
}

bool Gol::saveSettings(const QString &settings_path)
{
    face_cfg.setConfig("project", edit_project.getProjectDict());
    return face_cfg.saveToFile(settings_path);
}

bool Gol::keepCurrentMac(QString &error)
{
    if (cur_project == &cfg_project) {
        const QString file = Function::getAbsPath(QString::fromStdString(face_cfg.value<std::string>("cfg_file", "")));
        if (file.isEmpty()) {
            error = QStringLiteral("no project file is loaded");
            return false;
        }
        std::lock_guard lock(kept_mac_mutex_);
        // A file made read-only since it was loaded hands the value on to the store.
        if (!kept_mac_ && refusesMacWrites(file)) {
            MacStateStore store(mac_state_path);
            KeptMac kept{MacStateStore::projectKey(file, cfg_project), file, {}};
            QString unread;
            kept.last = store.value(kept.key, unread).value_or(Bytes{});
            kept_mac_ = kept;
        }
        if (kept_mac_) {
            const Bytes next = cfg_project.mac.getData();
            if (!MacStateStore(mac_state_path).exchange(kept_mac_->key, kept_mac_->file, kept_mac_->last, next, error))
                return false;
            kept_mac_->last = next;
            return true;
        }
        if (!storeMacValue(file, file_mac_, cfg_project.mac.getData(), error))
            return false;
        file_mac_ = cfg_project.mac.getData();
        return true;
    }
    const QString settings = settings_file_.isEmpty() ? settingsPath() : settings_file_;
    if (!saveSettings(settings)) {
        error = QStringLiteral("%1 cannot be written").arg(QDir::toNativeSeparators(settings));
        return false;
    }
    return true;
}
