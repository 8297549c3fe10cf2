/*
 * Tests the options dialog at two levels. ShowOptions and ApplyOptions are tried alone, as plain
 * conversions between stored settings and shown values; the dialog itself is driven with clicks
 * and keys against FakeActions and FakeBoxes, which record what it asks for instead of doing it. A
 * test usually fills the fake's settings, opens the dialog, enters something, applies, and
 * compares the stored settings and the order of the recorded calls. One dialog exists at a time
 * and its deletion is deferred, so cleanup() closes it and flushes the deletion before the next
 * test.
 */
#include "TfopcoesTest.h"

#include "rules/Calendar.h"
#include "store/SettingsFile.h"
#include "ui/MessageBoxes.h"
#include "ui/OptionField.h"
#include "ui/OptionsActions.h"
#include "ui/OptionsShown.h"
#include "ui/Tfopcoes.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

using tarnivelo::rules::Settings;
using tarnivelo::rules::SourceMode;
using tarnivelo::sources::RouterFound;
using tarnivelo::ui::ApplyOptions;
using tarnivelo::ui::OptionsApplied;
using tarnivelo::ui::OptionsShown;
using tarnivelo::ui::ShowOptions;
using tarnivelo::ui::Tfopcoes;

namespace {

// Stands in for the running program. Methods that act append one line to `calls`, so a test can
// compare both what was asked for and in which order. The public data members are what the dialog
// reads; a test changes them directly and calls FormShow to have an open dialog read them again.
class FakeActions : public tarnivelo::ui::OptionsActions {
public:
    // The stored settings. The dialog reads them through CurrentSettings and replaces them only
    // through ApplySettings, so a test that compares them before and after sees whether anything
    // was applied.
    Settings settings;
    QStringList calls;
    // The dialog puts "Automático" in front of these, so an entry's index in the list is one more
    // than here: "veth-a", at 2 here, is entry 3 of cbplaca.
    std::vector<tarnivelo::ui::InterfaceChoice> interfaces{
        {QStringLiteral("lo"), {}}, {QStringLiteral("eth0"), {}}, {QStringLiteral("veth-a"), {}}};
    // The name that is stored, then the caption that is shown: choosing "Wireless" stores "wlan0".
    tarnivelo::sources::tadapters devices{{QStringLiteral("eth0"), QStringLiteral("eth0")},
                                          {QStringLiteral("wlan0"), QStringLiteral("Wireless")}};
    bool lacksPermission = false;
    bool networkManager = true;
    QString httpProblem; // what the server, started, says of why it does not listen
    // The map keeps the names sorted, so "dyndns.org" comes before "freedns" and is the first
    // service offered. The flags tell which fields a service takes: "freedns" takes the host, the
    // last one, but neither user nor password.
    std::map<QString, tarnivelo::ui::DnsFields> services{{QStringLiteral("dyndns.org"), {true, true, true}},
                                                         {QStringLiteral("freedns"), {false, false, true}}};
    // What a search of the local network finds. With `hold`, a search waits until the test releases it; the wait
    // is bounded so that a search on the GUI thread fails the test instead of hanging it.
    QList<RouterFound> routers;
    QSemaphore* hold = nullptr;
    // Atomic because the searches run on another thread while the test reads the counts on its
    // own.
    std::atomic<int> searches{0};
    std::atomic<int> searchesOnGuiThread{0};

    // A search the dialog left running still calls these actions.
    ~FakeActions() override { Tfopcoes::WaitForRouterSearches(); }

    Settings CurrentSettings() const override { return settings; }
    void SetResetDay(quint16 day) override { calls.append(QStringLiteral("SetResetDay %1").arg(day)); }
    void SwitchCapture(const QString& adapter) override { calls.append(QStringLiteral("SwitchCapture ") + adapter); }
    void StopCapture() override { calls.append(QStringLiteral("StopCapture")); }
    void EndConnection() override { calls.append(QStringLiteral("EndConnection")); }
    void ApplySettings(const Settings& applied) override
    {
        // Takes over the settings before recording the call, so that whatever the dialog asks for
        // later, such as HttpServerProblem, is answered from the applied values.
        settings = applied;
        calls.append(QStringLiteral("ApplySettings"));
    }
    void ShowIdleTrayIcon() override { calls.append(QStringLiteral("ShowIdleTrayIcon")); }
    QString StartHttpServer(int port) override
    {
        calls.append(QStringLiteral("StartHttpServer %1").arg(port));
        // An empty text means that the server listens; anything else is the reason why it does
        // not.
        return httpProblem;
    }
    void StopHttpServer() override
    {
        calls.append(QStringLiteral("StopHttpServer"));
        httpProblem.clear();
    }
    // A server that is turned off has no problem to report, whatever `httpProblem` still holds.
    // The stored setting decides, not the check box as it currently stands in the dialog.
    QString HttpServerProblem() override { return settings.top.activhttp ? httpProblem : QString(); }
    void StartAddressWatch() override { calls.append(QStringLiteral("StartAddressWatch")); }
    void StopAddressWatch() override { calls.append(QStringLiteral("StopAddressWatch")); }
    void ResetTotalsNow() override { calls.append(QStringLiteral("ResetTotalsNow")); }
    void CheckForUpdatesNow() override { calls.append(QStringLiteral("CheckForUpdatesNow")); }
    void SetClockNow(const QString& server, int port) override
    {
        calls.append(QStringLiteral("SetClockNow %1 %2").arg(server).arg(port));
    }
    void UpdateDnsNow(const QString& service, const QString& user, const QString& password,
                      const QString& host) override
    {
        calls.append(QStringLiteral("UpdateDnsNow %1 %2 %3 %4").arg(service, user, password, host));
    }
    void RunCommandLine(const QString& commandLine) override { calls.append(QStringLiteral("Run ") + commandLine); }
    void SendTestAviso() override { calls.append(QStringLiteral("SendTestAviso")); }
    std::vector<tarnivelo::ui::InterfaceChoice> Interfaces() override { return interfaces; }
    bool NetworkManagerPresent() override { return networkManager; }
    tarnivelo::sources::tadapters CaptureDevices() override { return devices; }
    bool CaptureLacksPermission() override { return lacksPermission; }
    QStringList DnsServices() override
    {
        QStringList names;
        for (const auto& [name, fields] : services) {
            names.append(name);
        }
        return names;
    }
    tarnivelo::ui::DnsFields DnsServiceFields(const QString& service) override
    {
        // An unknown service gets a default DnsFields instead of a failure, since a stored name
        // may no longer be among those offered.
        const auto found = services.find(service);
        return found == services.end() ? tarnivelo::ui::DnsFields{} : found->second;
    }
    QList<RouterFound> FindRouters() override
    {
        // A search on the GUI thread would freeze the window while it waits, so it is counted
        // separately and the tests expect that count to stay 0.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++searchesOnGuiThread;
        }
        // Counted before the wait, so that a test can see that a search has begun while it is
        // still held back.
        ++searches;
        if (hold && !hold->tryAcquire(1, 10000)) {
            return {};
        }
        return routers;
    }
};

// Answers at once instead of opening a window, so no timers are needed to close anything. Each box
// becomes one line "kind caption: text" in `shown`, and each question is answered with `answer`,
// which is no unless a test changes it.
class FakeBoxes : public tarnivelo::ui::MessageBoxes {
public:
    QStringList shown;
    bool answer = false;
    bool AskYesNo(const QString& caption, const QString& question) override
    {
        shown.append(QStringLiteral("question %1: %2").arg(caption, question));
        return answer;
    }
    void ShowInformation(const QString& caption, const QString& text) override
    {
        shown.append(QStringLiteral("information %1: %2").arg(caption, text));
    }
    void ShowError(const QString& caption, const QString& text) override
    {
        shown.append(QStringLiteral("error %1: %2").arg(caption, text));
    }
    void ShowWarning(const QString& caption, const QString& text) override
    {
        shown.append(QStringLiteral("warning %1: %2").arg(caption, text));
    }
};

void flushDeletes()
{
    // Carries out deletions that were posted with deleteLater(). A closed dialog is still there
    // until this has run, and Tfopcoes::Instance() or a QPointer to it would not yet be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Finds a control of the given type by its object name. A missing control ends the run through
// qFatal, because the callers use the pointer without testing it.
template <typename T> T* control(QWidget* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no control %s", name);
    }
    return found;
}

// Replaces the text of a line edit with keystrokes, so that the dialog sees the edit as it would
// from a user. Selecting everything first makes the first key overwrite the old text.
void typeInto(QWidget* dialog, const char* name, const QString& text)
{
    auto* line = control<QLineEdit>(dialog, name);
    line->selectAll();
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; });
    if (ascii) {
        QTest::keyClicks(line, text);
    } else {
        // QTest has keys for ASCII only; other text comes in one key event, as an input method sends it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(line, &press);
    }
    // When the keys did not arrive as typed, the text is set directly, so that the test goes on
    // with the wanted content whatever happened to the key events.
    if (line->text() != text) {
        line->setText(text);
    }
}

// On the indicator: a radio button takes clicks only on its indicator and its text.
void clickRadio(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Selects a page by clicking its node in the tree. The search is recursive because "Excepções" and
// "Avisos" are children of "Tráfego". The node is scrolled into view before its rectangle is
// taken, and the click goes to the viewport, whose coordinates that rectangle uses.
void choose(QTreeWidget* tree, const QString& caption)
{
    const auto items = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY(!items.isEmpty());
    tree->scrollToItem(items.first());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(items.first()).center());
}

// The Interface page shown, and its router search, if one runs, ended.
void showRouters(Tfopcoes* dialog)
{
    dialog->ShowPage(QStringLiteral("Interface"));
    QTRY_VERIFY(!dialog->SearchingRouters());
}

// What a setting control shows: a check box's state, a spin's number, an edit's or a list's text.
QVariant shownIn(QWidget* field)
{
    // The kind of widget decides how it is read. Whatever is neither a check box, a spin nor a
    // list is taken for a line edit, so a control of a further kind needs a branch of its own
    // here.
    if (auto* box = qobject_cast<QCheckBox*>(field)) {
        return box->isChecked();
    }
    if (auto* box = qobject_cast<QSpinBox*>(field)) {
        return box->value();
    }
    if (auto* list = qobject_cast<QComboBox*>(field)) {
        return list->currentText();
    }
    return qobject_cast<QLineEdit*>(field)->text();
}

// Puts a value into a setting control as the user would.
void enterInto(Tfopcoes* dialog, QWidget* field, const QVariant& value)
{
    // Climbs from the control to its page, the first ancestor that has a "caption" property; there
    // may be group boxes in between. The page must be shown before the clicks and keys are sent.
    // The field has to lie on a page, or the climb would not end properly.
    QWidget* page = field->parentWidget();
    while (!page->property("caption").isValid()) {
        page = page->parentWidget();
    }
    dialog->ShowPage(page->property("caption").toString());
    if (auto* box = qobject_cast<QCheckBox*>(field)) {
        // A click toggles, so it is sent only when the box does not yet have the wanted state.
        if (box->isChecked() != value.toBool()) {
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
    } else if (auto* box = qobject_cast<QSpinBox*>(field)) {
        box->setValue(value.toInt());
    } else if (auto* list = qobject_cast<QComboBox*>(field)) {
        // An editable list takes any text, one that is not among its entries included. The others
        // can only select an existing entry, which is looked up by its text.
        if (list->isEditable()) {
            list->setCurrentText(value.toString());
        } else {
            list->setCurrentIndex(list->findText(value.toString()));
        }
    } else {
        typeInto(dialog, qPrintable(field->objectName()), value.toString());
    }
}
} // namespace

// QtTest calls this after each test function, after a failed one too. Without it a dialog left
// open would be handed to the next test, since Tfopcoes::Open returns the existing one. The
// deletion has to be flushed before Instance() is checked.
void TfopcoesTest::cleanup()
{
    if (Tfopcoes* dialog = Tfopcoes::Instance()) {
        dialog->reject();
    }
    flushDeletes();
    QVERIFY(!Tfopcoes::Instance());
}

// Ten root nodes and the two children under "Tráfego", the root at index 2, make the 12 pages. The
// order of the names matters, because the tree is compared position by position.
void TfopcoesTest::treeAndPages()
{
    FakeActions actions;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Tarnivelo - Opções"));
    QTreeWidget* tree = dialog->TreeView1();
    const QStringList roots = {
        "Geral",     "Tarifário ao tempo", "Tráfego",       "Medidor de velocidade", "Hint e Mini-visualizador",
        "Interface", "Acertar relógio",    "Auto-executar", "Servidor HTTP",         "Dynamic DNS"};
    QCOMPARE(tree->topLevelItemCount(), roots.size());
    for (int index = 0; index < roots.size(); ++index) {
        QCOMPARE(tree->topLevelItem(index)->text(0), roots[index]);
        QCOMPARE(tree->topLevelItem(index)->childCount(), index == 2 ? 2 : 0);
    }
    QCOMPARE(tree->topLevelItem(2)->child(0)->text(0), QStringLiteral("Excepções"));
    QCOMPARE(tree->topLevelItem(2)->child(1)->text(0), QStringLiteral("Avisos"));
    QVERIFY(tree->topLevelItem(2)->isExpanded());
    QCOMPARE(dialog->PageControl1()->count(), 12);
    QCOMPARE(dialog->CurrentPage(), QStringLiteral("Geral"));
    QVERIFY(!dialog->baplicar()->isEnabled());
    QVERIFY(dialog->bok()->isDefault());

    // Each node shows its own page, the one holding that page's controls.
    const std::pair<QString, const char*> pageControls[] = {
        {"Excepções", "cbnctp"},         {"Servidor HTTP", "cbactivhttp"}, {"Interface", "rbwpcap"},
        {"Tarifário ao tempo", "eppmn"}, {"Dynamic DNS", "cbdyndns"},      {"Avisos", "btestaviso"},
        {"Geral", "cbautoresetot"}};
    for (const auto& [caption, name] : pageControls) {
        // Deliberately not in tree order, so that a page shown merely because it follows the last
        // one would not pass. Asking for the control's ancestor proves that the page with the
        // right content came up, not only the right caption.
        choose(tree, caption);
        QCOMPARE(dialog->CurrentPage(), caption);
        QVERIFY(dialog->PageControl1()->currentWidget()->isAncestorOf(
            dialog->findChild<QWidget*>(QString::fromLatin1(name))));
    }
}

