#include "station/station_view.h"

#include "station/station_panel.h"

#include "records/ending_threads.h"

#include "chip/production_line.h"
#include "fun/html_color.h"
#include "gol.h"
#include "kestrel/hid_find.h"
#include "project/project_result.h"
#include "station/station_identities.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

// Carries a worker's answers to the interface thread; deleted there, since
// the last owner may be a worker.
class EventBridge : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<EventBridge> make()
    {
        return std::shared_ptr<EventBridge>(new EventBridge, [](EventBridge *b) { b->deleteLater(); });
    }
signals:
    void event(const StationEvent &event);
    void programmers(const std::vector<Station::Programmer> &found);
};

namespace {

// Runs work on a thread that ends on its own; the process waits for it.
template <typename Work>
void runAside(Work work)
{
    QThread *thread = QThread::create(std::move(work));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    letThreadEnd(thread);
}

constexpr int COLUMNS = 3;

}  // namespace

Q_DECLARE_METATYPE(std::vector<Station::Programmer>)

// One panel's station and the bridge of its events.
struct StationView::Run {
    std::shared_ptr<Station> station;
    std::shared_ptr<EventBridge> bridge;
};

StationView::StationView(Source source, QWidget *parent) : QWidget(parent, Qt::Window), source_(std::move(source))
{
    qRegisterMetaType<StationEvent>();
    qRegisterMetaType<std::vector<Station::Programmer>>();
    setObjectName(QStringLiteral("station_view"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    find_ = new QPushButton(this);
    find_->setObjectName(QStringLiteral("st_find"));
    start_all_ = new QPushButton(this);
    start_all_->setObjectName(QStringLiteral("st_start_all"));
    stop_all_ = new QPushButton(this);
    stop_all_->setObjectName(QStringLiteral("st_stop_all"));
    bar->addWidget(find_);
    bar->addWidget(start_all_);
    bar->addWidget(stop_all_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("st_note"));
    note_->setWordWrap(true);
    bar->addWidget(note_, 1);
    layout->addLayout(bar);
    grid_ = new QGridLayout;
    layout->addLayout(grid_, 1);
    connect(find_, &QPushButton::clicked, this, &StationView::findProgrammers);
    connect(start_all_, &QPushButton::clicked, this, &StationView::startAll);
    connect(stop_all_, &QPushButton::clicked, this, &StationView::stopAll);
    listener_ = source_.gol.language.addChangeListener([this](int) { reflashView(); });
    resize(980, 560);
    reflashView();
    findProgrammers();
}

StationView::~StationView()
{
    source_.gol.language.removeChangeListener(listener_);
    // Each chip in progress stops at its next step and is recorded; the
    // stations end aside.
    for (std::size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i])
            stop(int(i));
    for (const auto &run : runs_)
        if (run)
            runAside([station = run->station, line = line_, macs = macs_] { (void)line, (void)macs; station->wait(); });
}

QString StationView::text(const char *key) const { return source_.gol.language.getStr(QString::fromLatin1(key)); }

void StationView::showNote(const char *key, const QString &value)
{
    note_key_ = key;
    note_value_ = value;
    note_->setText(!key ? QString() : value.isEmpty() ? text(key) : text(key).arg(value));
    note_->setStyleSheet(key ? QStringLiteral("color: %1;").arg(COLOR_FAIL.name()) : QString());
}

void StationView::reflashView()
{
    setWindowTitle(text("st_title"));
    find_->setText(text("st_find"));
    start_all_->setText(text("st_start_all"));
    stop_all_->setText(text("st_stop_all"));
    showNote(note_key_, note_value_);
    for (StationPanel *panel : panels_)
        panel->reflashView();
}

void StationView::findProgrammers()
{
    // Programmers cannot change under running stations.
    for (const auto &run : runs_)
        if (run)
            return;
    find_->setEnabled(false);
    const auto bridge = EventBridge::make();
    connect(bridge.get(), &EventBridge::programmers, this, &StationView::showProgrammers);
    runAside([bridge, devices = source_.gol.devices] {
        std::vector<HidDeviceInfo> listed = devices->enumerate();
        std::vector<Station::Programmer> found;
        for (const FoundDevice &d : HidFind(devices).findListIdAndManuProductDevicePath(
                 KESTREL2_ID_LIST, KESTREL2_manufacturer_str, KESTREL2_product_str)) {
            // Only a programmer in application mode takes chips.
            if (d.idx != OBJ_DEV_IDX)
                continue;
            Station::Programmer p{QString::fromStdString(d.path), {}};
            for (const HidDeviceInfo &info : listed)
                if (info.path == d.path)
                    p.serial = QString::fromStdString(info.serial);
            found.push_back(p);
        }
        emit bridge->programmers(found);
    });
}

void StationView::showProgrammers(const std::vector<Station::Programmer> &programmers)
{
    find_->setEnabled(true);
    for (StationPanel *panel : panels_)
        panel->deleteLater();
    panels_.clear();
    runs_.assign(programmers.size(), nullptr);
    const auto texts = [language = &source_.gol.language](const char *key) { return language->getStr(QString::fromLatin1(key)); };
    for (std::size_t i = 0; i < programmers.size(); ++i) {
        auto *panel = new StationPanel(int(i) + 1, programmers[i].serial, programmers[i].path, texts, this);
        grid_->addWidget(panel, int(i) / COLUMNS, int(i) % COLUMNS);
        connect(panel, &StationPanel::startWanted, this, [this, i] { start(int(i)); });
        connect(panel, &StationPanel::stopWanted, this, [this, i] { stop(int(i)); });
        panels_.push_back(panel);
    }
    // Two programmers with one serial cannot be told apart when one comes back.
    for (std::size_t i = 0; i < programmers.size(); ++i)
        for (std::size_t j = i + 1; j < programmers.size(); ++j)
            if (programmers[i].serial == programmers[j].serial) {
                showNote("st_twin_serial", programmers[i].serial);
                for (StationPanel *panel : panels_)
                    panel->startButton()->setEnabled(false);
                emit programmersFound(int(programmers.size()));
                return;
            }
    showNote(programmers.empty() ? "st_none_found" : nullptr);
    emit programmersFound(int(programmers.size()));
}

void StationView::startAll()
{
    for (std::size_t i = 0; i < panels_.size(); ++i)
        if (!runs_[i] && panels_[i]->startButton()->isEnabled())
            start(int(i));
}

void StationView::stopAll()
{
    for (std::size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i])
            stop(int(i));
}

