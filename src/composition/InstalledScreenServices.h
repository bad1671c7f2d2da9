#pragma once
// The screens' services as the composition installed them: each accessor answers the installed service at the
// moment of the call (see ui/ScreenServices.h). The program makes one when it registers the scenes; the tests that
// build the program's screens make one the same way.

#include "ui/ScreenServices.h"

namespace vemora {

ScreenServicesRef installedScreenServices();

}  // namespace vemora