// Runs the conversions without any dialog. Each case goes through four steps: `stored` prepares
// default settings, `shownRight` checks what ShowOptions makes of them, `typed` changes the shown
// values as a user might, and `appliedRight` checks what ApplyOptions returns for them.
void TfopcoesTest::conversions()
{
    struct Case {
        const char* name;
        std::function<void(Settings&)> stored;
        std::function<bool(const OptionsShown&)> shownRight;
        std::function<void(OptionsShown&)> typed;
        std::function<bool(const OptionsApplied&)> appliedRight;
    };
    // Speeds are stored in bytes and shown in whole KB/s, traffic in whole MB. A stored 1 536 is
    // 1.5 KB/s and is shown as 2; 99 999 typed is stored as 99 999 * 1 024 = 102 398 976, and a
    // block of 5 as 5 * 1 048 576 = 5 242 880.
    const Case cases[] = {
        {"reset day 0: unchecked, spin 1, kept without a new reset day", [](Settings& s) { s.top.diareset = 0; },
         [](const OptionsShown& v) {
             // The spin cannot show 0, as its range starts at 1; the unchecked box is what stands
             // for "no reset day". Applied like this, the stored 0 must come back and not the 1
             // that the spin shows.
             return !v.checked(QStringLiteral("cbautoresetot")) && v.number(QStringLiteral("ediareset")) == 1;
         },
         [](OptionsShown&) {},
         [](const OptionsApplied& a) { return a.settings.top.diareset == 0 && !a.resetDayChanged; }},
        {"reset day 12 unchecked: 0, a new reset day", [](Settings& s) { s.top.diareset = 12; },
         [](const OptionsShown& v) {
             return v.checked(QStringLiteral("cbautoresetot")) && v.number(QStringLiteral("ediareset")) == 12;
         },
         [](OptionsShown& v) { v.values[QStringLiteral("cbautoresetot")] = false; },
         [](const OptionsApplied& a) { return a.settings.top.diareset == 0 && a.resetDayChanged; }},
        {"reset day 0 checked at 28", [](Settings& s) { s.top.diareset = 0; }, [](const OptionsShown&) { return true; },
         [](OptionsShown& v) {
             // Both values are needed: the box turns the automatic reset on and the spin gives the
             // day, here 28, the end of its range. The change from 0 to 28 is reported, so that
             // the caller can move the start of the month.
             v.values[QStringLiteral("cbautoresetot")] = true;
             v.values[QStringLiteral("ediareset")] = 28;
         },
         [](const OptionsApplied& a) { return a.settings.top.diareset == 28 && a.resetDayChanged; }},
        {"maxvdown 10000 KB/s; 1 stores 1024", [](Settings& s) { s.top.maxvdown = 10000 * 1024; },
         [](const OptionsShown& v) { return v.number(QStringLiteral("Emaxvdown")) == 10000; },
         [](OptionsShown& v) { v.values[QStringLiteral("Emaxvdown")] = 1; },
         [](const OptionsApplied& a) { return a.settings.top.maxvdown == 1024; }},
        {"maxvup rounds to whole KB/s; 99999 stores 102398976", [](Settings& s) { s.top.maxvup = 1536; },
         [](const OptionsShown& v) { return v.number(QStringLiteral("Emaxvup")) == 2; },
         [](OptionsShown& v) { v.values[QStringLiteral("Emaxvup")] = 99999; },
         [](const OptionsApplied& a) { return a.settings.top.maxvup == 102398976u; }},
        {"an update time stored beyond its range: shown and applied as its least",
         [](Settings& s) { s.top.tempactmv = 0; },
         [](const OptionsShown& v) { return v.number(QStringLiteral("Etempactmv")) == 1; }, [](OptionsShown&) {},
         [](const OptionsApplied& a) { return a.settings.top.tempactmv == 1; }},
        {"trafbloco 100 MB; 5 stores 5242880", [](Settings& s) { s.top.trafbloco = 104857600; },
         [](const OptionsShown& v) { return v.text(QStringLiteral("Etrafbloco")) == QStringLiteral("100"); },
         [](OptionsShown& v) { v.values[QStringLiteral("Etrafbloco")] = QStringLiteral("5"); },
         [](const OptionsApplied& a) { return a.settings.top.trafbloco == 5242880; }},
        {"included traffic rounds to whole MB; 3 stores 3 MB",
         [](Settings& s) {
             // 1 572 864 bytes are 1.5 MB and round up to 2. The other value, 524 287, is one byte
             // short of half a MB and rounds down to 0. The " 3 " typed below shows that blanks
             // around a number are ignored.
             s.top.trafincnac = 1572864;
             s.top.trafinctot = 524287;
         },
         [](const OptionsShown& v) {
             return v.text(QStringLiteral("Etrafincnac")) == QStringLiteral("2") &&
                    v.text(QStringLiteral("Etrafinctot")) == QStringLiteral("0");
         },
         [](OptionsShown& v) { v.values[QStringLiteral("Etrafincint")] = QStringLiteral(" 3 "); },
         [](const OptionsApplied& a) { return a.settings.top.trafincint == 3 * 1048576; }},
        {"hinct 8.3 is 8 h 30 m; 23 h 59 m stores 23.59",
         [](Settings& s) {
             // Hours of the day are kept as one decimal whose two decimal places are minutes, not
             // a fraction of an hour: 8.3 is 8:30 and 7.05 is 7:05. The results are compared with
             // qFuzzyCompare because such decimals are not exact in binary.
             s.top.hinct = 8.3;
             s.top.hfnct = 7.05;
         },
         [](const OptionsShown& v) {
             return v.number(QStringLiteral("enctpi")) == 8 && v.number(QStringLiteral("enctpim")) == 30 &&
                    v.number(QStringLiteral("enctpf")) == 7 && v.number(QStringLiteral("enctpfm")) == 5;
         },
         [](OptionsShown& v) {
             v.values[QStringLiteral("enctpi")] = 23;
             v.values[QStringLiteral("enctpim")] = 59;
         },
         [](const OptionsApplied& a) {
             return qFuzzyCompare(a.settings.top.hinct, 23.59) && qFuzzyCompare(a.settings.top.hfnct, 7.05);
         }},
        {"decimals in the shortest form, read with a point",
         [](Settings& s) {
             s.tarifario.ppmn = 0.0123;
             s.top.trafadtot = 2.5;
             // The sum is not exactly 0.3 in binary but 0.30000000000000004. It must be shown as
             // "0.3", without the digits that come from the inexact addition.
             s.tarifario.custini = 0.1 + 0.2;
         },
         [](const OptionsShown& v) {
             return v.text(QStringLiteral("eppmn")) == QStringLiteral("0.0123") &&
                    v.text(QStringLiteral("Etrafadtot")) == QStringLiteral("2.5") &&
                    v.text(QStringLiteral("ecustini")) == QStringLiteral("0.3");
         },
         [](OptionsShown& v) { v.values[QStringLiteral("eppme")] = QStringLiteral("0.004"); },
         [](const OptionsApplied& a) {
             return a.settings.tarifario.ppme == 0.004 && a.settings.tarifario.ppmn == 0.0123;
         }},
        {"ports as whole numbers",
         [](Settings& s) {
             // Ports are shown without a thousands separator or decimals, and changing one of them
             // leaves the other alone.
             s.top.rport = 123;
             s.top.httpport = 888;
         },
         [](const OptionsShown& v) {
             return v.text(QStringLiteral("erport")) == QStringLiteral("123") &&
                    v.text(QStringLiteral("ehttpport")) == QStringLiteral("888");
         },
         [](OptionsShown& v) { v.values[QStringLiteral("ehttpport")] = QStringLiteral("8080"); },
         [](const OptionsApplied& a) { return a.settings.top.httpport == 8080 && a.settings.top.rport == 123; }},
        {"an interface switched to dial-up: no interface, capture stopped, the source changed",
         [](Settings& s) { s.top.placa = QStringLiteral("eth0"); },
         [](const OptionsShown& v) { return v.source == SourceMode::Adapter && v.placa == QStringLiteral("eth0"); },
         [](OptionsShown& v) { v.source = SourceMode::DialUp; },
         [](const OptionsApplied& a) {
             // Dial-up is the source when neither an interface nor a capture device is stored, so
             // switching to it has to empty both names. A capture is then told to stop, and the
             // changed source is reported.
             return a.settings.top.placa.isEmpty() && a.settings.top.adapter.isEmpty() && a.sourceChanged &&
                    a.capture == OptionsApplied::Capture::Stop;
         }},
        {"capture wins when both are stored; the same device keeps the thread",
         [](Settings& s) {
             // With both names stored, capture is the source. A different `placa` typed meanwhile
             // has no effect, and applying empties the stored one. The device stays "wlan0", so
             // its thread is kept, yet sourceChanged is set because one of the stored source names
             // went away.
             s.top.placa = QStringLiteral("eth0");
             s.top.adapter = QStringLiteral("wlan0");
         },
         [](const OptionsShown& v) { return v.source == SourceMode::Capture; },
         [](OptionsShown& v) { v.placa = QStringLiteral("eth0"); },
         [](const OptionsApplied& a) {
             return a.settings.top.placa.isEmpty() && a.settings.top.adapter == QStringLiteral("wlan0") &&
                    a.capture == OptionsApplied::Capture::Keep && a.sourceChanged;
         }},
        {"capture with no device chosen keeps the stored device",
         [](Settings& s) { s.top.adapter = QStringLiteral("wlan0"); }, [](const OptionsShown&) { return true; },
         [](OptionsShown& v) { v.adapter.clear(); },
         [](const OptionsApplied& a) {
             // An empty choice is not taken as "no device": the stored one stays, so nothing is
             // switched and no source change is reported.
             return a.settings.top.adapter == QStringLiteral("wlan0") && a.capture == OptionsApplied::Capture::Keep &&
                    !a.sourceChanged;
         }},
        {"another capture device switches the thread", [](Settings& s) { s.top.adapter = QStringLiteral("wlan0"); },
         [](const OptionsShown&) { return true; }, [](OptionsShown& v) { v.adapter = QStringLiteral("eth0"); },
         [](const OptionsApplied& a) {
             return a.settings.top.adapter == QStringLiteral("eth0") && a.capture == OptionsApplied::Capture::Switch &&
                    a.sourceChanged;
         }},
        {"an interface to the Internet link: \"*\" stored, the source changed",
         [](Settings& s) { s.top.placa = QStringLiteral("eth0"); }, [](const OptionsShown&) { return true; },
         [](OptionsShown& v) { v.placa = QStringLiteral("*"); },
         [](const OptionsApplied& a) { return a.settings.top.placa == QStringLiteral("*") && a.sourceChanged; }},
        {"the Internet link back to an interface: the source changed",
         [](Settings& s) { s.top.placa = QStringLiteral("*"); },
         [](const OptionsShown& v) { return v.source == SourceMode::Adapter && v.placa == QStringLiteral("*"); },
         [](OptionsShown& v) { v.placa = QStringLiteral("eth0"); },
         [](const OptionsApplied& a) { return a.settings.top.placa == QStringLiteral("eth0") && a.sourceChanged; }},
        {"capture to the Internet link switches the thread",
         [](Settings& s) { s.top.adapter = QStringLiteral("eth0"); }, [](const OptionsShown&) { return true; },
         [](OptionsShown& v) { v.adapter = QStringLiteral("*"); },
         [](const OptionsApplied& a) {
             // "*" stands for whichever link leads to the Internet and is treated as a device name
             // of its own: going from "eth0" to "*" switches the thread, even if both should mean
             // the same link at that moment.
             return a.settings.top.adapter == QStringLiteral("*") && a.capture == OptionsApplied::Capture::Switch &&
                    a.sourceChanged;
         }},
        {"metered links only, on the Internet link: what is counted changes",
         [](Settings& s) { s.top.placa = QStringLiteral("*"); },
         [](const OptionsShown& v) { return !v.checked(QStringLiteral("CBlimitadas")); },
         [](OptionsShown& v) { v.values[QStringLiteral("CBlimitadas")] = true; },
         [](const OptionsApplied& a) { return a.settings.top.limitadas && a.sourceChanged; }},
        {"metered links only, dropped in capture: what is counted changes",
         [](Settings& s) {
             // The metered-only option counts as part of the source for an interface or a capture,
             // because it changes which traffic is counted. On dial-up, the case after this one,
             // it is stored but changes nothing that is counted.
             s.top.adapter = QStringLiteral("wlan0");
             s.top.limitadas = true;
         },
         [](const OptionsShown& v) { return v.checked(QStringLiteral("CBlimitadas")); },
         [](OptionsShown& v) { v.values[QStringLiteral("CBlimitadas")] = false; },
         [](const OptionsApplied& a) { return !a.settings.top.limitadas && a.sourceChanged; }},
        {"metered links only, on dial-up: kept, the source the same", [](Settings&) {},
         [](const OptionsShown&) { return true; },
         [](OptionsShown& v) { v.values[QStringLiteral("CBlimitadas")] = true; },
         [](const OptionsApplied& a) { return a.settings.top.limitadas && !a.sourceChanged; }},
        {"empty auto-execute entries are left out",
         [](Settings& s) {
             // Blank entries are dropped on both ways: this one when the stored list is shown, and
             // the one inserted below when the shown list is applied.
             s.top.AutoExec = {QStringLiteral("a"), QString(), QStringLiteral("once?b")};
         },
         [](const OptionsShown& v) {
             return v.lbae == QStringList{QStringLiteral("a"), QStringLiteral("once?b")};
         },
         [](OptionsShown& v) { v.lbae.insert(1, QString()); },
         [](const OptionsApplied& a) {
             return a.settings.top.AutoExec == QStringList{QStringLiteral("a"), QStringLiteral("once?b")};
         }},
    };
    for (const Case& entry : cases) {
        Settings settings;
        entry.stored(settings);
        OptionsShown shown = ShowOptions(settings);
        QVERIFY2(entry.shownRight(shown), entry.name);
        entry.typed(shown);
        const OptionsApplied applied = ApplyOptions(shown, settings);
        QVERIFY2(applied.valid, entry.name);
        QVERIFY2(entry.appliedRight(applied), entry.name);
    }
}

