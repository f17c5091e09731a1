#include "actions/actions.h"

namespace actions {

void flashTarget(Handle /*target*/) {}

void bringToFront(Handle /*target*/) {}

void centerOnScreen(Handle /*target*/) {}

}  // namespace actions
