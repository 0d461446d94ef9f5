#include "gol.h"

#include "language/language.h"
#include "project/json_project.h"

#include <QDir>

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
        return storeMacValue(file, cfg_project.mac.getData(), error);
    }
    const QString settings = settings_file_.isEmpty() ? settingsPath() : settings_file_;
    if (!saveSettings(settings)) {
        error = QStringLiteral("%1 cannot be written").arg(QDir::toNativeSeparators(settings));
        return false;
    }
    return true;
}
