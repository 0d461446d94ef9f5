#include "dowbload_file_dlg.h"

#include "program_hex_model.h"
#include "project_tree_host.h"

#include "fun/function.h"
#include "fun/hex_text.h"
#include "gol.h"
#include "project/program_file_kind.h"
#include "project/program_file_limit.h"
#include "project/programs.h"
#include "widgets/accessible_names.h"
#include "widgets/file_dialog.h"
#include "widgets/window_helpers.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Every kind of program file the core reads, all of them first.
QString programFilter()
{
    return programFileFilters(QStringLiteral("All program files")).join(QStringLiteral(";;"));
}

} // namespace

DowbloadFileDlg::DowbloadFileDlg(Gol &gol, Programs &programs, int index, ProjectTreeHost &host, QWidget *parent)
    : QDialog(parent), gol_(gol), host_(host), programs_(programs), index_(index),
      work_(std::make_shared<Program>())
{
    setObjectName(QStringLiteral("DowbloadFileDlg"));
    const Program *edited = index >= 0 ? programs.getIndexProgram(index) : nullptr;
    if (edited) {
        *work_ = *edited;
        addr_ = edited->addr();
    } else {
        addr_ = programs.getNextProgramAddr();
        work_->setParam({.addr = addr_});
    }
    work_->setParam({.align = programs.align()});

    setWindowModality(Qt::ApplicationModal);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));
    setWindowTitle(text(index >= 0 ? "edit_program" : "add_program"));
    setWindowIcon(window_helpers::resIcon(gol.res, index >= 0 ? QStringLiteral("efile") : QStringLiteral("file")));
    resize(600, 400);

    auto *addr_label = new QLabel(text("addr") + QStringLiteral(" 0x"), this);
    addr_label->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    addr_edit_ = new QLineEdit(QString::number(addr_, 16).toUpper(), this);
    addr_edit_->setObjectName(QStringLiteral("addrLEdit"));
    addr_edit_->setMaxLength(8);
    QFont bold = addr_edit_->font();
    bold.setBold(true);
    addr_edit_->setFont(bold);
    // The size label grows with a loaded file; the address keeps its room.
    addr_edit_->setFixedWidth(100);
    size_label_ = new QLabel(this);
    size_label_->setObjectName(QStringLiteral("sizeLabel"));
    size_label_->setTextFormat(Qt::RichText);
    QFont small = size_label_->font();
    small.setPointSize(8);
    size_label_->setFont(small);
    size_label_->setStyleSheet(QStringLiteral("color: rgb(100, 100, 100);"));
    view_box_ = new QCheckBox(text("pg_data_view"), this);
    view_box_->setObjectName(QStringLiteral("dataViewCBox"));

    path_edit_ = new QLineEdit(this);
    path_edit_->setObjectName(QStringLiteral("pathLEdit"));
    path_edit_->setReadOnly(true);
    path_edit_->setAlignment(Qt::AlignRight);
    auto *load = new QPushButton(text("load_program"), this);
    load->setObjectName(QStringLiteral("loadProgramBt"));

    model_ = new ProgramHexModel(this);
    model_->setAddress(addr_);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("hexTableView"));
    table_->setModel(model_);
    table_->setShowGrid(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (QHeaderView *header : {table_->horizontalHeader(), table_->verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setFont(QFont(QString::fromUtf8("新宋体"), 10));
    }
    table_->horizontalHeader()->setMinimumSectionSize(30);
    table_->horizontalHeader()->setDefaultSectionSize(30);
    table_->verticalHeader()->setMinimumSectionSize(20);
    table_->verticalHeader()->setDefaultSectionSize(20);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("messageLabel"));
    message_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 200);"));
    auto *ok = new QPushButton(text("ok"), this);
    ok->setObjectName(QStringLiteral("okBt"));
    auto *cancel = new QPushButton(text("cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelBt"));

    auto *first = new QHBoxLayout;
    first->addWidget(addr_label);
    first->addWidget(addr_edit_);
    first->addWidget(size_label_, 1);
    first->addWidget(view_box_);
    auto *second = new QHBoxLayout;
    second->addWidget(path_edit_, 1);
    second->addWidget(load);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(message_, 1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(first);
    layout->addLayout(second);
    layout->addWidget(table_, 1);
    layout->addLayout(bottom);

    connect(addr_edit_, &QLineEdit::textChanged, this, &DowbloadFileDlg::addressEdited);
    connect(addr_edit_, &QLineEdit::editingFinished, this, [this] {
        if (addr_edit_->text().trimmed().isEmpty())
            addr_edit_->setText(QString::number(addr_, 16).toUpper());
    });
    connect(view_box_, &QCheckBox::toggled, this, &DowbloadFileDlg::setDataView);
    connect(load, &QPushButton::clicked, this, &DowbloadFileDlg::chooseFile);
    connect(ok, &QPushButton::clicked, this, &DowbloadFileDlg::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    refreshSizeAndPath();
    accessible_names::nameControlsFromCaptions(this);
}

DowbloadFileDlg::~DowbloadFileDlg()
{
    // Hiding the dialog in its base destructor takes the focus from the address
    // field, whose editing-finished handler must not reach this half-destroyed dialog.
    disconnect(addr_edit_, nullptr, this, nullptr);
    // The finished handler clears loader_, so a non-null pointer means that the worker still runs
    // or that its end has not been handled yet. A running QThread must not be deleted, so closing
    // blocks here until the file has been read. The result is then dropped, since the queued
    // handler goes with this object.
    if (loader_) {
        loader_->wait();
        delete loader_;
    }
}

QString DowbloadFileDlg::text(const char *key) const
{
    return gol_.language.getStr(QLatin1String(key));
}

// A null key clears the message.
void DowbloadFileDlg::setMessage(const char *key)
{
    message_->setText(key ? text(key) : QString());
}

void DowbloadFileDlg::chooseFile()
{
    setMessage("loading_pg");
    QString folder;
    // The file dialog opens beside the current file, or in the set's folder while the program has
    // no name yet.
    if (!work_->name().isEmpty())
        folder = QFileInfo(work_->getAbsName()).absolutePath();
    else
        folder = programs_.getIndexProgramDir();
    const QString path = FileDialog::getOpenFileName(this, text("load_program"), folder, programFilter());
    if (path.isEmpty()) {
        setMessage(nullptr);
        return;
    }
    loadFile(path);
}

void DowbloadFileDlg::loadFile(const QString &path)
{
    // One load at a time: a further request is ignored until the running one has been handed over.
    if (loader_)
        return;
    setMessage("loading_pg");
    // The worker fills a copy, so the interface thread can go on reading work_ for the size, path
    // and table meanwhile.
    auto loaded = std::make_shared<Program>(*work_);
    loaded->setParam({.align = programs_.align()});
    auto result = std::make_shared<ProgramLoad>();
    const std::int64_t addr = addr_;
    // Captures no dialog pointer: the worker touches just the shared program and result, which
    // stay alive through the lambdas even if the dialog closes.
    loader_ = QThread::create([loaded, result, path, addr] {
        *result = loaded->loadProgramFile(path, addr);
        // The name changes on success alone, so after a failed load the path field keeps showing
        // the earlier file.
        if (result->ok)
            loaded->setName(path);
    });
    // With this as context, the handler runs on the dialog's thread after the worker has ended, so
    // loaded and result need no lock.
    connect(loader_, &QThread::finished, this, [this, loaded, result, path] {
        loader_->deleteLater();
        // Cleared before takeLoad(), so a loadFinished handler already sees isLoading() as false
        // and may start another load.
        loader_ = nullptr;
        takeLoad(loaded, *result, path);
    });
    loader_->start();
}

void DowbloadFileDlg::takeLoad(std::shared_ptr<Program> loaded, ProgramLoad result, const QString &path)
{
    work_ = std::move(loaded);
    if (!result.ok) {
        QPointer<DowbloadFileDlg> self(this);
        host_.showMessage({windowTitle(), MessageMode::Ok, MessageIcon::None,
                           path + Function::getHtmlColorStr(text("load_pg_err"), COLOR_FAIL),
                           loadFailureReason(path, result), [self](bool) {
                               if (!self)
                                   return;
                               self->model_->setProgram(nullptr);
                               self->refreshSizeAndPath();
                               self->setMessage(nullptr);
                               emit self->loadFinished(false);
                           }});
        return;
    }
    if (result.start == addr_) {
        refresh();
        emit loadFinished(true);
        return;
    }
    QPointer<DowbloadFileDlg> self(this);
    const std::int64_t start = result.start;
    host_.showMessage({windowTitle(), MessageMode::YesNo, MessageIcon::Question,
                       path + QStringLiteral("<br>") + text("pg_addr") + QStringLiteral(": ") + hexValue(start),
                       Function::getHtmlColorStr(text("addr_ch_ask"), COLOR_WARN), [self, start](bool yes) {
                           if (!self)
                               return;
                           if (yes) {
                               self->setAddress(start);
                               const QSignalBlocker blocker(self->addr_edit_);
                               self->addr_edit_->setText(QString::number(start, 16).toUpper());
                           }
                           self->refresh();
                           emit self->loadFinished(true);
                       }});
}

QString DowbloadFileDlg::loadFailureReason(const QString &path, const ProgramLoad &result) const
{
    const QFileInfo file(path);
    if (file.isFile() && file.size() > PROGRAM_FILE_MAX_SIZE && programFileKindOf(path) == ProgramFileKind::bin)
        return text("pg_too_large").arg(hexValue(file.size()), hexValue(PROGRAM_FILE_MAX_SIZE));
    return result.reason;
}

// With the data view on, setDataView() replaces the message and clears it later; otherwise the
// loading message is cleared here.
void DowbloadFileDlg::refresh()
{
    refreshSizeAndPath();
    if (view_)
        setDataView(true);
    else
        setMessage(nullptr);
}

void DowbloadFileDlg::refreshSizeAndPath()
{
    const std::int64_t size = work_->size();
    // Dividing by 1024.0 keeps the fraction: 1536 bytes give 1.5, not 1.
    const QString kb = size == 0 ? QStringLiteral("0") : Function::getFloatText(size / 1024.0, 3);
    size_label_->setText(text("size") + QStringLiteral(": <b>") + hexValue(size) + QStringLiteral("</b> - <b>") + kb
                         + QStringLiteral("</b> KB ") + Function::getHtmlColorStr(text("align_size"), COLOR_WARN)
                         + QStringLiteral("(<b>") + hexValue(work_->getAlignSize()) + QStringLiteral("</b>)"));
    path_edit_->setText(work_->getAbsName());
}

// Also called by refresh() with the view already on, to hand the model the program that a load has
// just put into work_.
void DowbloadFileDlg::setDataView(bool on)
{
    view_ = on;
    setMessage("pg_d_viewing");
    model_->setAddress(addr_);
    // An empty program is given to the model as null, the same as a view switched off.
    model_->setProgram(on && work_->size() > 0 ? work_ : nullptr);
    // The view reads its first rows when it next paints; the message stays until then.
    QTimer::singleShot(0, this, [this] { setMessage(nullptr); });
}

void DowbloadFileDlg::addressEdited(const QString &typed)
{
    const QString stripped = typed.trimmed();
    if (stripped.isEmpty())
        return;
    bool ok = false;
    const std::int64_t addr = stripped.toLongLong(&ok, 16);
    // toLongLong() accepts a sign, so "+10" would parse as 16; signs are therefore refused by
    // hand.
    if (ok && !stripped.startsWith(QLatin1Char('-')) && !stripped.startsWith(QLatin1Char('+'))
        && addr >= programs_.addr() && addr < programs_.addr() + programs_.size())
        setAddress(addr);
    else
        addr_edit_->setText(stripped.left(stripped.size() - 1));
}

// Leaves the address field alone, since typing in it leads here; a caller with an address from
// elsewhere sets the text itself. While the view is off the model can lag behind, because
// setDataView() gives it addr_ when switched on.
void DowbloadFileDlg::setAddress(std::int64_t addr)
{
    addr_ = addr;
    work_->setParam({.addr = addr});
    if (view_)
        model_->setAddress(addr);
}

void DowbloadFileDlg::tryAccept()
{
    const QString title = text(index_ >= 0 ? "edit_program" : "add_program");
    if (work_->size() == 0) {
        host_.showMessage({title, MessageMode::Ok, MessageIcon::Critical,
                           Function::getHtmlColorStr(text("no_load_pg"), COLOR_FAIL), {}, {}});
        return;
    }
    work_->resetProgramCrc();
    const ProgramsResult result = index_ >= 0 ? programs_.replaceIndexProgram(index_, *work_)
                                              : programs_.addProgram(*work_);
    if (result.ok) {
        accept();
        return;
    }
    const QString range = hexValue(result.first) + QStringLiteral(" ~ ") + hexValue(result.last);
    const QString message = result.code == PG_OVERLAP
                                ? Function::getHtmlColorStr(text("pg_overlap"), COLOR_FAIL) + QStringLiteral("<br>")
                                      + text("overlap_area") + QStringLiteral(": ") + range
                                : Function::getHtmlColorStr(text("out_of_scope"), COLOR_FAIL) + QStringLiteral("<br>")
                                      + text("out_range") + QStringLiteral(": ") + range;
    host_.showMessage({title, MessageMode::Ok, MessageIcon::Critical, message, {}, {}});
}