// Takes each setting control through a full round in a real dialog: shown from the stored value,
// applied untouched, changed by hand, applied again and shown again. The final loop ties the table
// to OptionFields(), so a setting added there fails here until it gets a case.
void TfopcoesTest::everyFieldShowsAndApplies()
{
    // Each setting control: the stored setting it shows, then a value entered in it and what applying stores.
    // Every other setting must come back as it was. Applied untouched, every setting comes back as stored, those
    // the controls show rounded too (whole MB of 1,048,576 bytes, whole KB/s of 1,024 bytes, decimals to 15 digits).
    struct Case {
        const char* control;
        std::function<void(Settings&)> stored;
        QVariant shown;
        QVariant entered;
        std::function<void(Settings&)> applied;
    };
    // Several stored values are chosen not to be whole in the unit shown. 536 000 000 bytes are
    // 511.2 MB and show as "511", 3 000 000 bytes are 2.86 MB and show as "3", 10 000 000 B/s are
    // 9 765.6 KB/s and show as 9 766. The 4 000 MB entered make 4 194 304 000 bytes, more than a
    // signed 32-bit number holds.
    const Case cases[] = {
        {"cbautoresetot", [](Settings& s) { s.top.diareset = 12; }, true, false,
         [](Settings& s) { s.top.diareset = 0; }},
        {"ediareset", [](Settings& s) { s.top.diareset = 12; }, 12, 20, [](Settings& s) { s.top.diareset = 20; }},
        {"cbverifactauto", [](Settings& s) { s.top.verifactauto = false; }, false, true,
         [](Settings& s) { s.top.verifactauto = true; }},
        {"eppmn", [](Settings& s) { s.tarifario.ppmn = 0.25; }, "0.25", "0.5",
         [](Settings& s) { s.tarifario.ppmn = 0.5; }},
        {"eppme", [](Settings& s) { s.tarifario.ppme = 0.125; }, "0.125", "0.05",
         [](Settings& s) { s.tarifario.ppme = 0.05; }},
        {"ehipeco", [](Settings& s) { s.tarifario.hipeco = 20; }, 20, 22, [](Settings& s) { s.tarifario.hipeco = 22; }},
        {"ehfpeco", [](Settings& s) { s.tarifario.hfpeco = 8; }, 8, 10, [](Settings& s) { s.tarifario.hfpeco = 10; }},
        {"etempini", [](Settings& s) { s.tarifario.tempini = 30; }, 30, 120,
         [](Settings& s) { s.tarifario.tempini = 120; }},
        {"ecustini", [](Settings& s) { s.tarifario.custini = 0.1 + 0.2; }, "0.3", "1.5",
         [](Settings& s) { s.tarifario.custini = 1.5; }},
        {"Etrafincnac", [](Settings& s) { s.top.trafincnac = 2048LL * 1048576; }, "2048", "10",
         [](Settings& s) { s.top.trafincnac = 10485760; }},
        {"Etrafincint", [](Settings& s) { s.top.trafincint = 536000000; }, "511", "1",
         [](Settings& s) { s.top.trafincint = 1048576; }},
        {"Etrafinctot", [](Settings& s) { s.top.trafinctot = 3000000; }, "3", "4000",
         [](Settings& s) { s.top.trafinctot = 4194304000LL; }},
        {"Etrafadnac", [](Settings& s) { s.top.trafadnac = 1.25; }, "1.25", "2",
         [](Settings& s) { s.top.trafadnac = 2; }},
        {"Etrafadint", [](Settings& s) { s.top.trafadint = 0.75; }, "0.75", "0.1",
         [](Settings& s) { s.top.trafadint = 0.1; }},
        {"Etrafadtot", [](Settings& s) { s.top.trafadtot = 3; }, "3", "12.5",
         [](Settings& s) { s.top.trafadtot = 12.5; }},
        {"Etrafbloco", [](Settings& s) { s.top.trafbloco = 1000000; }, "1", "5",
         [](Settings& s) { s.top.trafbloco = 5242880; }},
        {"CBtrafconsidup", [](Settings& s) { s.top.trafconsidup = false; }, false, true,
         [](Settings& s) { s.top.trafconsidup = true; }},
        {"cbnctp", [](Settings& s) { s.top.nctp = true; }, true, false, [](Settings& s) { s.top.nctp = false; }},
        {"enctpi", [](Settings& s) { s.top.hinct = 8.3; }, 8, 23, [](Settings& s) { s.top.hinct = 23.3; }},
        {"enctpim", [](Settings& s) { s.top.hinct = 8.3; }, 30, 59, [](Settings& s) { s.top.hinct = 8.59; }},
        {"enctpf", [](Settings& s) { s.top.hfnct = 7.05; }, 7, 6, [](Settings& s) { s.top.hfnct = 6.05; }},
        {"enctpfm", [](Settings& s) { s.top.hfnct = 7.05; }, 5, 45, [](Settings& s) { s.top.hfnct = 7.45; }},
        {"cbexceptfdsfer", [](Settings& s) { s.top.exceptfdsfer = false; }, false, true,
         [](Settings& s) { s.top.exceptfdsfer = true; }},
        {"cbnctfds", [](Settings& s) { s.top.nctfds = true; }, true, false, [](Settings& s) { s.top.nctfds = false; }},
        {"cbnctconsini", [](Settings& s) { s.top.nctconsini = false; }, false, true,
         [](Settings& s) { s.top.nctconsini = true; }},
        // On by default; the thresholds and the budget are kept as typed.
        {"cbavisos", [](Settings&) {}, true, false, [](Settings& s) { s.avisos.activos = false; }},
        {"elimiares", [](Settings&) {}, "80, 100", "50 90,120",
         [](Settings& s) { s.avisos.limiares = QStringLiteral("50 90,120"); }},
        {"eorcamento", [](Settings& s) { s.avisos.orcamento = QStringLiteral("25,50"); }, "25,50", "",
         [](Settings& s) { s.avisos.orcamento.clear(); }},
        {"Etempactmv", [](Settings& s) { s.top.tempactmv = 3; }, 3, 10, [](Settings& s) { s.top.tempactmv = 10; }},
        {"Emaxvdown", [](Settings& s) { s.top.maxvdown = 10000000; }, 9766, 1,
         [](Settings& s) { s.top.maxvdown = 1024; }},
        {"Emaxvup", [](Settings& s) { s.top.maxvup = 1000; }, 1, 99999, [](Settings& s) { s.top.maxvup = 102398976u; }},
        {"cbmvauto", [](Settings& s) { s.top.mvauto = true; }, true, false, [](Settings& s) { s.top.mvauto = false; }},
        {"cbmvtray", [](Settings& s) { s.top.mvtray = true; }, true, false, [](Settings& s) { s.top.mvtray = false; }},
        {"Ehintfmt", [](Settings& s) { s.top.hintfmt = QStringLiteral("%custo%"); }, "%custo%", "D: %vdown%",
         [](Settings& s) { s.top.hintfmt = QStringLiteral("D: %vdown%"); }},
        // Usable with an interface chosen.
        {"CBlimitadas", [](Settings& s) { s.top.placa = QStringLiteral("eth0"); }, false, true,
         [](Settings& s) { s.top.limitadas = true; }},
        {"CBdetrecon", [](Settings& s) { s.top.detrecon = false; }, false, true,
         [](Settings& s) { s.top.detrecon = true; }},
        {"erserv", [](Settings& s) { s.top.rserv = QStringLiteral("time.example.org"); }, "time.example.org",
         "pt.pool.ntp.org", [](Settings& s) { s.top.rserv = QStringLiteral("pt.pool.ntp.org"); }},
        {"erport", [](Settings& s) { s.top.rport = 123; }, "123", "1123", [](Settings& s) { s.top.rport = 1123; }},
        {"cbaeacertrelog", [](Settings& s) { s.top.aeacertrelog = false; }, false, true,
         [](Settings& s) { s.top.aeacertrelog = true; }},
        {"cbactivhttp", [](Settings& s) { s.top.activhttp = true; }, true, false,
         [](Settings& s) { s.top.activhttp = false; }},
        {"ehttpport", [](Settings& s) { s.top.httpport = 888; }, "888", "8080",
         [](Settings& s) { s.top.httpport = 8080; }},
        {"ehttppwd", [](Settings& s) { s.top.httppwd = QStringLiteral("abc"); }, "abc", "s3gredo",
         [](Settings& s) { s.top.httppwd = QStringLiteral("s3gredo"); }},
        {"cbdyndns", [](Settings& s) { s.top.dyndns = QStringLiteral("freedns"); }, "freedns", "dyndns.org",
         [](Settings& s) { s.top.dyndns = QStringLiteral("dyndns.org"); }},
        {"edyndnshost", [](Settings& s) { s.top.dyndnshost = QStringLiteral("casa.example.org"); }, "casa.example.org",
         "rua.example.org", [](Settings& s) { s.top.dyndnshost = QStringLiteral("rua.example.org"); }},
        {"edyndnsuser", [](Settings& s) { s.top.dyndnsuser = QStringLiteral("ana"); }, "ana", "rui",
         [](Settings& s) { s.top.dyndnsuser = QStringLiteral("rui"); }},
        {"edyndnspass", [](Settings& s) { s.top.dyndnspass = QStringLiteral("pw"); }, "pw", "outra",
         [](Settings& s) { s.top.dyndnspass = QStringLiteral("outra"); }},
        {"cbaedyndns", [](Settings& s) { s.top.aedyndns = false; }, false, true,
         [](Settings& s) { s.top.aedyndns = true; }},
    };
    for (const Case& field : cases) {
        FakeActions actions;
        // A service that takes every field, so none is emptied on showing.
        actions.settings.top.dyndns = QStringLiteral("dyndns.org");
        // Runs after the default service is set, so that the case for cbdyndns can put its own
        // "freedns" in its place.
        field.stored(actions.settings);
        const Settings before = actions.settings;
        FakeBoxes boxes;
        Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
        QWidget* shown = control<QWidget>(dialog, field.control);
        QVERIFY2(shownIn(shown) == field.shown, field.control);
        // Called directly, because the button is disabled while nothing has changed. The settings
        // must equal the copy taken before, so an untouched control may not write back its rounded
        // value: 3 000 000 bytes have to stay and not become 3 MB.
        QVERIFY2(dialog->baplicarClick(), field.control);
        QVERIFY2(actions.settings == before, field.control);

        enterInto(dialog, shown, field.entered);
        QVERIFY2(shownIn(shown) == field.entered, field.control);
        QVERIFY2(dialog->baplicar()->isEnabled(), field.control);
        QVERIFY2(dialog->baplicarClick(), field.control);
        QVERIFY2(boxes.shown.isEmpty(), field.control);
        // The expectation starts from the settings before the change and alters one member, so
        // comparing whole structures catches any side effect on another setting.
        Settings expected = before;
        field.applied(expected);
        Settings applied = actions.settings;
        // Hours and minutes are one decimal: 23 h 30 m is 23.3 up to rounding.
        for (const auto hours : {&tarnivelo::rules::Options::hinct, &tarnivelo::rules::Options::hfnct}) {
            // Once close enough, the expected number is copied over the applied one, so that the
            // exact comparison of the whole structures below does not fail on the last binary
            // digit of an hour.
            if (qFuzzyCompare(applied.top.*hours, expected.top.*hours)) {
                applied.top.*hours = expected.top.*hours;
            }
        }
        QVERIFY2(applied == expected, field.control);
        // Shown again, the control holds what was applied.
        dialog->FormShow();
        QVERIFY2(shownIn(shown) == field.entered, field.control);
        // Closed and deleted within the loop, because Open would otherwise return this dialog,
        // still tied to this round's fakes, in the next round.
        dialog->reject();
        flushDeletes();
    }
    // Every control of the field table is one of the cases above.
    for (const tarnivelo::ui::OptionField& row : tarnivelo::ui::OptionFields()) {
        QVERIFY2(std::any_of(std::begin(cases), std::end(cases),
                             [&row](const Case& field) { return qstrcmp(field.control, row.control) == 0; }),
                 row.control);
    }
}

// Checks the page named in each row of the field table against the page that really holds the
// control. The table's page is where a bad value sends the user, so a wrong name there would open
// a page without the field.
void TfopcoesTest::everyFieldOnItsPage()
{
    FakeActions actions;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    for (const tarnivelo::ui::OptionField& row : tarnivelo::ui::OptionFields()) {
        auto* field = dialog->findChild<QWidget*>(QString::fromLatin1(row.control));
        QVERIFY2(field, row.control);
        dialog->ShowPage(QString::fromUtf8(row.page));
        QCOMPARE(dialog->CurrentPage(), QString::fromUtf8(row.page));
        QVERIFY2(dialog->PageControl1()->currentWidget()->isAncestorOf(field), row.control);
    }
}

