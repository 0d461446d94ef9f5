#pragma once

#include <QComboBox>
#include <QFontMetrics>

class QLayout;

// A combo box that opens its list at least as wide as its longest item,
// while the box itself keeps its width in the layout. It can take the place
// of a form's combo box, with its properties and its place in the layout.
class MyQComboBox : public QComboBox {
    Q_OBJECT
public:
    // With a form combo box and its layout (box or grid), takes its place
    // there; the form's box is then deleted once back in the event loop.
    explicit MyQComboBox(QWidget *parent, QComboBox *form_box = nullptr, QLayout *layout = nullptr);

    // The widest item text in the measuring font, plus 10 px.
    int calcDropDownFitWidth() const;
    void showPopup() override;

signals:
    // The list is about to open.
    void clicked();

private:
    void takeOver(QComboBox &form_box, QLayout *layout);

    QFontMetrics metrics_;
};
