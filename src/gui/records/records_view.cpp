/*
 * Runs the records window: it turns the filter widgets into a RecordFilter, posts it to two worker
 * threads and shows what their signals bring back. query() raises generation_, stores the filter
 * in applied_ and posts one request for rows and one for the summary. The take... slots run in the
 * interface thread, and those that receive a generation drop answers to an earlier query. Messages
 * are kept as a key with values rather than as finished text, so reflashView() can rebuild the
 * wording after a language change. The widgets must exist before reflashView() runs, and the
 * workers must be started before a query has any effect.
 */
#include "records/records_view.h"

#include "records/ending_threads.h"
#include "records/records_charts_pane.h"
#include "records/records_model.h"

#include "widgets/file_dialog.h"

#include "fun/html_color.h"
#include "language/language_ctrl.h"
#include "record/record_database.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Escapes the text because it goes into rich text labels, where a "<" in a path or an error would
// be read as a tag. Both values are filled in by one arg() call, so a "%1" inside the text stays
// as it is.
QString colored(const QString &text, HtmlColor color)
{
    return QStringLiteral("<font color=%1>%2</font>").arg(color.name(), text.toHtmlEscaped());
}

}  // namespace

// The widgets are built without texts and reflashView() fills them, so the language listener is
// added after both. With no database set no worker starts: rows_.query stays null, which makes
// query() and exportCsv() return at once, and the banner gives the reason.
RecordsView::RecordsView(LanguageControl &language, Source source, QWidget *parent)
    : QWidget(parent, Qt::Window), language_(language), source_(std::move(source))
{
    setObjectName(QStringLiteral("records_view"));
    buildView();
    reflashView();
    listener_ = language_.addChangeListener([this](int) { reflashView(); });
    if (source_.database.isEmpty()) {
        model_->stopFetching();
        failure_ = {"rec_db_none", {}, true};
        reflashView();
        return;
    }
    startWorkers();
    refresh();
}

RecordsView::~RecordsView()
{
    // Hidden while whole: hiding moves the focus out of the filters, whose
    // signals would start a query, and measures the table's headers.
    for (QWidget *field : std::initializer_list<QWidget *>{lot_, from_, until_})
        field->blockSignals(true);
    hide();
    // The listener captures this, so it has to go before the object does.
    language_.removeChangeListener(listener_);
    stopWorker(rows_);
    stopWorker(summary_worker_);
}

QString RecordsView::text(const char *key) const { return language_.getStr(QString::fromLatin1(key)); }

// Creates one thread with its query object. The query gets no parent, since Qt does not move an
// object that has one to another thread. Its signals reach this window through the event queue,
// which needs the argument types registered first. The failure signal is connected here because
// both workers report to the same slot.
RecordsView::Worker RecordsView::startWorker(const char *name)
{
    RecordsQuery::registerTypes();
    Worker worker{new QThread, new RecordsQuery(source_.database)};
    worker.thread->setObjectName(QString::fromLatin1(name));
    worker.query->moveToThread(worker.thread);
    // Deferred deletions are still carried out as a thread finishes, so the query is destroyed on
    // the thread it worked in. The thread object belongs to the thread that created it and is
    // deleted there.
    connect(worker.thread, &QThread::finished, worker.query, &QObject::deleteLater);
    connect(worker.thread, &QThread::finished, worker.thread, &QObject::deleteLater);
    connect(worker.query, &RecordsQuery::failed, this, &RecordsView::takeFailure);
    worker.thread->start();
    return worker;
}

// Does nothing for a worker that was not started, so the destructor may call it without a
// database.
void RecordsView::stopWorker(Worker &worker)
{
    if (!worker.thread)
        return;
    // A worker waiting for an unreachable server must not hold the window:
    // the thread ends on its own and takes the worker with it.
    worker.query->setLatest(0);
    // The lambda keeps its own copy of the pointer, because the worker struct is cleared below
    // while the call may still be waiting in the queue.
    QMetaObject::invokeMethod(worker.query, [q = worker.query] { q->close(); }, Qt::QueuedConnection);
    worker.thread->quit();
    letThreadEnd(worker.thread);
    worker = {};
}

