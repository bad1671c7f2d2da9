/*
 * Installs the app's layer hooks once, before any test runs.
 */
#include "support/AppServicesEnvironment.h"

#include "app/AppServices.h"

namespace testing_support {

void AppServicesEnvironment::SetUp() { vemora::AppServices::installHooks(); }

}  // namespace testing_support
