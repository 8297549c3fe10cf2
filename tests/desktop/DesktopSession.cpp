/*
 * Gives the desktop tests a private X display and the means to act on it and look at it.
 * XDisplay::start() must succeed first, since it picks the display name that every later call
 * uses. Mouse, keyboard and window searches go through tool(), which runs one X program to its end
 * and returns its output; closing a window and reading its title speak to the X server directly
 * through xcb. Screenshots come back as images, which FindPicture and CountColour examine pixel by
 * pixel. Actions do not wait for the program under test to react, so callers poll for the effect.
 */
#include "DesktopSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarnivelo::desktop {

// Asks the program to end first, so that it can clean up, and kills it only after 3 s. Destruction
// can therefore block for up to about 6 s.
Helper::~Helper()
{
    if (running()) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

// True means the process was launched, not that it is ready to serve; callers wait for their own
// sign of that. Both output channels are merged so that output() also holds the error messages.
bool Helper::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    return m_process.waitForStarted(10'000);
}

// Takes what has arrived since the last call: reading empties the buffer, so a second call does
// not repeat it.
QString Helper::output()
{
    return QString::fromLocal8Bit(m_process.readAll());
}

// Success is judged by the server's socket appearing, since a launched Xvfb does not accept
// clients at once.
bool XDisplay::start(QSize screen)
{
    // A number counts as taken if either its socket or its lock file exists. With :90 and :91 in
    // use, the loop stops at 92 and the name becomes ":92".
    int n = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
        ++n;
    }
    m_name = QStringLiteral(":%1").arg(n);
    // Replacing the Helper destroys an earlier one, which stops the server it ran.
    m_server = std::make_unique<Helper>();
    const QString size = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    if (!m_server->start(QStringLiteral("Xvfb"),
                         {m_name, QStringLiteral("-screen"), QStringLiteral("0"), size, QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")},
                         QProcessEnvironment::systemEnvironment())) {
        m_name.clear();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) && timer.elapsed() < 10'000) {
        QThread::msleep(50);
    }
    return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
}