// Rows and export go to one worker, and counts, charts, choices and pool to the other, so a slow
// summary does not hold back the list.
void RecordsView::startWorkers()
{
    rows_ = startWorker("records_view_rows");
    summary_worker_ = startWorker("records_view_summary");
    connect(rows_.query, &RecordsQuery::pageReady, this, &RecordsView::takePage);
    connect(rows_.query, &RecordsQuery::exported, this, &RecordsView::takeExport);
    connect(summary_worker_.query, &RecordsQuery::summaryReady, this, &RecordsView::takeSummary);
    connect(summary_worker_.query, &RecordsQuery::choicesReady, this, &RecordsView::takeChoices);
    connect(summary_worker_.query, &RecordsQuery::poolReady, this, &RecordsView::takePool);
    connect(summary_worker_.query, &RecordsQuery::summaryDone, this, &RecordsView::takeSummaryDone);
    // Further rows are asked for with applied_, not with what the widgets hold now. A relative
    // range such as the last hour would otherwise start at a later time for the second page than
    // for the first. The time and id tell where the previous page ended.
    connect(model_, &RecordsModel::moreWanted, this, [this](quint64 generation, const QString &time, qint64 id) {
        QMetaObject::invokeMethod(
            rows_.query, [q = rows_.query, generation, f = applied_, time, id] { q->loadMore(generation, f, time, id); },
            Qt::QueuedConnection);
    });
}

