#include "ui/controls/session_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a descriptor; the main loop reads the other end.
int signalPipe[2] = {-1, -1};

bool sessionEnding = false;

void onSignal(int signo)
{
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

} // namespace

SessionEnd::SessionEnd(std::function<void()> closeMainWindow, QObject* parent)
    : QObject(parent), close_(std::move(closeMainWindow))
{
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        signalPipe[0] = signalPipe[1] = -1;
    if (signalPipe[0] >= 0) {
        notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::readSignal);
        setHandler(onSignal);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { end(); });
        // However the main loop ends, what follows (the window's destruction saves) has no user.
        connect(app, &QCoreApplication::aboutToQuit, this, [] { sessionEnding = true; });
    }
}

SessionEnd::~SessionEnd()
{
    if (notifier_)
        setHandler(SIG_DFL);
}

bool SessionEnd::ending()
{
    return sessionEnding;
}

void SessionEnd::readSignal()
{
    char byte = 0;
    bool received = false;
    while (::read(signalPipe[0], &byte, 1) == 1)
        received = true;
    if (received)
        end();
}

void SessionEnd::end()
{
    if (sessionEnding)
        return;
    sessionEnding = true;
    setHandler(SIG_DFL);
    // First: exit() leaves every running event loop (a dialog that was open, too) and makes any
    // loop started later return at once, so no dialog of the close can hold the end; and the
    // program ends even when the window refuses to close.
    QCoreApplication::exit(0);
    close_();
}
