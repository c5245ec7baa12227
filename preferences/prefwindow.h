#pragma once
// The preferences window: shows the fields of App::pref in four tabs and, on OK, copies them back in memory,
// replaces the idle timer when the break time changed and lets an open project window lay out its columns.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class prefWindow : public QDialog {
    Q_OBJECT
public:
    // Longest texts the user may type; longer stored texts are kept as they are.
    static constexpr int moneyTextLimit = 5;
    static constexpr int mwstTextLimit = 6;

    prefWindow();
    // Shows the window modally and returns when it has been closed. The window is gone afterwards.
    void ShowModal();

    // Fills the controls from App::pref.
    void Event_Open();
    // Copies the controls into App::pref. false, with a message and nothing stored, when the VAT rate typed
    // is refused.
    bool save();
    void updateinfo();
    void updateAccessibility();
    void PushButton1_Action();
    void PushButton2_Action();

    qint32 WelchesProfil = 0;

    QPushButton* PushButton1() const { return pushButton1_; }
    QPushButton* PushButton2() const { return pushButton2_; }
    QTabWidget* TabPanel1() const { return tabPanel1_; }
    QComboBox* PopupZeit() const { return popupZeit_; }
    QComboBox* popupDatum() const { return popupDatum_; }
    QComboBox* Popuppause() const { return popuppause_; }
    QCheckBox* CheckHide() const { return checkHide_; }
    QCheckBox* CheckStartzeit() const { return checkStartzeit_; }
    QCheckBox* CheckEndzeit() const { return checkEndzeit_; }
    QCheckBox* CheckDetails() const { return checkDetails_; }
    QCheckBox* CheckFenster() const { return checkFenster_; }
    QCheckBox* Checkname() const { return checkname_; }
    QCheckBox* CheckProfil() const { return checkProfil_; }
    QCheckBox* checkHideUnpaidApps() const { return checkHideUnpaidApps_; }
    QCheckBox* CheckRecordTitle() const { return checkRecordTitle_; }
    QCheckBox* CheckRechnungmitStundensatz() const { return checkRechnungmitStundensatz_; }
    QRadioButton* RadioProfil(int index) const
    {
        return index >= 0 && index < 3 ? radioProfil_[index] : nullptr;
    }
    QLineEdit* MWST() const { return mwst_; }
    QLineEdit* vor() const { return vor_; }
    QLineEdit* nach() const { return nach_; }
    QLabel* geld() const { return geld_; }
    QLabel* AccessibilityText() const { return accessibilityText_; }
    QLabel* StaticText10() const { return staticText10_; }

protected:
    bool event(QEvent* event) override;

private:
    QPushButton* pushButton1_ = nullptr;
    QPushButton* pushButton2_ = nullptr;
    QTabWidget* tabPanel1_ = nullptr;
    QComboBox* popupZeit_ = nullptr;
    QComboBox* popupDatum_ = nullptr;
    QComboBox* popuppause_ = nullptr;
    QCheckBox* checkHide_ = nullptr;
    QCheckBox* checkStartzeit_ = nullptr;
    QCheckBox* checkEndzeit_ = nullptr;
    QCheckBox* checkDetails_ = nullptr;
    QCheckBox* checkFenster_ = nullptr;
    QCheckBox* checkname_ = nullptr;
    QCheckBox* checkProfil_ = nullptr;
    QCheckBox* checkHideUnpaidApps_ = nullptr;
    QCheckBox* checkRecordTitle_ = nullptr;
    QCheckBox* checkRechnungmitStundensatz_ = nullptr;
    QRadioButton* radioProfil_[3] = {};
    QLineEdit* mwst_ = nullptr;
    QLineEdit* vor_ = nullptr;
    QLineEdit* nach_ = nullptr;
    QLabel* geld_ = nullptr;
    QLabel* accessibilityText_ = nullptr;
    QLabel* staticText10_ = nullptr;
    // Which text fields the user typed in: the others keep their stored value exactly.
    bool mwstEdited_ = false;
    bool vorEdited_ = false;
    bool nachEdited_ = false;
};
