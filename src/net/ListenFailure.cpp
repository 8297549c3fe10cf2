/*
 * Turns the errno of a failed bind into a reason, and that reason with the port number into a
 * Portuguese sentence for the user.
 */
#include "net/ListenFailure.h"

#include <cerrno>

namespace tarnivelo::net {

ListenFailure ListenFailureOf(int error)
{
    switch (error) {
    case 0: return ListenFailure::None;
    case EACCES: return ListenFailure::Reserved;
    case EADDRINUSE: return ListenFailure::Busy;
    default: return ListenFailure::Other;
    }
}

QString ListenFailureText(ListenFailure failure, int port)
{
    const QString cannot = QStringLiteral("Não foi possível activar o servidor HTTP na porta %1").arg(port);
    switch (failure) {
    case ListenFailure::None: return {};
    case ListenFailure::Reserved:
        return cannot + QStringLiteral(": é uma porta reservada. Escolha uma porta de 1024 ou acima.");
    case ListenFailure::Busy:
        return cannot + QStringLiteral(": a porta está ocupada por outro programa. Escolha outra porta.");
    case ListenFailure::Other: return cannot + QStringLiteral(". Escolha outra porta.");
    }
    // Each enumerator returns inside the switch, so this is reached only by a value cast from
    // outside the enum.
    return {};
}

} // namespace tarnivelo::net