void StationView::start(int index)
{
    if (index < 0 || std::size_t(index) >= panels_.size() || runs_[std::size_t(index)])
        return;
    Project project = source_.project();
    const ProjectResult checked = project.checkProject();
    if (checked != ProjectResult::pj_success) {
        showNote("st_check_fail", QString::number(int(checked)));
        return;
    }
    Gol &gol = source_.gol;
    const bool idle = std::none_of(runs_.begin(), runs_.end(), [](const auto &r) { return bool(r); });
    if (idle) {
        if (source_.bench_running)
            source_.bench_running(true);
        // Taken anew for each start of the bench: the project may have changed.
        line_ = source_.database.isEmpty()
                    ? nullptr
                    : std::make_shared<const ProductionLine>(source_.database, source_.station, gol.version.calcVersionStr());
        macs_ = std::make_shared<ProjectMacs>(project.mac, source_.project_file ? source_.project_file() : QString());
    }
    showNote(nullptr);
    StationSettings settings;
    settings.verify = source_.verify && source_.verify();
    settings.station_name = line_ ? line_->station() : source_.station;
    StationIdentities identities = stationIdentities(line_.get(), *macs_);
    // The window's own project has no file to keep its next MAC in.
    if (!source_.project_file || source_.project_file().isEmpty()) {
        const QString why = text("st_no_mac_file");
        identities.take = [line = line_, why](const Project &p) {
            RecordDatabase::Take take;
            if (line)
                take = line->takeMac(p);
            if (!line || take.status == RecordDatabase::TakeStatus::NoPool)
                take = {RecordDatabase::TakeStatus::Error, {}, why};
            return take;
        };
    }
    auto run = std::make_shared<Run>();
    run->bridge = EventBridge::make();
    StationPanel *panel = panels_[std::size_t(index)];
    connect(run->bridge.get(), &EventBridge::event, panel, &StationPanel::take);
    connect(run->bridge.get(), &EventBridge::event, this, [this, index](const StationEvent &e) {
        if (e.kind == StationEvent::Kind::StationStopped)
            takeEnd(index);
    });
    StationContext context{gol.devices, gol.chip, gol.language, gol.version, gol.face_cfg,
                           [&gol] { return gol.res.findFile(QStringLiteral("kst_full_app")); }};
    run->station = std::make_shared<Station>(context, project, std::move(identities), line_.get(), settings,
                                             std::vector<Station::Programmer>{{panel->path(), panel->serial()}},
                                             [bridge = run->bridge](const StationEvent &e) { emit bridge->event(e); });
    runs_[std::size_t(index)] = run;
    panel->setRunning(true);
    find_->setEnabled(false);
    run->station->start();
}

void StationView::stop(int index)
{
    if (index < 0 || std::size_t(index) >= runs_.size() || !runs_[std::size_t(index)])
        return;
    // Any thread may ask; the slot stops at its next step.
    runs_[std::size_t(index)]->station->stop();
}

void StationView::takeEnd(int index)
{
    const std::shared_ptr<Run> run = runs_[std::size_t(index)];
    if (!run)
        return;
    runs_[std::size_t(index)].reset();
    panels_[std::size_t(index)]->setRunning(false);
    // The slot's thread is ending: joined aside.
    runAside([station = run->station, line = line_, macs = macs_] {
        (void)line, (void)macs;
        station->wait();
    });
    if (std::none_of(runs_.begin(), runs_.end(), [](const auto &r) { return bool(r); })) {
        find_->setEnabled(true);
        // The project goes on where the bench left its counter (as it was
        // when the pool gave every MAC).
        if (source_.next_mac)
            source_.next_mac(macs_->next());
        if (source_.bench_running)
            source_.bench_running(false);
    }
    emit panelEnded(index);
}

#include "station_view.moc"
