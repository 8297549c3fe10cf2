#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tarnivelo::desktop {

// A program the test started and stops again, however the test ends.
class Helper {
public:
    ~Helper();
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString output();

private:
    QProcess m_process;
};

// A top-level window as xdotool finds it.
struct XWindow {
    QString id;
    QRect geometry;
};

// A virtual X display of the test's own (Xvfb), with screenshots and the X tools a user's mouse and keyboard stand
// in for.
class XDisplay {
public:
    // Starts Xvfb on the first free display number; empty name when it could not.
    bool start(QSize screen = QSize(640, 480));
    const QString& name() const { return m_name; }
    QProcessEnvironment environment() const; // DISPLAY set, QT_QPA_PLATFORM=xcb

    QImage screenshot() const;
    // Runs an X tool against this display; its standard output.
    QString tool(const QString& program, const QStringList& arguments) const;
    void mouseMove(QPoint at) const;
    void click(QPoint at, int button) const;
    // Presses the left button at `from`, moves to `to` in steps as a hand would, and lets go there.
    void drag(QPoint from, QPoint to) const;
    // The visible top-level windows of a program by its class, as geometries.
    std::vector<QRect> windowsOfClass(const QString& windowClass) const;
    // The visible top-level windows whose title matches `pattern` (a regular expression).
    std::vector<XWindow> windowsNamed(const QString& pattern) const;
    // Gives a window the keyboard, as a click on it would, and types keys (xdotool's names: "Tab", "alt+a") or
    // text into whatever has the focus.
    void focus(const XWindow& window) const;
    // Asks a window to close as a window manager does for its close button or Alt+F4 (WM_DELETE_WINDOW); this
    // display has no window manager to do it.
    bool closeAsWindowManager(const XWindow& window) const;
    // The title window managers show (_NET_WM_NAME); empty when the window has none.
    QString shownTitle(const XWindow& window) const;
    void keys(const QStringList& keys) const;
    void type(const QString& text) const;

private:
    std::vector<XWindow> search(const QStringList& criteria) const;

    QString m_name;
    std::unique_ptr<Helper> m_server;
};

// Where `picture` appears in `screen`, comparing only its opaque pixels; (-1, -1) when nowhere.
QPoint FindPicture(const QImage& screen, const QImage& picture, QRect within = {});
// How many pixels of `region` have exactly `colour`.
int CountColour(const QImage& screen, QRect region, QRgb colour);

} // namespace tarnivelo::desktop
