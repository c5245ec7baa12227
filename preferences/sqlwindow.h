#pragma once
// The SQL console's window: a statement field, "Run", and the outcome of the last run in a list that reads
// its cells from the console's compact store.
#include <QWidget>

class ListBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStyledItemDelegate;

class SQLWindow : public QWidget {
    Q_OBJECT
public:
    SQLWindow();

    QLabel* StaticText1() const { return staticText1_; }
    QLineEdit* EditField1() const { return editField1_; }
    QPushButton* PushButton1() const { return pushButton1_; }
    ListBox* Listbox1() const { return listbox1_; }

    // Runs the statement field's text on the program's database and shows the outcome.
    void run();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* staticText1_ = nullptr;
    QLineEdit* editField1_ = nullptr;
    QPushButton* pushButton1_ = nullptr;
    ListBox* listbox1_ = nullptr;
    QStyledItemDelegate* errorText_ = nullptr;
};
