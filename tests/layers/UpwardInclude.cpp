// Built only by the layers test, which expects this to fail: the store lies below the windows and cannot see them.
#include "ui/Tfopcoes.h"
