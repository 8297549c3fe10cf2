#pragma once

#include <QString>

namespace tarnivelo::store {

// The kernel's identity of this boot of the computer. Monitor-clock figures saved in one boot mean nothing in
// another, since the clock starts again from zero. Empty when the kernel does not say.
QString BootId();

} // namespace tarnivelo::store
