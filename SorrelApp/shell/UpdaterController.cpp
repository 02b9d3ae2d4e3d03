/*
 * Supplies no update controller, so callers must accept a null pointer.
 */
#include "SorrelApp/shell/UpdaterController.h"

namespace SorrelApp {

std::unique_ptr<UpdaterController> makeUpdaterController()
{
    return nullptr;
}

} // namespace SorrelApp
