// tessalune-account-service [PORT] [--no-code]
//
// Runs the loopback account service with its demo account until killed, so the window's account
// dialog can be tried for real: sign-in with a one-time code, profile, sync, sign-out and the
// management link. For developers only; nothing of it ships.

#include "tests/support/account_test_service.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    quint16 port = 0;
    testsupport::DemoAccount account;
    for (const QString &argument : arguments) {
        bool numeric = false;
        const uint value = argument.toUInt(&numeric);
        if (argument == QLatin1String("--no-code")) {
            account.code.clear();
        } else if (numeric && value <= 65535) {
            port = quint16(value);
        } else {
            std::fprintf(stderr, "usage: tessalune-account-service [PORT] [--no-code]\n");
            return 2;
        }
    }

    testsupport::AccountTestService service;
    QString error;
    if (!service.start(&error, port)) {
        std::fprintf(stderr, "tessalune-account-service: %s\n", qPrintable(error));
        return 1;
    }
    service.handler = [&account, &service](const testsupport::ServiceRequest &request) {
        const testsupport::ServiceAnswer answer = account.answer(request, service.origin());
        std::printf("%s %s -> %d\n", request.method.constData(), request.path.constData(), answer.status);
        std::fflush(stdout);
        return answer;
    };

    std::printf("Account service: %s\n", qPrintable(service.origin()));
    std::printf("Certificate:     %s\n", qPrintable(service.certificateFile()));
    std::printf("User name:       %s\n", qPrintable(account.username));
    std::printf("Password:        %s\n", qPrintable(account.password));
    std::printf("One-time code:   %s\n",
                account.code.isEmpty() ? "(none, the password signs in)" : qPrintable(account.code));
    std::printf("\nStart the window against it:\n  TESSALUNE_ACCOUNT_URL=%s TESSALUNE_ACCOUNT_CA=%s "
                "build/bin/tessalune-archive\n\n",
                qPrintable(service.origin()), qPrintable(service.certificateFile()));
    std::fflush(stdout);
    return app.exec();
}
