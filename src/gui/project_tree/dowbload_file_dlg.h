#pragma once

#include "project/program.h"

#include <QDialog>

#include <memory>

class Gol;
class ProgramHexModel;
class ProjectTreeHost;
class Programs;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;
class QThread;

// Adds a program file to a program set or replaces one of its programs. The
// file loads on a worker into a program of its own, which the dialog takes
// over when the load has finished; the set changes only on Ok.
class DowbloadFileDlg : public QDialog {
    Q_OBJECT
public:
    // index -1 adds a program; index >= 0 edits that program.
    DowbloadFileDlg(Gol &gol, Programs &programs, int index, ProjectTreeHost &host, QWidget *parent);
    ~DowbloadFileDlg() override;

    std::int64_t address() const { return addr_; }
    const Program &program() const { return *work_; }
    bool isLoading() const { return loader_ != nullptr; }

    // Loads a file as the Load Program button does after its file dialog.
    void loadFile(const QString &path);

signals:
    // A load has finished and its result is shown.
    void loadFinished(bool ok);

private:
    QString text(const char *key) const;
    void chooseFile();
    void takeLoad(std::shared_ptr<Program> loaded, ProgramLoad result, const QString &path);
    // What the failed-load box adds to its text.
    QString loadFailureReason(const QString &path, const ProgramLoad &result) const;
    void refresh();
    void refreshSizeAndPath();
    void setMessage(const char *key);
    void setDataView(bool on);
    void addressEdited(const QString &typed);
    void setAddress(std::int64_t addr);
    void tryAccept();

    Gol &gol_;
    ProjectTreeHost &host_;
    Programs &programs_;
    const int index_;
    std::shared_ptr<Program> work_;
    std::int64_t addr_ = 0;
    bool view_ = false;
    QThread *loader_ = nullptr;

    QLineEdit *addr_edit_;
    QLabel *size_label_;
    QCheckBox *view_box_;
    QLineEdit *path_edit_;
    QTableView *table_;
    ProgramHexModel *model_;
    QLabel *message_;
};
