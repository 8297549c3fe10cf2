/*
 * Checks the two steps from a failed bind to the message a user reads: ListenFailureOf sorts the
 * error number into a reason, and ListenFailureText words that reason for a given port. Both are
 * plain functions, so no socket is opened.
 */
#include "net/ListenFailure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarnivelo::nettest {
namespace {

using net::ListenFailure;

// EACCES is what bind gives for a port the process has no right to, so it counts as reserved;
// errors without a reason of their own fall under Other.
TEST(ListenFailure, TheBindsErrorGivesTheReason)
{
    const struct {
        int error;
        ListenFailure failure;
    } cases[] = {
        {0, ListenFailure::None},          {EACCES, ListenFailure::Reserved},
        {EADDRINUSE, ListenFailure::Busy}, {EADDRNOTAVAIL, ListenFailure::Other},
        {EMFILE, ListenFailure::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(net::ListenFailureOf(c.error), c.failure) << c.error;
    }
}

// No failure gives an empty text, whatever the port.
TEST(ListenFailure, TheUserIsToldWhyAndWhatToDo)
{
    const struct {
        ListenFailure failure;
        int port;
        const char* text;
    } cases[] = {
        {ListenFailure::None, 888, ""},
        {ListenFailure::Reserved, 888,
         "Não foi possível activar o servidor HTTP na porta 888: é uma porta reservada. Escolha uma porta de 1024 ou "
         "acima."},
        {ListenFailure::Reserved, 80,
         "Não foi possível activar o servidor HTTP na porta 80: é uma porta reservada. Escolha uma porta de 1024 ou "
         "acima."},
        {ListenFailure::Busy, 8080,
         "Não foi possível activar o servidor HTTP na porta 8080: a porta está ocupada por outro programa. Escolha "
         "outra porta."},
        {ListenFailure::Other, 8080, "Não foi possível activar o servidor HTTP na porta 8080. Escolha outra porta."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(net::ListenFailureText(c.failure, c.port), QString::fromUtf8(c.text)) << c.text;
    }
}

} // namespace
} // namespace tarnivelo::nettest