// Each text is put into one field of otherwise default values, and ApplyOptions must refuse it and
// name the field, its page and its control. Two fields are both called "Porta", so the name alone
// does not tell which one is meant; the page and the control do.
void TfopcoesTest::badFieldsNameThemselves()
{
    struct Bad {
        QString text;
        QString name;
        QString page;
        QString control;
    };
    // Each value is refused for its own reason. "0,5" uses a comma where only a point is read,
    // "inf" is no amount, "1.5" is not a whole number, and 99 999 999 999 999 MB would be about
    // 1.05e20 bytes, beyond the 9.2e18 of a signed 64-bit number. A port must fit 1 to 65 535, so
    // both 0 and 70 000 fail.
    const Bad cases[] = {
        {"abc", "Período normal", "Tarifário ao tempo", "eppmn"},
        {"", "Período económico", "Tarifário ao tempo", "eppme"},
        {"0,5", "Custo", "Tarifário ao tempo", "ecustini"},
        {"-1", "Tráfego adicional - Nacional", "Tráfego", "Etrafadnac"},
        {"inf", "Tráfego adicional - Total/Indif.", "Tráfego", "Etrafadtot"},
        {"1.5", "Tráfego incluído - Internacional", "Tráfego", "Etrafincint"},
        {"99999999999999", "Bloco", "Tráfego", "Etrafbloco"},
        {"x", "Porta", "Acertar relógio", "erport"},
        {"70000", "Porta", "Servidor HTTP", "ehttpport"},
        {"0", "Porta", "Servidor HTTP", "ehttpport"},
        // Whole percentages from 1 to 1000; a budget in euros, not negative.
        {"0", "Limiares", "Avisos", "elimiares"},
        {"1001", "Limiares", "Avisos", "elimiares"},
        {"80, x", "Limiares", "Avisos", "elimiares"},
        {"80.5", "Limiares", "Avisos", "elimiares"},
        {"-5", "Orçamento do mês", "Avisos", "eorcamento"},
        {"dez euros", "Orçamento do mês", "Avisos", "eorcamento"},
    };
    for (const Bad& bad : cases) {
        Settings settings;
        OptionsShown shown = ShowOptions(settings);
        shown.values[QStringLiteral("cbautoresetot")] = false; // a change applied before the bad field would show here
        shown.values[bad.control] = bad.text;
        const OptionsApplied applied = ApplyOptions(shown, settings);
        QVERIFY2(!applied.valid, qPrintable(bad.control + QLatin1Char(' ') + bad.text));
        QCOMPARE(applied.badField, bad.name);
        QCOMPARE(applied.badPage, bad.page);
        QCOMPARE(applied.badControl, bad.control);
    }
    QCOMPARE(tarnivelo::ui::InvalidValueText(QStringLiteral("Bloco")), QStringLiteral("Valor inválido em \"Bloco\"."));
}

// Only the first problem is reported, so its choice has to be stable. The checks go by kind of
// field before they go by page, which is why a field on a later page can be named ahead of one on
// an earlier page.
void TfopcoesTest::firstBadFieldNamed()
{
    // With several bad fields, the one named: decimals, then whole numbers, then texts page by page.
    const QString far = QStringLiteral("日本");
    struct Several {
        std::function<void(OptionsShown&)> enter;
        QString control;
    };
    const Several cases[] = {
        {[](OptionsShown& v) {
             // Both fields are on the page "Tráfego"; the decimal is named although the whole
             // number was entered first.
             v.values[QStringLiteral("Etrafincnac")] = QStringLiteral("x");
             v.values[QStringLiteral("Etrafadtot")] = QStringLiteral("x");
         },
         "Etrafadtot"},
        {[](OptionsShown& v) {
             v.values[QStringLiteral("ehttpport")] = QStringLiteral("0");
             v.values[QStringLiteral("eppmn")] = QStringLiteral("x");
         },
         "eppmn"},
        {[&far](OptionsShown& v) {
             // The hint's page comes before the clock's, yet the port is named: numbers are
             // checked before any text.
             v.values[QStringLiteral("Ehintfmt")] = far;
             v.values[QStringLiteral("erport")] = QStringLiteral("x");
         },
         "erport"},
        {[&far](OptionsShown& v) {
             // "Auto-executar" comes before "Dynamic DNS" in the tree, so the list is named. One
             // bad entry among good ones is enough to refuse it.
             v.values[QStringLiteral("edyndnshost")] = far;
             v.values[QStringLiteral("cbdyndns")] = far;
             v.lbae = QStringList{QStringLiteral("/bin/true"), far};
         },
         "lbae"},
        {[&far](OptionsShown& v) {
             v.values[QStringLiteral("erserv")] = far;
             v.source = SourceMode::Adapter;
             v.placa = far;
         },
         "cbplaca"},
        {[&far](OptionsShown& v) {
             // Within a page the service is checked before the user name.
             v.values[QStringLiteral("edyndnsuser")] = far;
             v.values[QStringLiteral("cbdyndns")] = far;
         },
         "cbdyndns"},
        {[&far](OptionsShown& v) {
             // Here the page order decides the other way: the hint's page comes before
             // "Interface", so the format is named and not the capture device.
             v.source = SourceMode::Capture;
             v.adapter = far;
             v.values[QStringLiteral("Ehintfmt")] = far;
         },
         "Ehintfmt"},
    };
    for (const Several& bad : cases) {
        const Settings settings;
        OptionsShown shown = ShowOptions(settings);
        bad.enter(shown);
        const OptionsApplied applied = ApplyOptions(shown, settings);
        QVERIFY(!applied.valid);
        QCOMPARE(applied.badControl, bad.control);
    }
}

// Looks at the real widgets, where the conversions above look only at values: their ranges, what
// is enabled, and how passwords are echoed.
void TfopcoesTest::shownControls()
{
    FakeActions actions;
    actions.settings.top.diareset = 0;
    actions.settings.top.maxvdown = 10000 * 1024;
    actions.settings.top.trafbloco = 104857600;
    actions.settings.top.hinct = 8.3;
    actions.settings.top.rserv = QStringLiteral("time.example.org");
    actions.settings.top.hintfmt = QStringLiteral("%custo%");
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    QVERIFY(!control<QCheckBox>(dialog, "cbautoresetot")->isChecked());
    // A stored 0 is shown as 1 with the spin disabled, because the spin's range does not reach 0.
    QCOMPARE(control<QSpinBox>(dialog, "ediareset")->value(), 1);
    QVERIFY(!control<QSpinBox>(dialog, "ediareset")->isEnabled());
    QCOMPARE(control<QSpinBox>(dialog, "Emaxvdown")->value(), 10000);
    QCOMPARE(control<QLineEdit>(dialog, "Etrafbloco")->text(), QStringLiteral("100"));
    QCOMPARE(control<QSpinBox>(dialog, "enctpi")->value(), 8);
    QCOMPARE(control<QSpinBox>(dialog, "enctpim")->value(), 30);
    QCOMPARE(control<QComboBox>(dialog, "erserv")->currentText(), QStringLiteral("time.example.org"));
    QCOMPARE(control<QLineEdit>(dialog, "Ehintfmt")->text(), QStringLiteral("%custo%"));
    // The ranges and units as the pages give them.
    const std::tuple<const char*, int, int> ranges[] = {
        {"ediareset", 1, 28},  {"ehipeco", 0, 23},      {"ehfpeco", 0, 23},   {"etempini", 0, 999},
        {"enctpi", 0, 23},     {"enctpim", 0, 59},      {"enctpf", 0, 23},    {"enctpfm", 0, 59},
        {"Etempactmv", 1, 60}, {"Emaxvdown", 1, 99999}, {"Emaxvup", 1, 99999}};
    for (const auto& [name, minimum, maximum] : ranges) {
        QCOMPARE(control<QSpinBox>(dialog, name)->minimum(), minimum);
        QCOMPARE(control<QSpinBox>(dialog, name)->maximum(), maximum);
    }
    auto* servers = control<QComboBox>(dialog, "erserv");
    QCOMPARE(servers->count(), 8);
    // The first server offered is the default one, so a user who changed it can find it again at
    // the top of the list.
    QCOMPARE(servers->itemText(0), Settings().top.rserv);
    QVERIFY(control<QLineEdit>(dialog, "ehttppwd")->echoMode() == QLineEdit::Password);
    QVERIFY(control<QLineEdit>(dialog, "edyndnspass")->echoMode() == QLineEdit::Password);
    QVERIFY(control<QLabel>(dialog, "arok")->text().isEmpty());

    // Checking the box enables the day, and is a change.
    QTest::mouseClick(control<QCheckBox>(dialog, "cbautoresetot"), Qt::LeftButton);
    QVERIFY(control<QSpinBox>(dialog, "ediareset")->isEnabled());
    QVERIFY(dialog->baplicar()->isEnabled());
}

// Applies three times in a row on one dialog and compares the complete list of calls each time. A
// new reset day comes first, then the capture is switched or stopped, then an open connection is
// ended if the source changed, and only then are the new settings handed over. The tray icon, the
// server and the address watch follow, because they depend on the new settings.
void TfopcoesTest::applyOrder()
{
    FakeActions actions;
    actions.settings.top.placa = QStringLiteral("eth0");
    actions.settings.top.activhttp = true;
    actions.settings.top.httpport = 8088;
    actions.settings.top.detrecon = true;
    actions.settings.top.diareset = 1;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    QVERIFY(control<QRadioButton>(dialog, "rbrede")->isChecked());
    QCOMPARE(control<QComboBox>(dialog, "cbplaca")->currentText(), QStringLiteral("eth0"));

    // Untouched, the reset day is not re-anchored and the source is the same; the server restarts all the same.
    dialog->baplicarClick();
    // StopCapture is asked for even though no capture was in use; it belongs to applying a source
    // other than capture. SetResetDay and EndConnection are missing because neither the day nor
    // the source changed.
    QCOMPARE(actions.calls, QStringList({"StopCapture", "ApplySettings", "StartHttpServer 8088", "StartAddressWatch"}));

    // From the interface to dial-up with a new reset day and no speed meter.
    actions.calls.clear();
    // The page has to be showing before the radio button can be clicked with the mouse. The spin
    // and the check box below are set in code and need no page.
    choose(dialog->TreeView1(), QStringLiteral("Interface"));
    clickRadio(control<QRadioButton>(dialog, "rbras"));
    QVERIFY(!control<QComboBox>(dialog, "cbplaca")->isEnabled());
    control<QSpinBox>(dialog, "ediareset")->setValue(5);
    control<QCheckBox>(dialog, "cbmvtray")->setChecked(false);
    QVERIFY(dialog->baplicar()->isEnabled());
    QTest::mouseClick(dialog->baplicar(), Qt::LeftButton);
    // Three changes show up as three extra calls: day 5 as SetResetDay, the move to dial-up as
    // EndConnection, and the cleared tray meter as ShowIdleTrayIcon, which follows ApplySettings.
    QCOMPARE(actions.calls, QStringList({"SetResetDay 5", "StopCapture", "EndConnection", "ApplySettings",
                                         "ShowIdleTrayIcon", "StartHttpServer 8088", "StartAddressWatch"}));
    QVERIFY(actions.settings.top.placa.isEmpty());
    QCOMPARE(actions.settings.top.diareset, quint16(5));
    QVERIFY(!dialog->baplicar()->isEnabled());

    // Capture on a device, the server and the watch off.
    actions.calls.clear();
    clickRadio(control<QRadioButton>(dialog, "rbwpcap"));
    control<QComboBox>(dialog, "cbadapters")->setCurrentIndex(2); // after "Automático" and eth0
    control<QCheckBox>(dialog, "cbactivhttp")->setChecked(false);
    control<QCheckBox>(dialog, "CBdetrecon")->setChecked(false);
    control<QCheckBox>(dialog, "cbmvtray")->setChecked(true);
    dialog->baplicarClick();
    // SwitchCapture takes the place of StopCapture, and the two Stop calls that of the Start
    // calls. The tray meter is turned on again here, which asks for no idle icon.
    QCOMPARE(actions.calls, QStringList({"SwitchCapture wlan0", "EndConnection", "ApplySettings", "StopHttpServer",
                                         "StopAddressWatch"}));
    QCOMPARE(actions.settings.top.adapter, QStringLiteral("wlan0"));
}

// Follows one open dialog through the states of the server: failing at the opening, failing on
// apply, listening, failing again and turned off. A box appears only as the answer to an apply,
// while the label on the page follows the current state.
void TfopcoesTest::httpServerThatDoesNotListen()
{
    // Whatever the running program says of why its server does not listen is told as it says it.
    const QString problem = QStringLiteral("O servidor não escuta.");
    FakeActions actions;
    actions.settings.top.activhttp = true;
    actions.settings.top.httpport = 888;
    actions.httpProblem = problem;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    // isHidden() is asked instead of isVisible(), because the label's page is not the one showing,
    // and a widget on a page that is not showing is never visible.
    auto* said = control<QLabel>(dialog, "lhttperro");
    // Already failing when the dialog opens (the server was started with the first tick): the page says it, and
    // no box comes unasked.
    QVERIFY(!said->isHidden());
    QCOMPARE(said->text(), problem);
    QVERIFY(boxes.shown.isEmpty());

    // Applied and failing again: a box, and the page still says it.
    dialog->baplicarClick();
    QVERIFY(actions.calls.contains(QStringLiteral("StartHttpServer 888")));
    QCOMPARE(boxes.shown, QStringList({QStringLiteral("error Tarnivelo: ") + problem}));
    QVERIFY(!said->isHidden());
    QCOMPARE(said->text(), problem);

    // Listening: no box, nothing said.
    actions.httpProblem.clear();
    // Emptied so that the next check sees only boxes from the apply that follows.
    boxes.shown.clear();
    enterInto(dialog, control<QWidget>(dialog, "ehttpport"), QStringLiteral("8088"));
    dialog->baplicarClick();
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(said->isHidden());
    QVERIFY(said->text().isEmpty());

    // Failing, then turned off: nothing is said of a server that is not meant to listen.
    actions.httpProblem = problem;
    dialog->baplicarClick();
    QVERIFY(!said->isHidden());
    boxes.shown.clear();
    // After this apply the fake is asked to stop, which clears its problem, and the stored setting
    // is off, so HttpServerProblem has nothing to report for two reasons.
    enterInto(dialog, control<QWidget>(dialog, "cbactivhttp"), false);
    dialog->baplicarClick();
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(said->isHidden());
    dialog->reject();
    flushDeletes();
}

