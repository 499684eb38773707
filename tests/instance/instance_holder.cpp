// The first window's side of the guard in a process of its own, so that a test can stop it, kill
// it or flood its socket: prints "first" once it listens, then "raised" for each later start that
// reached it. Ends by itself after two minutes, so that no test leaves it behind for long.

#include "app/single_instance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    SingleInstance instance(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (instance.claim() != SingleInstance::Role::First) {
        std::puts("not first");
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        std::puts("raised");
        std::fflush(stdout);
    });
    std::puts("first");
    std::fflush(stdout);
    QTimer::singleShot(120'000, &app, &QCoreApplication::quit);
    return app.exec();
}