// Creates the widgets and their connections, leaving the visible texts to reflashView(). Combo
// entries are added empty and addressed by index later, so their number and order must match the
// tables in reflashView() and filter().
void RecordsView::buildView()
{
    auto *layout = new QVBoxLayout(this);
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("rec_banner"));
    banner_->setWordWrap(true);
    banner_->setTextFormat(Qt::RichText);
    layout->addWidget(banner_);

    auto *filters = new QHBoxLayout;
    const auto labelled = [this, filters](QLabel *&label, QWidget *field) {
        label = new QLabel(this);
        label->setBuddy(field);
        filters->addWidget(label);
        filters->addWidget(field);
    };
    range_ = new QComboBox(this);
    range_->setObjectName(QStringLiteral("rec_range"));
    for (int i = ALL; i <= CUSTOM; ++i)
        range_->addItem(QString());
    labelled(range_label_, range_);
    const auto timeEdit = [this, filters](const QString &name) {
        auto *edit = new QDateTimeEdit(this);
        edit->setObjectName(name);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setCalendarPopup(true);
        // Shown for a custom range only.
        edit->hide();
        filters->addWidget(edit);
        return edit;
    };
    from_ = timeEdit(QStringLiteral("rec_from"));
    until_ = timeEdit(QStringLiteral("rec_until"));
    station_ = new QComboBox(this);
    station_->setObjectName(QStringLiteral("rec_station"));
    labelled(station_label_, station_);
    programmer_ = new QComboBox(this);
    programmer_->setObjectName(QStringLiteral("rec_programmer"));
    labelled(programmer_label_, programmer_);
    result_ = new QComboBox(this);
    result_->setObjectName(QStringLiteral("rec_result"));
    // The four entries are all, passed, failed and stopped, in the order of the results tables in
    // reflashView() and filter().
    for (int i = 0; i < 4; ++i)
        result_->addItem(QString());
    labelled(result_label_, result_);
    lot_ = new QLineEdit(this);
    lot_->setObjectName(QStringLiteral("rec_lot"));
    lot_->setMinimumWidth(lot_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
    labelled(lot_label_, lot_);
    // Until the records carry a lot there is nothing to filter by.
    lot_label_->hide();
    lot_->hide();
    filters->addStretch(1);
    refresh_ = new QPushButton(this);
    refresh_->setObjectName(QStringLiteral("rec_refresh"));
    filters->addWidget(refresh_);
    export_ = new QPushButton(this);
    export_->setObjectName(QStringLiteral("rec_export"));
    filters->addWidget(export_);
    layout->addLayout(filters);

    counts_ = new QLabel(this);
    counts_->setObjectName(QStringLiteral("rec_counts"));
    counts_->setTextFormat(Qt::RichText);
    // The yield is what a supervisor looks for first.
    QFont large = counts_->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    counts_->setFont(large);
    layout->addWidget(counts_);
    // A long pool line wraps rather than widen the window.
    pool_label_ = new QLabel(this);
    pool_label_->setObjectName(QStringLiteral("rec_pool"));
    pool_label_->setTextFormat(Qt::RichText);
    pool_label_->setWordWrap(true);
    layout->addWidget(pool_label_);

    // The catalogue outlives the view's children, which may ask it as they go.
    const auto texts = [language = &language_](const char *key) { return language->getStr(QString::fromLatin1(key)); };
    model_ = new RecordsModel(texts, this);
    auto *split = new QSplitter(Qt::Vertical, this);
    table_ = new QTableView(split);
    table_->setObjectName(QStringLiteral("rec_table"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    // Fixed row heights: the table never measures rows it does not show.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Stays hidden until takeChoices() learns that the records carry a lot.
    table_->setColumnHidden(RecordsModel::LOT, true);
    split->addWidget(table_);
    QString charts_error;
    // A null result means no charts could be made. A label with the error then takes their place
    // in the splitter, so exactly one of charts_ and charts_label_ is set, which reflashView()
    // relies on.
    charts_ = makeRecordsCharts(texts, split, &charts_error);
    if (charts_) {
        charts_->setObjectName(QStringLiteral("rec_charts"));
        split->addWidget(charts_);
    } else {
        charts_missing_ = {"rec_charts_missing", {charts_error}, true};
        charts_label_ = new QLabel(split);
        charts_label_->setObjectName(QStringLiteral("rec_charts_missing"));
        charts_label_->setTextFormat(Qt::RichText);
        charts_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        charts_label_->setWordWrap(true);
        charts_label_->setAlignment(Qt::AlignCenter);
        split->addWidget(charts_label_);
    }
    // Height gained by enlarging the window is shared 3 to 2 between the table and the charts.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    note_label_ = new QLabel(this);
    note_label_->setObjectName(QStringLiteral("rec_note"));
    note_label_->setTextFormat(Qt::RichText);
    note_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_label_->setWordWrap(true);
    layout->addWidget(note_label_);

    // The station of this window first: the line's other stations a choice away.
    if (!source_.station.isEmpty())
        fillChoices(station_, QString(), {source_.station});
    // fillChoices() puts the entry for all stations at index 0 and this station at index 1, so the
    // first query is already limited to this station.
    station_->setCurrentIndex(station_->findData(source_.station));
    fillChoices(programmer_, QString(), {});

    // activated is sent for a choice by the user, not for changes made in code. Refilling the
    // boxes in fillChoices() therefore starts no query.
    connect(range_, QOverload<int>::of(&QComboBox::activated), this, &RecordsView::rangeChosen);
    for (QComboBox *box : {station_, programmer_, result_})
        connect(box, QOverload<int>::of(&QComboBox::activated), this, &RecordsView::applyFilter);
    for (QDateTimeEdit *edit : {from_, until_})
        connect(edit, &QDateTimeEdit::editingFinished, this, &RecordsView::applyFilter);
    connect(lot_, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the field merely loses the focus, so an unchanged lot
        // must not start a query.
        if (lot_->text().trimmed() != applied_.lot)
            applyFilter();
    });
    connect(refresh_, &QPushButton::clicked, this, &RecordsView::refresh);
    connect(export_, &QPushButton::clicked, this, &RecordsView::exportCsv);
    resize(1180, 760);
}

// Refills a box while keeping the user's choice by value, not by index. Entry 0 holds empty data,
// which filter() passes on as no restriction. With "B" chosen and the values "A" and "C", the box
// becomes all, "B", "A", "C" and index 1 is selected.
void RecordsView::fillChoices(QComboBox *box, const QString &all, const QStringList &values)
{
    const QString current = box->count() ? box->currentData().toString() : QString();
    QStringList items = values;
    // A chosen value stays offered while no record holds it.
    if (!current.isEmpty() && !items.contains(current))
        items.prepend(current);
    box->clear();
    box->addItem(all, QString());
    for (const QString &value : std::as_const(items))
        box->addItem(value, value);
    // findData() gives -1 when nothing matches; the first entry is taken then.
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

// Sets all texts again, at the start, on a language change and whenever failure_ changes. Counts,
// pool, banner and note are rebuilt from stored data, so no query is needed.
void RecordsView::reflashView()
{
    setWindowTitle(text("rec_title"));
    range_label_->setText(text("rec_range"));
    static const char *const ranges[] = {"rec_range_all", "rec_range_hour", "rec_range_shift", "rec_range_today",
                                         "rec_range_day", "rec_range_week", "rec_range_custom"};
    for (int i = ALL; i <= CUSTOM; ++i)
        range_->setItemText(i, text(ranges[i]));
    station_label_->setText(text("rec_station"));
    station_->setItemText(0, text("rec_all_stations"));
    programmer_label_->setText(text("rec_programmer"));
    programmer_->setItemText(0, text("rec_all_programmers"));
    result_label_->setText(text("rec_result"));
    static const char *const results[] = {"rec_all_results", "rec_passed", "rec_failed", "rec_stopped"};
    for (int i = 0; i < 4; ++i)
        result_->setItemText(i, text(results[i]));
    lot_label_->setText(text("rec_lot"));
    refresh_->setText(text("rec_refresh"));
    // After the text, which sets a button's shortcut.
    refresh_->setShortcut(QKeySequence(Qt::Key_F5));
    export_->setText(text("rec_export"));
    model_->retranslate();
    if (charts_)
        charts_->retranslate();
    else
        charts_label_->setText(colored(noteText(charts_missing_), COLOR_FAIL));
    showCounts();
    showPool();
    // A null key means there is no failure; it both empties and hides the banner.
    banner_->setText(failure_.key ? colored(noteText(failure_), COLOR_FAIL) : QString());
    banner_->setVisible(failure_.key);
    showNote();
}

// Reads the widgets into a filter. The full range leaves both ends open, and a custom range alone
// sets an upper end, so the others also take in records written after the query began.
RecordFilter RecordsView::filter(const QDateTime &now) const
{
    RecordFilter f;
    switch (range_->currentIndex()) {
    case LAST_HOUR:
        f.from = now.addSecs(-3600);
        break;
    case LAST_SHIFT:
        f.from = now.addSecs(-SHIFT_HOURS * 3600);
        break;
    case TODAY:
        // The day starts at local midnight, while the filter works in UTC. Two hours ahead of UTC,
        // 3 May starts at 22:00 on 2 May.
        f.from = QDateTime(now.toLocalTime().date(), QTime(0, 0)).toUTC();
        break;
    case LAST_DAY:
        f.from = now.addDays(-1);
        break;
    case LAST_WEEK:
        f.from = now.addDays(-7);
        break;
    case CUSTOM:
        f.from = from_->dateTime().toUTC();
        f.until = until_->dateTime().toUTC();
        break;
    default:
        break;
    }
    f.station = station_->currentData().toString();
    f.programmer = programmer_->currentData().toString();
    // Indexed like the result box; no value means any result. The clamp below turns the -1 of a
    // box without a selection into 0.
    static const std::optional<ProductionRecord::Result> results[] = {
        std::nullopt, ProductionRecord::Result::Passed, ProductionRecord::Result::Failed, ProductionRecord::Result::Stopped};
    f.result = results[std::clamp(result_->currentIndex(), 0, 3)];
    if (choices_.has_lot)
        f.lot = lot_->text().trimmed();
    return f;
}

// Preset times are filled in when the fields are still hidden, that is on the change to a custom
// range. Choosing it again keeps the times the user has entered.
void RecordsView::rangeChosen()
{
    const bool custom = range_->currentIndex() == CUSTOM;
    if (custom && from_->isHidden()) {
        // A custom range starts as this shift, to the next full minute.
        const QDateTime now = QDateTime::currentDateTime();
        // At 14:32:10 this adds 50 seconds and gives 14:33; at 14:32:00 it adds 60 and gives 14:33
        // too. The date is taken from the result, so 23:59:30 becomes 00:00 of the next day.
        const QDateTime end = now.addSecs(60 - now.time().second());
        until_->setDateTime(QDateTime(end.date(), QTime(end.time().hour(), end.time().minute())));
        from_->setDateTime(until_->dateTime().addSecs(-SHIFT_HOURS * 3600));
    }
    from_->setVisible(custom);
    until_->setVisible(custom);
    applyFilter();
}

// Also asks for the filters' choices again, so new stations and programmers appear in the boxes.
void RecordsView::refresh() { query(true); }

// Starts a new generation. The filter is stored once in applied_, so the rows, the summary, later
// pages and the export all work on the same conditions.
void RecordsView::query(bool with_choices)
{
    if (!rows_.query)
        return;
    ++generation_;
    applied_ = filter();
    // Set directly through the atomic, not through the queue, so that older requests still waiting
    // there count as stale. It has to come before the posts below, or a worker could pick up the
    // new request and find it stale as well.
    rows_.query->setLatest(generation_);
    summary_worker_.query->setLatest(generation_);
    model_->restart(generation_);
    has_summary_ = false;
    showCounts();
    const RecordFilter f = applied_;
    // The callback runs here in the interface thread; the worker gets the plain name.
    const QString pool = source_.pool_name ? source_.pool_name() : QString();
    QMetaObject::invokeMethod(rows_.query, [q = rows_.query, g = generation_, f] { q->load(g, f); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        summary_worker_.query, [q = summary_worker_.query, g = generation_, f, pool, with_choices] { q->summarize(g, f, pool, with_choices); },
        Qt::QueuedConnection);
}

// Choices carry no generation because they come from all records, whatever the filter. Storing
// them also lets filter() use the lot field from now on.
void RecordsView::takeChoices(const RecordChoices &choices)
{
    choices_ = choices;
    fillChoices(station_, text("rec_all_stations"), choices.stations);
    fillChoices(programmer_, text("rec_all_programmers"), choices.programmers);
    lot_label_->setVisible(choices.has_lot);
    lot_->setVisible(choices.has_lot);
    table_->setColumnHidden(RecordsModel::LOT, !choices.has_lot);
}

// An answer may already be in the event queue when a newer query starts, so the generation is
// checked here as well as in the worker.
void RecordsView::takePage(const RecordPage &page)
{
    if (page.generation != generation_)
        return;
    model_->takePage(page);
    // Further pages end here: resizing the columns again would shift them while the user scrolls,
    // and pageShown stands for the first page.
    if (page.append)
        return;
    // A first page that arrived shows that the database answers again, so the banner goes.
    if (failure_.key) {
        failure_ = {};
        reflashView();
    }
    table_->resizeColumnsToContents();
    emit pageShown(page.generation);
}

void RecordsView::takeSummary(const RecordSummary &summary)
{
    if (summary.generation != generation_)
        return;
    summary_ = summary;
    // Must be set before showCounts(), which otherwise still shows the loading text.
    has_summary_ = true;
    showCounts();
    if (charts_)
        charts_->showSummary(summary);
    emit chartsShown(summary.generation);
}

// The pool does not depend on the filter, so the last answer stays on display while later queries
// run.
void RecordsView::takePool(const PoolView &pool)
{
    pool_ = pool;
    has_pool_ = true;
    showPool();
}

void RecordsView::takeSummaryDone(quint64 generation)
{
    if (generation == generation_)
        emit summaryShown(generation);
}

// Either worker may report here. Setting failure_ before reflashView() matters, because
// showCounts() then leaves the counts empty instead of showing that they are loading.
void RecordsView::takeFailure(quint64 generation, const QString &error)
{
    if (generation != generation_)
        return;
    model_->stopFetching();
    failure_ = {"rec_db_fail", {RecordDatabase::shownTarget(source_.database), error}, true};
    reflashView();
    emit failureShown(noteText(failure_));
}

void RecordsView::showCounts()
{
    if (!has_summary_) {
        counts_->setText(rows_.query && !failure_.key ? text("rec_loading") : QString());
        return;
    }
    const qint64 total = summary_.passed + summary_.failed + summary_.stopped;
    // Stopped runs count in the total but not in the yield. With 90 passed, 10 failed and 5
    // stopped the total is 105 and the yield 90.0 %. With nothing passed or failed a dash avoids a
    // division by zero.
    const qint64 judged = summary_.passed + summary_.failed;
    const QString yield = judged ? QStringLiteral("%1 %").arg(100.0 * double(summary_.passed) / double(judged), 0, 'f', 1)
                                 : QStringLiteral("-");
    // The last four values are inserted in one call, so the percent sign of the yield is not
    // searched for further placeholders.
    counts_->setText(text("rec_counts")
                         .arg(total)
                         .arg(colored(QString::number(summary_.passed), COLOR_SUCCESS),
                              colored(QString::number(summary_.failed), COLOR_FAIL),
                              colored(QString::number(summary_.stopped), COLOR_WARN), QStringLiteral("<b>%1</b>").arg(yield)));
}

// The cases are tested in order: no answer yet, no such pool, used up, low, normal. Used up comes
// before low because there is no next address to show then. With a warning level of 100, 99
// remaining gives the warning and 100 does not.
void RecordsView::showPool()
{
    if (!has_pool_) {
        pool_label_->clear();
        return;
    }
    if (!pool_.exists) {
        // The label takes rich text, so a text that does not pass through colored() is escaped
        // here.
        pool_label_->setText(noteText({"rec_pool_none", {pool_.name}}).toHtmlEscaped());
        return;
    }
    if (pool_.remaining == 0) {
        pool_label_->setText(colored(noteText({"rec_pool_empty", {pool_.name, pool_.last}}), COLOR_FAIL));
        return;
    }
    const QString shown = noteText({"rec_pool",
                                    {pool_.name, QString::number(pool_.remaining), pool_.next, pool_.last,
                                     QString::number(pool_.issued), QString::number(pool_.given_back),
                                     QString::number(pool_.reserved)}});
    // The same warning as each download gives once fewer remain.
    if (pool_.warn_below > 0 && pool_.remaining < pool_.warn_below)
        pool_label_->setText(colored(shown + noteText({"rec_pool_low", {QString::number(pool_.warn_below)}}), COLOR_WARN));
    else
        pool_label_->setText(shown.toHtmlEscaped());
}

// Exports the filter of the last query, which is what the table shows. The work runs on the rows
// worker, so pages requested meanwhile wait until it is done.
void RecordsView::exportCsv()
{
    if (!rows_.query)
        return;
    const QString path = FileDialog::askSaveFile(this, text("rec_export"), {QStringLiteral("*.csv")},
                                                 QDir::currentPath(), QStringLiteral("records.csv"));
    if (path.isEmpty())
        return;
    // Disabled after the dialog, so cancelling leaves it usable; takeExport() enables it again,
    // after a failure too.
    export_->setEnabled(false);
    QMetaObject::invokeMethod(rows_.query, [q = rows_.query, f = applied_, path] { q->exportCsv(f, path); },
                              Qt::QueuedConnection);
}

void RecordsView::takeExport(const QString &path, qint64 rows, const QString &error)
{
    export_->setEnabled(true);
    const QString shown = QDir::toNativeSeparators(path);
    note_ = error.isEmpty() ? Note{"rec_exported", {QString::number(rows), shown}, false}
                            : Note{"rec_export_fail", {shown, error}, true};
    showNote();
    emit exportEnded(error);
}

// Replaces %1 to %9 with the note's values. The pattern "%1 of %2" with "a%2" and "b" gives "a%2
// of b", where chained arg() calls would have replaced the inner "%2". A number beyond the values
// given stays in the text.
QString RecordsView::noteText(const Note &note) const
{
    // One pass, so that a value holding "%2" stays as it is.
    const QString pattern = text(note.key);
    QString shown;
    for (int i = 0; i < int(pattern.size()); ++i) {
        // The -1 covers both a character that is no digit and a percent sign at the very end,
        // which are copied unchanged.
        const int n = i + 1 < int(pattern.size()) ? pattern.at(i + 1).digitValue() : -1;
        if (pattern.at(i) == QLatin1Char('%') && n >= 1 && n <= int(note.values.size())) {
            shown += note.values.at(n - 1);
            // Skips the digit, which belongs to the placeholder.
            ++i;
        } else {
            shown += pattern.at(i);
        }
    }
    return shown;
}

void RecordsView::showNote()
{
    note_label_->setText(note_.key ? colored(noteText(note_), note_.failure ? COLOR_FAIL : COLOR_SUCCESS) : QString());
}