// Goes through the ways out of the dialog. The QPointer turns null when the dialog is really
// deleted, so checking it proves more than that the window was hidden. Cancel and Escape must
// leave `calls` empty; OK and the Return key apply and close.
void TfopcoesTest::aplicarOkCancelEscape()
{
    FakeActions actions;
    FakeBoxes boxes;
    QPointer<Tfopcoes> dialog = Tfopcoes::Open(actions, boxes);
    typeInto(dialog, "Ehintfmt", QStringLiteral("%vdown%"));
    QVERIFY(dialog->baplicar()->isEnabled());
    QTest::mouseClick(dialog->bcancelar(), Qt::LeftButton);
    flushDeletes();
    QVERIFY(!dialog);
    QVERIFY(actions.calls.isEmpty());

    dialog = Tfopcoes::Open(actions, boxes);
    // A newly opened dialog shows the stored format again: what was typed before the cancel went
    // away with the old dialog.
    QCOMPARE(control<QLineEdit>(dialog, "Ehintfmt")->text(), Settings().top.hintfmt);
    typeInto(dialog, "Ehintfmt", QStringLiteral("%vdown%"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    flushDeletes();
    QVERIFY(!dialog);
    QVERIFY(actions.calls.isEmpty());

    // "&OK" applies even with nothing changed, then closes.
    dialog = Tfopcoes::Open(actions, boxes);
    QVERIFY(!dialog->baplicar()->isEnabled());
    QTest::mouseClick(dialog->bok(), Qt::LeftButton);
    flushDeletes();
    QVERIFY(!dialog);
    QVERIFY(actions.calls.contains(QStringLiteral("ApplySettings")));

    actions.calls.clear();
    dialog = Tfopcoes::Open(actions, boxes);
    typeInto(dialog, "Ehintfmt", QStringLiteral("%vup%"));
    // Return in an edit presses the default button, which is "&OK", so one key applies and closes.
    QTest::keyClick(control<QLineEdit>(dialog, "Ehintfmt"), Qt::Key_Return);
    flushDeletes();
    QVERIFY(!dialog);
    QCOMPARE(actions.settings.top.hintfmt, QStringLiteral("%vup%"));
}

// A second Open must not start over: it returns the same dialog, brings it back from the minimized
// state and keeps what was typed but not yet applied.
void TfopcoesTest::oneDialogAtATime()
{
    FakeActions actions;
    FakeBoxes boxes;
    Tfopcoes* first = Tfopcoes::Open(actions, boxes);
    typeInto(first, "Ehintfmt", QStringLiteral("typed"));
    first->showMinimized();
    Tfopcoes* second = Tfopcoes::Open(actions, boxes);
    QCOMPARE(second, first);
    QVERIFY(!(second->windowState() & Qt::WindowMinimized));
    QCOMPARE(control<QLineEdit>(second, "Ehintfmt")->text(), QStringLiteral("typed"));
    QCOMPARE(Tfopcoes::Instance(), first);
}

// The presets come in two groups: the first says what the hint shows, the second which traffic.
// For the traffic choices a format is written only once both are known, and the second group can
// be used only while the first one asks for traffic.
void TfopcoesTest::hintPresets()
{
    FakeActions actions;
    actions.settings.top.hintfmt = QStringLiteral("kept");
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    choose(dialog->TreeView1(), QStringLiteral("Hint e Mini-visualizador"));
    auto* format = control<QLineEdit>(dialog, "Ehintfmt");
    auto* shows = control<QGroupBox>(dialog, "RGmostrahint");
    auto* traffic = control<QGroupBox>(dialog, "RGmostrahittraf");
    const auto radio = [](QGroupBox* group, const QString& caption) {
        for (QRadioButton* button : group->findChildren<QRadioButton*>()) {
            if (button->text() == caption) {
                return button;
            }
        }
        qFatal("no radio %s", qPrintable(caption));
    };
    const auto click = [&](QGroupBox* group, const char* caption) {
        clickRadio(radio(group, QString::fromUtf8(caption)));
    };
    for (QGroupBox* group : {shows, traffic}) {
        for (QRadioButton* button : group->findChildren<QRadioButton*>()) {
            // "kept" comes from no preset, and the dialog opens with no button checked in either
            // group.
            QVERIFY(!button->isChecked());
        }
    }
    QVERIFY(!traffic->isEnabled());

    click(shows, "Tráfego* total do mês");
    QVERIFY(traffic->isEnabled());
    // The first click alone changes neither the format nor the apply button, because it does not
    // yet say which traffic is wanted.
    QCOMPARE(format->text(), QStringLiteral("kept"));
    QVERIFY(!dialog->baplicar()->isEnabled());
    click(traffic, "Down+Up");
    QCOMPARE(format->text(), QStringLiteral("%totdownup%"));
    QVERIFY(dialog->baplicar()->isEnabled());
    // The traffic chosen before still counts: "Down+Up" stays checked, so changing the first group
    // alone turns "%totdownup%" into "%downup%".
    click(shows, "Tráfego* da ligação actual");
    QCOMPARE(format->text(), QStringLiteral("%downup%"));

    const std::pair<const char*, const char*> traffics[] = {
        {"Download", "%download%"}, {"Upload", "%upload%"}, {"Down. Int.", "%downint%"}, {"Down. Nac.", "%downnac%"}};
    for (const auto& [caption, text] : traffics) {
        click(traffic, caption);
        QCOMPARE(format->text(), QString::fromLatin1(text));
    }
    // The last traffic clicked in the loop was "Down. Nac.", hence "%totdownnac%" for the month.
    // Reordering that table changes this expectation.
    click(shows, "Tráfego* total do mês");
    QCOMPARE(format->text(), QStringLiteral("%totdownnac%"));

    const std::pair<const char*, const char*> others[] = {{"Custo da ligação actual", "%custo%"},
                                                          {"Custo total do mês", "%totcusto%"},
                                                          {"Velocidade", "D: %vdown%, U: %vup%"}};
    // These three need no traffic kind, so each writes its format at once and disables the second
    // group.
    for (const auto& [caption, text] : others) {
        click(shows, caption);
        QCOMPARE(format->text(), QString::fromLatin1(text));
        QVERIFY(!traffic->isEnabled());
    }
}

// An entry is a command line, optionally with a condition and "?" in front of it, as in
// "once?/bin/true". The list holds the entries and the edit below always works on the selected
// one. The test goes through selecting, running, editing, removing and adding on the same dialog,
// so each step depends on the selection left by the one before.
void TfopcoesTest::autoExecEditor()
{
    FakeActions actions;
    actions.settings.top.AutoExec = {QStringLiteral("once?/usr/bin/touch /tmp/a?b"), QStringLiteral("/usr/bin/xterm")};
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    choose(dialog->TreeView1(), QStringLiteral("Auto-executar"));
    auto* list = control<QListWidget>(dialog, "lbae");
    auto* line = control<QLineEdit>(dialog, "eae");
    QCOMPARE(list->count(), 2);
    // At the opening the last entry is selected and shown in the edit.
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(line->text(), QStringLiteral("/usr/bin/xterm"));
    QCOMPARE(list->item(0)->toolTip(), list->item(0)->text());

    // The whole entry when it has no "?".
    QTest::mouseClick(control<QPushButton>(dialog, "baetest"), Qt::LeftButton);
    QCOMPARE(actions.calls, QStringList{QStringLiteral("Run /usr/bin/xterm")});
    // What follows the first "?" only.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // The entry has two "?". Only the first one separates the condition from the command, so the
    // second has to reach the program as part of "/tmp/a?b".
    QCOMPARE(line->text(), QStringLiteral("once?/usr/bin/touch /tmp/a?b"));
    QTest::mouseClick(control<QPushButton>(dialog, "baetest"), Qt::LeftButton);
    QCOMPARE(actions.calls.last(), QStringLiteral("Run /usr/bin/touch /tmp/a?b"));

    // Editing the entry as it is typed.
    QVERIFY(!dialog->baplicar()->isEnabled());
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("hh?/bin/true"));
    // Each keystroke changes the list entry straight away; there is no separate step to accept the
    // edit.
    QCOMPARE(list->item(0)->text(), QStringLiteral("hh?/bin/true"));
    QVERIFY(dialog->baplicar()->isEnabled());

    // Removing empties the edit; with nothing selected, remove and test only warn.
    QTest::mouseClick(control<QPushButton>(dialog, "baerem"), Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    QVERIFY(line->text().isEmpty());
    // With nothing selected the edit is disabled, as there is no entry that typed text could go
    // to.
    QVERIFY(!line->isEnabled());
    const int runs = actions.calls.size();
    QTest::mouseClick(control<QPushButton>(dialog, "baerem"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(dialog, "baetest"), Qt::LeftButton);
    // One warning for each of the two buttons; neither the list nor the number of calls may
    // change.
    QCOMPARE(boxes.shown, QStringList(2, QStringLiteral("warning Tarnivelo: Tem que seleccionar um item da lista.")));
    QCOMPARE(list->count(), 1);
    QCOMPARE(actions.calls.size(), runs);

    // Adding: a cancelled choice adds nothing; a chosen file is appended, selected and shown.
    dialog->SetProgramChooser([] { return QString(); });
    QTest::mouseClick(control<QPushButton>(dialog, "baeadd"), Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    // SetProgramChooser replaces the file dialog with a function that returns the path, and an
    // empty path stands for a cancelled choice. Blanks in the path are kept as they are.
    dialog->SetProgramChooser([] { return QStringLiteral("/opt/my tools/sync"); });
    QTest::mouseClick(control<QPushButton>(dialog, "baeadd"), Qt::LeftButton);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(line->text(), QStringLiteral("/opt/my tools/sync"));

    dialog->baplicarClick();
    QCOMPARE(actions.settings.top.AutoExec, QStringList({"/usr/bin/xterm", "/opt/my tools/sync"}));
}

// Applying is all or nothing: one bad port must hold back the valid new reset day as well. The
// dialog then opens the page of the bad field and gives it the focus, and the apply button stays
// enabled because the change is still pending.
void TfopcoesTest::badFieldAppliesNothing()
{
    FakeActions actions;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    control<QCheckBox>(dialog, "cbautoresetot")->click();
    control<QSpinBox>(dialog, "ediareset")->setValue(9);
    typeInto(dialog, "ehttpport", QStringLiteral("8o8o"));
    QVERIFY(!dialog->baplicarClick());
    QVERIFY(actions.calls.isEmpty());
    QCOMPARE(boxes.shown, QStringList{QStringLiteral("error Tarnivelo: Valor inválido em \"Porta\".")});
    QCOMPARE(dialog->CurrentPage(), QStringLiteral("Servidor HTTP"));
    QCOMPARE(dialog->focusWidget(), control<QLineEdit>(dialog, "ehttpport"));
    QVERIFY(dialog->baplicar()->isEnabled());
    // "&OK" stays open too.
    QPointer<Tfopcoes> open = dialog;
    QTest::mouseClick(dialog->bok(), Qt::LeftButton);
    flushDeletes();
    QVERIFY(open);
    QVERIFY(actions.calls.isEmpty());
}

// For each text that goes into the settings file in the Windows-1252 code page, a character
// outside that page must be refused before anything is applied. The user gets the field's name,
// its page and the focus, just as with a bad number.
void TfopcoesTest::textsTheFileCannotHold()
{
    // Each text the settings file keeps, given a character beyond Windows-1252 (which would come back as "?").
    struct Case {
        const char* control;
        std::function<void(Tfopcoes*)> enter;
        QString field;
        QString page;
    };
    // Makes the step that types a text into a named control. The returned function holds copies of
    // its arguments, as it runs only after this call has long returned.
    const auto typed = [](const char* name, const QString& text) {
        return [name, text](Tfopcoes* dialog) { typeInto(dialog, name, text); };
    };
    // Makes the step that chooses a source and an entry of its list. The radio button comes first
    // because it enables the list. The indexes count "Automático" as 0: cbplaca 4 is the fourth
    // interface, the one added in the loop, and cbadapters 3 the third device.
    const auto picked = [](const char* radio, const char* list, int index) {
        return [radio, list, index](Tfopcoes* dialog) {
            clickRadio(control<QRadioButton>(dialog, radio));
            control<QComboBox>(dialog, list)->setCurrentIndex(index);
        };
    };
    const Case cases[] = {
        {"Ehintfmt", typed("Ehintfmt", QStringLiteral("Olá 日本 ✓ %vdown%")), "Hint e Mini-visualizador",
         "Hint e Mini-visualizador"},
        {"cbplaca", picked("rbrede", "cbplaca", 4), "Rede", "Interface"},
        {"cbadapters", picked("rbwpcap", "cbadapters", 3), "Rede - WinPcap (com distinção de tráfego)", "Interface"},
        {"cbrouters",
         [&picked](Tfopcoes* dialog) {
             // The router is in the list only after the search has ended, so the page is shown and
             // the search awaited before entry 1 is chosen.
             showRouters(dialog);
             picked("rbrouter", "cbrouters", 1)(dialog);
         },
         "Router da rede (UPnP)", "Interface"},
        {"erserv",
         [](Tfopcoes* dialog) { control<QComboBox>(dialog, "erserv")->setCurrentText(QStringLiteral("ntp.例え.jp")); },
         "Servidor", "Acertar relógio"},
        {"lbae",
         [](Tfopcoes* dialog) {
             // The entry as typed over the selected one.
             choose(dialog->TreeView1(), QStringLiteral("Auto-executar"));
             typeInto(dialog, "eae", QStringLiteral("~/scripts/ключ.sh"));
         },
         "Auto-executar", "Auto-executar"},
        {"cbdyndns",
         [](Tfopcoes* dialog) { control<QComboBox>(dialog, "cbdyndns")->setCurrentText(QStringLiteral("dyn✓")); },
         "Serviço", "Dynamic DNS"},
        {"edyndnshost", typed("edyndnshost", QStringLiteral("casa.ключ.pt")), "Hostname", "Dynamic DNS"},
        {"edyndnsuser", typed("edyndnsuser", QStringLiteral("José 😀")), "Username", "Dynamic DNS"},
    };
    for (const Case& bad : cases) {
        FakeActions actions;
        actions.settings.top.AutoExec = {QStringLiteral("/usr/bin/xterm"), QStringLiteral("/bin/true")};
        // These additions follow the standard entries, which fixes the indexes used in the table
        // above: "Automático", three interfaces, then this one at 4.
        actions.interfaces.push_back({QStringLiteral("wlan-ключ"), {}});
        actions.devices.push_back({QStringLiteral("ключ0"), QStringLiteral("Placa ключ")});
        actions.routers = {{QStringLiteral("http://роутер.lan:5000/rootDesc.xml"), QStringLiteral("Роутер (IP)")}};
        actions.services.emplace(QStringLiteral("dyn✓"), tarnivelo::ui::DnsFields{true, true, true});
        // Copied before the dialog opens; the comparison after the refused apply covers all
        // settings at once.
        const Settings before = actions.settings;
        FakeBoxes boxes;
        Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
        // A change that would be applied before the text, were anything applied.
        control<QCheckBox>(dialog, "cbautoresetot")->click();
        bad.enter(dialog);
        // Leaves the page on which the text was entered, so that the page check below can pass
        // only if the refusal itself opens the right one.
        choose(dialog->TreeView1(), QStringLiteral("Geral"));

        QVERIFY2(!dialog->baplicarClick(), bad.control);
        QCOMPARE(boxes.shown, QStringList{QStringLiteral("error Tarnivelo: Valor inválido em \"%1\".").arg(bad.field)});
        QCOMPARE(dialog->CurrentPage(), bad.page);
        QCOMPARE(dialog->focusWidget(), control<QWidget>(dialog, bad.control));
        QVERIFY(actions.calls.isEmpty());
        QVERIFY(actions.settings == before);
        QVERIFY(dialog->baplicar()->isEnabled());
        dialog->reject();
        flushDeletes();
    }

    // The bad entry of the list is the one shown for editing.
    FakeActions actions;
    // The bad entry is placed in the middle. The last entry is the one selected at the opening, so
    // ending on row 1 shows that the refusal moved the selection.
    actions.settings.top.AutoExec = {QStringLiteral("/usr/bin/xterm"), QStringLiteral("/opt/日本/run"),
                                     QStringLiteral("/bin/true")};
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    QVERIFY(!dialog->baplicarClick());
    QCOMPARE(control<QListWidget>(dialog, "lbae")->currentRow(), 1);
    QCOMPARE(control<QLineEdit>(dialog, "eae")->text(), QStringLiteral("/opt/日本/run"));
}

// For a program picked from the file dialog the check comes at the choice and not at the apply:
// the entry is never added, and the apply button stays disabled because nothing changed. The entry
// must stay out of the list, or later applies would be refused because of it.
void TfopcoesTest::chosenProgramTheFileCannotHold()
{
    FakeActions actions;
    actions.settings.top.AutoExec = {QStringLiteral("/usr/bin/xterm")};
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    dialog->SetProgramChooser([] { return QStringLiteral("/home/ana/scripts/ключ.sh"); });
    QTest::mouseClick(control<QPushButton>(dialog, "baeadd"), Qt::LeftButton);
    QCOMPARE(boxes.shown, QStringList{QStringLiteral("error Tarnivelo: Valor inválido em \"Auto-executar\".")});
    QCOMPARE(dialog->CurrentPage(), QStringLiteral("Auto-executar"));
    QCOMPARE(control<QListWidget>(dialog, "lbae")->count(), 1);
    QVERIFY(!dialog->baplicar()->isEnabled());

    // A path of the code page is taken.
    boxes.shown.clear();
    // Accents and the euro sign are part of Windows-1252, so this path is not refused.
    dialog->SetProgramChooser([] { return QStringLiteral("/home/ana/ação/€.sh"); });
    QTest::mouseClick(control<QPushButton>(dialog, "baeadd"), Qt::LeftButton);
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(control<QListWidget>(dialog, "lbae")->count(), 2);
    QVERIFY(dialog->baplicarClick());
    QCOMPARE(actions.settings.top.AutoExec, QStringList({"/usr/bin/xterm", "/home/ana/ação/€.sh"}));
}

// The counterpart of the refused texts: characters the code page does have are typed, applied,
// written to a real file and read back by a second SettingsFile. This catches a difference between
// what the dialog accepts and what the file can hold.
void TfopcoesTest::heldTextsRoundTrip()
{
    FakeActions actions;
    actions.interfaces.push_back({QStringLiteral("Ligação €"), {}});
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    typeInto(dialog, "Ehintfmt", QStringLiteral("Olá € ç %vdown%"));
    clickRadio(control<QRadioButton>(dialog, "rbrede"));
    // Entry 4 is the interface added above: "Automático" is 0 and the three standard ones are 1 to
    // 3.
    control<QComboBox>(dialog, "cbplaca")->setCurrentIndex(4);
    control<QComboBox>(dialog, "erserv")->setCurrentText(QStringLiteral("relógio.example.pt"));
    dialog->SetProgramChooser([] { return QStringLiteral("/opt/ação/Olá.sh"); });
    QTest::mouseClick(control<QPushButton>(dialog, "baeadd"), Qt::LeftButton);
    typeInto(dialog, "edyndnsuser", QStringLiteral("joão"));
    typeInto(dialog, "edyndnshost", QStringLiteral("casa-ç.example.pt"));
    // The passwords are sealed whole: any character is kept.
    typeInto(dialog, "edyndnspass", QStringLiteral("pässwörd 日本 ✓"));
    typeInto(dialog, "ehttppwd", QStringLiteral("ключ 😀"));
    QVERIFY(dialog->baplicarClick());
    QVERIFY(boxes.shown.isEmpty());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both SettingsFile objects get the same key path, because the passwords sealed by the first
    // can be opened only with the same key.
    const QString key = dir.filePath(QStringLiteral("key/secret.key"));
    tarnivelo::rules::MonthTotals totals;
    {
        // The block ends the life of the writing object before the file is read raw and then
        // loaded by another one.
        tarnivelo::store::SettingsFile file(dir.path(), tarnivelo::store::SecretBox(key), 300000);
        QVERIFY(file.SaveSettings(actions.settings, totals));
    }
    QFile raw(dir.filePath(tarnivelo::store::SettingsFile::fileName()));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // In Windows-1252 "á" is the byte E1, "€" is 80 and "ç" is E7, one byte each, whereas UTF-8
    // would use two or three. In the literal a blank follows each escape, which ends it; a
    // hexadecimal digit in that place would be read as part of the number.
    QVERIFY(bytes.contains("hintfmt=Ol\xe1 \x80 \xe7 %vdown%"));
    // A character that could not be stored would appear as "?". The check works because no text
    // entered here has a "?" of its own; the auto-execute entry has no condition in front.
    QVERIFY(!bytes.contains('?'));

    Settings loaded;
    tarnivelo::rules::MonthTotals loadedTotals;
    tarnivelo::rules::Calendar calendar(loaded, loadedTotals);
    tarnivelo::store::SettingsFile file(dir.path(), tarnivelo::store::SecretBox(key), 300000);
    file.Load(loaded, loadedTotals, calendar, QDate(2026, 12, 16));
    QCOMPARE(loaded.top.hintfmt, QStringLiteral("Olá € ç %vdown%"));
    QCOMPARE(loaded.top.placa, QStringLiteral("Ligação €"));
    QCOMPARE(loaded.top.rserv, QStringLiteral("relógio.example.pt"));
    QCOMPARE(loaded.top.AutoExec, QStringList{QStringLiteral("/opt/ação/Olá.sh")});
    QCOMPARE(loaded.top.dyndnsuser, QStringLiteral("joão"));
    QCOMPARE(loaded.top.dyndnshost, QStringLiteral("casa-ç.example.pt"));
    QCOMPARE(loaded.top.dyndnspass, QStringLiteral("pässwörd 日本 ✓"));
    // A character beyond the code page and an emoji come back whole, unlike in the plain texts,
    // where they are refused.
    QCOMPARE(loaded.top.httppwd, QStringLiteral("ключ 😀"));
}

// Presses the buttons that act at once, without applying. The test also plays the program's part:
// it calls clockSettingBegun, dynDnsBegun and their ended counterparts itself, as nothing runs
// behind the fake that could report progress.
void TfopcoesTest::actionButtons()
{
    FakeActions actions;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    boxes.answer = false;
    control<QPushButton>(dialog, "bresetagora")->click();
    QCOMPARE(boxes.shown, QStringList{QStringLiteral("question Tarnivelo: Deseja reinicializar totais agora?")});
    // Answered with no, the question leads to no call; the same button answered with yes calls
    // ResetTotalsNow.
    QVERIFY(actions.calls.isEmpty());
    boxes.answer = true;
    control<QPushButton>(dialog, "bresetagora")->click();
    QCOMPARE(actions.calls, QStringList{QStringLiteral("ResetTotalsNow")});
    control<QPushButton>(dialog, "bverif")->click();
    QCOMPARE(actions.calls.last(), QStringLiteral("CheckForUpdatesNow"));

    // The clock is set from the server and port as typed, not yet applied.
    control<QComboBox>(dialog, "erserv")->setCurrentText(QStringLiteral("time.example.org"));
    typeInto(dialog, "erport", QStringLiteral("1123"));
    control<QPushButton>(dialog, "bacertrelog")->click();
    QCOMPARE(actions.calls.last(), QStringLiteral("SetClockNow time.example.org 1123"));
    dialog->clockSettingBegun();
    QCOMPARE(control<QLabel>(dialog, "arok")->text(), QStringLiteral("Aguarde..."));
    // The button is disabled while the clock is being set, so a second request cannot start before
    // the first has ended. It comes back after a failure as well.
    QVERIFY(!control<QPushButton>(dialog, "bacertrelog")->isEnabled());
    dialog->clockSettingEnded(false);
    QCOMPARE(control<QLabel>(dialog, "arok")->text(), QStringLiteral("Sincronização falhou"));
    QVERIFY(control<QPushButton>(dialog, "bacertrelog")->isEnabled());
    dialog->clockSettingEnded(true);
    QCOMPARE(control<QLabel>(dialog, "arok")->text(), QStringLiteral("Relógio sincronizado com sucesso"));

    control<QComboBox>(dialog, "cbdyndns")->setCurrentText(QStringLiteral("dyndns.org"));
    typeInto(dialog, "edyndnsuser", QStringLiteral("ana"));
    typeInto(dialog, "edyndnspass", QStringLiteral("s3gredo"));
    typeInto(dialog, "edyndnshost", QStringLiteral("casa.example.org"));
    control<QPushButton>(dialog, "bdyndns")->click();
    // User, password and host are passed as they stand in the fields, although none of them has
    // been applied.
    QCOMPARE(actions.calls.last(), QStringLiteral("UpdateDnsNow dyndns.org ana s3gredo casa.example.org"));
    dialog->dynDnsBegun();
    QCOMPARE(control<QLabel>(dialog, "Ldyndnsres")->text(), QStringLiteral("Aguarde..."));
    QVERIFY(!control<QPushButton>(dialog, "bdyndns")->isEnabled());
    dialog->dynDnsEnded(true);
    QCOMPARE(control<QLabel>(dialog, "Ldyndnsres")->text(), QStringLiteral("Actualizado com sucesso"));
    QVERIFY(control<QPushButton>(dialog, "bdyndns")->isEnabled());
    dialog->dynDnsEnded(false);
    QCOMPARE(control<QLabel>(dialog, "Ldyndnsres")->text(), QStringLiteral("Actualização falhou"));

    // A sample warning, whatever the page holds.
    control<QPushButton>(dialog, "btestaviso")->click();
    QCOMPARE(actions.calls.last(), QStringLiteral("SendTestAviso"));

    // The status page on the applied port, not the one typed.
    actions.settings.top.httpport = 8181;
    typeInto(dialog, "ehttpport", QStringLiteral("9999"));
    // Sends every http address opened through QDesktopServices to the slot openUrl of this object,
    // so that no browser starts. The handler is global to the application and is therefore removed
    // again right after the click.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    control<QPushButton>(dialog, "Button1")->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8181"))});
}

// What the selected service takes decides which fields can be used. Changing to "freedns" disables
// and empties user and password, which it does not take, but leaves the host. Applied, the emptied
// user name is stored as well.
void TfopcoesTest::dynDnsFields()
{
    FakeActions actions;
    actions.settings.top.dyndns = QStringLiteral("dyndns.org");
    actions.settings.top.dyndnsuser = QStringLiteral("ana");
    actions.settings.top.dyndnspass = QStringLiteral("pw");
    actions.settings.top.dyndnshost = QStringLiteral("h.example.org");
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    auto* services = control<QComboBox>(dialog, "cbdyndns");
    QCOMPARE(services->count(), 2);
    QCOMPARE(services->currentText(), QStringLiteral("dyndns.org"));
    QCOMPARE(control<QLineEdit>(dialog, "edyndnsuser")->text(), QStringLiteral("ana"));
    QVERIFY(!dialog->baplicar()->isEnabled());
    services->setCurrentText(QStringLiteral("freedns"));
    QVERIFY(!control<QLineEdit>(dialog, "edyndnsuser")->isEnabled());
    QVERIFY(control<QLineEdit>(dialog, "edyndnsuser")->text().isEmpty());
    QVERIFY(control<QLineEdit>(dialog, "edyndnspass")->text().isEmpty());
    QVERIFY(control<QLineEdit>(dialog, "edyndnshost")->isEnabled());
    QCOMPARE(control<QLineEdit>(dialog, "edyndnshost")->text(), QStringLiteral("h.example.org"));
    QVERIFY(dialog->baplicar()->isEnabled());
    dialog->baplicarClick();
    QCOMPARE(actions.settings.top.dyndns, QStringLiteral("freedns"));
    QVERIFY(actions.settings.top.dyndnsuser.isEmpty());

    // A stored service that is no longer offered: the first one is shown.
    actions.settings.top.dyndns = QStringLiteral("gone");
    // "gone" is not in the list, so the first entry is shown. FormShow only changes what the
    // dialog displays; the stored name would change with the next apply.
    dialog->FormShow();
    QCOMPARE(services->currentText(), QStringLiteral("dyndns.org"));
}

// Goes through the page with one dialog while the test changes what the computer offers. It checks
// that only the list of the chosen source is enabled and that a stored choice is not lost when its
// device cannot be used or is no longer there.
void TfopcoesTest::interfacePage()
{
    FakeActions actions;
    actions.settings.top.adapter = QStringLiteral("wlan0");
    actions.lacksPermission = true;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    QVERIFY(control<QRadioButton>(dialog, "rbras")->isEnabled());
    QVERIFY(control<QRadioButton>(dialog, "rbwpcap")->isChecked());
    auto* interfaces = control<QComboBox>(dialog, "cbplaca");
    QCOMPARE(interfaces->count(), 4);
    // "Automático" takes entry 0, so the three interfaces are entries 1 to 3 and the count is 4.
    QCOMPARE(interfaces->itemText(3), QStringLiteral("veth-a"));
    QVERIFY(!interfaces->isEnabled());
    auto* devices = control<QComboBox>(dialog, "cbadapters");
    QCOMPARE(devices->currentText(), QStringLiteral("Wireless"));
    QVERIFY(devices->isEnabled());
    auto* permission = control<QLabel>(dialog, "lpermissao");
    QVERIFY(!permission->isHidden());
    // The hint has to name the program that is really running, since the permission is set on that
    // file; the path is therefore compared with the application's own and not with a fixed one.
    QVERIFY(permission->text().contains(QStringLiteral("setcap cap_net_raw,cap_net_admin=eip ") +
                                        QCoreApplication::applicationFilePath()));

    // The choice is stored even though the capture cannot open it yet.
    devices->setCurrentIndex(1); // after "Automático"
    dialog->baplicarClick();
    QCOMPARE(actions.settings.top.adapter, QStringLiteral("eth0"));
    QVERIFY(actions.calls.contains(QStringLiteral("SwitchCapture eth0")));

    // Choosing an interface by its name.
    clickRadio(control<QRadioButton>(dialog, "rbrede"));
    QVERIFY(interfaces->isEnabled());
    QVERIFY(!devices->isEnabled());
    // Entry 3 is "veth-a".
    interfaces->setCurrentIndex(3);
    dialog->baplicarClick();
    QCOMPARE(actions.settings.top.placa, QStringLiteral("veth-a"));
    QVERIFY(actions.settings.top.adapter.isEmpty());

    // No capture devices: capture cannot be chosen; an interface that is gone stays the choice.
    actions.devices.clear();
    actions.lacksPermission = false;
    actions.interfaces = {{QStringLiteral("lo"), {}}};
    dialog->FormShow();
    QVERIFY(!control<QRadioButton>(dialog, "rbwpcap")->isEnabled());
    QVERIFY(permission->isHidden());
    QVERIFY(control<QRadioButton>(dialog, "rbrede")->isChecked());
    // The list of interfaces now has only "lo", but the stored "veth-a" is still shown and
    // selected. Without that, merely applying the dialog would replace the stored interface.
    QCOMPARE(interfaces->currentText(), QStringLiteral("veth-a"));
}

// Covers the entry that follows the Internet link and the way interfaces are described. An entry
// shows the interface's name, then its description if it has one, and a remark on the one that is
// the current Internet link. What is stored is always the bare name, or "*" for the automatic
// entry.
void TfopcoesTest::internetLink()
{
    FakeActions actions;
    actions.interfaces = {{QStringLiteral("enp3s0"), {}},
                          {QStringLiteral("wlp2s0"), QStringLiteral("Casa"), true},
                          {QStringLiteral("enx0a1b2c3d4e5f"), QStringLiteral("Telemóvel do Rui")}};
    actions.settings.top.placa = QStringLiteral("wlp2s0");
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    auto* interfaces = control<QComboBox>(dialog, "cbplaca");
    const QString automatic = QStringLiteral("Automático (ligação à Internet)");
    const QString internet = QStringLiteral("wlp2s0 — Casa (ligação à Internet actual)");
    const QString phone = QStringLiteral("enx0a1b2c3d4e5f — Telemóvel do Rui");
    // The automatic entry and the three interfaces. The stored "wlp2s0" is found again although
    // its entry carries more text than the name.
    QCOMPARE(interfaces->count(), 4);
    QCOMPARE(interfaces->itemText(0), automatic);
    QCOMPARE(interfaces->itemText(1), QStringLiteral("enp3s0"));
    QCOMPARE(interfaces->currentText(), internet);

    // Each entry chosen and applied stores the interface's bare name, or "*"; a change of either ends the open
    // connection first, and shown again, the entry is the one chosen.
    const std::tuple<QString, QString, bool> steps[] = {
        {automatic, QStringLiteral("*"), true},
        {automatic, QStringLiteral("*"), false},
        {internet, QStringLiteral("wlp2s0"), true},
        {phone, QStringLiteral("enx0a1b2c3d4e5f"), true},
        {QStringLiteral("enp3s0"), QStringLiteral("enp3s0"), true},
        {automatic, QStringLiteral("*"), true},
    };
    for (const auto& [chosen, stored, ends] : steps) {
        // Emptied for every step, so that an EndConnection seen below comes from this step. The
        // second step repeats the first choice and must therefore not end the connection.
        actions.calls.clear();
        const int index = interfaces->findText(chosen);
        QVERIFY2(index >= 0, qPrintable(chosen));
        interfaces->setCurrentIndex(index);
        QVERIFY(dialog->baplicarClick());
        QCOMPARE(actions.settings.top.placa, stored);
        QCOMPARE(actions.calls.indexOf(QStringLiteral("EndConnection")) >= 0, ends);
        // indexOf gives -1 for a missing call, so this also holds for the step without
        // EndConnection, as long as ApplySettings was called.
        QVERIFY(actions.calls.indexOf(QStringLiteral("EndConnection")) <
                actions.calls.indexOf(QStringLiteral("ApplySettings")));
        dialog->FormShow();
        QCOMPARE(interfaces->currentText(), chosen);
    }

    // The network chosen where none was follows the Internet rather than applying as no source.
    actions.settings.top.placa.clear();
    dialog->FormShow();
    // On dial-up no entry of the list is selected. Clicking the network source then has to select
    // one by itself, since applying with an empty name would mean dial-up again.
    QCOMPARE(interfaces->currentIndex(), -1);
    clickRadio(control<QRadioButton>(dialog, "rbrede"));
    QCOMPARE(interfaces->currentText(), automatic);
    QVERIFY(dialog->baplicarClick());
    QCOMPARE(actions.settings.top.placa, QStringLiteral("*"));

    // Capture offers the Internet link first.
    auto* devices = control<QComboBox>(dialog, "cbadapters");
    QCOMPARE(devices->itemText(0), automatic);
    QCOMPARE(devices->itemText(1), QStringLiteral("eth0"));
    clickRadio(control<QRadioButton>(dialog, "rbwpcap"));
    devices->setCurrentIndex(0);
    actions.calls.clear();
    QVERIFY(dialog->baplicarClick());
    QCOMPARE(actions.settings.top.adapter, QStringLiteral("*"));
    // Only the first two calls matter here; those for the server and the address watch come later
    // in the list.
    QCOMPARE(actions.calls.mid(0, 2), QStringList({"SwitchCapture *", "EndConnection"}));
}

// The option can be used only with a source whose links the network manager knows: an interface or
// a capture. With dial-up and with the router it is disabled, and without a network manager it is
// disabled for every source.
void TfopcoesTest::meteredOnly()
{
    FakeActions actions;
    actions.settings.top.placa = QStringLiteral("*");
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    choose(dialog->TreeView1(), QStringLiteral("Interface"));
    auto* metered = control<QCheckBox>(dialog, "CBlimitadas");
    auto* note = control<QLabel>(dialog, "llimitadas");
    QCOMPARE(metered->text(), QStringLiteral("Contar apenas ligações com tráfego limitado"));
    QVERIFY(!metered->isChecked());
    QVERIFY(note->isHidden());

    // Usable with a network source only, like the lists of the sources.
    // The router's line is none of this computer's links: the network manager does not know whether it is metered.
    const std::pair<const char*, bool> sources[] = {
        {"rbras", false}, {"rbwpcap", true}, {"rbrouter", false}, {"rbrede", true}};
    // The table ends with "rbrede" on purpose: the rest of the test applies with the source left
    // by the last click, and the stored "*" must still be there afterwards.
    for (const auto& [radio, usable] : sources) {
        clickRadio(control<QRadioButton>(dialog, radio));
        QVERIFY2(metered->isEnabled() == usable, radio);
    }

    // Counting only metered links changes what the source counts: the open connection ends first.
    actions.calls.clear();
    QTest::mouseClick(metered, Qt::LeftButton, {}, QPoint(6, metered->height() / 2));
    QVERIFY(dialog->baplicar()->isEnabled());
    QVERIFY(dialog->baplicarClick());
    QVERIFY(actions.settings.top.limitadas);
    QCOMPARE(actions.settings.top.placa, QStringLiteral("*"));
    // The source itself stays "*", yet EndConnection is called, because what was counted so far
    // and what will be counted from now on are different things.
    QCOMPARE(actions.calls.mid(0, 3), QStringList({"StopCapture", "EndConnection", "ApplySettings"}));
    dialog->FormShow();
    QVERIFY(metered->isChecked());

    // Without the network manager nothing says which links are metered: the box stays as stored, unusable, and
    // the page says why.
    actions.networkManager = false;
    dialog->FormShow();
    // The stored choice stays visible even though it cannot be changed, so it is not lost when the
    // dialog is applied while the network manager is away.
    QVERIFY(metered->isChecked());
    QVERIFY(!metered->isEnabled());
    QVERIFY(!note->isHidden());
    QCOMPARE(note->text(), QStringLiteral("Requer o NetworkManager, que indica as ligações com tráfego limitado."));
    clickRadio(control<QRadioButton>(dialog, "rbwpcap"));
    QVERIFY(!metered->isEnabled());
}

// Follows the router as a source through choosing, storing and showing again. Stored is "auto",
// the address of the router's description, or nothing when another source is in use; the list
// shows the router's name in place of the address.
void TfopcoesTest::routerChoice()
{
    const QString sala = QStringLiteral("http://192.168.1.1:5000/rootDesc.xml");
    const QString cave = QStringLiteral("http://192.168.1.254:49152/gatedesc.xml");
    const QString gone = QStringLiteral("http://10.0.0.138:1900/igd.xml");
    FakeActions actions;
    actions.routers = {{sala, QStringLiteral("Router da sala (PPPoE)")}, {cave, QStringLiteral("Router da cave (IP)")}};
    actions.settings.top.placa = QStringLiteral("*");
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    // The search must have ended before the list is counted, since it shows only a waiting text
    // until then.
    showRouters(dialog);
    auto* router = control<QRadioButton>(dialog, "rbrouter");
    auto* routers = control<QComboBox>(dialog, "cbrouters");
    QCOMPARE(router->text(), QStringLiteral("Router da rede (UPnP)"));
    QVERIFY(!router->isChecked());
    QVERIFY(!routers->isEnabled());
    // "Automático" first, then the routers found by their names.
    QCOMPARE(routers->count(), 3);
    QCOMPARE(routers->itemText(0), QStringLiteral("Automático"));
    QCOMPARE(routers->itemText(1), QStringLiteral("Router da sala (PPPoE)"));
    QCOMPARE(routers->itemText(2), QStringLiteral("Router da cave (IP)"));

    // Each choice applied stores "auto", a router's description address, or nothing for another source; the
    // source changed ends the open connection first; shown again, the choice is the one made.
    const std::tuple<const char*, QString, QString> steps[] = {
        {"rbrouter", QStringLiteral("Automático"), QStringLiteral("auto")},
        {"rbrouter", QStringLiteral("Router da cave (IP)"), cave},
        {"rbrouter", QStringLiteral("Router da sala (PPPoE)"), sala},
        {"rbrede", QString(), QString()},
        {"rbrouter", QStringLiteral("Automático"), QStringLiteral("auto")},
        {"rbras", QString(), QString()},
    };
    // Each step differs from the one before, so each must end the open connection, the steps that
    // merely go from one router to another included. The two steps with an empty caption choose a
    // source without touching the list of routers.
    for (const auto& [radio, chosen, stored] : steps) {
        actions.calls.clear();
        clickRadio(control<QRadioButton>(dialog, radio));
        if (!chosen.isEmpty()) {
            QVERIFY(routers->isEnabled());
            routers->setCurrentIndex(routers->findText(chosen));
        }
        QVERIFY(dialog->baplicarClick());
        QCOMPARE(actions.settings.top.router, stored);
        QVERIFY(actions.calls.contains(QStringLiteral("EndConnection")));
        dialog->FormShow();
        QVERIFY(control<QRadioButton>(dialog, radio)->isChecked());
        if (!chosen.isEmpty()) {
            QCOMPARE(routers->currentText(), chosen);
        }
    }

    // Chosen where none was, the router is the one found: "Automático".
    QCOMPARE(routers->currentIndex(), -1);
    clickRadio(router);
    QCOMPARE(routers->currentText(), QStringLiteral("Automático"));

    // A stored router that did not answer this time is still the choice, shown by its address, and kept; applying
    // it again changes no source.
    actions.settings.top.router = gone;
    dialog->FormShow();
    QVERIFY(router->isChecked());
    // "Automático", the two routers found and the stored one that did not answer. It has no name
    // to show, so its address takes that place.
    QCOMPARE(routers->count(), 4);
    QCOMPARE(routers->currentText(), gone);
    actions.calls.clear();
    QVERIFY(dialog->baplicarClick());
    QCOMPARE(actions.settings.top.router, gone);
    QVERIFY(!actions.calls.contains(QStringLiteral("EndConnection")));
    // Applying a router empties the other two sources, so that only one of them is stored.
    QVERIFY(actions.settings.top.placa.isEmpty());
    QVERIFY(actions.settings.top.adapter.isEmpty());

    // The router is the source whatever else the file keeps, as the monitor takes it.
    actions.settings.top.router = QStringLiteral("auto");
    // Both a router and a capture device are stored here, and the router wins. In the file, then,
    // it ranks above capture, which in turn ranks above an interface.
    actions.settings.top.adapter = QStringLiteral("wlan0");
    dialog->FormShow();
    QVERIFY(router->isChecked());
    QCOMPARE(routers->currentText(), QStringLiteral("Automático"));
}

// Uses the semaphore to stop a search at a known point and checks the dialog meanwhile. The first
// search finds nothing, the second one, started with the button, finds a router. Each release()
// lets exactly one search finish, so the number of releases must match the number of searches
// begun.
void TfopcoesTest::routerSearch()
{
    // Declared before `actions` so that it is destroyed after it: the destructor of FakeActions
    // waits for running searches, and those still use this semaphore.
    QSemaphore hold;
    FakeActions actions;
    actions.hold = &hold;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    auto* routers = control<QComboBox>(dialog, "cbrouters");
    auto* search = control<QPushButton>(dialog, "bprocurar");
    auto* none = control<QLabel>(dialog, "lrouters");
    // Opening the dialog searches nothing: the Interface page may never be looked at.
    QCoreApplication::processEvents();
    QCOMPARE(actions.searches.load(), 0);

    // The page shown searches, on another thread, the list saying so; the window goes on answering meanwhile.
    choose(dialog->TreeView1(), QStringLiteral("Interface"));
    // Waits for the counter instead of reading it once, because the other thread may need a moment
    // to get there. From here on the search is held until the release below.
    QTRY_COMPARE(actions.searches.load(), 1);
    QVERIFY(dialog->SearchingRouters());
    QCOMPARE(routers->currentText(), QStringLiteral("A procurar routers…"));
    QVERIFY(!routers->isEnabled());
    QVERIFY(!search->isEnabled());
    QVERIFY(none->isHidden());
    clickRadio(control<QRadioButton>(dialog, "rbrouter"));
    QVERIFY(control<QRadioButton>(dialog, "rbrouter")->isChecked());
    // Choosing the router while the search still runs is a normal change and can be applied.
    // Moving to another page and back shows that the GUI thread is not blocked.
    QVERIFY(dialog->baplicar()->isEnabled());
    choose(dialog->TreeView1(), QStringLiteral("Geral"));
    QCOMPARE(dialog->CurrentPage(), QStringLiteral("Geral"));

    // None answers: the page says how to have the router answer.
    hold.release();
    QTRY_VERIFY(!dialog->SearchingRouters());
    // Read only after the search has ended; it would also catch a search that began on the right
    // thread but was repeated on the GUI thread.
    QCOMPARE(actions.searchesOnGuiThread.load(), 0);
    QCOMPARE(routers->count(), 1);
    QCOMPARE(routers->currentText(), QStringLiteral("Automático"));
    QVERIFY(routers->isEnabled());
    QVERIFY(search->isEnabled());
    QVERIFY(!none->isHidden());
    // The note appears only after a search that found nothing, and it is hidden again as soon as
    // the next one begins.
    QCOMPARE(none->text(), QStringLiteral("Nenhum router respondeu. Ligue o UPnP na página de configuração do router "
                                          "(em regra em http://192.168.1.1, na secção Rede local, Avançado ou NAT)."));
    // The page shown again does not search again.
    choose(dialog->TreeView1(), QStringLiteral("Interface"));
    QCOMPARE(actions.searches.load(), 1);

    // "&Procurar" after UPnP is switched on: the router answers, listed by its name.
    const QString url = QStringLiteral("http://192.168.1.1:5000/rootDesc.xml");
    // Set before the click, while no search is running, since the other thread reads this list.
    actions.routers = {{url, QStringLiteral("Router da sala (PPPoE)")}};
    QTest::mouseClick(search, Qt::LeftButton);
    QVERIFY(dialog->SearchingRouters());
    QVERIFY(none->isHidden());
    // Applied during the search, the choice made before it stands.
    QVERIFY(dialog->baplicarClick());
    // While the search runs the list shows only its waiting text. What is stored must come from
    // the choice made earlier, "auto", and not from that text.
    QCOMPARE(actions.settings.top.router, QStringLiteral("auto"));
    hold.release();
    QTRY_VERIFY(!dialog->SearchingRouters());
    QCOMPARE(actions.searches.load(), 2);
    QCOMPARE(actions.searchesOnGuiThread.load(), 0);
    QVERIFY(none->isHidden());
    QCOMPARE(routers->count(), 2);
    QCOMPARE(routers->itemText(1), QStringLiteral("Router da sala (PPPoE)"));
    // Each entry carries the address as its data next to the name shown, and that address is what
    // gets stored. The selection stays on "Automático" although a router is now listed.
    QCOMPARE(routers->itemData(1).toString(), url);
    QCOMPARE(routers->currentText(), QStringLiteral("Automático"));
}

// Closes the dialog while its search is still held back. The result then arrives with no dialog to
// take it, and the test passes if that goes by without effect.
void TfopcoesTest::routerSearchOfClosedDialog()
{
    QSemaphore hold;
    FakeActions actions;
    actions.hold = &hold;
    actions.routers = {{QStringLiteral("http://192.168.1.1:5000/rootDesc.xml"), QStringLiteral("Router")}};
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    dialog->ShowPage(QStringLiteral("Interface"));
    QTRY_COMPARE(actions.searches.load(), 1);
    dialog->reject();
    flushDeletes();
    // Checked before the release, to be sure that the search really outlives the dialog.
    QVERIFY(!Tfopcoes::Instance());
    // The search ends with no dialog to tell.
    hold.release();
    Tfopcoes::WaitForRouterSearches();
    // Delivers whatever the finished search posted to the GUI thread, so that a late message to
    // the deleted dialog would show up inside this test.
    QCoreApplication::processEvents();
    QCOMPARE(actions.searchesOnGuiThread.load(), 0);
}

// displayText() is what the edit paints and text() what it holds; comparing both shows that the
// stars hide the password without changing it. The second password has 11 characters, some of them
// beyond Latin-1, and must show 11 stars.
void TfopcoesTest::passwordsShowStars()
{
    FakeActions actions;
    actions.settings.top.dyndns = QStringLiteral("dyndns.org");
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    // One "*" per character, whatever the characters; the other edits show their text.
    const std::pair<const char*, QString> fields[] = {{"ehttppwd", QStringLiteral("abc")},
                                                      {"edyndnspass", QStringLiteral("pässwörd 日本")}};
    for (const auto& [name, typed] : fields) {
        typeInto(dialog, name, typed);
        auto* line = control<QLineEdit>(dialog, name);
        QCOMPARE(line->text(), typed);
        QCOMPARE(line->displayText(), QString(typed.size(), QLatin1Char('*')));
    }
    typeInto(dialog, "edyndnsuser", QStringLiteral("abc"));
    QCOMPARE(control<QLineEdit>(dialog, "edyndnsuser")->displayText(), QStringLiteral("abc"));
    // A stored password is shown hidden too.
    actions.settings.top.httppwd = QStringLiteral("s3gredo");
    dialog->FormShow();
    QCOMPARE(control<QLineEdit>(dialog, "ehttppwd")->displayText(), QStringLiteral("*******"));
}

// Types real keys into each spin and moves the focus away, as the correction happens only when the
// field is left. Setting the value in code would be limited by the spin at once and would test
// something else.
void TfopcoesTest::spinsBringTypedNumbersIntoRange()
{
    // Each spin field of the dialog with its range: a number typed beyond either end becomes that end when the
    // field loses the focus.
    const std::tuple<const char*, const char*, int, int> spins[] = {
        {"Geral", "ediareset", 1, 28},
        {"Tarifário ao tempo", "ehipeco", 0, 23},
        {"Tarifário ao tempo", "ehfpeco", 0, 23},
        {"Tarifário ao tempo", "etempini", 0, 999},
        {"Excepções", "enctpi", 0, 23},
        {"Excepções", "enctpim", 0, 59},
        {"Excepções", "enctpf", 0, 23},
        {"Excepções", "enctpfm", 0, 59},
        {"Medidor de velocidade", "Etempactmv", 1, 60},
        {"Medidor de velocidade", "Emaxvdown", 1, 99999},
        {"Medidor de velocidade", "Emaxvup", 1, 99999},
    };
    FakeActions actions;
    actions.settings.top.diareset = 10;
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    // Focus changes work only in an active window, and the whole test relies on them.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    for (const auto& [page, name, minimum, maximum] : spins) {
        choose(dialog->TreeView1(), QString::fromUtf8(page));
        auto* spin = control<QSpinBox>(dialog, name);
        // For the day, 1 to 28, these texts are "29", "999", a number of 20 digits, "0", "-" and
        // "2", and they give 28, 28, 28, 1, 1 and 2. For ranges that start at 0 the fourth one is
        // "-1". The last text is inside the range and must stay as typed.
        const std::pair<QString, int> typed[] = {
            {QString::number(maximum + 1), maximum},
            {QString(QString::number(maximum).size() + 1, QLatin1Char('9')), maximum},
            {QStringLiteral("99999999999999999999"), maximum}, // more than any number holds
            {QString::number(minimum - 1), minimum},
            {QStringLiteral("-"), minimum}, // no number at all
            {QString::number(minimum + 1), minimum + 1},
        };
        for (const auto& [text, expected] : typed) {
            spin->setFocus();
            spin->selectAll();
            QTest::keyClicks(spin, text);
            dialog->TreeView1()->setFocus();
            QVERIFY2(!spin->hasFocus(), name);
            QVERIFY2(spin->value() == expected,
                     qPrintable(QStringLiteral("%1 %2: %3").arg(name, text).arg(spin->value())));
            // The text has to be rewritten too and not only the value, otherwise the field would
            // show one number while another was applied.
            QCOMPARE(spin->text(), QString::number(expected));
        }
    }
    // The value brought into range is the one applied.
    choose(dialog->TreeView1(), QStringLiteral("Medidor de velocidade"));
    auto* refresh = control<QSpinBox>(dialog, "Etempactmv");
    refresh->setFocus();
    refresh->selectAll();
    QTest::keyClicks(refresh, QStringLiteral("99"));
    dialog->TreeView1()->setFocus();
    QVERIFY(dialog->baplicarClick());
    QCOMPARE(actions.settings.top.tempactmv, quint16(60));
}

// Shows every page with as many notes as possible and checks that nothing is cut off. The fake is
// set up so that the permission hint, the network manager's note, the router note and the server's
// failure all appear at once. Pictures are written only on request.
void TfopcoesTest::renderPages()
{
    FakeActions actions;
    actions.lacksPermission = true;
    actions.networkManager = false;
    actions.settings.top.placa = QStringLiteral("eth0");
    actions.settings.top.AutoExec = {QStringLiteral("once?/usr/bin/ntpdate-debian"), QStringLiteral("/usr/bin/xterm")};
    actions.settings.top.dyndns = QStringLiteral("dyndns.org");
    actions.settings.top.activhttp = true;
    actions.httpProblem = QStringLiteral("Não foi possível activar o servidor HTTP na porta 888: é uma porta "
                                         "reservada. Escolha uma porta de 1024 ou acima.");
    FakeBoxes boxes;
    Tfopcoes* dialog = Tfopcoes::Open(actions, boxes);
    // No router answers: the Interface page shows every note it has.
    showRouters(dialog);
    for (const QString& caption : Tfopcoes::PageCaptions()) {
        dialog->ShowPage(caption);
        // The captions of the page list may carry blanks around the name, which CurrentPage() does
        // not have.
        QCOMPARE(dialog->CurrentPage(), caption.trimmed());
        // Every control fits its page, the capture permission's hint, the network manager's note, the note that no
        // router answered and the HTTP server's failure included; a note that wraps has the height of its lines.
        QWidget* shown = dialog->PageControl1()->currentWidget();
        for (QWidget* child : shown->findChildren<QWidget*>()) {
            // isVisibleTo() asks whether the control would show if its page did, so it leaves out
            // hidden notes but does not depend on the dialog being on the screen, which an
            // ordinary test of visibility would.
            if (child->isVisibleTo(shown) && (qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child))) {
                QVERIFY2(child->width() >= child->minimumSizeHint().width(),
                         qPrintable(caption + ": " + child->objectName()));
                const auto* note = qobject_cast<QLabel*>(child);
                // A label that wraps can be wide enough and still lose its last lines, so its
                // height is compared with the height its text needs at the present width. For
                // buttons `note` is null and the check passes.
                QVERIFY2(!note || !note->wordWrap() || note->height() >= note->heightForWidth(note->width()),
                         qPrintable(caption + ": " + child->objectName()));
            }
        }
    }
    QVERIFY(!control<QLabel>(dialog, "lrouters")->isHidden());
    QVERIFY(!control<QLabel>(dialog, "lpermissao")->isHidden());
    QVERIFY(!control<QLabel>(dialog, "llimitadas")->isHidden());

    // Set TARNIVELO_SCREENSHOTS to a folder to get one picture per page, "opcoes-<caption>.png" in plain letters
    // ("opcoes-tarifario-ao-tempo.png"). The pictures show capture as permitted: the hint would name this test.
    const QString folder = qEnvironmentVariable("TARNIVELO_SCREENSHOTS");
    if (folder.isEmpty()) {
        return;
    }
    // From here on the fake describes a computer without problems, so that the pictures show the
    // pages as they usually look, without the notes tested above.
    actions.lacksPermission = false;
    actions.networkManager = true;
    actions.httpProblem.clear();
    actions.interfaces = {{QStringLiteral("enp3s0"), {}},
                          {QStringLiteral("wlp2s0"), QStringLiteral("Casa"), true},
                          {QStringLiteral("enx0a1b2c3d4e5f"), QStringLiteral("Telemóvel do Rui")}};
    // The household's router chosen, as a search of its network finds it.
    QTRY_VERIFY(!dialog->SearchingRouters());
    actions.routers = {
        {QStringLiteral("http://192.168.1.1:5000/rootDesc.xml"), QStringLiteral("Router Wi-Fi (PPPoE)")}};
    actions.settings.top.placa.clear();
    actions.settings.top.router = QStringLiteral("http://192.168.1.1:5000/rootDesc.xml");
    dialog->FormShow();
    // The page has already searched once and does not search again when shown, so the button is
    // needed to find the router just added.
    QTest::mouseClick(control<QPushButton>(dialog, "bprocurar"), Qt::LeftButton);
    QTRY_VERIFY(!dialog->SearchingRouters());
    QVERIFY(QDir().mkpath(folder));
    for (const QString& caption : Tfopcoes::PageCaptions()) {
        dialog->ShowPage(caption);
        QString name;
        // The decomposed form splits an accented letter into the plain letter and its mark; the
        // mark is beyond ASCII and is dropped. "Tarifário ao tempo" becomes "tarifario-ao-tempo"
        // this way, a name any file system takes.
        for (const QChar c : caption.trimmed().toLower().normalized(QString::NormalizationForm_D)) {
            if (c == QLatin1Char(' ')) {
                name += QLatin1Char('-');
            } else if (c.unicode() < 128) {
                name += c;
            }
        }
        QVERIFY(dialog->grab().save(QStringLiteral("%1/opcoes-%2.png").arg(folder, name)));
    }
}

QTEST_MAIN(TfopcoesTest)
