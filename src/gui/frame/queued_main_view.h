#pragma once

#include "chip/operation_view.h"

#include <QObject>

// The main window's services as the workers reach them: every call is posted
// to the thread this object lives on (the interface thread) and forwarded to
// the target there, so a worker never touches a widget and never waits.
// Give it the target as parent: calls still queued when the target goes
// are dropped with this object.
class QueuedMainView : public QObject, public MainView {
    Q_OBJECT
public:
    QueuedMainView(MainView &target, QObject *parent);

    void setToMessageView(MessageRequest request) override;
    void sendStatusView(const QString &text) override;
    void sendUpdateDlgView(const QString &message, const QString &progress_text) override;
    void setMegView(const QString &message) override;
    void setProgressBarView(int maximum, int value) override;
    void setUpdateDlgClose() override;
    void seeHelpDoc() override;
    void openWithDefaultApp(const QString &path) override;

private:
    template <typename Call>
    void post(Call call);

    MainView &target_;
};