// Holds these two variables alone, not the system's, so a caller that needs PATH or the like must
// add them.
QProcessEnvironment XDisplay::environment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// Blocks until the tool ends, for 15 s at most. Neither the exit code nor the error output is
// passed on, so a tool that could not start looks the same as one that printed nothing: an empty
// string.
QString XDisplay::tool(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(15'000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QImage XDisplay::screenshot() const
{
    // ImageMagick's import reads each window in its own visual: a plain read of the root (xwd) leaves windows of
    // another depth, such as Qt's message boxes in 32 bits, undefined (black on Xvfb).
    QProcess import;
    // The process is run here and not through tool(), because decoding the PNG bytes as text would
    // destroy them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    import.setProcessEnvironment(environment);
    import.start(QStringLiteral("/usr/bin/import"), {QStringLiteral("-silent"), QStringLiteral("-window"),
                                                     QStringLiteral("root"), QStringLiteral("png:-")});
    import.waitForFinished(15'000);
    QImage image;
    // If nothing usable was read, the image stays null; FindPicture then finds no picture in it
    // and CountColour counts 0.
    image.loadFromData(import.readAllStandardOutput(), "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

void XDisplay::mouseMove(QPoint at) const
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

// xdotool clicks wherever the pointer is, so the move must come first. Button 1 is the left one, 3
// the right.
void XDisplay::click(QPoint at, int button) const
{
    mouseMove(at);
    tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
}

void XDisplay::drag(QPoint from, QPoint to) const
{
    // One xdotool run: the press, ten steps and the release, with the pauses of a hand between them, so that the
    // program has asked the window system for the move before the button comes up.
    QStringList steps;
    const auto moveTo = [&](QPoint at) {
        steps << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y());
    };
    const auto pause = [&](const char* seconds) { steps << QStringLiteral("sleep") << QLatin1String(seconds); };
    moveTo(from);
    pause("0.2");
    steps << QStringLiteral("mousedown") << QStringLiteral("1");
    pause("0.3");
    for (int i = 1; i <= 10; ++i) {
        // Multiplying before dividing keeps the steps even and makes the last one land exactly on
        // the target: a drag of 30 pixels advances 3 at a time. The pauses add up to 1.3 s, well
        // inside the limit in tool().
        moveTo(from + (to - from) * i / 10);
        pause("0.05");
    }
    pause("0.3");
    steps << QStringLiteral("mouseup") << QStringLiteral("1");
    tool(QStringLiteral("xdotool"), steps);
}

// One xdotool run finds the ids and one more for each id reads its place, so the list is not a
// single snapshot. A window that goes away in between stays in the list with a null rectangle.
std::vector<XWindow> XDisplay::search(const QStringList& criteria) const
{
    std::vector<XWindow> windows;
    const QStringList ids = tool(QStringLiteral("xdotool"),
                                 QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + criteria)
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        // "X=.. Y=.. WIDTH=.. HEIGHT=.." lines of the shell form.
        const QString geometry =
            tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        // Moving keeps the size and setting the size keeps the corner, so the lines may come in
        // any order. X=405, Y=1, WIDTH=160 and HEIGHT=16 give a rectangle whose right() is 564.
        // Other keys, such as SCREEN, are passed over.
        QRect rect;
        for (const QString& line : geometry.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString key = line.section(QLatin1Char('='), 0, 0);
            const int value = line.section(QLatin1Char('='), 1).toInt();
            if (key == QLatin1String("X")) {
                rect.moveLeft(value);
            } else if (key == QLatin1String("Y")) {
                rect.moveTop(value);
            } else if (key == QLatin1String("WIDTH")) {
                rect.setWidth(value);
            } else if (key == QLatin1String("HEIGHT")) {
                rect.setHeight(value);
            }
        }
        windows.push_back({id, rect});
    }
    return windows;
}

std::vector<QRect> XDisplay::windowsOfClass(const QString& windowClass) const
{
    std::vector<QRect> rects;
    for (const XWindow& window : search({QStringLiteral("--class"), windowClass})) {
        rects.push_back(window.geometry);
    }
    return rects;
}

std::vector<XWindow> XDisplay::windowsNamed(const QString& pattern) const
{
    return search({QStringLiteral("--name"), pattern});
}

void XDisplay::focus(const XWindow& window) const
{
    // Without a window manager the input focus is set straight on the window, as the server allows any client.
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.id});
}

namespace {

using XConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// The 0 lets the server create an atom that does not exist yet, so XCB_ATOM_NONE comes back only
// when the request fails. xcb hands over replies allocated with malloc, hence std::free.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

// True means the request was sent, not that the window closed: the program may ignore it or take
// its time.
bool XDisplay::closeAsWindowManager(const XWindow& window) const
{
    // xcb_connect() returns an object even when it fails, so the error is asked for separately and
    // the connection is released in both cases.
    const XConnection connection(xcb_connect(m_name.toLatin1().constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    // xdotool prints ids in decimal; text that is not a number becomes 0, which the check below
    // refuses.
    message.window = window.id.toUInt();
    message.type = internAtom(connection.get(), "WM_PROTOCOLS");
    message.data.data32[0] = internAtom(connection.get(), "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    if (message.window == 0 || message.type == XCB_ATOM_NONE || message.data.data32[0] == XCB_ATOM_NONE) {
        return false;
    }
    // No event mask: the message goes to the client that made the window, as a window manager's does.
    xcb_send_event(connection.get(), 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // Sending only queues the message; it must be flushed before the connection closes on return.
    return xcb_flush(connection.get()) > 0;
}

QString XDisplay::shownTitle(const XWindow& window) const
{
    // The property holds UTF-8 bytes; xprop would print them through the terminal's locale.
    const XConnection connection(xcb_connect(m_name.toLatin1().constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) {
        return {};
    }
    // The length counts units of four bytes, so up to 4096 bytes of title are read. The 0 after
    // the connection leaves the property in place.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection.get(), 0, window.id.toUInt(), internAtom(connection.get(), "_NET_WM_NAME"),
                         internAtom(connection.get(), "UTF8_STRING"), 0, 1024);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection.get(), cookie, nullptr), &std::free);
    // This covers a failed request, such as one for a window already gone. A window without the
    // property does give a reply, with length 0, and so also ends as an empty string.
    if (!reply) {
        return {};
    }
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

void XDisplay::keys(const QStringList& keys) const
{
    // A pause between keys, so that each is handled before the next arrives.
    tool(QStringLiteral("xdotool"),
         QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + keys);
}

// At 50 ms a character, some 300 characters fill the 15 s that tool() allows.
void XDisplay::type(const QString& text) const
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text});
}

// Tries each position row by row, so the topmost match wins, and the leftmost within its row. The
// picture must lie wholly inside the area.
QPoint FindPicture(const QImage& screen, const QImage& picture, QRect within)
{
    if (within.isNull()) {
        within = screen.rect();
    }
    // Clipping keeps every pixel() call below inside the image.
    within &= screen.rect();
    const QImage p = picture.convertToFormat(QImage::Format_ARGB32);
    // bottom() is the last row inside the area, hence the + 1: a picture 16 high in an area of
    // rows 0 to 23 is tried down to y = 8.
    for (int y = within.top(); y + p.height() <= within.bottom() + 1; ++y) {
        for (int x = within.left(); x + p.width() <= within.right() + 1; ++x) {
            bool match = true;
            for (int py = 0; py < p.height() && match; ++py) {
                for (int px = 0; px < p.width(); ++px) {
                    const QRgb want = p.pixel(px, py);
                    // Pixels that are not fully opaque match anything, so the tray's own ground
                    // may show through them. The mask drops the alpha byte from both colours.
                    if (qAlpha(want) == 255 && (screen.pixel(x + px, y + py) & 0xFFFFFF) != (want & 0xFFFFFF)) {
                        match = false;
                        break;
                    }
                }
            }
            if (match) {
                return QPoint(x, y);
            }
        }
    }
    return QPoint(-1, -1);
}

// The match is exact, so blended edges of text do not count. A null region gives 0 here, whereas
// FindPicture takes it as the whole screen.
int CountColour(const QImage& screen, QRect region, QRgb colour)
{
    int count = 0;
    region &= screen.rect();
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if ((screen.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace tarnivelo::desktop
