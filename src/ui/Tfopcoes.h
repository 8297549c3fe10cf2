#pragma once

#include "sources/RouterFound.h"
#include "ui/OptionsShown.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

template <typename T> class QFutureWatcher;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

namespace tarnivelo::ui {

class MessageBoxes;
class OptionsActions;

// The options dialog: edits copies of the settings on pages picked from a tree and applies them to the running
// program on "&Aplicar" or "&OK". One exists at a time; it frees itself when closed.
class Tfopcoes : public QDialog {
    Q_OBJECT

public:
    Tfopcoes(OptionsActions& actions, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~Tfopcoes() override;

    // Opens the dialog, or brings the open one to the front.
    static Tfopcoes* Open(OptionsActions& actions, MessageBoxes& boxes);
    // The open dialog, or null.
    static Tfopcoes* Instance();

    // The page captions in page order; a leading space makes a page the child of the one before it.
    static QStringList PageCaptions();
    // The time servers offered; the first is the default server.
    static QStringList TimeServers();

    QTreeWidget* TreeView1() const { return m_tree; }
    QStackedWidget* PageControl1() const { return m_pages; }
    QPushButton* bok() const { return m_bok; }
    QPushButton* bcancelar() const { return m_bcancelar; }
    QPushButton* baplicar() const { return m_baplicar; }
    // The caption of the page shown.
    QString CurrentPage() const;
    void ShowPage(const QString& caption);

    // Chooses the program to add to the auto-execute list; empty when none is chosen. Replaceable for tests.
    void SetProgramChooser(std::function<QString()> chooser) { m_chooseProgram = std::move(chooser); }

    // The controls' values, and putting values into them.
    OptionsShown Shown() const;
    void FormShow();

    // Whether the routers of the local network are being searched for.
    bool SearchingRouters() const { return m_routerSearch != nullptr; }
    // Waits for the router searches still running, closed dialogs' included: they call their actions, which must
    // not go before them.
    static void WaitForRouterSearches();

public Q_SLOTS:
    // Applies the controls; false when a field is bad and nothing was applied.
    bool baplicarClick();
    void bokClick();
    void Alteracao();

    // The clock setting and the dynamic DNS update report here, whoever started them.
    void clockSettingBegun();
    void clockSettingEnded(bool synced);
    void dynDnsBegun();
    void dynDnsEnded(bool succeeded);

public:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeGeral();
    QWidget* makeTarifario();
    QWidget* makeTrafego();
    QWidget* makeExcepcoes();
    QWidget* makeAvisos();
    QWidget* makeMedidor();
    QWidget* makeHint();
    QWidget* makeInterface();
    QWidget* makeRelogio();
    QWidget* makeAutoExec();
    QWidget* makeHttp();
    QWidget* makeDynDns();
    void buildTree();
    // A setting control as the field table describes it, and the label before it.
    QWidget* field(const char* control);
    QLabel* label(QWidget* control);
    // The box naming a field whose value is refused, with the field's page shown and the field focused.
    void refuse(const FieldName& name);
    void connectChanges();

    void TreeView1Change();
    void cbautoresetotClick();
    void sourceClick();
    // The lists and boxes bound to a source, usable only while their source is chosen.
    void enableSourceControls();
    void interfacePageShown();
    // "&Procurar": the routers searched for on a worker thread, the list saying so meanwhile.
    void bprocurarClick();
    void routersFound();
    // The routers' list: "Automático", the routers found, and `chosen` chosen, listed by its address when it is
    // none of them.
    void fillRouters(const QString& chosen);
    void RGmostrahintClick();
    void lbaeClick();
    void eaeChange();
    void baeaddClick();
    void baeremClick();
    void baetestClick();
    void bresetagoraClick();
    void bverifClick();
    void bacertrelogClick();
    void bdyndnsClick();
    void cbdyndnsChange();
    void Button1Click();

    OptionsActions& m_actions;
    MessageBoxes& m_boxes;
    std::function<QString()> m_chooseProgram;
    bool m_networkManagerPresent = false;

    QTreeWidget* m_tree = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_bok = nullptr;
    QPushButton* m_bcancelar = nullptr;
    QPushButton* m_baplicar = nullptr;

    QCheckBox* m_cbautoresetot = nullptr;
    QWidget* m_ediareset = nullptr;
    QLineEdit* m_Ehintfmt = nullptr;
    QGroupBox* m_RGmostrahint = nullptr;
    QGroupBox* m_RGmostrahittraf = nullptr;
    QButtonGroup* m_mostrahint = nullptr;
    QButtonGroup* m_mostrahittraf = nullptr;
    QRadioButton* m_rbras = nullptr;
    QRadioButton* m_rbrede = nullptr;
    QComboBox* m_cbplaca = nullptr;
    QRadioButton* m_rbwpcap = nullptr;
    QComboBox* m_cbadapters = nullptr;
    QLabel* m_lpermissao = nullptr;
    QWidget* m_interfacePage = nullptr;
    QRadioButton* m_rbrouter = nullptr;
    QComboBox* m_cbrouters = nullptr;
    QPushButton* m_bprocurar = nullptr;
    QLabel* m_lrouters = nullptr;
    // The search in progress, or null. It is the dialog's child: a dialog closed meanwhile drops it, and the
    // search ends on its own with nothing left to tell.
    QFutureWatcher<QList<sources::RouterFound>>* m_routerSearch = nullptr;
    bool m_routersSearched = false;
    QList<sources::RouterFound> m_routersFound;
    QLabel* m_lhttperro = nullptr;
    QCheckBox* m_CBlimitadas = nullptr;
    QLabel* m_llimitadas = nullptr;
    QComboBox* m_erserv = nullptr;
    QLineEdit* m_erport = nullptr;
    QPushButton* m_bacertrelog = nullptr;
    QLabel* m_arok = nullptr;
    QListWidget* m_lbae = nullptr;
    QLineEdit* m_eae = nullptr;
    QComboBox* m_cbdyndns = nullptr;
    QLineEdit* m_edyndnshost = nullptr;
    QLineEdit* m_edyndnsuser = nullptr;
    QLineEdit* m_edyndnspass = nullptr;
    QPushButton* m_bdyndns = nullptr;
    QLabel* m_Ldyndnsres = nullptr;

    static QPointer<Tfopcoes> s_instance;
};

} // namespace tarnivelo::ui
