/*
 * Starts helper programs for the tray tests, either left running under a pid that start() records
 * and stop() clears, or run to their end for their output.
 */
#include "child_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool ChildProcess::start(const std::vector<std::string>& argv, int keepFd)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Setting the descriptor flags to 0 drops close-on-exec, so the descriptor survives the exec
    // under the same number, which the child can then be given as an argument.
    if (keepFd > 2)
        fcntl(keepFd, F_SETFD, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    pid_ = rc == 0 ? pid : -1;
    return rc == 0;
}

void ChildProcess::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    // 0 means the child still runs. The wait ends with the child's pid once it is reaped, and also
    // with -1 when there is no such child.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (waited.elapsed() > 5000) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        QThread::msleep(20);
    }
    pid_ = -1;
}

std::string runAndRead(const std::vector<std::string>& argv)
{
    QProcess p;
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    p.start(QString::fromStdString(argv[0]), args);
    // False covers a program that could not be started as well as one still running after 10
    // seconds; both give an empty string.
    if (!p.waitForFinished(10000))
        return {};
    return p.readAllStandardOutput().toStdString();
}

bool onPath(const std::string& name)
{
    return !QStandardPaths::findExecutable(QString::fromStdString(name)).isEmpty();
}
